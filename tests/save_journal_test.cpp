// A save cut short between its writes (killed, or the power lost) leaves its journal behind, and the next
// command on the file resolves it before anything else: the file ends with all of the old skills or all of
// the new, its history agrees, and the user is told once. The run is ended at each system call of the save
// in turn: in-process by unwinding out of the save at that call (which runs none of what would follow it,
// as a kill would not), and on POSIX also by ending a child process there.

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <tuple>
#include <vector>

#include "cli/cli.h"
#include "history/history.h"
#include "platform/file.h"
#include "record/skill_record.h"
#include "support/cli_run.h"
#include "support/state_folder.h"
#include "support/temp_file.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#endif

namespace {

// A save image of `size` bytes holding four owned skills from 0x60 up and 0xD3, 0x05 equipped.
Bytes Image(std::size_t size) {
    return FourOwnedImage(size);
}

struct Killed {};

// The system calls of the save file that a whole run makes, by name.
struct Calls {
    static inline std::vector<std::string> names;
    static int Hook(const char* call) {
        names.emplace_back(call);
        return 0;
    }
};

// The journal of a save is in place from the rename that puts it there (the first of a run) until its
// removal (the last of a run): a run ended in between leaves it for the next command to resolve.
const std::string kRenameCalls[] = {"renameat", "NtSetInformationFile(FileRenameInformation)"};
const std::string kRemoveCalls[] = {"unlinkat", "SetFileInformationByHandle(FileDispositionInfo)"};

// Whether the journal was there when the run was ended at call `at` (from 1), which did not run.
bool JournalLeft(const std::vector<std::string>& names, int at) {
    const auto in =
        std::find_first_of(names.begin(), names.end(), std::begin(kRenameCalls), std::end(kRenameCalls));
    const auto out =
        std::find_first_of(names.rbegin(), names.rend(), std::begin(kRemoveCalls), std::end(kRemoveCalls));
    if (in == names.end() || out == names.rend()) {
        ADD_FAILURE() << "no journal written and removed";
        return false;
    }
    const auto lastRun = static_cast<std::ptrdiff_t>(at) - 2;  // the index of the last call that ran
    return lastRun >= in - names.begin() && lastRun < names.rend() - out - 1;
}

// Ends the run at the `at`-th system call of the save file (from 1): that call and nothing after it runs,
// and the calls that unwinding makes (closing what is open, as the system does for a process that ends)
// go through untouched.
struct Cut {
    static inline int at = 0;
    static inline int calls = 0;
    static inline bool done = false;
    static inline bool exitProcess = false;

