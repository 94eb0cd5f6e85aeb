// orvane-cli as a whole, in-process: a command line made from the input, run against a save file holding a
// fixed pattern, with a history of saves that is empty, a chain of saves (whole, or broken by another
// program's change between two of them), or a state folder turned hostile.

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli.h"
#include "fuzz/fuzz_support.h"
#include "history/history.h"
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
std::string statePath;
std::string victimPath;  // a file of the user's outside the state folder, which nothing may write

// What the state folder holds when the command runs: bits 5-7 of the input's first byte.
enum class State : std::uint8_t {
    Empty,
    Chain,        // three saves leading to the file's skills
    BrokenChain,  // the same, with another program's change between the oldest two
    LinkedHistory,
    PipeHistory,
    EndlessHistory,  // a link to /dev/zero
    OpenFolder,      // others may write in it
    LinkedLock,
};

bool IsHostile(State state) {
    return state >= State::LinkedHistory;
}

// Sets the state folder up afresh, and returns the recorded saves, oldest first.
std::vector<HistoryEntry> PrepareState(State state) {
    namespace fs = std::filesystem;
    fs::remove_all(statePath);
    std::string history;
    std::string absolute;
    if (!LocateHistory(savePath.c_str(), history, &absolute).ok()) {
        return {};
    }
    const std::string folder = fs::path(history).parent_path().string();
    fs::create_directories(folder);
    std::vector<HistoryEntry> entries;
    switch (state) {
        case State::Empty:
            break;
        case State::Chain:
        case State::BrokenChain: {
            SkillRecord now;
            (void)LoadSkillRecord(savePath.c_str(), now);
            SkillRecord steps[4] = {now, now, now, now};  // oldest first; the last is the file's
            for (int i = 0; i < 3; ++i) {
                steps[i].equipped[0] = static_cast<SkillId>(now.equipped[0] + 3 - i);
                steps[i].owned[0] = static_cast<SkillId>(i);
            }
            for (int i = 0; i < 3; ++i) {
                entries.push_back({100 + i, absolute, kRegionEnd, steps[i], steps[i + 1]});
            }
            if (state == State::BrokenChain) {
                entries[1].before.equipped[1] ^= 0xFF;
            }
            std::string text;
            for (const HistoryEntry& entry : entries) {
                text += FormatEntry(entry);
            }
            WriteWholeFile(history, Bytes(text.begin(), text.end()));
            break;
        }
        case State::LinkedHistory:
            fs::create_symlink(victimPath, history);
            break;
        case State::PipeHistory:
            mkfifo(history.c_str(), 0600);
            break;
        case State::EndlessHistory:
            fs::create_symlink("/dev/zero", history);
            break;
        case State::OpenFolder:
            chmod(folder.c_str(), 0777);
            break;
        case State::LinkedLock:
            fs::create_symlink(victimPath, history + ".lock");
            break;
    }
    return entries;
}

// The skills an undo may leave: what the file held before each of the newest saves, back to the first one
// that did not start from what the save before it left.
std::vector<SkillRecord> UndoTargets(const std::vector<HistoryEntry>& entries) {
    std::vector<SkillRecord> targets;
    for (std::size_t i = entries.size(); i-- > 0;) {
        targets.push_back(entries[i].before);
        if (i > 0 && !(entries[i].before == entries[i - 1].after)) {
            break;
        }
    }
    return targets;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    savePath = ScratchFolder() + "/save.sav";
    statePath = ScratchFolder() + "/state";
    victimPath = ScratchFolder() + "/victim";
    // Commands that keep a history of edits keep it under here, never in a real home.
    setenv("XDG_STATE_HOME", statePath.c_str(), 1);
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
    const Bytes victim = PatternBytes(200);
    WriteWholeFile(victimPath, victim);
    const State state = static_cast<State>(shape >> 5);
    const std::vector<HistoryEntry> entries = PrepareState(state);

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
        return "arguments" + shown + "\nstate folder " + std::to_string(shape >> 5) + "\nstatus " +
               std::to_string(status) + "\nout: " + out.str() + "\nerr: " + err.str();
    };
    FUZZ_CHECK(status >= kCliDone && status <= kCliRefused, detail());
    FUZZ_CHECK(freeAfter == freeDescriptor, "a descriptor was left open\n" + detail());
    std::string why;
    FUZZ_CHECK(OnlySkillBytesChanged(before, after, why), why + "\n" + detail());
    FUZZ_CHECK(ReadWholeFile(victimPath) == victim,
               "a file outside the state folder was written\n" + detail());
    // A failure says so and leaves the file alone; a success has nothing to complain about.
    if (status != kCliDone) {
        FUZZ_CHECK(after == before, "a failed command changed the file\n" + detail());
        FUZZ_CHECK(!err.str().empty(), "a failure without a message\n" + detail());
    } else if (IsHostile(state)) {
        FUZZ_CHECK(
            err.str().empty() || err.str().starts_with("orvane-cli: warning: the save is not in the history"),
            "a success with an error message\n" + detail());
    } else {
        FUZZ_CHECK(err.str().empty(), "a success with an error message\n" + detail());
    }
    // An undo that went ahead left the skills as they were before one of the saves it could walk back.
    // Asked for its help, it only gives that.
    const bool helped = out.str().find("Usage: orvane-cli") != std::string::npos;
    if (helped) {
        FUZZ_CHECK(after == before, "the help changed the file\n" + detail());
    }
    if (status == kCliDone && !helped && command.name != nullptr && std::string(command.name) == "undo") {
        SkillRecord now;
        FUZZ_CHECK(LoadSkillRecord(savePath.c_str(), now).ok(), detail());
        const std::vector<SkillRecord> targets = UndoTargets(entries);
        FUZZ_CHECK(std::find(targets.begin(), targets.end(), now) != targets.end(),
                   "an undo went back past another program's change\n" + detail());
    }
    return 0;
}
