// Randomized sessions on a save file through the record's own functions (loads, edits, saves with and
// without the skills as loaded, whole edits under one hold, another program writing in between, saves killed
// at any system call and resolved by the next load), each checked against the reference model: the record
// after every step, the whole file after every save. And sessions of orvane-cli edits and undos with the
// history of saves, another program changing the file between them, commands killed at any system call and
// resolved by the next command, and, on Linux, commands given a link retargeted to another save file midway
// and a state folder turned hostile now and then, checked against the model's files and lists of saves.
//
// ORVANE_SEED replays a run; ORVANE_SESSIONS sets how many sessions it has. A failure names the session's
// own seed, which replays that session alone with ORVANE_SESSIONS=1.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/file.h"
#include "support/skill_model.h"

#ifdef ORVANE_RANDOM_HISTORY
#include "cli/cli.h"
#include "history/history.h"
#include "support/state_folder.h"
#ifndef _WIN32
#include <sys/stat.h>
#endif
#endif

#ifndef _WIN32
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

// On Windows (under an emulator, in the tests here) each save costs some milliseconds, so such builds run
// fewer sessions unless told otherwise.
#ifndef ORVANE_DEFAULT_SESSIONS
#ifdef _WIN32
#define ORVANE_DEFAULT_SESSIONS 60
#else
#define ORVANE_DEFAULT_SESSIONS 10000
#endif
#endif

// Sessions with the history run whole programs' worth of work per step.
#ifndef ORVANE_DEFAULT_HISTORY_SESSIONS
#ifdef _WIN32
#define ORVANE_DEFAULT_HISTORY_SESSIONS 20
#else
#define ORVANE_DEFAULT_HISTORY_SESSIONS 100
#endif
#endif

namespace {

using model::OneIn;
using model::Uniform;

model::Edit AsModelEdit(EditResult result) {
    switch (result) {
        case EditResult::Done:
            return model::Edit::Done;
        case EditResult::ListFull:
            return model::Edit::ListFull;
        case EditResult::ListEmpty:
            return model::Edit::ListEmpty;
        case EditResult::NoSuchRow:
            return model::Edit::NoSuchRow;
    }
    return model::Edit::NoSuchRow;
}

// Any row: in the list, just past it, or far out on either side.
int AnyRow(model::Rng& rng) {
    switch (Uniform(rng, 0, 5)) {
        case 0:
            return -1;
        case 1:
            return OneIn(rng, 2) ? INT_MIN : INT_MAX;
        case 2:
            return static_cast<int>(Uniform(rng, 19, 256));
        default:
            return static_cast<int>(Uniform(rng, 0, 21));
    }
}

// One add, delete or equip, on the record through its own functions and on the model by its rules.
void AnyEdit(model::Rng& rng, SkillRecord& record, model::Skills& skills) {
    switch (Uniform(rng, 0, 2)) {
        case 0: {
            const SkillId id = model::AnyByte(rng);
            EXPECT_EQ(AsModelEdit(AppendOwnedSkill(record, id)), model::Append(skills, id))
                << "add " << int{id};
            break;
        }
        case 1: {
            const int row = AnyRow(rng);
            EXPECT_EQ(AsModelEdit(DeleteOwnedSkill(record, row)), model::Delete(skills, row))
                << "delete " << row;
            break;
        }
        default: {
            const int slot = static_cast<int>(Uniform(rng, 0, 1));
            const SkillId id = model::AnyByte(rng);
            SetEquippedSkill(record, slot, id);
            model::Equip(skills, slot, id);
            break;
        }
    }
}

// A run ended ("killed") at one of its system calls. In-process the seam throws out of the call, so that the
// call and all that would follow it never run, as with a kill; on POSIX a child process can instead end there
// with _exit. The calls are counted by a whole run first (see CountCalls), so every call a save makes is
// reached, however many it has.
struct Killed {};

struct Kill {
    static inline long long at = 0;  // the call to end at, from 1
    static inline long long calls = 0;
    static inline bool done = false;
    static inline bool exitProcess = false;
    // Called instead of ending the run, when set: something done to the files at that very call.
    static inline void (*instead)() = nullptr;

    static int Count(const char*) {
        ++calls;
        return 0;
    }

    static int Hook(const char* call) {
        if (done || ++calls != at) {
            return 0;
        }
        if (instead != nullptr) {
            done = true;
            instead();
            return 0;
        }
        if (exitProcess) {
#ifndef _WIN32
            _exit(kKilledStatus);
#endif
        }
        // Unwinding out of a close would leave the handle open, which no process that ends does: ended at a
        // close, the run ends at the call after it instead.
        if (std::strcmp(call, "close") == 0 || std::strcmp(call, "CloseHandle") == 0) {
            ++at;
            return 0;
        }
        done = true;
        throw Killed{};
    }

