// orvane-cli as a whole, in-process: a command line made from the input, run against a save file holding a
// fixed pattern, with a history of saves that is empty, a chain of saves (whole, or broken by another
// program's change between two of them), or a state folder turned hostile. Where the input says, the command
// is ended at one of its system calls and the next one must find the file and its history whole, or the file
// is reached through a link that is pointed at another save file at one of its system calls.

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli.h"
#include "fuzz/fuzz_support.h"
#include "history/history.h"
#include "platform/file.h"
#include "record/skill_record.h"

namespace {

// Where a command takes FILE the input is likely to reach the file; a word "@" is the file as well.
constexpr const char* kFileWord = "@";

struct Command {
    const char* name;
    bool takesFile;
};
// The last entry takes the first word of the input as the command.
constexpr Command kCommands[] = {{"show", true},    {"add", true},   {"delete", true},  {"equip", true},
                                 {"set", true},     {"undo", true},  {"history", true}, {"names", false},
                                 {"reapply", true}, {nullptr, false}};

// Lengths around the region's edges: empty, short of each field, exact, longer.
constexpr std::size_t kLengths[] = {kRegionEnd, 0, 100, 121, 123, 126, 145, 300};
constexpr std::uint8_t kCounts[] = {3, 0, kOwnedCapacity, 200};

std::string savePath;
std::string statePath;
std::string victimPath;  // a file of the user's outside the state folder, which nothing may write
std::string otherPath;   // a second save file, which a retargeted link leads to
std::string linkPath;

// What the second byte says beside the command (its value divided by the number of commands): 1 ends the
// run at the system call the next byte names, 2 points the link the command is given at the other save file
// there. Other values leave the command plain (the inputs of past faults have some).
enum class Twist : std::uint8_t { None, Killed, Retargeted };

// The run ended ("killed") before call `at` (from 1): the seam throws out of it, so that neither it nor
// anything after it runs, as with a kill; the closes that unwinding makes go through, as the system closes
// what an ended process held, and ended at a close, the run ends at the call after. Or, retargeting, the link
// is pointed at the other file there instead.
struct Killed {};
struct Cut {
    static inline int at = 0;
    static inline int calls = 0;
    static inline bool done = false;
    static inline bool retarget = false;

    static int Hook(const char* call) {
        if (done || ++calls != at) {
            return 0;
        }
        if (retarget) {
            done = true;
            std::filesystem::remove(linkPath);
            std::filesystem::create_symlink(otherPath, linkPath);
            return 0;
        }
        if (std::strcmp(call, "close") == 0) {
            ++at;
            return 0;
        }
        done = true;
        throw Killed{};
    }
};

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

// The saves of `file` its history lists, as the next command reads them, and whether every line of the
// history file is a save of that file.
struct Listed {
    std::vector<HistoryEntry> entries;
    bool onlyItsOwn = true;
};
Listed ListedSaves(const std::string& file) {
    Listed listed;
    (void)ReadHistory(file.c_str(), listed.entries);
    std::string history;
    std::string absolute;
    if (LocateHistory(file.c_str(), history, &absolute).ok() && std::filesystem::is_regular_file(history)) {
        const Bytes text = ReadWholeFile(history);
        std::string_view rest(reinterpret_cast<const char*>(text.data()), text.size());
        while (!rest.empty()) {
            const std::size_t end = std::min(rest.find('\n'), rest.size());
            HistoryEntry entry;
            if (ParseEntry(rest.substr(0, end + 1), entry) && entry.file != absolute) {
                listed.onlyItsOwn = false;
            }
            rest.remove_prefix(std::min(end + 1, rest.size()));
        }
    }
    return listed;
}

bool SameSaves(const std::vector<HistoryEntry>& a, const std::vector<HistoryEntry>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const HistoryEntry& x, const HistoryEntry& y) {
        return x.file == y.file && x.lengthBefore == y.lengthBefore && x.before == y.before && x.after == y.after;
    });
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

struct Run {
    int status = 0;
    std::string out;
    std::string err;
};

