// The command line as the program receives it: a raw Windows command line cut into its tail, and the
// arguments a shell split, joined; either way start-up copies the result into the 256-byte name.

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "ui/dialog_ids.h"
#include "ui/file_names.h"
#include "ui/orvane.h"

namespace {

// The dialog layer of a user who closes the file dialog at once.
class ClosingLayer : public DialogLayer {
  public:
    int RunModal(int templateId, DialogProc) override {
        shown = templateId;
        return 0;
    }
    int shown = 0;
};

// The tail worked out a second way, one character at a time, as an offset and a length into the line.
struct Span {
    std::size_t begin;
    std::size_t length;
};

Span ExpectedTail(std::string_view line) {
    const std::size_t n = line.size();
    std::size_t i = 0;
    if (n > 0 && line[0] == '"') {
        for (i = 1; i < n && line[i] != '"'; ++i) {
        }
        if (i < n) {
            ++i;  // the closing quote belongs to the program's name
        }
    } else {
        while (i < n && line[i] != ' ') {
            ++i;
        }
    }
    while (i < n && line[i] == ' ') {
        ++i;
    }
    std::size_t begin = i;
    std::size_t end = n;
    std::size_t quotes = 0;
    for (std::size_t k = begin; k < end; ++k) {
        quotes += line[k] == '"' ? 1 : 0;
    }
    if (end - begin >= 2 && line[begin] == '"' && line[end - 1] == '"' && quotes == 2) {
        ++begin;
        --end;
    }
    return {begin, end - begin};
}

std::string Printable(std::string_view text) {
    std::string out;
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7F && c != '\\') {
            out += c;
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", u);
            out += escaped;
        }
    }
    return "[" + out + "]";
}

void CheckTail(std::string_view line) {
    const std::string_view tail = CommandLineTail(line);
    const Span expected = ExpectedTail(line);
    const auto detail = [&] { return "line " + Printable(line) + " gave tail " + Printable(tail); };
    FUZZ_CHECK(tail == line.substr(expected.begin, expected.length), detail());
    // A view into the line itself, never a copy: the caller keeps the line alive.
    if (!tail.empty()) {
        FUZZ_CHECK(tail.data() == line.data() + expected.begin, detail());
    }
}

void CheckStart(std::string_view tail) {
    // What an earlier, longer name left behind must not show through.
    std::memset(initialName, 'x', sizeof initialName);
    ClosingLayer layer;
    const int status = OrvaneMain(layer, tail);
    const std::size_t kept = strnlen(initialName, kNameCapacity);
    const auto detail = [&] {
        return "tail " + Printable(tail) + " gave name " +
               Printable(std::string_view(initialName, strnlen(initialName, kNameCapacity)));
    };
    FUZZ_CHECK(status == 0 && layer.shown == IDD_FILE, detail());
    FUZZ_CHECK(initialName[kept] == '\0', detail());
    FUZZ_CHECK(std::memcmp(initialName, tail.data(), kept) == 0, detail());
    FUZZ_CHECK(kept <= kNameCapacity - 1, detail());
    // The first 255 characters, all of the tail if it has no more, and never part of one.
    const std::size_t characters = CharacterCount(tail);
    FUZZ_CHECK(CharacterCount(tail.substr(0, kept)) == std::min<std::size_t>(characters, kNameCharacters),
               detail());
    FUZZ_CHECK(
        CharacterCount(tail.substr(kept)) == characters - std::min<std::size_t>(characters, kNameCharacters),
        detail());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Windows: the raw line, which GetCommandLineA gives as a C string, so it ends at the first NUL.
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string_view line = input.substr(0, input.find('\0'));
    CheckTail(line);
    CheckStart(CommandLineTail(line));

    // Elsewhere: the words a shell split, here at each NUL, joined by single spaces.
    std::vector<std::string> words;
    std::vector<const char*> argv = {"orvane"};
    for (std::size_t start = 0; start <= input.size();) {
        const std::size_t end = std::min(input.find('\0', start), input.size());
        words.emplace_back(input.substr(start, end - start));
        start = end + 1;
    }
    std::string joined;
    for (const std::string& word : words) {
        argv.push_back(word.c_str());
        joined += (argv.size() == 2 ? "" : " ") + word;
    }
    const std::string tail = JoinArguments(static_cast<int>(argv.size()), argv.data());
    FUZZ_CHECK(tail == joined, "arguments joined as " + Printable(tail) + ", not " + Printable(joined));
    CheckStart(tail);
    return 0;
}
