// Windows only: every conversion between the program's code page and the system's UTF-16 (see wide_names.h).

#include "platform/wide_names.h"

#include <windows.h>

#include "platform/hex_digits.h"

namespace {

// A code page as the conversion calls take it, CP_ACP resolved: their flags depend on which it is.
unsigned Resolved(unsigned codePage) {
    return codePage == CP_ACP ? GetACP() : codePage;
}

// `wide` in code page `codePage`, and whether it comes back the same: a look-alike the system chose for a
// character the code page lacks ("a" for "ā"), or its '?', does not.
bool NarrowExactly(std::wstring_view wide, unsigned codePage, std::string& narrow) {
    narrow.clear();
    if (wide.empty()) {
        return true;
    }
    const int size = static_cast<int>(wide.size());
    const int length = WideCharToMultiByte(codePage, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    if (length <= 0) {
        return false;
    }
    narrow.assign(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(codePage, 0, wide.data(), size, narrow.data(), length, nullptr, nullptr);
    std::wstring back(wide.size(), L'\0');
    const int backLength = MultiByteToWideChar(codePage, 0, narrow.data(), length, back.data(), size);
    return backLength == size && back == wide;
}

}  // namespace

std::wstring WideFromCodePage(std::string_view text, unsigned codePage) {
    if (text.empty()) {
        return {};
    }
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(codePage, 0, text.data(), size, nullptr, 0);
    if (length <= 0) {
        return {};
    }
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(codePage, 0, text.data(), size, wide.data(), length);
    return wide;
}

// UTF-8 takes no WC_NO_BEST_FIT_CHARS, and needs none: it holds every character.
std::string NarrowToCodePage(std::wstring_view wide, unsigned codePage) {
    if (wide.empty()) {
        return {};
    }
    const DWORD flags = Resolved(codePage) == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    const int size = static_cast<int>(wide.size());
    const int length = WideCharToMultiByte(codePage, flags, wide.data(), size, nullptr, 0, nullptr, nullptr);
    if (length <= 0) {
        return {};
    }
    std::string narrow(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(codePage, flags, wide.data(), size, narrow.data(), length, nullptr, nullptr);
    return narrow;
}

// A name that narrows exactly is kept as it is, so that the histories named after it stay theirs. In one that
// does not, each character the code page lacks is written as '?' and its UTF-16 unit (or units) in four hex
// digits: no name of a file holds a '?', so two files never get one name, nor a file the name of another.
std::string FileNameInCodePage(std::wstring_view wide, unsigned codePage) {
    std::string narrow;
    if (NarrowExactly(wide, codePage, narrow)) {
        return narrow;
    }
    std::string name;
    for (std::size_t at = 0; at < wide.size();) {
        const bool pair =
            IS_HIGH_SURROGATE(wide[at]) && at + 1 < wide.size() && IS_LOW_SURROGATE(wide[at + 1]);
        const std::wstring_view character = wide.substr(at, pair ? 2 : 1);
        if (NarrowExactly(character, codePage, narrow)) {
            name += narrow;
        } else {
            for (const wchar_t unit : character) {
                name += '?';
                AppendHexDigits(name, static_cast<std::uint16_t>(unit), 4, HexCase::Upper);
            }
        }
        at += character.size();
    }
    return name;
}
