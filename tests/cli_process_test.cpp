// orvane-cli as a process that is handed something hostile: closed standard streams, and a request to end
// it in the middle of a save. Whatever it is handed, the save file (and its history) ends either as it was
// or with the whole edit, and a message never lands in it.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cli/cli.h"
#include "history/history.h"
#include "record/skill_record.h"
#include "support/cli_run.h"
#include "support/held_elsewhere.h"
#include "support/state_folder.h"
#include "support/temp_file.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#endif

namespace {

// Every "FILE" in `args` becomes `path`, every "JSON" `json`.
Args Filled(Args args, const std::string& path, const std::string& json = "") {
    for (std::string& arg : args) {
        if (arg == "FILE") {
            arg = path;
        } else if (arg == "JSON") {
            arg = json;
        }
    }
    return args;
}

// A save image holding `count` owned skills from 0x60 up and "Rugal", "Ore Bop" equipped; every other byte
// non-zero.
Bytes Image(std::uint8_t count) {
    Bytes bytes = PatternBytes(200);
    bytes[kEquippedOffset] = 0xD3;
    bytes[kEquippedOffset + 1] = 0x05;
    bytes[kCountOffset] = count;
    for (int i = 0; i < kOwnedCapacity; ++i) {
        bytes[kOwnedOffset + i] = i < count ? static_cast<std::uint8_t>(0x60 + i) : 0;
    }
    return bytes;
}

// How a case's file comes to be before the command runs.
enum class Before {
    Fresh,          // just the image
    Recorded,       // one recorded save (Dash equipped in slot 1)
    ChangedOutside  // that save, then another program changes owned slot 1
};

// The file of a case in a state folder of its own, prepared as `before` says.
struct Prepared {
    ScopedStateFolder state;
    TempFile file;
    TempFile json{Bytes(), "skills.json"};

    Prepared(std::uint8_t count, Before before) : file(Image(count)) {
        const std::string text = R"({"equipped":[{"id":1},{"id":2}],"owned":[{"id":3}]})";
        json.Write(Bytes(text.begin(), text.end()));
        if (before != Before::Fresh) {
            const Outcome edit = RunInProcess({"equip", file.path(), "1", "Dash"});
            EXPECT_EQ(edit.status, kCliDone) << edit.err;
        }
        if (before == Before::ChangedOutside) {
            Bytes bytes = file.Read();
            bytes[kOwnedOffset] ^= 0xFF;
            file.Write(bytes);
        }
    }

    std::size_t Recorded() const {
        const Outcome history = RunInProcess({"history", file.path(), "--json"});
        EXPECT_EQ(history.status, kCliDone) << history.err;
        return nlohmann::json::parse(history.out).size();
    }
};

// A stream that notes whether the save file was held by an edit whenever something was written to it.
class WatchingBuffer : public std::streambuf {
  public:
    explicit WatchingBuffer(std::string file) : file_(std::move(file)) {}

    const std::string& text() const { return text_; }
    bool wroteWhileHeld() const { return wroteWhileHeld_; }

  protected:
    int_type overflow(int_type c) override {
        if (c != traits_type::eof()) {
            Note(std::string(1, traits_type::to_char_type(c)));
        }
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        Note(std::string(s, static_cast<std::size_t>(n)));
        return n;
    }

  private:
    void Note(const std::string& text) {
        text_ += text;
        if (CanOpenForUpdate(file_.c_str()).error == FileError::InUse) {
            wroteWhileHeld_ = true;
        }
    }