    static constexpr int kKilledStatus = 137;
};

// How many system calls `run` makes.
template <class Run>
long long CountCalls(Run&& run) {
    Kill::calls = 0;
    systemCallFault = Kill::Count;
    run();
    systemCallFault = nullptr;
    return Kill::calls;
}

// Runs `run`, ended at its system call `at`, in-process or (POSIX) in a child process; true when it was
// ended, false when it ran to its end first.
template <class Run>
bool RunKilledAt(long long at, bool inChild, Run&& run) {
    Kill::at = at;
    Kill::calls = 0;
    Kill::done = false;
    Kill::instead = nullptr;
    Kill::exitProcess = inChild;
#ifndef _WIN32
    if (inChild) {
        const pid_t child = fork();
        if (child == 0) {
            systemCallFault = Kill::Hook;
            run();
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) &&
                    (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == Kill::kKilledStatus))
            << "the child ended with " << status;
        return WIFEXITED(status) && WEXITSTATUS(status) == Kill::kKilledStatus;
    }
#endif
    systemCallFault = Kill::Hook;
    bool killed = false;
    try {
        run();
    } catch (const Killed&) {
        killed = true;
    }
    systemCallFault = nullptr;
    return killed;
}

// The files a dry run may change, kept so that they can be put back as they were.
class Snapshot {
  public:
    explicit Snapshot(std::vector<std::string> files, std::string folder = {})
        : files_(std::move(files)), folder_(std::move(folder)) {
        for (const std::string& file : files_) {
            bytes_.push_back(model::ReadAll(file));
        }
        if (!folder_.empty() && std::filesystem::exists(folder_)) {
            kept_ = folder_ + ".kept";
            std::filesystem::remove_all(kept_);
            std::filesystem::copy(folder_, kept_, std::filesystem::copy_options::recursive);
        }
    }
    void Restore() const {
        for (std::size_t i = 0; i < files_.size(); ++i) {
            model::WriteAll(files_[i], bytes_[i]);
        }
        if (!folder_.empty()) {
            std::filesystem::remove_all(folder_);
            if (!kept_.empty()) {
                std::filesystem::rename(kept_, folder_);
            }
        }
    }

  private:
    std::vector<std::string> files_;
    std::vector<Bytes> bytes_;
    std::string folder_;
    std::string kept_;
};

#ifndef _WIN32

// A request to end the process (SIGHUP, with a handler of the test's own in place of the default) made at a
// chosen write or flush of a save. The save holds it until the file is let go; the handler then reads the
// region as the file holds it, which must be the save's whole outcome.
namespace request {

constexpr std::size_t kSeen = kRegionEnd - kEquippedOffset;
const char* path = nullptr;
int raiseAt = 0;  // the call, counted from 1 over the save's writes and flushes, that asks; 0 for none
int calls = 0;
volatile std::sig_atomic_t raised = 0;
volatile std::sig_atomic_t handled = 0;
unsigned char seen[kSeen];
ssize_t seenLength = 0;

void Handle(int) {
    handled = handled + 1;
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    seenLength = fd >= 0 ? pread(fd, seen, kSeen, kEquippedOffset) : -1;
    if (fd >= 0) {
        close(fd);
    }
}

int AskAtAWrite(const char* call) {
    if ((std::strcmp(call, "pwrite") == 0 || std::strcmp(call, "fdatasync") == 0) && ++calls == raiseAt) {
        raised = 1;
        std::raise(SIGHUP);
    }
    return 0;
}

// Arms a request for the next save, at one of its writes or its flush.
void Arm(model::Rng& rng, const std::string& file) {
    path = file.c_str();
    raiseAt = static_cast<int>(Uniform(rng, 1, 4));
    calls = 0;
    raised = 0;
    handled = 0;
    systemCallFault = AskAtAWrite;
}

// After the save: a request made was handled once, and only when the file held what it holds now.
void Check(const model::File& file) {
    systemCallFault = nullptr;
    if (raised == 0) {
        EXPECT_EQ(handled, 0);
        return;
    }
    EXPECT_EQ(handled, 1) << "the request is acted on once the save is done";
    const std::size_t length = file.bytes.size() > kEquippedOffset ? file.bytes.size() - kEquippedOffset : 0;
    const std::size_t expected = std::min(length, kSeen);
    ASSERT_EQ(seenLength, static_cast<ssize_t>(expected));
    EXPECT_EQ(std::memcmp(seen, file.bytes.data() + kEquippedOffset, expected), 0)
        << "when the request was acted on, the file held part of a save";
}

}  // namespace request

#endif

// A save's journal and record of saves as files of the test's own beside the save file, so that a child
// process ended midway leaves them as it would for the program: the journal holds what the save was about
// to write, from before its first write until it has ended whole or been put back; the record holds the
// report of the save that changed skills once it is on the disk, and loses it when the save is undone.
struct JournalFiles final : SaveHook, RecoveryHook {
    JournalFiles(std::string journalName, std::string recordedName)
        : journal(std::move(journalName)), recorded(std::move(recordedName)) {}

    std::string journal;
    std::string recorded;

