// A save cut short between its writes (killed, or the power lost) leaves its journal behind, and the next
// command on the file resolves it before anything else: the file ends with all of the old skills or all of
// the new, its history agrees, and the user is told once. The run is ended at each system call of the save
// in turn: in-process by unwinding out of the save at that call (which runs none of what would follow it,
// as a kill would not), and on POSIX also by ending a child process there.

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <tuple>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "history/history.h"
#include "record/save_file.h"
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
    Bytes bytes = PatternBytes(size);
    const auto set = [&](std::uint32_t offset, std::uint8_t value) {
        if (offset < size) {
            bytes[offset] = value;
        }
    };
    set(kEquippedOffset, 0xD3);
    set(kEquippedOffset + 1, 0x05);
    set(kCountOffset, 4);
    for (int i = 0; i < kOwnedCapacity; ++i) {
        set(kOwnedOffset + i, i < 4 ? static_cast<std::uint8_t>(0x60 + i) : 0);
    }
    return bytes;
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

// The calls a save makes before its journal: the reads, and last the read-back of the name of the file it
// opened (and the check of it), which names its history and its journal.
const std::string kReadCalls[] = {"pread", "ReadFile", "readlink", "fstat", "GetFinalPathNameByHandleW"};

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
    Args args;     // "FILE" stands for the save file
    bool recorded;  // one save recorded before (equip 1 Dash), for an undo
};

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

class KilledSave : public testing::TestWithParam<std::tuple<KillCase, bool>> {};

TEST_P(KilledSave, TheNextCommandFindsAllOldOrAllNewAndTheHistoryAgrees) {
    const auto& [c, inChild] = GetParam();
#ifdef _WIN32
    if (inChild) {
        GTEST_SKIP() << "no fork here";
    }
#endif
    // What the file holds before the command and after it has run whole.
    Bytes before;
    Bytes after;
    std::size_t savesBefore = 0;
    {
        const ScopedStateFolder state;
        const TempFile file(Image(c.size));
        if (c.recorded) {
            ASSERT_EQ(RunInProcess({"equip", file.path(), "1", "Dash"}).status, kCliDone);
        }
        before = file.Read();
        savesBefore = HistoryLength(file.path());
        Calls::names.clear();
        systemCallFault = Calls::Hook;
        const Outcome run = RunInProcess(WithFile(c.args, file.path()));
        systemCallFault = nullptr;
        ASSERT_EQ(run.status, kCliDone) << run.err;
        after = file.Read();
        ASSERT_NE(before, after);
    }
    int cutShort = 0;
    for (int at = 1;; ++at) {
        SCOPED_TRACE("ended at system call " + std::to_string(at));
        const ScopedStateFolder state;
        const TempFile file(Image(c.size));
        if (c.recorded) {
            ASSERT_EQ(RunInProcess({"equip", file.path(), "1", "Dash"}).status, kCliDone);
        }
        if (!RunCutAt(WithFile(c.args, file.path()), at, inChild)) {
            break;
        }
        ++cutShort;
        // The next command resolves what was left, and says what it found once. Ended before it began
        // writing (its journal is made after its last read and the read-back of the file's name), the save
        // has left nothing to resolve.
        const auto lastRead = std::find_first_of(Calls::names.rbegin(), Calls::names.rend(),
                                                 std::begin(kReadCalls), std::end(kReadCalls));
        const bool wrote = at - 1 > Calls::names.rend() - lastRead - 1;
        const Outcome shown = RunInProcess({"show", "--json", file.path()});
        ASSERT_EQ(shown.status, kCliDone) << shown.err;
        EXPECT_EQ(std::count(shown.err.begin(), shown.err.end(), '\n'), wrote ? 1 : 0) << shown.err;
        EXPECT_EQ(shown.err.find("did not finish") != std::string::npos, wrote) << shown.err;
        const Bytes now = file.Read();
        EXPECT_TRUE(now == before || now == after) << "the file holds part of the save";
        EXPECT_EQ(HistoryLength(file.path()), savesBefore + (now == after ? 1 : 0))
            << "the history lists the save exactly when the file holds it";
        const Outcome again = RunInProcess({"show", file.path()});
        EXPECT_EQ(again.err, "") << "told once";
    }
    EXPECT_GE(cutShort, 3) << "the save's writes were reached";
}

INSTANTIATE_TEST_SUITE_P(
    Commands, KilledSave,
    testing::Combine(testing::Values(KillCase{"delete", 200, {"delete", "FILE", "1"}, false},
                                     KillCase{"add_to_a_short_file", 130, {"add", "FILE", "Dragon"}, false},
                                     KillCase{"equip_in_a_file_short_of_the_region", 100, {"equip", "FILE", "2", "Dragon"}, false},
                                     KillCase{"undo", 200, {"undo", "FILE"}, true}),
                     testing::Bool()),
    [](const testing::TestParamInfo<std::tuple<KillCase, bool>>& param) {
        return std::string(std::get<0>(param.param).label) + (std::get<1>(param.param) ? "_killed" : "_unwound");
    });

#ifndef _WIN32
// The close after a recorded save fails, the old bytes go back, and taking its entry out of the history
// fails too (the history has become a folder for the while). The user is told that the history may list a
// save that did not happen; the next command takes the entry out while the save's journal is there, and
// without one, `undo` says what may have happened rather than blame another program.
struct Breaker {
    static inline std::string history;
    static inline bool wrote = false;
    static inline bool done = false;
    static int Hook(const char* call) {
        const std::string name = call;
        wrote = wrote || name == "pwrite";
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

TEST_P(PhantomEntry, IsReportedAndNeverBlamedOnAnotherProgram) {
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
    EXPECT_NE(added.err.find("the history may list a save that did not happen"), std::string::npos) << added.err;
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
    EXPECT_EQ(undone.err.find("another program"), std::string::npos) << undone.err;
    if (journalKept) {
        EXPECT_NE(undone.err.find("no longer does"), std::string::npos) << undone.err;
        EXPECT_NE(undone.err.find("nothing to undo"), std::string::npos) << undone.err;
    } else {
        EXPECT_NE(undone.err.find("may not have happened"), std::string::npos) << undone.err;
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