    std::string file_;
    std::string text_;
    bool wroteWhileHeld_ = false;
};

// One edit of a prepared file: `count` owned skills, what came before, and the command's arguments.
struct EditCase {
    const char* label;
    std::uint8_t count;
    Before before;
    Args args;
};

void PrintTo(const EditCase& c, std::ostream* os) {
    *os << c.label;
}

std::string EditCaseName(const testing::TestParamInfo<EditCase>& param) {
    return param.param.label;
}

class HeldFile : public testing::TestWithParam<EditCase> {};

// An edit's refusal is said only once the save file has been let go: were standard error ever the save
// file itself, the message would otherwise land in it.
TEST_P(HeldFile, NothingIsPrintedWhileTheFileIsHeld) {
    const EditCase& c = GetParam();
    const Prepared prepared(c.count, c.before);
    const Args args = Filled(c.args, prepared.file.path());
    std::vector<const char*> argv{"orvane-cli"};
    for (const std::string& arg : args) {
        argv.push_back(arg.c_str());
    }
    WatchingBuffer watching(prepared.file.path());
    std::ostream err(&watching);
    std::istringstream in;
    std::ostringstream out;
    EXPECT_EQ(RunCli(static_cast<int>(argv.size()), argv.data(), in, out, err), kCliRefused);
    EXPECT_NE(watching.text(), "");
    EXPECT_FALSE(watching.wroteWhileHeld()) << watching.text();
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, HeldFile,
    testing::Values(EditCase{"AddToAFullList", 20, Before::Fresh, {"add", "FILE", "Dash"}},
                    EditCase{"DeleteFromAnEmptyList", 0, Before::Fresh, {"delete", "FILE", "1"}},
                    EditCase{"DeletePastTheLastRow", 3, Before::Fresh, {"delete", "FILE", "4"}},
                    EditCase{"UndoWithNothingRecorded", 3, Before::Fresh, {"undo", "FILE"}},
                    EditCase{"UndoMoreThanRecorded", 3, Before::Recorded, {"undo", "FILE", "2"}},
                    EditCase{"UndoAfterAnOutsideChange", 3, Before::ChangedOutside, {"undo", "FILE"}}),
    EditCaseName);

#ifndef _WIN32

// The outcome of `args` on a file prepared alike, with every stream open and in this process: what the file
// must hold when the same command runs as a program.
Bytes Reference(std::uint8_t count, Before before, const Args& args) {
    const Prepared reference(count, before);
    RunInProcess(Filled(args, reference.file.path(), reference.json.path()));
    return reference.file.Read();
}

// Whether the system call tracer is there and may trace a program here (a container may forbid it).
bool TracerWorks() {
    return std::system("strace -o /dev/null true > /dev/null 2>&1") == 0;
}

// How the program's standard streams are set up: standard input from `input` (empty when none), standard
// output to `output` (else read through a pipe), standard error read through a pipe; then stream `closed`
// (0, 1 or 2) is closed, if any.
struct Streams {
    int closed = -1;
    const char* input = "/dev/null";
    const char* output = nullptr;
};

Outcome RunWithStreams(const Streams& streams, const Args& args,
                       const std::string& program = ORVANE_CLI_PATH) {
    int out[2];
    int err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        return {};
    }
    const pid_t child = fork();
    if (child == 0) {
        dup2(open(streams.input, O_RDONLY | O_CLOEXEC), STDIN_FILENO);
        dup2(streams.output != nullptr ? open(streams.output, O_WRONLY | O_CLOEXEC) : out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        if (streams.closed >= 0) {
            close(streams.closed);
        }
        Exec(program, args);
    }
    close(out[1]);
    close(err[1]);
    Outcome outcome;
    outcome.out = ReadToEnd(out[0]);
    outcome.err = ReadToEnd(err[0]);
    outcome.status = WaitForExit(child);
    return outcome;
}

struct StreamCase {
    const char* label;
    std::uint8_t count;
    Before before;
    Args args;
    int status;
};

void PrintTo(const StreamCase& c, std::ostream* os) {
    *os << c.label;
}

class ClosedStream : public testing::TestWithParam<StreamCase> {};

// Started with standard input, output or error closed, the program must not take that number for the save
// file: a refusal's message would be written into it. Every refusal leaves the file and its history as they
// were, and an edit that is done writes the same bytes as with every stream open.
TEST_P(ClosedStream, NeitherAMessageNorAnythingElseLandsInTheFile) {
    const StreamCase& c = GetParam();
    const Bytes expected = c.status == kCliDone ? Reference(c.count, c.before, c.args) : Bytes();
    for (int closed = STDIN_FILENO; closed <= STDERR_FILENO; ++closed) {
        SCOPED_TRACE("stream " + std::to_string(closed) + " closed");
        const Prepared prepared(c.count, c.before);
        const Bytes original = prepared.file.Read();
        const std::size_t recorded = prepared.Recorded();
        const Outcome run =
            RunWithStreams({.closed = closed}, Filled(c.args, prepared.file.path(), prepared.json.path()));
        EXPECT_EQ(run.status, c.status) << run.err;
        if (c.status == kCliDone) {
            EXPECT_EQ(prepared.file.Read(), expected);
            EXPECT_EQ(prepared.Recorded(), recorded + 1);
            EXPECT_TRUE(closed == STDOUT_FILENO || !run.out.empty());
        } else {
            EXPECT_EQ(prepared.file.Read(), original);
            EXPECT_EQ(prepared.Recorded(), recorded);
            EXPECT_TRUE(closed == STDERR_FILENO || !run.err.empty()) << "the refusal is still said";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, ClosedStream,
    testing::Values(
        StreamCase{"AddToAFullList", 20, Before::Fresh, {"add", "FILE", "Dash"}, kCliRefused},
        StreamCase{"DeleteFromAnEmptyList", 0, Before::Fresh, {"delete", "FILE", "1"}, kCliRefused},
        StreamCase{"DeletePastTheLastRow", 3, Before::Fresh, {"delete", "FILE", "4"}, kCliRefused},
        StreamCase{"UndoWithNothingRecorded", 3, Before::Fresh, {"undo", "FILE"}, kCliRefused},
        StreamCase{"UndoMoreThanRecorded", 3, Before::Recorded, {"undo", "FILE", "2"}, kCliRefused},
        StreamCase{"UndoAfterAnOutsideChange", 3, Before::ChangedOutside, {"undo", "FILE"}, kCliRefused},
        StreamCase{"Add", 3, Before::Fresh, {"add", "FILE", "Dash"}, kCliDone},
        StreamCase{"Delete", 3, Before::Fresh, {"delete", "FILE", "1"}, kCliDone},
        StreamCase{"Set", 3, Before::Fresh, {"set", "FILE", "JSON"}, kCliDone},
        StreamCase{"Undo", 3, Before::Recorded, {"undo", "FILE"}, kCliDone}),
    [](const testing::TestParamInfo<StreamCase>& param) { return std::string(param.param.label); });

// Whatever standard stream is closed, the save file is opened under a number of its own: what is written
// to that stream cannot reach it. Seen through the system call tracer, which follows the shell that closes
// the stream into the program.
TEST(ClosedStreamProgram, TheSaveFileNeverTakesAStandardStreamsNumber) {
    if (!TracerWorks()) {
        GTEST_SKIP() << "needs strace, allowed to trace";
    }
    for (int closed = STDIN_FILENO; closed <= STDERR_FILENO; ++closed) {
        SCOPED_TRACE("stream " + std::to_string(closed) + " closed");
        const Prepared prepared(3, Before::Fresh);
        const TempFile trace(Bytes(), "trace");
        const std::string close = "exec \"$@\" " + std::to_string(closed) + ">&-";
        const Outcome run = RunWithStreams(
            {},
            {"-c",
             // The leak checker of a sanitized build cannot work under a tracer, and would
             // turn a clean exit into a failed one.
             "export ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\"; "
             "exec strace -f -o \"$0\" -e trace=openat \"$@\"",
             trace.path(), "sh", "-c", close, "sh", ORVANE_CLI_PATH, "add", prepared.file.path(), "Dash"},
            "/bin/sh");
        EXPECT_EQ(run.status, kCliDone) << run.err;
        const Bytes traced = trace.Read();
        std::istringstream lines(std::string(traced.begin(), traced.end()));
        int opened = 0;
        for (std::string line; std::getline(lines, line);) {
            if (line.find("openat(") != std::string::npos &&
                line.find('"' + prepared.file.path() + '"') != std::string::npos) {
                ++opened;
                const int number = std::atoi(line.substr(line.rfind("= ") + 2).c_str());
                EXPECT_GT(number, STDERR_FILENO) << line;
            }
        }
        EXPECT_GT(opened, 0) << "the save file's opening is traced";
    }
}

#ifdef ORVANE_DESKTOP_PATH

// The desktop program too: started with a standard stream closed, it opens that stream on the null device
// before anything else, its toolkit included. Traced until the toolkit first lists a folder (looking for its
// plugins), where the tracer ends it.
TEST(ClosedStreamDesktop, EachClosedStreamIsOpenedOnTheNullDeviceFirst) {
    if (!TracerWorks()) {
        GTEST_SKIP() << "needs strace, allowed to trace";
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    for (int closed = STDIN_FILENO; closed <= STDERR_FILENO; ++closed) {
        SCOPED_TRACE("stream " + std::to_string(closed) + " closed");
        const Prepared prepared(3, Before::Fresh);
        const TempFile trace(Bytes(), "trace");
        const Outcome run = RunWithStreams({.closed = closed},
                                           {"-c",
                                            "exec strace -o \"$0\" -e trace=openat,getdents64 -e "
                                            "inject=getdents64:signal=SIGKILL:when=1 \"$@\"",
                                            trace.path(), ORVANE_DESKTOP_PATH, prepared.file.path()},
                                           "/bin/sh");
        EXPECT_EQ(run.status, 128 + SIGKILL) << run.err;
        const Bytes traced = trace.Read();
        const std::string text(traced.begin(), traced.end());
        const std::string opened = std::string("\"/dev/null\", O_") +
                                   (closed == STDIN_FILENO ? "RDONLY" : "WRONLY") +
                                   "|O_NOCTTY) = " + std::to_string(closed);
        EXPECT_NE(text.find(opened), std::string::npos)
            << text.substr(text.size() > 3000 ? text.size() - 3000 : 0);
    }
    unsetenv("QT_QPA_PLATFORM");
}

#endif

struct OddStreamCase {
    const char* label;
    Streams streams;
    Args args;
    int status;
    const char* message;
};

void PrintTo(const OddStreamCase& c, std::ostream* os) {
    *os << c.label;
}

class OddStream : public testing::TestWithParam<OddStreamCase> {};

// Input that cannot be read and output that cannot be written are failures of their own, reported with the
// file's status (2), never taken for empty input or for success; the save file is not touched.
TEST_P(OddStream, IsAFailureOfItsOwn) {
    const OddStreamCase& c = GetParam();
    const Prepared prepared(3, Before::Fresh);
    const Bytes original = prepared.file.Read();
    const Outcome run = RunWithStreams(c.streams, Filled(c.args, prepared.file.path()));
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, std::string("orvane-cli: ") + c.message + "\n");
    EXPECT_EQ(prepared.file.Read(), original);
}

INSTANTIATE_TEST_SUITE_P(Streams, OddStream,
                         testing::Values(OddStreamCase{"SetFromAClosedInput",
                                                       {.closed = STDIN_FILENO},
                                                       {"set", "FILE"},
                                                       kCliFile,
                                                       "could not read standard input"},
                                         OddStreamCase{"SetFromAFolder",
                                                       {.input = "/"},
                                                       {"set", "FILE", "-"},
                                                       kCliFile,
                                                       "could not read standard input"},
                                         OddStreamCase{"ShowToAClosedOutput",
                                                       {.closed = STDOUT_FILENO},
                                                       {"show", "FILE"},
                                                       kCliFile,
                                                       "could not write the output"},
                                         OddStreamCase{"HelpToAFullDevice",
                                                       {.output = "/dev/full"},
                                                       {"--help"},
                                                       kCliFile,
                                                       "could not write the output"},
                                         OddStreamCase{"VersionToAFullDevice",
                                                       {.output = "/dev/full"},
                                                       {"--version"},
                                                       kCliFile,
                                                       "could not write the output"},
                                         OddStreamCase{"NamesToAFullDevice",
                                                       {.output = "/dev/full"},
                                                       {"names"},
                                                       kCliFile,
                                                       "could not write the output"}),
                         [](const testing::TestParamInfo<OddStreamCase>& param) {
                             return std::string(param.param.label);
                         });

// A state folder on a read-only file system: the save stands, and the warning gives the system's reason
// rather than "No such file or directory" for the folder that could not be made below it. The file system
// is mounted read-only in a child process of its own namespaces, which only it sees.
TEST(CliStateFolder, OnAReadOnlyFileSystemTheWarningGivesThatReason) {
    const TempFile file(Image(3));
    const std::string readOnly = file.folder() + "/read-only";
    ASSERT_EQ(mkdir(readOnly.c_str(), 0700), 0);
    int result[2];
    ASSERT_EQ(pipe(result), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(result[0]);
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("orvane-test", readOnly.c_str(), "tmpfs", MS_RDONLY, nullptr) != 0) {
            _exit(77);
        }
        setenv("XDG_STATE_HOME", (readOnly + "/state").c_str(), 1);
        const Outcome run = RunInProcess({"equip", file.path(), "1", "Dash"});
        const std::string text = std::to_string(run.status) + " " + run.err;
        (void)!write(result[1], text.data(), text.size());
        _exit(0);
    }
    close(result[1]);
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(result[0], buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(result[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) {
        GTEST_SKIP() << "no namespace of its own could be made for the read-only mount";
    }
    EXPECT_TRUE(text.starts_with("0 orvane-cli: warning: the save is not in the history")) << text;
    EXPECT_NE(text.find(std::strerror(EROFS)), std::string::npos) << text;
    EXPECT_EQ(file.Read()[kEquippedOffset], 0x27) << "the save stands";
}

// Another process holding the history's lock (a `history` listing or an edit stopped with Ctrl+Z) for longer
// than a save waits: the edit is refused as in use, exit 2, naming the history; while it waits, Ctrl+C ends
// it at once. The file is as it was either way.
TEST(CliHistoryLock, HeldElsewhereRefusesTheEditAndCtrlCEndsTheWait) {
    const Prepared prepared(3, Before::Recorded);
    const Bytes original = prepared.file.Read();
    std::string history;
    ASSERT_TRUE(LocateHistory(prepared.file.path().c_str(), history).ok());
    const LockHeldAWhile holder(history + ".lock", 8);

    const Outcome refused = RunExecutable(ORVANE_CLI_PATH, {"add", prepared.file.path(), "Dash"});
    EXPECT_EQ(refused.status, kCliFile) << refused.err;
    EXPECT_NE(refused.err.find("history of saves, " + history + ", is in use"), std::string::npos)
        << refused.err;
    EXPECT_EQ(prepared.file.Read(), original);

    const pid_t edit = fork();
    ASSERT_GE(edit, 0);
    if (edit == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        Exec(ORVANE_CLI_PATH, {"add", prepared.file.path(), "Dash"});
    }
    const timespec moment{0, 500'000'000};
    nanosleep(&moment, nullptr);
    kill(edit, SIGINT);
    EXPECT_EQ(WaitForExit(edit), 128 + SIGINT);
    EXPECT_EQ(prepared.file.Read(), original);
}

// The first save of a file makes its history file, whose name lives in the state folder: the folder is flushed
// too, so that a power cut cannot take the first entry's file away with it. The journal's rename and removal
// flush the folder as well, so the flush looked for is the one between the history's making and the next
// opening (the journal's removal).
TEST(CliStateFolder, ANewHistoryFilesFolderIsFlushed) {
    if (!TracerWorks()) {
        GTEST_SKIP() << "needs strace, allowed to trace";
    }
    const Prepared prepared(3, Before::Fresh);
    const std::string log = prepared.file.folder() + "/trace";
    // The leak checker of an instrumented build cannot run under a tracer.
    const Outcome run = RunExecutable(
        "/bin/sh", {"-c",
                    "export ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\"; exec strace \"$@\"",
                    "strace", "-y", "-e", "trace=fsync,openat", "-o", log, ORVANE_CLI_PATH, "add",
                    prepared.file.path(), "Dash"});
    ASSERT_EQ(run.status, kCliDone) << run.err;
    std::ifstream in(log);
    const std::string trace{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::size_t made = trace.find(".history\", O_WRONLY|O_CREAT");
    ASSERT_NE(made, std::string::npos) << trace;
    const std::size_t flushed = trace.find("fsync(", made);
    const std::size_t opened = trace.find("openat(", made);
    ASSERT_NE(flushed, std::string::npos) << trace;
    EXPECT_LT(flushed, opened) << trace;
    const std::string flush = trace.substr(flushed, trace.find('\n', flushed) - flushed);
    EXPECT_NE(flush.find("<" + prepared.state.HistoryFolder() + ">) = 0"), std::string::npos) << trace;
}

// --- A request to end the process during a save. ---

// The skills as `show --json` prints them.
nlohmann::json Shown(const std::string& path) {
    const Outcome show = RunInProcess({"show", path, "--json"});
    EXPECT_EQ(show.status, kCliDone) << show.err;
    return nlohmann::json::parse(show.out);
}

class SignalDuringSave : public testing::TestWithParam<EditCase> {};

// SIGTERM sent by the system call tracer at each write of a save (the three writes of the region, its flush,
// the history's append and its flush): the process ends of that signal, and only once the save is whole or
// put back, so the file holds all of the old skills or all of the new, and the history says which.
TEST_P(SignalDuringSave, TheFileHoldsTheOldOrTheNewSkillsAndTheHistoryAgrees) {
    if (!TracerWorks()) {
        GTEST_SKIP() << "needs strace, allowed to trace";
    }
    const EditCase& c = GetParam();
    const Bytes edited = Reference(c.count, c.before, c.args);
    struct Injection {
        const char* call;
        int when;
    };
    for (const Injection& at :
         {Injection{"pwrite64", 1}, Injection{"pwrite64", 2}, Injection{"pwrite64", 3},
          Injection{"fdatasync", 1}, Injection{"write", 1}, Injection{"fdatasync", 2}}) {
        SCOPED_TRACE(std::string(at.call) + " " + std::to_string(at.when));
        const Prepared prepared(c.count, c.before);
        const Bytes original = prepared.file.Read();
        const std::size_t recorded = prepared.Recorded();
        const nlohmann::json shownBefore = Shown(prepared.file.path());
        const std::string inject =
            std::string("inject=") + at.call + ":signal=SIGTERM:when=" + std::to_string(at.when);
        // The tracer found where the shell would find it.
        Args args{"-c", "exec strace \"$@\"", "strace", "-o", "/dev/null", "-e", inject, ORVANE_CLI_PATH};
        for (const std::string& arg : Filled(c.args, prepared.file.path(), prepared.json.path())) {
            args.push_back(arg);
        }
        const Outcome run = RunExecutable("/bin/sh", args);
        EXPECT_EQ(run.status, 128 + SIGTERM) << "the signal ends the process: " << run.err;

        const Bytes after = prepared.file.Read();
        const Outcome history = RunInProcess({"history", prepared.file.path(), "--json"});
        // A save that ended whole or put back before the held signal ended the process left no journal.
        EXPECT_EQ(history.err, "") << "no save cut short is found";
        const nlohmann::json entries = nlohmann::json::parse(history.out);
        if (after == original) {
            EXPECT_EQ(entries.size(), recorded) << "a save that did not stand is not recorded";
        } else {
            EXPECT_EQ(after, edited) << "the whole edit, or nothing of it";
            ASSERT_EQ(entries.size(), recorded + 1) << "the save that stands is recorded";
            EXPECT_EQ(entries.at(0).at("before"), shownBefore);
            EXPECT_EQ(entries.at(0).at("after"), Shown(prepared.file.path()));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalDuringSave,
                         testing::Values(EditCase{"Add", 3, Before::Fresh, {"add", "FILE", "Dash"}},
                                         EditCase{"Delete", 3, Before::Fresh, {"delete", "FILE", "1"}},
                                         EditCase{"Equip", 3, Before::Fresh, {"equip", "FILE", "2", "Dash"}},
                                         EditCase{"Set", 3, Before::Fresh, {"set", "FILE", "JSON"}},
                                         EditCase{"Undo", 3, Before::Recorded, {"undo", "FILE"}}),
                         EditCaseName);

#endif

}  // namespace
