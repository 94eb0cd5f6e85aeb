// A save is one transaction: every system call it makes is failed in turn, and whatever fails, no success is
// reported and the file keeps every byte and its length. The same test runs on the POSIX primitive and, under
// Wine, on the Windows one.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/file.h"
#include "record/skill_record.h"
#include "support/held_elsewhere.h"
#include "support/temp_file.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace {

#ifdef _WIN32
const int kIoError = static_cast<int>(ERROR_WRITE_FAULT);
const int kDiskFull = static_cast<int>(ERROR_DISK_FULL);
const char* const kFlushCall = "FlushFileBuffers";
const char* const kCloseCall = "CloseHandle";
const char* const kDuplicateCall = "DuplicateHandle";
const char* const kWriteCall = "WriteFile";
#else
const int kIoError = EIO;
const int kDiskFull = ENOSPC;
const char* const kFlushCall = "fdatasync";
const char* const kCloseCall = "close";
const char* const kDuplicateCall = "dup";
const char* const kWriteCall = "pwrite";
#endif

// Counts the primitive's system calls and fails the `failAt`-th (from 1) and, when `persistent`, every one
// after it as well, the way a device that has gone away would.
struct Faults {
    static inline int calls = 0;
    static inline int failAt = 0;
    static inline bool persistent = false;
    static inline int code = 0;
    static inline std::vector<std::string> names;

    static int Hook(const char* call) {
        ++calls;
        names.emplace_back(call);
        const bool fail = failAt > 0 && (calls == failAt || (persistent && calls > failAt));
        return fail ? code : 0;
    }
};

class FaultScope {
  public:
    explicit FaultScope(int failAt, bool persistent = false, int code = kIoError) {
        Faults::calls = 0;
        Faults::failAt = failAt;
        Faults::persistent = persistent;
        Faults::code = code;
        Faults::names.clear();
        systemCallFault = Faults::Hook;
    }
    ~FaultScope() { systemCallFault = nullptr; }
    FaultScope(const FaultScope&) = delete;
    FaultScope& operator=(const FaultScope&) = delete;
};

// Every byte of the region different from what `Image` holds, so that any byte a failed save left behind
// shows.
SkillRecord NewSkills() {
    SkillRecord record;
    record.ownedCount = 7;
    record.equipped[0] = 0x27;
    record.equipped[1] = 0xD3;
    for (int i = 0; i < kOwnedCapacity; ++i) {
        record.owned[i] = static_cast<SkillId>(0x40 + i);
    }
    return record;
}

Bytes Image(std::size_t size) {
    Bytes bytes = PatternBytes(size);
    return bytes;
}

enum class Operation { Save, SaveOverLoaded, Edit };

struct TransactionCase {
    Operation operation;
    std::size_t size;
    bool persistent;
    bool compressed = false;  // the save memory of `size` bytes in RetroArch's compressed form
    friend std::ostream& operator<<(std::ostream& out, const TransactionCase& c) {
        const char* const names[] = {"Save", "SaveOverLoaded", "Edit"};
        return out << names[static_cast<int>(c.operation)] << ", " << c.size << " bytes"
                   << (c.compressed ? " compressed" : "") << (c.persistent ? ", every call after failing too" : "");
    }
};

FileResult RunOperation(Operation operation, const std::string& path, const SkillRecord& loaded) {
    switch (operation) {
        case Operation::Save:
            return SaveSkillRecord(path.c_str(), NewSkills());
        case Operation::SaveOverLoaded:
            return SaveSkillRecord(path.c_str(), NewSkills(), &loaded);
        case Operation::Edit:
            return EditSkillRecord(path.c_str(), [](SkillRecord& record) {
                record = NewSkills();
                return true;
            });
    }
    return {};
}

class EveryCallFails : public testing::TestWithParam<TransactionCase> {};