    static int Hook(const char* call) {
        if (done || ++calls != at) {
            return 0;
        }
        if (exitProcess) {
#ifndef _WIN32
            _exit(137);
#endif
        }
        // Unwinding out of a close would leave the handle open, which no process that ends does: ended at
        // a close, the run ends at the call after it instead.
        if (std::string(call) == "close" || std::string(call) == "CloseHandle") {
            ++at;
            return 0;
        }
        done = true;
        throw Killed{};
    }
};

class CutScope {
  public:
    CutScope(int at, bool exitProcess) {
        Cut::at = at;
        Cut::calls = 0;
        Cut::done = false;
        Cut::exitProcess = exitProcess;
        systemCallFault = Cut::Hook;
    }
    ~CutScope() { systemCallFault = nullptr; }
    CutScope(const CutScope&) = delete;
    CutScope& operator=(const CutScope&) = delete;
};

// Runs `args` on `file`, ended at system call `at` of it; true when it was ended there, false when it ran to
// its end before.
bool RunCutAt(const Args& args, int at, bool inChild) {
    if (!inChild) {
        const CutScope cut(at, false);
        try {
            const Outcome run = RunInProcess(args);
            EXPECT_EQ(run.status, kCliDone) << run.err;
            return false;
        } catch (const Killed&) {
            return true;
        }
    }
#ifdef _WIN32
    ADD_FAILURE() << "no child processes here";
    return false;
#else
    const pid_t child = fork();
    if (child == 0) {
        const CutScope cut(at, true);
        const Outcome run = RunInProcess(args);
        _exit(run.status);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_TRUE(WEXITSTATUS(status) == 137 || WEXITSTATUS(status) == kCliDone) << WEXITSTATUS(status);
    return WEXITSTATUS(status) == 137;
#endif
}

std::size_t HistoryLength(const std::string& file) {
    const Outcome listed = RunInProcess({"history", "--json", file});
    EXPECT_EQ(listed.status, kCliDone) << listed.err;
    return nlohmann::json::parse(listed.out).size();
}

struct KillCase {
    const char* label;
    std::size_t size;
    Args args;  // "FILE" stands for the save file
    // What the file has been through before: nothing; one recorded save (equip 1 Dash), for an undo; or that
    // save and then the bytes from before it copied back, as an emulator writes them, for a reapply.
    enum Before { kNothing, kSaved, kPutBack } before;
    bool compressed = false;  // the save memory of `size` bytes in RetroArch's compressed form, in chunks of 64
};

Bytes Start(const KillCase& c) {
    return c.compressed ? Compressed(Image(c.size)) : Image(c.size);
}

void Prepare(const KillCase& c, const TempFile& file) {
    if (c.before == KillCase::kNothing) {
        return;
    }
    const Bytes original = file.Read();
    ASSERT_EQ(RunInProcess({"equip", file.path(), "1", "Dash"}).status, kCliDone);
    if (c.before == KillCase::kPutBack) {
        file.Write(original);
    }
}

// What `show` says but for the note on skills another program put back, which it gives each time while the
// file is in that state (as a reapply that did not happen leaves it).
std::string WithoutPutBackNote(std::string err) {
    if (const std::size_t at = err.find("orvane-cli: The skills are as they were before your save of ");
        at != std::string::npos) {
        err.erase(at, err.find('\n', at) + 1 - at);
    }
    return err;
}

std::ostream& operator<<(std::ostream& out, const KillCase& c) {
    return out << c.label;
}

Args WithFile(Args args, const std::string& file) {
    for (std::string& arg : args) {
        if (arg == "FILE") {
            arg = file;
        }
    }
    return args;
}

// What the file holds before the command and after it has run whole, how many saves its history lists
// before, and the system calls of the run in Calls::names.
struct WholeRun {
    Bytes before;
    Bytes after;
    std::size_t savesBefore = 0;
};

void RunWhole(const KillCase& c, WholeRun& whole) {
    const ScopedStateFolder state;
    const TempFile file(Start(c));
    ASSERT_NO_FATAL_FAILURE(Prepare(c, file));
    whole.before = file.Read();
    whole.savesBefore = HistoryLength(file.path());
    Calls::names.clear();
    systemCallFault = Calls::Hook;
    const Outcome run = RunInProcess(WithFile(c.args, file.path()));
    systemCallFault = nullptr;
    ASSERT_EQ(run.status, kCliDone) << run.err;
    whole.after = file.Read();
    ASSERT_NE(whole.before, whole.after);
}

class KilledSave : public testing::TestWithParam<std::tuple<KillCase, bool>> {};

TEST_P(KilledSave, TheNextCommandFindsAllOldOrAllNewAndTheHistoryAgrees) {
    const auto& [c, inChild] = GetParam();
#ifdef _WIN32
    if (inChild) {
        GTEST_SKIP() << "no fork here";
    }
#endif
    WholeRun whole;
    ASSERT_NO_FATAL_FAILURE(RunWhole(c, whole));
    const Bytes& before = whole.before;
    const Bytes& after = whole.after;
    const std::size_t savesBefore = whole.savesBefore;
    int cutShort = 0;
    for (int at = 1;; ++at) {
        SCOPED_TRACE("ended at system call " + std::to_string(at));
        const ScopedStateFolder state;
        const TempFile file(Start(c));
        ASSERT_NO_FATAL_FAILURE(Prepare(c, file));
        if (!RunCutAt(WithFile(c.args, file.path()), at, inChild)) {
            break;
        }
        ++cutShort;
        // The next command resolves what was left, and says what it found once. Ended before its journal
        // was in place (so before its first write), or once the journal had gone, the save has left nothing
        // to resolve.
        const bool wrote = JournalLeft(Calls::names, at);
        const Outcome shown = RunInProcess({"show", "--json", file.path()});
        ASSERT_EQ(shown.status, kCliDone) << shown.err;
        const std::string told = WithoutPutBackNote(shown.err);
        EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), wrote ? 1 : 0) << shown.err;
        EXPECT_EQ(told.find("did not finish") != std::string::npos, wrote) << shown.err;
        const Bytes now = file.Read();
        EXPECT_TRUE(now == before || now == after) << "the file holds part of the save";
        EXPECT_EQ(HistoryLength(file.path()), savesBefore + (now == after ? 1 : 0))
            << "the history lists the save exactly when the file holds it";
        const Outcome again = RunInProcess({"show", file.path()});
        EXPECT_EQ(WithoutPutBackNote(again.err), "") << "told once";
    }
    EXPECT_GE(cutShort, 3) << "the save's writes were reached";
}