Run RunWords(const std::vector<const char*>& argv, const std::string& standardInput) {
    std::istringstream in(standardInput);
    std::ostringstream out;
    std::ostringstream err;
    Run run;
    run.status = RunCli(static_cast<int>(argv.size()), argv.data(), in, out, err);
    run.out = out.str();
    run.err = err.str();
    return run;
}

// The command, which ran whole from `before` to `after`, run again from `before` and ended at its system
// call `at`: the next command on the file finds all of the old skills or all of the new, with the history
// listing the save exactly when the file holds it, and says so once.
void RunKilled(const std::vector<const char*>& argv, const std::string& standardInput, const Bytes& before,
               const Bytes& after, const std::vector<HistoryEntry>& entries, State state, int at) {
    const std::vector<HistoryEntry> whole = ListedSaves(savePath).entries;
    WriteWholeFile(savePath, before);
    (void)PrepareState(state);
    const int freeDescriptor = LowestFreeDescriptor();
    Cut::at = at;
    Cut::calls = 0;
    Cut::done = false;
    Cut::retarget = false;
    systemCallFault = Cut::Hook;
    try {
        (void)RunWords(argv, standardInput);
    } catch (const Killed&) {
    }
    systemCallFault = nullptr;
    const std::string where = "ended at system call " + std::to_string(at) + " of the command, " +
                              std::to_string(before.size()) + " bytes, state folder " +
                              std::to_string(static_cast<int>(state));
    FUZZ_CHECK(LowestFreeDescriptor() == freeDescriptor, "a descriptor was left open\n" + where);
    const char* show[] = {"orvane-cli", "show", savePath.c_str()};
    const Run next = RunWords({std::begin(show), std::end(show)}, "");
    FUZZ_CHECK(next.status == kCliDone, next.err + "\n" + where);
    const Bytes now = ReadWholeFile(savePath);
    FUZZ_CHECK(now == before || now == after, "the next command finds part of the save\n" + where);
    const Listed listed = ListedSaves(savePath);
    FUZZ_CHECK(listed.onlyItsOwn, where);
    FUZZ_CHECK(SameSaves(listed.entries, now == after ? whole : entries),
               "the history lists " + std::to_string(listed.entries.size()) + " saves, and the file holds the " +
                   (now == after ? "new" : "old") + " skills\n" + where);
    const std::size_t lines = static_cast<std::size_t>(std::count(next.err.begin(), next.err.end(), '\n'));
    FUZZ_CHECK(lines <= 1 && (lines == 0 || next.err.find("did not finish") != std::string::npos),
               "the next command says: " + next.err + where);
    const Run again = RunWords({std::begin(show), std::end(show)}, "");
    FUZZ_CHECK(again.err.empty(), "said again: " + again.err + where);
}