TEST_P(EveryCallFails, AndTheFileStaysAsItWas) {
    const TransactionCase& c = GetParam();
    const Bytes original = c.compressed ? Compressed(Image(c.size)) : Image(c.size);
    TempFile file(original);
    SkillRecord loaded;
    ASSERT_TRUE(LoadSkillRecord(file.path().c_str(), loaded).ok());

    int failures = 0;
    for (int failAt = 1;; ++failAt) {
        file.Write(original);
        FileResult result;
        {
            FaultScope faults(failAt, c.persistent);
            result = RunOperation(c.operation, file.path(), loaded);
            if (Faults::calls < failAt) {
                // Every call has been failed once; this run met no fault and must have done the whole job.
                ASSERT_TRUE(result.ok()) << DescribeFileResult(result);
                break;
            }
        }
        ++failures;
        SCOPED_TRACE("call " + std::to_string(failAt) + ", " + Faults::names[failAt - 1]);
        const Bytes after = file.Read();
        // The last close, of the second handle once the first has closed without an error, only lets the file
        // go: every byte was on the disk before it, so its failure is no failed save.
        if (failAt >= 2 && Faults::names[failAt - 1] == kCloseCall &&
            Faults::names[failAt - 2] == kCloseCall) {
            EXPECT_TRUE(result.ok()) << DescribeFileResult(result);
            EXPECT_NE(after, original);
            continue;
        }
        EXPECT_FALSE(result.ok()) << "a failed call must never be reported as success";
        if (c.persistent) {
            // Nothing can be put back through a dead device; it must then say the file may be damaged.
            if (after != original) {
                EXPECT_TRUE(result.restoreFailed);
                EXPECT_NE(DescribeFileResult(result).find("may now hold part of the new skills"),
                          std::string::npos);
            }
        } else {
            EXPECT_FALSE(result.restoreFailed) << DescribeFileResult(result);
            EXPECT_EQ(after, original) << "every byte and the length must be as before";
        }
    }
    EXPECT_GE(failures, 9) << "open, its checks and locks, three reads, three writes, the flush, the close";
}

INSTANTIATE_TEST_SUITE_P(Cases, EveryCallFails,
                         testing::Values(TransactionCase{Operation::Save, 300, false},
                                         TransactionCase{Operation::Save, 146, false},
                                         TransactionCase{Operation::Save, 130, false},
                                         TransactionCase{Operation::Save, 0, false},
                                         TransactionCase{Operation::SaveOverLoaded, 300, false},
                                         TransactionCase{Operation::SaveOverLoaded, 10, false},
                                         TransactionCase{Operation::Edit, 300, false},
                                         TransactionCase{Operation::Edit, 121, false},
                                         TransactionCase{Operation::Save, 300, true},
                                         TransactionCase{Operation::Save, 130, true},
                                         TransactionCase{Operation::Edit, 300, true},
                                         TransactionCase{Operation::Save, 300, false, true},
                                         TransactionCase{Operation::Save, 100, false, true},
                                         TransactionCase{Operation::SaveOverLoaded, 300, false, true},
                                         TransactionCase{Operation::Edit, 300, true, true}));

TEST(LoadTransaction, EveryFailedCallLeavesTheRecordAsItWas) {
    TempFile file(Image(300));
    for (int failAt = 1;; ++failAt) {
        SkillRecord record = NewSkills();
        FaultScope faults(failAt);
        const FileResult result = LoadSkillRecord(file.path().c_str(), record);
        if (Faults::calls < failAt) {
            ASSERT_TRUE(result.ok());
            break;
        }
        // A failed close after reading loses nothing, so only failures before it count.
        if (Faults::names[failAt - 1] != kCloseCall) {
            EXPECT_FALSE(result.ok()) << "call " << failAt << ", " << Faults::names[failAt - 1];
            EXPECT_EQ(record, NewSkills());
        }
    }
}

// Success is reported only once the bytes are on the disk: the flush comes after the last write and before
// the file is let go (a second handle on it for putting the old bytes back, then both closed), and a failed
// flush is a failed save.
TEST(SaveTransaction, FlushesBeforeItClosesAndAFailedFlushFailsTheSave) {
    TempFile file(Image(300));
    int flushAt = 0;
    {
        FaultScope count(0);
        ASSERT_TRUE(SaveSkillRecord(file.path().c_str(), NewSkills()).ok());
        const std::vector<std::string>& names = Faults::names;
        const std::vector<std::string> closing = {kFlushCall, kDuplicateCall, kCloseCall, kCloseCall};
        ASSERT_GT(names.size(), closing.size());
        EXPECT_EQ(std::vector<std::string>(names.end() - 4, names.end()), closing);
        flushAt = static_cast<int>(names.size()) - 3;
    }
    file.Write(Image(300));
    FaultScope faults(flushAt);
    const FileResult result = SaveSkillRecord(file.path().c_str(), NewSkills());
    EXPECT_EQ(result.error, FileError::FlushFailed);
    EXPECT_EQ(file.Read(), Image(300));
}

