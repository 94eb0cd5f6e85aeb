/*
 * Counts and cuts UTF-8 names by character, and finds the other readings of a name the user gave.
 * CharacterLength is the one step that CharacterCount, PrefixOfCharacters and PrefixWithinBytes
 * advance by, so all three agree on where characters begin, and any byte that begins no
 * well-formed sequence counts alone. NameToOpen collects readings (trimmed of a line break,
 * decoded by LocalPathOfUri, "~/" expanded) and asks the caller's `exists` about each in turn;
 * nothing here touches the file system itself.
 */
#include "ui/file_names.h"

#include <vector>

#include "platform/hex_digits.h"

namespace {

// The length of the well-formed UTF-8 sequence at the start of `text`, or 1 for a byte that begins none.
// Overlong forms, surrogates and code points past U+10FFFF are not well-formed.
std::size_t CharacterLength(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 1;
    unsigned char low = 0x80;  // the range of the second byte, which the lead narrows
    unsigned char high = 0xBF;
    // Leads C0 and C1 could only give overlong two-byte forms, so they stay single bytes; "C3 A9"
    // gives 2.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // After E0 the second byte starts at A0, which rejects overlong three-byte forms; after ED
        // it stops at 9F, which rejects surrogates.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // After F0 the second byte starts at 90, which rejects overlong four-byte forms; after F4
        // it stops at 8F, which ends at U+10FFFF.
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    }
    // A sequence cut off by the end of `text` counts its lead alone, and each byte after it then
    // counts as one too: "E2 82" at the end is 2 characters.
    if (length == 1 || text.size() < length) {
        return 1;
    }
    if (byte(1) < low || byte(1) > high) {
        return 1;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) {
            return 1;
        }
    }
    return length;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != prefix[i]) {
            return false;
        }
    }
    return true;
}

bool IsDriveLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

std::size_t CharacterCount(std::string_view text) {
    std::size_t count = 0;
    // Each step is at least 1, so the loop always ends; a lone Latin-1 byte E9 counts 1, as does
    // "C3 A9".
    for (std::size_t at = 0; at < text.size(); at += CharacterLength(text.substr(at))) {
        ++count;
    }
    return count;
}

std::size_t PrefixOfCharacters(std::string_view text, std::size_t characters) {
    std::size_t at = 0;
    // For "aé" (61 C3 A9), 1 character gives 1 byte, and 5 characters give all 3.
    for (std::size_t count = 0; count < characters && at < text.size(); ++count) {
        at += CharacterLength(text.substr(at));
    }
    return at;
}

std::size_t PrefixWithinBytes(std::string_view text, std::size_t bytes) {
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t next = at + CharacterLength(text.substr(at));
        // A character that would cross the limit is left out whole: "aé" within 2 bytes gives 1.
        if (next > bytes) {
            break;
        }
        at = next;
    }
    return at;
}

std::optional<std::string> LocalPathOfUri(std::string_view uri, NameSystem system) {
    if (!StartsWithNoCase(uri, "file:")) {
        return std::nullopt;
    }
    std::string_view rest = uri.substr(5);
    if (rest.starts_with("//")) {
        // An authority: empty or "localhost" is this machine; any other host's file is not a local one.
        rest.remove_prefix(2);
        const std::size_t slash = rest.find('/');
        const std::string_view host = rest.substr(0, slash);
        // The size check stops "localhost.x" from passing as this machine.
        if (!host.empty() && !(host.size() == 9 && StartsWithNoCase(host, "localhost"))) {
            return std::nullopt;
        }
        if (slash == std::string_view::npos) {
            return std::nullopt;
        }
        rest.remove_prefix(slash);
    }
    if (!rest.starts_with('/')) {
        return std::nullopt;  // "file:name": no path of its own
    }

    std::string path;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        char c = rest[i];
        if (c == '%') {
            // A '%' needs two digits inside the text; a negative HexDigitValue counts as no digit,
            // and the whole URI is refused.
            const int high = i + 2 < rest.size() ? HexDigitValue(rest[i + 1]) : -1;
            const int low = high >= 0 ? HexDigitValue(rest[i + 2]) : -1;
            if (low < 0) {
                return std::nullopt;
            }
            c = static_cast<char>(high * 16 + low);
            // "%2F" or "%00" would put a separator or NUL inside one name, so the URI is refused.
            if (c == '\0' || c == '/' || (system == NameSystem::Windows && c == '\\')) {
                return std::nullopt;
            }
            i += 2;
        }
        path += c;
    }
    if (system == NameSystem::Windows) {
        // "/C:/x" (or the older "/C|/x") is a drive's path; the slashes become the system's own.
        if (path.size() >= 3 && IsDriveLetter(path[1]) && (path[2] == ':' || path[2] == '|') &&
            (path.size() == 3 || path[3] == '/')) {
            path.erase(0, 1);
            path[1] = ':';
        }
        for (char& c : path) {
            if (c == '/') {
                c = '\\';
            }
        }
    }
    return path;
}

std::string NameToOpen(std::string_view given, const std::function<bool(const std::string&)>& exists,
                       NameSystem system, std::string_view home, std::size_t maxCharacters) {
    // The text as given is tried first, so a file whose name really ends in a line break or starts
    // with "~/" opens as typed.
    const std::string asGiven(given);
    if (exists(asGiven)) {
        return asGiven;
    }
    std::string_view text = given;
    std::vector<std::string> readings;
    // "\r\n" is tested before "\n", so both of its bytes go; only one break is removed.
    for (std::string_view lineBreak : {"\r\n", "\n", "\r"}) {
        if (text.ends_with(lineBreak)) {
            text.remove_suffix(lineBreak.size());
            readings.emplace_back(text);
            break;
        }
    }
    // The URI and "~/" readings are taken from the trimmed text.
    if (std::optional<std::string> path = LocalPathOfUri(text, system)) {
        readings.push_back(std::move(*path));
    }
    if (system == NameSystem::Posix && text.starts_with("~/") && !home.empty()) {
        std::string path(home);
        if (path.ends_with('/')) {
            path.pop_back();
        }
        // substr(1) keeps the slash: home "/home/u/" and "~/a" give "/home/u/a".
        path += text.substr(1);
        readings.push_back(std::move(path));
    }
    for (const std::string& reading : readings) {
        // An empty reading, as "\n" alone leaves, is never passed to `exists`.
        if (!reading.empty() && CharacterCount(reading) <= maxCharacters && exists(reading)) {
            return reading;
        }
    }
    return asGiven;
}