    // The skills and the length as they lie in memory, then a compressed save's two files, each behind its
    // length.
    struct Fixed {
        SkillRecord before;
        SkillRecord after;
        std::uint64_t lengthBefore;
        std::uint64_t fileBeforeSize;
        std::uint64_t fileAfterSize;
    };
    static void Put(const std::string& name, const SaveReport& report) {
        const Fixed fixed{report.before, report.after, report.lengthBefore, report.fileBefore.size(),
                          report.fileAfter.size()};
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&fixed);
        Bytes all(bytes, bytes + sizeof fixed);
        all.insert(all.end(), report.fileBefore.begin(), report.fileBefore.end());
        all.insert(all.end(), report.fileAfter.begin(), report.fileAfter.end());
        model::WriteAll(name, all);
    }
    static bool Holds(const std::string& name) {
        SaveReport report;
        return Get(name, report);
    }
    static bool Get(const std::string& name, SaveReport& report) {
        const Bytes bytes = model::ReadAll(name);
        Fixed fixed;
        if (bytes.size() < sizeof fixed) {
            return false;
        }
        std::memcpy(&fixed, bytes.data(), sizeof fixed);
        if (bytes.size() != sizeof fixed + fixed.fileBeforeSize + fixed.fileAfterSize) {
            return false;
        }
        const auto files = bytes.begin() + sizeof fixed;
        report = {fixed.before, fixed.after, fixed.lengthBefore,
                  std::string(files, files + static_cast<std::ptrdiff_t>(fixed.fileBeforeSize)),
                  std::string(files + static_cast<std::ptrdiff_t>(fixed.fileBeforeSize), bytes.end())};
        return true;
    }

    // The save's hook.
    bool WriteJournal(const char*, const SaveReport& planned) override {
        Put(journal, planned);
        return true;
    }
    void Record(const char*, const SaveReport& report) override {
        if (!(report.before == report.after)) {
            Put(recorded, report);
        }
    }
    void TakeBack(const char*, const SaveReport&) override { std::remove(recorded.c_str()); }
    void RemoveJournal(const char*) override { std::remove(journal.c_str()); }

    // The recovery's.
    bool Find(const SaveFile&, SaveReport& save) override { return Get(journal, save); }
    void Resolved(const char*, const SaveReport& save, Resolution resolution) override {
        if (resolution == Resolution::KeptNew && !(save.before == save.after)) {
            Put(recorded, save);
        } else if (resolution != Resolution::KeptNew) {
            std::remove(recorded.c_str());
        }
        std::remove(journal.c_str());
    }
};

void ExpectSameRecord(const SkillRecord& record, const model::Skills& skills, const char* when) {
    EXPECT_TRUE(model::SkillsOf(record) == skills)
        << when << ":\n  record " << model::Describe(model::SkillsOf(record)) << "\n  model  "
        << model::Describe(skills);
}

void ExpectSameFile(const std::string& path, const model::File& file, const char* when) {
    const std::string difference = model::FileDifference(path, file.bytes);
    EXPECT_TRUE(difference.empty()) << when << ": " << difference;
}