// What a save reports, for a history of saves: the skills the file held (zero past the end of a short file),
// those it holds now, and its old length. An edit reports the same, and one that writes nothing reports
// nothing.
TEST(SaveTransaction, ReportsWhatItFoundAndWhatItLeft) {
    TempFile file(Image(130));  // ends inside the owned list
    SkillRecord found;
    ASSERT_TRUE(LoadSkillRecord(file.path().c_str(), found).ok());
    SaveReport saved;
    ASSERT_TRUE(SaveSkillRecord(file.path().c_str(), NewSkills(), nullptr, &saved).ok());
    EXPECT_EQ(saved.before, found);
    EXPECT_EQ(saved.after, NewSkills());
    EXPECT_EQ(saved.lengthBefore, 130u);

    bool changed = false;
    SaveReport edited;
    auto equip = [](SkillRecord& record) {
        record.equipped[0] = 0x01;
        return true;
    };
    ASSERT_TRUE(EditSkillRecord(file.path().c_str(), equip, &changed, &edited).ok());
    EXPECT_TRUE(changed);
    SkillRecord after = NewSkills();
    after.equipped[0] = 0x01;
    EXPECT_EQ(edited.before, NewSkills());
    EXPECT_EQ(edited.after, after);
    EXPECT_EQ(edited.lengthBefore, kRegionEnd);

    SaveReport untouched;
    untouched.lengthBefore = 7;
    ASSERT_TRUE(EditSkillRecord(
                    file.path().c_str(), [](SkillRecord&) { return false; }, &changed, &untouched)
                    .ok());
    EXPECT_FALSE(changed);
    EXPECT_EQ(untouched.lengthBefore, 7u);
}

#ifndef _WIN32
// A signal caught during a read or a write (a timer, a resized terminal) stops the call before it moves a
// byte; the call is made again, and the load or the save goes through.
TEST(SaveTransaction, InterruptedReadsAndWritesAreMadeAgain) {
    TempFile file(Image(300));
    for (const bool save : {false, true}) {
        const auto run = [&] {
            SkillRecord record;
            return save ? SaveSkillRecord(file.path().c_str(), NewSkills())
                        : LoadSkillRecord(file.path().c_str(), record);
        };
        std::vector<std::string> calls;
        {
            FaultScope count(0);
            ASSERT_TRUE(run().ok());
            calls = Faults::names;
        }
        for (std::size_t at = 1; at <= calls.size(); ++at) {
            if (calls[at - 1] != "pread" && calls[at - 1] != "pwrite") {
                continue;
            }
            SCOPED_TRACE((save ? "save, call " : "load, call ") + std::to_string(at) + ", " + calls[at - 1]);
            file.Write(Image(300));
            FaultScope faults(static_cast<int>(at), false, EINTR);
            EXPECT_TRUE(run().ok());
            EXPECT_EQ(Faults::calls, static_cast<int>(calls.size()) + 1);
        }
    }
    SkillRecord record;
    ASSERT_TRUE(LoadSkillRecord(file.path().c_str(), record).ok());
    EXPECT_EQ(record, NewSkills());
}

// A rollback takes away only what the save added: a program that takes no locks appended to the file after
// the save had grown it, so the length is no longer the save's, and the file is not cut.
struct Appender {
    static inline std::string path;
    static inline bool done = false;
    static int Hook(const char* call) {
        if (std::string(call) != "fdatasync" || done) {
            return 0;
        }
        done = true;
        const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        const std::string tail(900, 'A');
        const bool appended = fd >= 0 && write(fd, tail.data(), tail.size()) == 900;
        close(fd);
        return appended ? EIO : 0;
    }
};

TEST(SaveTransaction, ARollbackLeavesBytesAppendedMeanwhile) {
    const Bytes original = Image(100);
    TempFile file(original);
    Appender::path = file.path();
    Appender::done = false;
    systemCallFault = Appender::Hook;
    const FileResult result = SaveSkillRecord(file.path().c_str(), NewSkills());
    systemCallFault = nullptr;
    EXPECT_EQ(result.error, FileError::FlushFailed);
    const Bytes after = file.Read();
    ASSERT_EQ(after.size(), std::size_t{kRegionEnd} + 900) << "the appended bytes stay";
    EXPECT_TRUE(std::equal(original.begin(), original.end(), after.begin())) << "the old bytes are back";
    EXPECT_EQ(std::count(after.begin() + kRegionEnd, after.end(), 'A'), 900);
}

