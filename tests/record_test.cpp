#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "record/skill_record.h"
#include "support/held_elsewhere.h"
#include "support/temp_file.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// A save image with a recognisable region: three owned skills, one repeated, two equipped, a stale slot past
// the count, and every other byte non-zero.
Bytes SampleImage(std::size_t size = 256) {
    Bytes bytes = PatternBytes(size);
    bytes[120] = 0xD3;
    bytes[121] = 0x05;
    bytes[122] = 3;
    for (int i = 0; i < kOwnedCapacity; ++i) {
        bytes[126 + i] = 0;
    }
    bytes[126] = 0x11;
    bytes[127] = 0x05;
    bytes[128] = 0x11;
    bytes[135] = 0x42;  // owned[9], past the count
    return bytes;
}

bool InRegion(std::size_t offset) {
    return (offset >= 120 && offset <= 122) || (offset >= 126 && offset < 146);
}

}  // namespace

TEST(LoadSkillRecord, ReadsTheThreeFields) {
    TempFile file(SampleImage(146));
    SkillRecord record;
    ASSERT_TRUE(LoadSkillRecord(file.path().c_str(), record).ok());
    EXPECT_EQ(record.ownedCount, 3);
    EXPECT_EQ(record.equipped[0], 0xD3);
    EXPECT_EQ(record.equipped[1], 0x05);
    EXPECT_EQ(record.owned[0], 0x11);
    EXPECT_EQ(record.owned[1], 0x05);
    EXPECT_EQ(record.owned[2], 0x11);
    EXPECT_EQ(record.owned[9], 0x42);
}

class RoundTripTest : public testing::TestWithParam<std::size_t> {};

TEST_P(RoundTripTest, SaveWithoutChangesLeavesTheFileIdentical) {
    const Bytes original = SampleImage(GetParam());
    TempFile file(original);
    SkillRecord record;
    ASSERT_TRUE(LoadSkillRecord(file.path().c_str(), record).ok());
    ASSERT_TRUE(SaveSkillRecord(file.path().c_str(), record).ok());
    EXPECT_EQ(file.Read(), original);
}

TEST_P(RoundTripTest, SaveChangesOnlyTheRegion) {
    const Bytes original = SampleImage(GetParam());
    TempFile file(original);
    SkillRecord record;
    ASSERT_TRUE(LoadSkillRecord(file.path().c_str(), record).ok());
    record.ownedCount = 20;
    for (int i = 0; i < kOwnedCapacity; ++i) {
        record.owned[i] = static_cast<SkillId>(0xE0 + i);
    }
    record.equipped[0] = 0x01;
    record.equipped[1] = 0x02;
    ASSERT_TRUE(SaveSkillRecord(file.path().c_str(), record).ok());

    const Bytes saved = file.Read();
    ASSERT_EQ(saved.size(), original.size());
    for (std::size_t i = 0; i < saved.size(); ++i) {
        if (!InRegion(i)) {
            ASSERT_EQ(saved[i], original[i]) << "byte " << i << " outside the region changed";
        }
    }
    EXPECT_EQ(saved[120], 0x01);
    EXPECT_EQ(saved[121], 0x02);
    EXPECT_EQ(saved[122], 20);
    EXPECT_EQ(saved[126], 0xE0);
    EXPECT_EQ(saved[145], 0xF3);
}

INSTANTIATE_TEST_SUITE_P(Sizes, RoundTripTest, testing::Values(146, 147, 8192));

struct ShortFileCase {
    std::size_t size;
    std::uint8_t count;      // what the load gives: 0 where offset 122 lies past the end
    std::uint8_t equipped1;  // likewise offset 121
    std::uint8_t owned0;     // likewise offset 126
    friend std::ostream& operator<<(std::ostream& out, const ShortFileCase& c) {
        return out << c.size << " bytes";
    }
};

class ShortFileTest : public testing::TestWithParam<ShortFileCase> {};