// One session: a new file, a load, then a random mix of edits, saves, loads and outside writes.
void RunSession(std::uint64_t seed, const std::string& path) {
    model::Rng rng(seed);
    model::File file = model::MakeAnyFile(rng, path);
    // Usually a fresh record, as the program has at its one load; sometimes one left by earlier work, to
    // show which fields a short file leaves alone.
    model::Skills skills;
    if (OneIn(rng, 4)) {
        for (std::uint8_t& byte : skills.at) {
            byte = model::AnyByte(rng);
        }
    }
    SkillRecord record = model::RecordOf(skills);
    // The skills as last loaded or saved: what a careful save expects to find.
    SkillRecord loaded;
    model::Skills loadedSkills;

    const auto load = [&] {
        ASSERT_TRUE(LoadSkillRecord(path.c_str(), record).ok());
        file.LoadInto(skills);
        ExpectSameRecord(record, skills, "after a load");
        loaded = record;
        loadedSkills = skills;
    };
    load();

    const long long steps = Uniform(rng, 0, 30);
    for (long long step = 0; step < steps && !testing::Test::HasFailure(); ++step) {
        switch (Uniform(rng, 0, 10)) {
            case 0:
            case 1:
            case 2:
                AnyEdit(rng, record, skills);
                ExpectSameRecord(record, skills, "after an edit");
                break;
            case 3:
            case 4: {
                // The editor's save passes the skills as loaded; one without them writes whatever is there.
                const bool careful = !OneIn(rng, 3);
                const model::Skills regionBefore = file.Region();
                const std::uint64_t lengthBefore = file.bytes.size();
                SaveReport report;
#ifndef _WIN32
                const bool interrupted = OneIn(rng, 4);
                if (interrupted) {
                    request::Arm(rng, path);
                }
#endif
                const FileResult result =
                    SaveSkillRecord(path.c_str(), record, careful ? &loaded : nullptr, &report);
                const bool saved = file.Save(skills, careful ? &loadedSkills : nullptr);
#ifndef _WIN32
                if (interrupted) {
                    request::Check(file);
                }
#endif
                if (saved) {
                    ASSERT_TRUE(result.ok()) << DescribeFileResult(result);
                    EXPECT_TRUE(model::SkillsOf(report.before) == regionBefore);
                    EXPECT_TRUE(report.after == record);
                    EXPECT_EQ(report.lengthBefore, lengthBefore);
                    loaded = record;
                    loadedSkills = skills;
                } else {
                    EXPECT_EQ(result.error, FileError::Changed) << DescribeFileResult(result);
                    EXPECT_FALSE(result.restoreFailed);
                }
                ExpectSameFile(path, file, saved ? "after a save" : "after a refused save");
                break;
            }
            case 5: {
                // A whole edit under one hold, as orvane-cli makes: it sees the file's skills, zero past the
                // end, whatever the session holds.
                model::Skills edited = file.Region();
                const long long edits = Uniform(rng, 0, 3);
                const bool write = !OneIn(rng, 4);
                const model::Skills regionBefore = file.Region();
                const std::uint64_t lengthBefore = file.bytes.size();
                bool called = false;
                bool changed = !write;
                SaveReport report;
                const FileResult result = EditSkillRecord(
                    path.c_str(),
                    [&](SkillRecord& inFile) {
                        called = true;
                        ExpectSameRecord(inFile, edited, "as an edit finds the file");
                        for (long long i = 0; i < edits; ++i) {
                            AnyEdit(rng, inFile, edited);
                        }
                        return write;
                    },
                    &changed, &report);
                ASSERT_TRUE(result.ok()) << DescribeFileResult(result);
                EXPECT_TRUE(called);
                EXPECT_EQ(changed, write);
                if (write) {
                    file.Write(edited);
                    EXPECT_TRUE(model::SkillsOf(report.before) == regionBefore);
                    EXPECT_TRUE(model::SkillsOf(report.after) == edited);
                    EXPECT_EQ(report.lengthBefore, lengthBefore);
                }
                ExpectSameFile(path, file,
                               write ? "after an edit's save" : "after an edit that wrote nothing");
                break;
            }
            case 6:
                load();
                break;
            case 10: {
                // A save killed at any one of its system calls, and resolved by the next load: the file then
                // holds all of the old skills or all of the new, and the save is recorded exactly when it
                // holds the new.
                const bool careful = !OneIn(rng, 3);
                const SkillRecord* expected = careful ? &loaded : nullptr;
                model::File saved = file;
                const bool writes = saved.Save(skills, careful ? &loadedSkills : nullptr);
                JournalFiles journal{path + ".journal", path + ".recorded"};
                const auto save = [&] {
                    (void)SaveSkillRecord(path.c_str(), record, expected, nullptr, &journal);
                };
                const Snapshot snapshot({path});
                const long long calls = CountCalls(save);
                snapshot.Restore();
                std::remove(journal.journal.c_str());
                std::remove(journal.recorded.c_str());
#ifndef _WIN32
                // A child process costs milliseconds, so most are unwound in-process.
                const bool inChild = OneIn(rng, 50);
#else
                const bool inChild = false;
#endif
                const long long at = Uniform(rng, 1, std::max(calls, 1LL));
                SCOPED_TRACE("a save killed at system call " + std::to_string(at) + " of " +
                             std::to_string(calls) + (inChild ? " in a child" : ""));
                RunKilledAt(at, inChild, save);
                const bool journalLeft = JournalFiles::Holds(journal.journal);
                Resolution resolution = Resolution::None;
                const FileResult recovered = RecoverSkillRecord(path.c_str(), journal, &resolution);
                ASSERT_TRUE(recovered.ok()) << DescribeFileResult(recovered);
                EXPECT_EQ(resolution != Resolution::None, journalLeft);
                EXPECT_NE(resolution, Resolution::ChangedSince);
                const Bytes now = model::ReadAll(path);
                const bool isNew = writes && now == saved.bytes;
                EXPECT_TRUE(isNew || now == file.bytes) << "the file holds part of the save";
                if (resolution == Resolution::KeptNew) {
                    EXPECT_TRUE(isNew);
                } else if (resolution != Resolution::None) {
                    EXPECT_EQ(now, file.bytes) << "put back";
                }
                const bool recorded = JournalFiles::Holds(journal.recorded);
                EXPECT_EQ(recorded, isNew && !(saved.Region() == file.Region()))
                    << "the save is recorded exactly when the file holds it";
                std::remove(journal.recorded.c_str());
                if (isNew) {
                    file = saved;
                    loaded = record;
                    loadedSkills = skills;
                }
                ExpectSameFile(path, file, "after a killed save and a load");
                break;
            }
            case 7:
                if (OneIn(rng, 3)) {
                    model::OtherProgramSaves(path, file, skills);
                    break;
                }
                [[fallthrough]];
            default:
                model::OtherProgramWrites(rng, path, file);
                break;
        }
    }
    ExpectSameFile(path, file, "at the end of the session");
}

}  // namespace

