// Randomized sessions on a save file through the record's own functions (loads, edits, saves with and
// without the skills as loaded, whole edits under one hold, another program writing in between), each
// checked against the reference model: the record after every step, the whole file after every save. And
// sessions of orvane-cli edits and undos with the history of saves, another program changing the file between
// them and, on Linux, a state folder turned hostile now and then, checked against the model's file and list
// of saves.
//
// ORVANE_SEED replays a run; ORVANE_SESSIONS sets how many sessions it has. A failure names the session's
// own seed, which replays that session alone with ORVANE_SESSIONS=1.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "record/save_file.h"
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
        switch (Uniform(rng, 0, 9)) {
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

void RunHistorySession(std::uint64_t seed, const std::string& path, const std::string& victim) {
    model::Rng rng(seed);
    model::File file = model::MakeAnyFile(rng, path);
    std::vector<Saved> saves;
    std::string history;
    ASSERT_TRUE(LocateHistory(path.c_str(), history).ok());
    std::filesystem::remove_all(std::filesystem::path(history).parent_path());  // a history of its own
    const Bytes victimBytes = model::ReadAll(victim);

    const long long steps = Uniform(rng, 0, 25);
    for (long long step = 0; step < steps && !testing::Test::HasFailure(); ++step) {
        const long long what = Uniform(rng, 0, 9);
        if (what == 0) {
            model::OtherProgramWrites(rng, path, file);
            continue;
        }
        const model::Skills now = file.Region();
        std::vector<std::string> args;
        model::Skills after = now;
        bool allowed = true;
        bool isUndo = false;
        if (what <= 4) {
            isUndo = true;
            const std::size_t n =
                static_cast<std::size_t>(Uniform(rng, 1, static_cast<long long>(saves.size()) + 1));
            args = {"undo", path, std::to_string(n)};
            allowed = ModelUndo(saves, now, n, after);
        } else if (what <= 6) {
            const std::uint8_t id = model::AnyByte(rng);
            args = {"add", path, Hex(id)};
            allowed = model::Append(after, id) == model::Edit::Done;
        } else if (what <= 8) {
            const long long row = Uniform(rng, 1, 20);
            args = {"delete", path, std::to_string(row)};
            allowed = model::Delete(after, row - 1) == model::Edit::Done;
        } else {
            const int slot = static_cast<int>(Uniform(rng, 1, 2));
            const std::uint8_t id = model::AnyByte(rng);
            args = {"equip", path, std::to_string(slot), Hex(id)};
            model::Equip(after, slot - 1, id);
        }
        const Hostility hostility(OneIn(rng, 8), rng, path, victim);
        SCOPED_TRACE("step " + std::to_string(step) + ": " + args[0] + " " + args.back() +
                     (hostility.active() ? " (hostile state folder)" : ""));
        std::string err;
        const int status = RunCommand(args, err);
        if (hostility.active() && isUndo) {
            EXPECT_EQ(status, kCliFile) << err;  // the history cannot be read
        } else if (!allowed) {
            EXPECT_EQ(status, kCliRefused) << err;
        } else {
            EXPECT_EQ(status, kCliDone) << err;
            file.Write(after);
            // A save that changed nothing is not recorded, so it has no history to warn of.
            const bool recorded = !(after == now) && !hostility.active();
            if (!(after == now) && hostility.active()) {
                EXPECT_NE(err.find("warning: the save is not in the history"), std::string::npos) << err;
            } else {
                EXPECT_EQ(err, "");
            }
            if (recorded) {
                saves.push_back({now, after});
            }
        }
        const std::string difference = model::FileDifference(path, file.bytes);
        EXPECT_TRUE(difference.empty()) << difference;
    }
    EXPECT_EQ(model::ReadAll(victim), victimBytes) << "nothing outside the state folder is written";
    std::vector<HistoryEntry> entries;
    const HistoryResult read = ReadHistory(path.c_str(), entries);
    ASSERT_TRUE(read.ok()) << read.error;
    ASSERT_EQ(entries.size(), saves.size());
    for (std::size_t i = 0; i < saves.size(); ++i) {
        EXPECT_TRUE(model::SkillsOf(entries[i].before) == saves[i].before) << "save " << i;
        EXPECT_TRUE(model::SkillsOf(entries[i].after) == saves[i].after) << "save " << i;
    }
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
    model::WriteAll(victim, PatternBytes(200));
    for (std::size_t i = 0; i < sessions && !HasFailure(); ++i) {
        const std::uint64_t sessionSeed = model::RunSeed(seed, i);
        SCOPED_TRACE("session " + std::to_string(i) + " of seed " + std::to_string(seed) +
                     "; replay it alone with ORVANE_SEED=" + std::to_string(sessionSeed) +
                     " ORVANE_SESSIONS=1");
        RunHistorySession(sessionSeed, path, victim);
    }
}
#endif
