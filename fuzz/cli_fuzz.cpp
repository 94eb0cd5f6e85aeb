// orvane-cli as a whole, in-process: a command line made from the input, run against a save file holding a
// fixed pattern.

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli.h"
#include "fuzz/fuzz_support.h"
#include "record/skill_record.h"

namespace {

// Where a command takes FILE the input is likely to reach the file; a word "@" is the file as well.
constexpr const char* kFileWord = "@";

struct Command {
    const char* name;
    bool takesFile;
};
// The last entry takes the first word of the input as the command.
constexpr Command kCommands[] = {{"show", true},    {"add", true},    {"delete", true},
                                 {"equip", true},   {"set", true},    {"undo", true},
                                 {"history", true}, {"names", false}, {nullptr, false}};

// Lengths around the region's edges: empty, short of each field, exact, longer.
constexpr std::size_t kLengths[] = {kRegionEnd, 0, 100, 121, 123, 126, 145, 300};
constexpr std::uint8_t kCounts[] = {3, 0, kOwnedCapacity, 200};

std::string savePath;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    savePath = ScratchFolder() + "/save.sav";
    // Commands that keep a history of edits keep it under here, never in a real home.
    setenv("XDG_STATE_HOME", ScratchFolder().c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    InputReader input(data, size);
    const std::uint8_t shape = input.Byte();
    const Command& command = kCommands[input.Byte() % std::size(kCommands)];
    // The first so many bytes after the header are the standard input (what `set` reads); the rest, the
    // words.
    const std::size_t inputLength = input.Byte() * 4u;
    const Bytes rest = input.Rest();
    const std::size_t split = std::min(inputLength, rest.size());
    std::istringstream in(std::string(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(split)));

    Bytes before = PatternBytes(kLengths[shape % std::size(kLengths)]);
    if (before.size() > kCountOffset) {
        before[kCountOffset] = kCounts[(shape >> 3) % std::size(kCounts)];
    }
    WriteWholeFile(savePath, before);

    std::vector<std::string> words = {"orvane-cli"};
    if (command.name != nullptr) {
        words.emplace_back(command.name);
        if (command.takesFile) {
            words.push_back(savePath);
        }
    }
    const std::string_view text(reinterpret_cast<const char*>(rest.data()) + split, rest.size() - split);
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find('\0', start), text.size());
        // This must never edit a real file: no word reaches outside the working folder, and one that names a
        // file in it is altered.
        std::string word(text.substr(start, end - start));
        std::replace(word.begin(), word.end(), '/', '_');
        struct stat info;
        while (stat(word.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) {
            word.insert(word.begin(), '_');
        }
        words.push_back(word == kFileWord ? savePath : word);
        start = end + 1;
    }
    std::vector<const char*> argv;
    for (const std::string& word : words) {
        argv.push_back(word.c_str());
    }

    std::ostringstream out;
    std::ostringstream err;
    const int freeDescriptor = LowestFreeDescriptor();
    const int status = RunCli(static_cast<int>(argv.size()), argv.data(), in, out, err);
    const int freeAfter = LowestFreeDescriptor();

    const Bytes after = ReadWholeFile(savePath);
    const auto detail = [&] {
        std::string shown;
        for (const std::string& word : words) {
            shown += " [" + word + "]";
        }
        return "arguments" + shown + "\nstatus " + std::to_string(status) + "\nout: " + out.str() +
               "\nerr: " + err.str();
    };
    FUZZ_CHECK(status >= kCliDone && status <= kCliRefused, detail());
    FUZZ_CHECK(freeAfter == freeDescriptor, "a descriptor was left open\n" + detail());
    std::string why;
    FUZZ_CHECK(OnlySkillBytesChanged(before, after, why), why + "\n" + detail());
    // A failure says so and leaves the file alone; a success has nothing to complain about.
    if (status != kCliDone) {
        FUZZ_CHECK(after == before, "a failed command changed the file\n" + detail());
        FUZZ_CHECK(!err.str().empty(), "a failure without a message\n" + detail());
    } else {
        FUZZ_CHECK(err.str().empty(), "a success with an error message\n" + detail());
    }
    return 0;
}