TEST(RandomSessions, RecordAndFileFollowTheModel) {
#ifndef _WIN32
    // Some saves are asked to end the process midway (see request::Arm); the test's handler stands in for
    // the default action, which would end the test.
    struct sigaction handler {};
    handler.sa_handler = request::Handle;
    struct sigaction previous {};
    sigaction(SIGHUP, &handler, &previous);
#endif
    const std::uint64_t seed = model::SeedFromEnvironment();
    const std::size_t sessions = model::CountFromEnvironment("ORVANE_SESSIONS", ORVANE_DEFAULT_SESSIONS);
    model::ScratchFolder folder;
    const std::string path = folder.File("save.sav");
    for (std::size_t i = 0; i < sessions && !HasFailure(); ++i) {
        const std::uint64_t sessionSeed = model::RunSeed(seed, i);
        SCOPED_TRACE("session " + std::to_string(i) + " of seed " + std::to_string(seed) +
                     "; replay it alone with ORVANE_SEED=" + std::to_string(sessionSeed) +
                     " ORVANE_SESSIONS=1");
        RunSession(sessionSeed, path);
    }
#ifndef _WIN32
    sigaction(SIGHUP, &previous, nullptr);
#endif
}

#ifdef ORVANE_RANDOM_HISTORY
namespace {

// One recorded save as the model keeps it.
struct Saved {
    model::Skills before;
    model::Skills after;
};

int RunCommand(const std::vector<std::string>& args, std::string& err) {
    std::vector<const char*> argv{"orvane-cli"};
    for (const std::string& arg : args) {
        argv.push_back(arg.c_str());
    }
    std::ostringstream out;
    std::ostringstream errors;
    const int status = RunCli(static_cast<int>(argv.size()), argv.data(), out, errors);
    err = errors.str();
    return status;
}

std::string Hex(std::uint8_t byte) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", byte);
    return text;
}

// The model's answer to `undo N`: the skills it puts back, or none when it is refused.
bool ModelUndo(const std::vector<Saved>& saves, const model::Skills& now, std::size_t n,
               model::Skills& target) {
    if (saves.empty() || n > saves.size() || !(now == saves.back().after)) {
        return false;
    }
    for (std::size_t i = saves.size() - 1; i > saves.size() - n; --i) {
        if (!(saves[i].before == saves[i - 1].after)) {
            return false;
        }
    }
    target = saves[saves.size() - n].before;
    return true;
}

// A state folder turned hostile for one command, and put back afterwards: open to others, or a link in
// place of the history pointing at a file of the user's elsewhere.
class Hostility {
  public:
    Hostility(bool wanted, model::Rng& rng, const std::string& path, const std::string& victim) {
#ifndef _WIN32
        std::string history;
        if (!wanted || !LocateHistory(path.c_str(), history).ok()) {
            return;
        }
        folder_ = history.substr(0, history.rfind('/'));
        std::filesystem::create_directories(folder_);
        if (model::OneIn(rng, 2)) {
            kind_ = Kind::OpenFolder;
            chmod(folder_.c_str(), 0777);
        } else {
            kind_ = Kind::LinkedHistory;
            history_ = history;
            aside_ = history + ".aside";
            std::error_code ignored;
            std::filesystem::rename(history, aside_, ignored);
            std::filesystem::create_symlink(victim, history);
        }
#else
        (void)wanted;
        (void)rng;
        (void)path;
        (void)victim;
#endif
    }
    ~Hostility() {
#ifndef _WIN32
        if (kind_ == Kind::OpenFolder) {
            chmod(folder_.c_str(), 0700);
        } else if (kind_ == Kind::LinkedHistory) {
            std::filesystem::remove(history_);
            std::error_code ignored;
            std::filesystem::rename(aside_, history_, ignored);
        }
#endif
    }
    Hostility(const Hostility&) = delete;
    Hostility& operator=(const Hostility&) = delete;

    bool active() const {
        return kind_ != Kind::None;
    }

  private:
    enum class Kind { None, OpenFolder, LinkedHistory };
    Kind kind_ = Kind::None;
    std::string folder_;
    std::string history_;
    std::string aside_;
};

// One of the commands a session gives, drawn before it is known which file it reaches.
struct Order {
    enum Kind { Undo, Add, Delete, Equip } kind = Add;
    std::size_t n = 1;
    std::uint8_t id = 0;
    long long row = 1;
    int slot = 1;

    std::vector<std::string> Args(const std::string& file) const {
        switch (kind) {
            case Undo:
                return {"undo", file, std::to_string(n)};
            case Add:
                return {"add", file, Hex(id)};
            case Delete:
                return {"delete", file, std::to_string(row)};
            case Equip:
                break;
        }
        return {"equip", file, std::to_string(slot), Hex(id)};
    }

    // The model's answer for a file holding `now` with `saves`: whether the command goes ahead, and what the
    // file then holds.
    bool Expect(const model::Skills& now, const std::vector<Saved>& saves, model::Skills& after) const {
        after = now;
        switch (kind) {
            case Undo:
                return ModelUndo(saves, now, n, after);
            case Add:
                return model::Append(after, id) == model::Edit::Done;
            case Delete:
                return model::Delete(after, row - 1) == model::Edit::Done;
            case Equip:
                break;
        }
        model::Equip(after, slot - 1, id);
        return true;
    }
};

// A save file of the session with the model of its bytes and of its history.
struct ModelFile {
    std::string path;
    model::File file;
    std::vector<Saved> saves;