// The command given the link, which leads to the save file until system call `at` of it and to the other save
// file from then on: it edits one of the two files, whole, and each history lists only its own file's saves.
int RunRetargeted(const std::vector<std::string>& words, const std::string& standardInput, const Bytes& before,
                  int at) {
    const Bytes otherBefore = PatternBytes(kRegionEnd + 7);
    WriteWholeFile(otherPath, otherBefore);
    std::filesystem::remove(linkPath);
    std::filesystem::create_symlink(savePath, linkPath);
    const std::size_t savesBefore = ListedSaves(savePath).entries.size();
    std::vector<const char*> argv;
    for (const std::string& word : words) {
        argv.push_back(word.c_str());
    }
    const int freeDescriptor = LowestFreeDescriptor();
    Cut::at = at;
    Cut::calls = 0;
    Cut::done = false;
    Cut::retarget = true;
    systemCallFault = Cut::Hook;
    const Run run = RunWords(argv, standardInput);
    systemCallFault = nullptr;
    std::string shown;
    for (const std::string& word : words) {
        shown += " [" + word + "]";
    }
    const std::string where = "arguments" + shown + ", the link retargeted at system call " + std::to_string(at) +
                              "\nstatus " + std::to_string(run.status) + "\nerr: " + run.err;
    FUZZ_CHECK(run.status >= kCliDone && run.status <= kCliRefused, where);
    FUZZ_CHECK(LowestFreeDescriptor() == freeDescriptor, "a descriptor was left open\n" + where);
    const Bytes saveNow = ReadWholeFile(savePath);
    const Bytes otherNow = ReadWholeFile(otherPath);
    std::string why;
    FUZZ_CHECK(OnlySkillBytesChanged(before, saveNow, why), why + "\n" + where);
    FUZZ_CHECK(OnlySkillBytesChanged(otherBefore, otherNow, why), why + " in the other file\n" + where);
    FUZZ_CHECK(saveNow == before || otherNow == otherBefore, "both files were written\n" + where);
    if (run.status != kCliDone) {
        FUZZ_CHECK(saveNow == before && otherNow == otherBefore, "a failed command changed a file\n" + where);
    }
    const Listed saves = ListedSaves(savePath);
    const Listed others = ListedSaves(otherPath);
    FUZZ_CHECK(saves.onlyItsOwn && others.onlyItsOwn, "a history lists another file's save\n" + where);
    FUZZ_CHECK(otherNow != otherBefore || others.entries.empty(), "the other file's history lists a save\n" + where);
    FUZZ_CHECK(saveNow != before || saves.entries.size() == savesBefore, "the history lists a save\n" + where);
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    savePath = ScratchFolder() + "/save.sav";
    statePath = ScratchFolder() + "/state";
    victimPath = ScratchFolder() + "/victim";
    otherPath = ScratchFolder() + "/other.sav";
    linkPath = ScratchFolder() + "/link.sav";
    // Commands that keep a history of edits keep it under here, never in a real home.
    setenv("XDG_STATE_HOME", statePath.c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    InputReader input(data, size);
    const std::uint8_t shape = input.Byte();
    const std::uint8_t commandByte = input.Byte();
    const Command& command = kCommands[commandByte % std::size(kCommands)];
    Twist twist = Twist::None;
    int twistAt = 0;
    if (const int chosen = commandByte / static_cast<int>(std::size(kCommands)); chosen == 1 || chosen == 2) {
        twist = chosen == 1 ? Twist::Killed : Twist::Retargeted;
        twistAt = input.Byte();
    }
    // The first so many bytes after the header are the standard input (what `set` reads); the rest, the
    // words.
    const std::size_t inputLength = input.Byte() * 4u;
    const Bytes rest = input.Rest();
    const std::size_t split = std::min(inputLength, rest.size());
    const std::string standardInput(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(split));
    std::istringstream in(standardInput);

    Bytes before = PatternBytes(kLengths[shape % std::size(kLengths)]);
    if (before.size() > kCountOffset) {
        before[kCountOffset] = kCounts[(shape >> 3) % std::size(kCounts)];
    }
    WriteWholeFile(savePath, before);
    const Bytes victim = PatternBytes(200);
    WriteWholeFile(victimPath, victim);
    const State state = static_cast<State>(shape >> 5);
    const std::vector<HistoryEntry> entries = PrepareState(state);
    // A save that cannot keep a journal (a hostile state folder) may be torn by a kill, as the user is
    // warned, and a history of another file cannot be told from one the link mixed in: such runs stay plain.
    if (IsHostile(state)) {
        twist = Twist::None;
    }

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
    if (twist == Twist::Retargeted) {
        std::replace(words.begin(), words.end(), savePath, linkPath);
        return RunRetargeted(words, standardInput, before, twistAt);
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
    // Applying a save again writes what that save left, and nothing else.
    if (status == kCliDone && !helped && command.name != nullptr && std::string(command.name) == "reapply") {
        SkillRecord now;
        FUZZ_CHECK(LoadSkillRecord(savePath.c_str(), now).ok(), detail());
        FUZZ_CHECK(!entries.empty() && now == entries.back().after,
                   "reapply wrote other skills than its save's\n" + detail());
    }
    if (twist == Twist::Killed) {
        RunKilled(argv, standardInput, before, after, entries, state, twistAt);
    }
    return 0;
}