// Fails the `at`-th system call of the run (from 1) with an I/O error; every other call runs.
struct FailAt {
    static inline int at = 0;
    static inline int calls = 0;
    static int Hook(const char*) { return ++calls == at ? 5 : 0; }  // EIO, or ERROR_ACCESS_DENIED
};

class FailedSave : public testing::TestWithParam<KillCase> {};

// Each system call of the command failed in turn, the history's, the journal's and their locks' included.
// A command reported as failed has left the file as it was, one reported as done has saved all of the new
// skills, and after the next `show` the history lists the save exactly when the file holds it, unless the
// command said that the save is not in the history (its history could not be had before the save wrote, so
// there is no journal either).
TEST_P(FailedSave, IsReportedAsItEndedAndTheHistoryAgrees) {
    const KillCase& c = GetParam();
    WholeRun whole;
    ASSERT_NO_FATAL_FAILURE(RunWhole(c, whole));
    const int calls = static_cast<int>(Calls::names.size());
    int failed = 0;
    for (int at = 1; at <= calls; ++at) {
        SCOPED_TRACE("failed system call " + std::to_string(at) + ", " + Calls::names[at - 1]);
        const ScopedStateFolder state;
        const TempFile file(Start(c));
        ASSERT_NO_FATAL_FAILURE(Prepare(c, file));
        FailAt::at = at;
        FailAt::calls = 0;
        systemCallFault = FailAt::Hook;
        const Outcome run = RunInProcess(WithFile(c.args, file.path()));
        systemCallFault = nullptr;
        if (run.status == kCliDone) {
            EXPECT_EQ(file.Read(), whole.after) << "reported as done without the new skills: " << run.err;
        } else {
            ++failed;
            EXPECT_EQ(file.Read(), whole.before)
                << "reported as failed, and yet the file changed: " << run.err;
        }
        const Outcome shown = RunInProcess({"show", "--json", file.path()});
        ASSERT_EQ(shown.status, kCliDone) << shown.err;
        const Bytes now = file.Read();
        EXPECT_TRUE(now == whole.before || now == whole.after) << "the file holds part of the save";
        const bool unrecorded = run.err.find("so it cannot be undone") != std::string::npos;
        EXPECT_EQ(HistoryLength(file.path()), whole.savesBefore + (now == whole.after && !unrecorded ? 1 : 0))
            << "the history lists the save exactly when the file holds it; the command said: " << run.err;
    }
    EXPECT_GE(failed, 3) << "the save's calls were reached";
}

// The commands whose save is ended, or failed, at each of its system calls in turn.
const KillCase kCommands[] = {
    {"delete", 200, {"delete", "FILE", "1"}, KillCase::kNothing},
    {"add_to_a_short_file", 130, {"add", "FILE", "Dragon"}, KillCase::kNothing},
    {"equip_in_a_file_short_of_the_region", 100, {"equip", "FILE", "2", "Dragon"}, KillCase::kNothing},
    {"undo", 200, {"undo", "FILE"}, KillCase::kSaved},
    {"reapply", 200, {"reapply", "FILE"}, KillCase::kPutBack},
    {"equip_compressed", 300, {"equip", "FILE", "1", "Dash"}, KillCase::kNothing, true},
    {"add_compressed_short_memory", 100, {"add", "FILE", "Dragon"}, KillCase::kNothing, true},
    {"undo_compressed", 300, {"undo", "FILE"}, KillCase::kSaved, true},
};