    // What the file holds after `order`, and whether it goes ahead.
    bool After(const Order& order, model::File& next, bool& recorded) const {
        model::Skills after;
        next = file;
        const bool allowed = order.Expect(file.Region(), saves, after);
        if (allowed) {
            next.Write(after);
        }
        recorded = allowed && !(after == file.Region());
        return allowed;
    }
    void Take(const model::File& next, bool recorded) {
        if (recorded) {
            saves.push_back({file.Region(), next.Region()});
        }
        file = next;
    }
};

// The history lists the model's saves, and only saves of this file.
void ExpectHistory(const ModelFile& save, const char* when) {
    std::vector<HistoryEntry> entries;
    const HistoryResult read = ReadHistory(save.path.c_str(), entries);
    ASSERT_TRUE(read.ok()) << read.error;
    ASSERT_EQ(entries.size(), save.saves.size()) << when << ": the history of " << save.path;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_TRUE(model::SkillsOf(entries[i].before) == save.saves[i].before) << when << ", save " << i;
        EXPECT_TRUE(model::SkillsOf(entries[i].after) == save.saves[i].after) << when << ", save " << i;
    }
}

#ifndef _WIN32
// A link to a save file, pointed at the other one at a chosen system call of a command.
struct Retarget {
    static inline std::string link;
    static inline std::string to;

    static void Point(const std::string& target) {
        std::filesystem::remove(link);
        std::filesystem::create_symlink(target, link);
    }
    static void Now() { Point(to); }
};
#endif

const std::string kRecoveryWords = "did not finish";