// The first read is the file's first eight bytes, which tell a compressed save from a plain one.
TEST(SaveTransaction, MakesOneOpenFourReadsThreeWritesAndOneFlush) {
    TempFile file(Image(300));
    FaultScope count(0);
    ASSERT_TRUE(SaveSkillRecord(file.path().c_str(), NewSkills()).ok());
    EXPECT_EQ(Faults::names,
              (std::vector<std::string>{"open", "fstat", "flock", "fcntl", "pread", "pread", "pread", "pread",
                                        "pwrite", "pwrite", "pwrite", "fdatasync", "dup", "close", "close"}));
}
#endif

// A close that fails after the writes may have lost them, and the old bytes go back. Until they are back the
// file stays held: a program that took it in between could save into it, only to have its own bytes
// overwritten with the old ones.
TEST(SaveTransaction, AFailedCloseLetsNobodyInBeforeTheOldBytesAreBack) {
    TempFile file(Image(300));
    static std::string path;
    static bool closeFailed;
    static std::vector<std::string> letInAt;
    path = file.path();
    closeFailed = false;
    letInAt.clear();
    systemCallFault = [](const char* call) {
        if (closeFailed && HeldElsewhere(path, /*exclusive=*/true).taken()) {
            letInAt.emplace_back(call);
        }
        if (!closeFailed && std::string(call) == kCloseCall) {
            closeFailed = true;
            return kIoError;
        }
        return 0;
    };
    const FileResult result = SaveSkillRecord(file.path().c_str(), NewSkills());
    systemCallFault = nullptr;
    ASSERT_TRUE(closeFailed);
    EXPECT_EQ(result.error, FileError::CloseFailed);
    EXPECT_FALSE(result.restoreFailed) << DescribeFileResult(result);
    EXPECT_EQ(letInAt, std::vector<std::string>{}) << "the file was free before these calls";
    EXPECT_EQ(file.Read(), Image(300));
}

// A write fails and its bytes go back, then the close fails too, and putting them back again fails: the
// bytes first put back may not have reached the disk, so the failure must warn that the file may be damaged.
TEST(SaveTransaction, AFailedWriteWhoseUndoIsLostAtTheCloseSaysSo) {
    const std::string write = kWriteCall;
    // The second write (the first reached the file), the close, and the write that puts bytes back after it.
    static std::vector<std::string> failing;
    static std::vector<std::string> seen;
    failing = {write + " 2", std::string(kCloseCall) + " 1", write + " 4"};
    seen.clear();
    systemCallFault = [](const char* call) {
        seen.emplace_back(call);
        const std::string numbered =
            std::string(call) + " " + std::to_string(std::count(seen.begin(), seen.end(), call));
        return std::find(failing.begin(), failing.end(), numbered) != failing.end() ? kIoError : 0;
    };
    TempFile file(Image(300));
    const FileResult result = SaveSkillRecord(file.path().c_str(), NewSkills());
    systemCallFault = nullptr;
    EXPECT_EQ(std::count(seen.begin(), seen.end(), write), 4);
    EXPECT_FALSE(result.ok());
    EXPECT_TRUE(result.restoreFailed) << DescribeFileResult(result);
}

TEST(SaveTransaction, FullDiskIsAShortWrite) {
    TempFile file(Image(10));
    int firstWrite = 0;
    {
        FaultScope count(0);
        ASSERT_TRUE(SaveSkillRecord(file.path().c_str(), NewSkills()).ok());
        for (const std::string& name : Faults::names) {
            ++firstWrite;
            if (name == kWriteCall) {
                break;
            }
        }
    }
    file.Write(Image(10));
    FaultScope faults(firstWrite, false, kDiskFull);
    const FileResult result = SaveSkillRecord(file.path().c_str(), NewSkills());
    EXPECT_EQ(result.error, FileError::ShortWrite);
    EXPECT_EQ(result.systemCode, kDiskFull);
    EXPECT_NE(DescribeFileResult(result).find("disk full"), std::string::npos);
    EXPECT_EQ(file.Read(), Image(10)) << "the file must not have grown";
}

}  // namespace