TEST_P(ShortFileTest, LoadsWhatIsThereAndSaveGrowsTheFileTo146Bytes) {
    const ShortFileCase& c = GetParam();
    Bytes original = SampleImage(256);
    original.resize(c.size);
    TempFile file(original);

    SkillRecord record;
    ASSERT_TRUE(LoadSkillRecord(file.path().c_str(), record).ok());
    EXPECT_EQ(record.ownedCount, c.count);
    EXPECT_EQ(record.equipped[1], c.equipped1);
    EXPECT_EQ(record.owned[0], c.owned0);

    record.equipped[0] = 0x77;
    ASSERT_TRUE(SaveSkillRecord(file.path().c_str(), record).ok());
    const Bytes saved = file.Read();
    ASSERT_EQ(saved.size(), kRegionEnd);
    EXPECT_EQ(saved[120], 0x77);
    for (std::size_t i = 0; i < c.size; ++i) {
        if (!InRegion(i)) {
            EXPECT_EQ(saved[i], original[i]) << "byte " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ShortFileTest,
                         testing::Values(ShortFileCase{0, 0, 0, 0}, ShortFileCase{121, 0, 0, 0},
                                         ShortFileCase{122, 0, 0x05, 0}, ShortFileCase{125, 3, 0x05, 0},
                                         ShortFileCase{127, 3, 0x05, 0x11},
                                         ShortFileCase{145, 3, 0x05, 0x11}));

TEST(LoadSkillRecord, ShortFileKeepsEarlierValuesPastItsEnd) {
    TempFile file(Bytes(122, 0xAB));  // holds the equipped pair but not the count
    SkillRecord record;
    record.ownedCount = 7;
    record.owned[0] = 0x09;
    ASSERT_TRUE(LoadSkillRecord(file.path().c_str(), record).ok());
    EXPECT_EQ(record.equipped[0], 0xAB);
    EXPECT_EQ(record.ownedCount, 7);
    EXPECT_EQ(record.owned[0], 0x09);
}

TEST(CanOpenForUpdate, AcceptsAnyExistingWritableFile) {
    TempFile empty(Bytes{});
    EXPECT_TRUE(CanOpenForUpdate(empty.path().c_str()).ok());
    TempFile sample(SampleImage());
    EXPECT_TRUE(CanOpenForUpdate(sample.path().c_str()).ok());
    EXPECT_EQ(sample.Read(), SampleImage());
}

TEST(CanOpenForUpdate, RefusesMissingFilesAndFolders) {
    TempFile file(Bytes{});
    EXPECT_FALSE(CanOpenForUpdate((file.folder() + "/missing.sav").c_str()).ok());
    EXPECT_FALSE(CanOpenForUpdate(file.folder().c_str()).ok());
    EXPECT_FALSE(CanOpenForUpdate("").ok());
}

// Holds even for root, who may write to any file: the owner's write bit is what the user set.
TEST(FileAccess, ReadOnlyFileIsRefusedEverywhere) {
    const Bytes original = SampleImage();
    TempFile file(original);
    fs::permissions(file.path(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    EXPECT_FALSE(CanOpenForUpdate(file.path().c_str()).ok());

    SkillRecord record;
    record.ownedCount = 9;
    EXPECT_EQ(LoadSkillRecord(file.path().c_str(), record).error, FileError::ReadOnly);
    EXPECT_EQ(record.ownedCount, 9);
    EXPECT_EQ(SaveSkillRecord(file.path().c_str(), record).error, FileError::ReadOnly);
    EXPECT_EQ(file.Read(), original);
}

// A look at the skills needs no write access: a read-only file (on read-only media, a protected backup)
// reads.
TEST(FileAccess, ReadOnlyFileReadsForALook) {
    const Bytes original = SampleImage();
    TempFile file(original);
    fs::permissions(file.path(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    SkillRecord record;
    ASSERT_TRUE(LoadSkillRecordReadOnly(file.path().c_str(), record).ok());
    SkillRecord loaded;
    fs::permissions(file.path(), fs::perms::owner_write, fs::perm_options::add);
    ASSERT_TRUE(LoadSkillRecord(file.path().c_str(), loaded).ok());
    EXPECT_EQ(record, loaded);
    EXPECT_EQ(file.Read(), original);
}

TEST(FileAccess, MissingFileIsAnErrorNotASilentSuccess) {
    TempFile file(Bytes{});
    const std::string missing = file.folder() + "/gone.sav";
    SkillRecord record;
    record.ownedCount = 4;
    const FileResult loaded = LoadSkillRecord(missing.c_str(), record);
    EXPECT_EQ(loaded.error, FileError::CannotOpen);
    EXPECT_NE(loaded.systemCode, 0);
    EXPECT_EQ(record.ownedCount, 4);
    EXPECT_EQ(SaveSkillRecord(missing.c_str(), record).error, FileError::CannotOpen);
    EXPECT_FALSE(fs::exists(missing)) << "a save must never create the file";
}

TEST(DescribeFileResult, GivesPlainWords) {
    EXPECT_EQ(DescribeFileResult({FileError::InUse, 0}), "it is in use by another program");
    EXPECT_EQ(DescribeFileResult({FileError::ReadOnly, 0}), "it is read-only");
    const std::string text = DescribeFileResult({FileError::CannotOpen, ENOENT});
    EXPECT_EQ(text.rfind("it could not be opened: ", 0), 0u) << text;
    EXPECT_GT(text.size(), std::string("it could not be opened: ").size());
}

TEST(FileAccess, HeldExclusivelyElsewhereFailsTheTestAndTheLoad) {
    TempFile file(SampleImage());
    HeldElsewhere other(file.path(), /*exclusive=*/true);
    ASSERT_TRUE(other.taken());
    EXPECT_FALSE(CanOpenForUpdate(file.path().c_str()).ok());
    SkillRecord record;
    EXPECT_EQ(LoadSkillRecord(file.path().c_str(), record).error, FileError::InUse);
    EXPECT_EQ(LoadSkillRecordReadOnly(file.path().c_str(), record).error, FileError::InUse);
}

// The test asks for no exclusive access, but load and save do: they must say so, not pass for done.
TEST(FileAccess, HeldSharedElsewherePassesTheTestButLoadAndSaveReportInUse) {
    const Bytes original = SampleImage();
    TempFile file(original);
    HeldElsewhere other(file.path(), /*exclusive=*/false);
    ASSERT_TRUE(other.taken());
    EXPECT_TRUE(CanOpenForUpdate(file.path().c_str()).ok());

    SkillRecord record;
    EXPECT_EQ(LoadSkillRecord(file.path().c_str(), record).error, FileError::InUse);
    EXPECT_EQ(record.ownedCount, 0);
    // A look shares the file with other readers.
    SkillRecord seen;
    EXPECT_TRUE(LoadSkillRecordReadOnly(file.path().c_str(), seen).ok());
    EXPECT_EQ(seen.ownedCount, original[kCountOffset]);
    record.ownedCount = 1;
    EXPECT_EQ(SaveSkillRecord(file.path().c_str(), record).error, FileError::InUse);
    EXPECT_EQ(file.Read(), original);
}

TEST(FileAccess, FileIsLetGoAfterEachOperation) {
    TempFile file(SampleImage());
    SkillRecord record;
    ASSERT_TRUE(CanOpenForUpdate(file.path().c_str()).ok());
    ASSERT_TRUE(LoadSkillRecord(file.path().c_str(), record).ok());
    ASSERT_TRUE(SaveSkillRecord(file.path().c_str(), record).ok());
    EXPECT_TRUE(HeldElsewhere(file.path(), /*exclusive=*/true).taken());
}

// Only ordinary files are edited: a device or a pipe opens like a file, and writing the skills into it would
// report a save that stored nothing, or write into a disk.
class NotARegularFile : public testing::TestWithParam<const char*> {};

TEST_P(NotARegularFile, IsRefusedEverywhere) {
    TempFile folder(Bytes{});
    std::string path = GetParam();
    if (path == "FOLDER") {
        path = folder.folder();
    }
#ifndef _WIN32
    if (path == "FIFO") {
        path = folder.folder() + "/pipe";
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    }
#endif
    EXPECT_FALSE(CanOpenForUpdate(path.c_str()).ok());
    EXPECT_EQ(CanOpenForUpdate(path.c_str()).error, FileError::NotRegular);
    SkillRecord record;
    record.ownedCount = 5;
    EXPECT_EQ(LoadSkillRecord(path.c_str(), record).error, FileError::NotRegular);
    EXPECT_EQ(record.ownedCount, 5);
    EXPECT_EQ(SaveSkillRecord(path.c_str(), record).error, FileError::NotRegular);
    EXPECT_EQ(DescribeFileResult({FileError::NotRegular, 0}), "it is not a regular file");
}

#ifdef _WIN32
INSTANTIATE_TEST_SUITE_P(Kinds, NotARegularFile, testing::Values("NUL", "\\\\.\\NUL", "FOLDER"));
#else
INSTANTIATE_TEST_SUITE_P(Kinds, NotARegularFile,
                         testing::Values("/dev/null", "/dev/full", "/dev/zero", "FOLDER", "FIFO"));
#endif

#ifndef _WIN32

// Runs `body` in a child process and gives its exit status, so that limits, signals, locks and user ids set
// there stay there.
template <class Body>
int InChild(Body body) {
    const pid_t child = fork();
    if (child == 0) {
        _exit(body());
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

// A file-size limit that cuts a save's write halfway: the save fails, and what it had written of the owned
// list is taken back, so the file does not hold a shifted list under the old count.
class FileSizeLimit : public testing::TestWithParam<std::size_t> {};

TEST_P(FileSizeLimit, FailsTheSaveAndLeavesTheFileAsItWas) {
    Bytes original = SampleImage();
    original.resize(GetParam());
    TempFile file(original);
    // The sample's list with its first row deleted: every owned byte moves.
    SkillRecord record;
    record.ownedCount = 2;
    record.owned[0] = 0x05;
    record.owned[1] = 0x11;
    record.owned[9] = 0x42;
    const int status = InChild([&] {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{130, 130};
        setrlimit(RLIMIT_FSIZE, &limit);
        const FileResult saved = SaveSkillRecord(file.path().c_str(), record);
        return saved.error == FileError::ShortWrite && saved.systemCode == EFBIG && !saved.restoreFailed ? 0
                                                                                                         : 1;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(file.Read(), original);
}

INSTANTIATE_TEST_SUITE_P(Sizes, FileSizeLimit, testing::Values(0, 100, 128, 300));

// Another process at work on the file holds one of the kinds of lock that programs take. A write lock of
// either kind fails the test; any lock at all keeps load and save out, since they take both kinds.
struct LockCase {
    const char* label;
    int kind;  // 0: flock, 1: a POSIX record lock (fcntl, lockf), 2: an open file description lock
    bool exclusive;
    friend std::ostream& operator<<(std::ostream& out, const LockCase& c) { return out << c.label; }
};

class LockedByAnotherProcess : public testing::TestWithParam<LockCase> {};

TEST_P(LockedByAnotherProcess, IsInUse) {
    const LockCase& c = GetParam();
    const Bytes original = SampleImage();
    TempFile file(original);
    int ready[2];
    int release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        close(release[1]);  // so that the parent's close is the end of the pipe
        const int fd = open(file.path().c_str(), c.exclusive ? O_RDWR : O_RDONLY);
        struct flock lock {};
        lock.l_type = static_cast<short>(c.exclusive ? F_WRLCK : F_RDLCK);
        lock.l_whence = SEEK_SET;
        lock.l_start = 130;  // a range is enough: any overlap with the whole file conflicts
        lock.l_len = 4;
        const bool taken = c.kind == 0   ? flock(fd, (c.exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0
                           : c.kind == 1 ? fcntl(fd, F_SETLK, &lock) == 0
                                         : fcntl(fd, F_OFD_SETLK, &lock) == 0;
        const char answer = taken ? 'y' : 'n';
        (void)!write(ready[1], &answer, 1);
        char ignored;
        (void)!read(release[0], &ignored, 1);
        _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    char answer = 0;
    ASSERT_EQ(read(ready[0], &answer, 1), 1);
    ASSERT_EQ(answer, 'y') << "the other process could not take its lock";

    EXPECT_EQ(CanOpenForUpdate(file.path().c_str()).ok(), !c.exclusive);
    SkillRecord record;
    EXPECT_EQ(LoadSkillRecord(file.path().c_str(), record).error, FileError::InUse);
    record.ownedCount = 1;
    EXPECT_EQ(SaveSkillRecord(file.path().c_str(), record).error, FileError::InUse);
    EXPECT_EQ(EditSkillRecord(file.path().c_str(), [](SkillRecord&) { return true; }).error,
              FileError::InUse);
    // A look is kept out by a writer's lock only.
    EXPECT_EQ(LoadSkillRecordReadOnly(file.path().c_str(), record).error,
              c.exclusive ? FileError::InUse : FileError::None);
    EXPECT_EQ(file.Read(), original);

    close(release[1]);
    close(ready[0]);
    waitpid(child, nullptr, 0);
    EXPECT_TRUE(CanOpenForUpdate(file.path().c_str()).ok()) << "every lock goes with its holder";
}

INSTANTIATE_TEST_SUITE_P(Kinds, LockedByAnotherProcess,
                         testing::Values(LockCase{"Flock", 0, true}, LockCase{"SharedFlock", 0, false},
                                         LockCase{"PosixWriteLock", 1, true},
                                         LockCase{"PosixReadLock", 1, false},
                                         LockCase{"OfdWriteLock", 2, true},
                                         LockCase{"OfdReadLock", 2, false}),
                         [](const testing::TestParamInfo<LockCase>& param) { return param.param.label; });

// Whether a file may be written is the system's answer for this user, not the owner's write bit: a user
// writes a file of someone else's through its group or other bits, and is refused one with none for them.
TEST(FileAccess, WritableIsWhatTheSystemAllowsThisUser) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root, to own the file as someone else and run as an unprivileged user";
    }
    const Bytes original = SampleImage();
    TempFile file(original);
    chmod(file.folder().c_str(), 0755);
    struct Case {
        mode_t mode;
        FileError error;
    };
    // 0602 lets this user write but not read: no read-only file, but no file it can edit either.
    for (const Case c : {Case{0466, FileError::None}, Case{0646, FileError::None},
                         Case{0644, FileError::ReadOnly}, Case{0602, FileError::CannotOpen}}) {
        SCOPED_TRACE(testing::Message() << std::oct << c.mode);
        ASSERT_EQ(chmod(file.path().c_str(), c.mode), 0);
        const int status = InChild([&] {
            if (setgid(65534) != 0 || setuid(65534) != 0) {
                return 9;
            }
            SkillRecord record;
            const bool usable = CanOpenForUpdate(file.path().c_str()).ok();
            const FileResult loaded = LoadSkillRecord(file.path().c_str(), record);
            const FileResult saved = SaveSkillRecord(file.path().c_str(), record);
            const bool expectUsable = c.error == FileError::None;
            return usable == expectUsable && loaded.error == c.error && saved.error == c.error ? 0 : 1;
        });
        EXPECT_EQ(status, 0);
        EXPECT_EQ(file.Read(), original);
    }
}

#else  // _WIN32

TEST(DescribeFileResult, TakesTheSystemsWordsWithoutTheirFullStop) {
    const std::string text = DescribeFileResult({FileError::CannotOpen, ERROR_SHARING_VIOLATION});
    ASSERT_GT(text.size(), std::string("it could not be opened: ").size()) << text;
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
    EXPECT_NE(text.back(), '.') << text;
}

#endif