void RunHistorySession(std::uint64_t seed, const std::string& path, const std::string& victim,
                       const std::string& otherPath) {
    model::Rng rng(seed);
    ModelFile save{path, model::MakeAnyFile(rng, path), {}};
    std::string history;
    ASSERT_TRUE(LocateHistory(path.c_str(), history).ok());
    const std::string stateFolder = std::filesystem::path(history).parent_path().string();
    std::filesystem::remove_all(stateFolder);  // a history of its own
    const std::string journal = history.substr(0, history.rfind('.')) + ".journal";
    const Bytes victimBytes = model::ReadAll(victim);
    // A second save file, made when a step first reaches it through a link.
    [[maybe_unused]] std::optional<ModelFile> other;
#ifdef _WIN32
    (void)otherPath;
#endif
    // A killed command left its journal: the next one resolves it, and says so once.
    bool recoveryDue = false;

    const long long steps = Uniform(rng, 0, 25);
    for (long long step = 0; step < steps && !testing::Test::HasFailure(); ++step) {
        const long long what = Uniform(rng, recoveryDue ? 1 : 0, 9);
        if (what == 0) {
            model::OtherProgramWrites(rng, path, save.file);
            continue;
        }
        Order order;
        if (what <= 4) {
            order.kind = Order::Undo;
            order.n =
                static_cast<std::size_t>(Uniform(rng, 1, static_cast<long long>(save.saves.size()) + 1));
        } else if (what <= 6) {
            order.kind = Order::Add;
            order.id = model::AnyByte(rng);
        } else if (what <= 8) {
            order.kind = Order::Delete;
            order.row = Uniform(rng, 1, 20);
        } else {
            order.kind = Order::Equip;
            order.slot = static_cast<int>(Uniform(rng, 1, 2));
            order.id = model::AnyByte(rng);
        }
        const bool expectRecovery = std::exchange(recoveryDue, false);
        // A step that runs plainly may be killed midway instead, or (POSIX) reach its file through a link
        // that is retargeted midway.
        enum class Twist { None, Killed, Retargeted } twist = Twist::None;
        const bool hostile = !expectRecovery && OneIn(rng, 8);
        if (!hostile && !expectRecovery) {
            if (OneIn(rng, 6)) {
                twist = Twist::Killed;
            }
#ifndef _WIN32
            else if (OneIn(rng, 8)) {
                twist = Twist::Retargeted;
            }
#endif
        }
        const std::vector<std::string> args = order.Args(path);
        const Hostility hostility(hostile, rng, path, victim);
        SCOPED_TRACE("step " + std::to_string(step) + ": " + args[0] + " " + args.back() +
                     (hostility.active() ? " (hostile state folder)" : "") +
                     (twist == Twist::Killed ? " (killed)" : "") +
                     (twist == Twist::Retargeted ? " (through a retargeted link)" : ""));
        std::string err;
        if (twist == Twist::Killed) {
            model::File next;
            bool recorded = false;
            (void)save.After(order, next, recorded);
            const auto run = [&] {
                std::string ignored;
                (void)RunCommand(args, ignored);
            };
            const Snapshot snapshot({path}, stateFolder);
            const long long calls = CountCalls(run);
            snapshot.Restore();
#ifndef _WIN32
            const bool inChild = OneIn(rng, 4);
#else
            const bool inChild = false;
#endif
            const long long at = Uniform(rng, 1, std::max(calls, 1LL));
            SCOPED_TRACE("killed at system call " + std::to_string(at) + " of " + std::to_string(calls) +
                         (inChild ? " in a child" : ""));
            RunKilledAt(at, inChild, run);
            // Whole or not, the save is either: which one is what the next command finds. Without a journal
            // nothing is left to resolve, so the file and its history must agree already.
            const Bytes now = model::ReadAll(path);
            const bool isNew = now == next.bytes;
            save.Take(isNew ? next : save.file, isNew && recorded);
            recoveryDue = std::filesystem::exists(journal);
            if (!recoveryDue) {
                EXPECT_TRUE(isNew || now == save.file.bytes)
                    << "the file holds part of the save, and no journal";
                ExpectHistory(save, "after a killed save that left no journal");
            }
            continue;
        }
#ifndef _WIN32
        if (twist == Twist::Retargeted) {
            if (!other) {
                other = ModelFile{otherPath, model::MakeAnyFile(rng, otherPath), {}};
            }
            ModelFile* files[2] = {&save, &*other};
            if (OneIn(rng, 2)) {
                std::swap(files[0], files[1]);
            }
            Retarget::link = (std::filesystem::path(path).parent_path() / "link.sav").string();
            Retarget::to = files[1]->path;
            const std::vector<std::string> linked = order.Args(Retarget::link);
            const auto run = [&] { return RunCommand(linked, err); };
            Retarget::Point(files[0]->path);
            const Snapshot snapshot({save.path, other->path}, stateFolder);
            const long long calls = CountCalls(run);
            snapshot.Restore();
            Retarget::Point(files[0]->path);
            const long long at = Uniform(rng, 1, std::max(calls, 1LL));
            SCOPED_TRACE("the link retargeted at system call " + std::to_string(at) + " of " +
                         std::to_string(calls));
            Kill::at = at;
            Kill::calls = 0;
            Kill::done = false;
            Kill::instead = Retarget::Now;
            systemCallFault = Kill::Hook;
            const int status = run();
            systemCallFault = nullptr;
            Kill::instead = nullptr;
            // The command went by one file or the other, whole: the other file is untouched, and each
            // file's history lists its own saves.
            bool matched = false;
            for (ModelFile* reached : files) {
                ModelFile* untouched = reached == files[0] ? files[1] : files[0];
                model::File next;
                bool recorded = false;
                const bool allowed = reached->After(order, next, recorded);
                if (status != (allowed ? kCliDone : kCliRefused) ||
                    model::ReadAll(reached->path) != next.bytes ||
                    model::ReadAll(untouched->path) != untouched->file.bytes) {
                    continue;
                }
                matched = true;
                reached->Take(next, recorded);
                break;
            }
            EXPECT_TRUE(matched) << "status " << status << ", " << err << "\n"
                                 << model::FileDifference(files[0]->path, files[0]->file.bytes) << "\n"
                                 << model::FileDifference(files[1]->path, files[1]->file.bytes);
            if (status == kCliDone) {
                EXPECT_EQ(err, "");
            }
            ExpectHistory(save, "after a command through a retargeted link");
            ExpectHistory(*other, "after a command through a retargeted link");
            std::filesystem::remove(Retarget::link);
            continue;
        }
#endif
        model::File next;
        bool recorded = false;
        const bool allowed = save.After(order, next, recorded);
        const int status = RunCommand(args, err);
        if (expectRecovery) {
            // The first line resolves the killed save; the rest is the command's own.
            const std::size_t end = err.find('\n');
            ASSERT_NE(end, std::string::npos) << "the killed save is not resolved";
            EXPECT_NE(err.substr(0, end).find(kRecoveryWords), std::string::npos) << err;
            err.erase(0, end + 1);
            EXPECT_FALSE(std::filesystem::exists(journal)) << "the journal stays";
        }
        EXPECT_EQ(err.find(kRecoveryWords), std::string::npos) << "told again: " << err;
        if (hostility.active() && order.kind == Order::Undo) {
            EXPECT_EQ(status, kCliFile) << err;  // the history cannot be read
        } else if (!allowed) {
            EXPECT_EQ(status, kCliRefused) << err;
        } else {
            EXPECT_EQ(status, kCliDone) << err;
            // A save that changed nothing is not recorded, so it has no history to warn of.
            if (recorded && hostility.active()) {
                EXPECT_NE(err.find("warning: the save is not in the history"), std::string::npos) << err;
            } else if (hostility.active() && save.file.bytes.size() < model::kEnd) {
                // Growing a short file changes it even when no skill changes, so the save wants a journal,
                // which a hostile state folder cannot take.
                EXPECT_TRUE(err.empty() || err.starts_with("orvane-cli: warning: no journal")) << err;
            } else {
                EXPECT_EQ(err, "");
            }
            save.Take(next, recorded && !hostility.active());
        }
        const std::string difference = model::FileDifference(path, save.file.bytes);
        EXPECT_TRUE(difference.empty()) << difference;
        if (expectRecovery) {
            ExpectHistory(save, "after the command that resolved a killed save");
        }
    }
    if (recoveryDue && !testing::Test::HasFailure()) {
        // Killed last: a look at the file resolves it.
        std::string err;
        EXPECT_EQ(RunCommand({"show", path}, err), kCliDone) << err;
        EXPECT_NE(err.find(kRecoveryWords), std::string::npos) << err;
        EXPECT_TRUE(model::FileDifference(path, save.file.bytes).empty())
            << model::FileDifference(path, save.file.bytes);
    }
    EXPECT_EQ(model::ReadAll(victim), victimBytes) << "nothing outside the state folder is written";
    ExpectHistory(save, "at the end of the session");
}

}  // namespace