INSTANTIATE_TEST_SUITE_P(Commands, KilledSave,
                         testing::Combine(testing::ValuesIn(kCommands), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<KillCase, bool>>& param) {
                             return std::string(std::get<0>(param.param).label) +
                                    (std::get<1>(param.param) ? "_killed" : "_unwound");
                         });

INSTANTIATE_TEST_SUITE_P(Commands, FailedSave, testing::ValuesIn(kCommands),
                         [](const testing::TestParamInfo<KillCase>& param) {
                             return std::string(param.param.label);
                         });

#ifndef _WIN32
// The close after a recorded save fails, the old bytes go back, and taking its entry out of the history
// fails too (the history has become a folder for the while). The user is told that the history may list a
// save that did not happen; the next command takes the entry out while the save's journal is there. Without
// the journal, nothing recorded tells that entry from a save another program wrote the old skills back over
// (an entry keeps no outcome, and the file holds the save's `before` either way), so `undo` is refused as for
// that, and `reapply` may write the save again.
struct Breaker {
    static inline std::string history;
    static inline bool wrote = false;
    static inline bool done = false;
    static int Hook(const char* call) {
        const std::string name = call;
        // The save file's close follows the second handle made on it for putting the old bytes back.
        wrote = wrote || name == "dup";
        if (name != "close" || !wrote || done) {
            return 0;
        }
        done = true;
        std::rename(history.c_str(), (history + ".kept").c_str());
        mkdir(history.c_str(), 0700);
        return EIO;
    }
};

class PhantomEntry : public testing::TestWithParam<bool> {};

TEST_P(PhantomEntry, IsTakenOutWithItsJournalAndToldAsPutBackWithout) {
    const bool journalKept = GetParam();
    const ScopedStateFolder state;
    const TempFile file(Image(200));
    const Bytes before = file.Read();
    ASSERT_TRUE(LocateHistory(file.path().c_str(), Breaker::history).ok());
    Breaker::wrote = false;
    Breaker::done = false;
    systemCallFault = Breaker::Hook;
    const Outcome added = RunInProcess({"add", file.path(), "Dragon"});
    systemCallFault = nullptr;
    EXPECT_EQ(added.status, kCliFile);
    EXPECT_NE(added.err.find("the history may list a save that did not happen"), std::string::npos)
        << added.err;
    EXPECT_EQ(file.Read(), before);
    rmdir(Breaker::history.c_str());
    std::rename((Breaker::history + ".kept").c_str(), Breaker::history.c_str());
    if (!journalKept) {
        const std::string journal = Breaker::history.substr(0, Breaker::history.rfind('.')) + ".journal";
        ASSERT_EQ(std::remove(journal.c_str()), 0);
        ASSERT_EQ(HistoryLength(file.path()), 1u) << "the entry of the save that did not happen";
    }
    const Outcome undone = RunInProcess({"undo", file.path()});
    EXPECT_EQ(undone.status, kCliRefused);
    if (journalKept) {
        EXPECT_EQ(undone.err.find("another program"), std::string::npos) << undone.err;
        EXPECT_NE(undone.err.find("no longer does"), std::string::npos) << undone.err;
        EXPECT_NE(undone.err.find("nothing to undo"), std::string::npos) << undone.err;
    } else {
        EXPECT_NE(undone.err.find("are as they were before its latest recorded save"), std::string::npos)
            << undone.err;
        EXPECT_NE(undone.err.find("another program wrote them back"), std::string::npos) << undone.err;
    }
    EXPECT_EQ(file.Read(), before);
    EXPECT_EQ(HistoryLength(file.path()), journalKept ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(Journal, PhantomEntry, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& param) {
                             return param.param ? "WithItsJournal" : "WithoutAJournal";
                         });
#endif

}  // namespace