TEST(RandomSessions, UndoAndTheHistoryFollowTheModel) {
    const std::uint64_t seed = model::SeedFromEnvironment();
    const std::size_t sessions =
        model::CountFromEnvironment("ORVANE_SESSIONS", ORVANE_DEFAULT_HISTORY_SESSIONS);
    model::ScratchFolder folder;
    const ScopedStateFolder state;  // which puts the variable back at the end
#ifndef _WIN32
    // Beside the save file, on the memory file system where there is one: flushes there cost nothing.
    setenv("XDG_STATE_HOME", folder.File("state").c_str(), 1);
#endif
    const std::string path = folder.File("history.sav");
    const std::string victim = folder.File("victim");
    const std::string other = folder.File("other.sav");
    model::WriteAll(victim, PatternBytes(200));
    for (std::size_t i = 0; i < sessions && !HasFailure(); ++i) {
        const std::uint64_t sessionSeed = model::RunSeed(seed, i);
        SCOPED_TRACE("session " + std::to_string(i) + " of seed " + std::to_string(seed) +
                     "; replay it alone with ORVANE_SEED=" + std::to_string(sessionSeed) +
                     " ORVANE_SESSIONS=1");
        RunHistorySession(sessionSeed, path, victim, other);
    }
}

// The calls a killed repeat is ended at, counted from the journal's rename into place: the save file's first
// write, or the history's opening for the entry once the file holds all of the new skills.
struct RepeatKill {
    const char* label;
    const char* calls[2];  // POSIX, Windows
    int nth;               // ended at the nth such call after the rename
    bool keptNew;          // the file holds the new skills after it
};

std::ostream& operator<<(std::ostream& out, const RepeatKill& kill) {
    return out << kill.label;
}

class KilledRepeat : public testing::TestWithParam<RepeatKill> {
  public:
    static inline const RepeatKill* kill = nullptr;
    static inline bool renamed = false;
    static inline int seen = 0;
    static inline std::vector<std::string> after;  // the calls made after the rename, for a failure's message

    static int Hook(const char* call) {
        const std::string name = call;
        if (name == "renameat" || name == "NtSetInformationFile(FileRenameInformation)") {
            renamed = true;
            return 0;
        }
        if (renamed) {
            after.push_back(name);
            if ((name == kill->calls[0] || name == kill->calls[1]) && ++seen == kill->nth) {
                throw Killed{};
            }
        }
        return 0;
    }
};

// An edit, its undo, and the same edit again killed, all within one second: the killed save's journal holds
// the very line the first edit's entry has. Resolving it must leave that entry, whose save stands, in the
// history, and list the killed save exactly when the file holds it.
TEST_P(KilledRepeat, LeavesTheEarlierSaveListed) {
    model::ScratchFolder folder;
    const ScopedStateFolder state;
    const std::string path = folder.File("repeated.sav");
    model::WriteAll(path, PatternBytes(200));
    std::string err;
    ASSERT_EQ(RunCommand({"equip", path, "1", "0x10"}, err), kCliDone) << err;
    const Bytes edited = model::ReadAll(path);
    ASSERT_EQ(RunCommand({"undo", path}, err), kCliDone) << err;
    const Bytes before = model::ReadAll(path);
    kill = &GetParam();
    renamed = false;
    seen = 0;
    after.clear();
    systemCallFault = Hook;
    bool killed = false;
    try {
        (void)RunCommand({"equip", path, "1", "0x10"}, err);
    } catch (const Killed&) {
        killed = true;
    }
    systemCallFault = nullptr;
    std::string calls;
    for (const std::string& name : after) {
        calls += name + " ";
    }
    ASSERT_TRUE(killed) << "calls after the journal's rename: " << calls;
    ASSERT_EQ(RunCommand({"show", path}, err), kCliDone) << err;
    EXPECT_NE(err.find(GetParam().keptNew ? "all of its new skills" : "as it was before it"),
              std::string::npos)
        << err << "calls after the journal's rename: " << calls;
    EXPECT_EQ(model::ReadAll(path), GetParam().keptNew ? edited : before);
    std::vector<HistoryEntry> entries;
    ASSERT_TRUE(ReadHistory(path.c_str(), entries).ok());
    EXPECT_EQ(entries.size(), GetParam().keptNew ? 3u : 2u) << "the edit and its undo both stand";
}

INSTANTIATE_TEST_SUITE_P(
    RandomSessions, KilledRepeat,
    testing::Values(RepeatKill{"AtTheFilesFirstWrite", {"pwrite", "WriteFile"}, 1, false},
                    RepeatKill{"BeforeTheEntry", {"openat", "NtCreateFile"}, 1, true}),
    [](const testing::TestParamInfo<RepeatKill>& param) { return std::string(param.param.label); });
#endif
