// The history of saves: its lines, what a reader makes of a torn or damaged file, its bound, the hook that
// records a save while the file is held, and the words for a change.

#include "history/history.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "catalogue/skill_names.h"
#include "history/changes.h"
#include "history/history_files.h"
#include "history/save_session.h"
#include "platform/file.h"
#include "support/held_elsewhere.h"
#include "support/start_together.h"
#include "support/state_folder.h"
#include "support/temp_file.h"

#ifdef _WIN32
#include <windows.h>
#include <winioctl.h>

#include "platform/wide_names.h"
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#endif

namespace fs = std::filesystem;

namespace {

SkillRecord Record(std::vector<SkillId> owned, SkillId equip1 = 0, SkillId equip2 = 0) {
    SkillRecord record;
    record.equipped[0] = equip1;
    record.equipped[1] = equip2;
    record.ownedCount = static_cast<std::uint8_t>(owned.size());
    std::copy(owned.begin(), owned.end(), record.owned);
    return record;
}

HistoryEntry Entry(std::int64_t time, const std::string& file) {
    return {time, file, 146, Record({0x11, 0x05}, 0x27), Record({0x11}, 0x1F, 0xD3)};
}

Bytes ImageOf(const SkillRecord& record, std::size_t size = 200) {
    Bytes bytes = PatternBytes(size);
    bytes[kEquippedOffset] = record.equipped[0];
    bytes[kEquippedOffset + 1] = record.equipped[1];
    bytes[kCountOffset] = record.ownedCount;
    std::copy(std::begin(record.owned), std::end(record.owned), bytes.begin() + kOwnedOffset);
    return bytes;
}

// Records the save of `saveName` that `report` describes as a save's session does, but made at `time`, a time
// of the test's choosing.
HistoryResult RecordSave(const char* saveName, const SaveReport& report, std::int64_t time) {
    std::string historyFile;
    HistoryEntry entry{time, "", report.lengthBefore, report.before, report.after};
    if (HistoryResult located = LocateHistory(saveName, historyFile, &entry.file); !located.ok()) {
        return located;
    }
    return history_files::LockAndAppendEntry(historyFile, FormatEntry(entry), std::nullopt);
}

void ExpectSameEntry(const HistoryEntry& actual, const HistoryEntry& expected) {
    EXPECT_EQ(actual.time, expected.time);
    EXPECT_EQ(actual.file, expected.file);
    EXPECT_EQ(actual.lengthBefore, expected.lengthBefore);
    EXPECT_TRUE(actual.before == expected.before);
    EXPECT_TRUE(actual.after == expected.after);
}

TEST(HistoryLine, RoundTripsAnyNameAndTime) {
    const std::string names[] = {"/home/ann/save.sav", "C:\\Saved Games\\my save 100%.sav",
                                 std::string("/a\nb\tc\x01\xE9\xFF%41 z", 15)};
    for (const std::string& name : names) {
        for (std::int64_t time : {std::int64_t{0}, std::int64_t{1797093610}, std::int64_t{-1}}) {
            const HistoryEntry entry = Entry(time, name);
            const std::string line = FormatEntry(entry);
            ASSERT_EQ(line.find('\n'), line.size() - 1) << "one line, whatever the name holds";
            HistoryEntry parsed;
            ASSERT_TRUE(ParseEntry(line, parsed)) << line;
            ExpectSameEntry(parsed, entry);
        }
    }
}

// An append cut short anywhere, and any byte changed, leaves a line that does not parse.
TEST(HistoryLine, EveryCutAndEveryChangedByteIsRejected) {
    const std::string line = FormatEntry(Entry(1797093610, "/home/ann/my save.sav"));
    HistoryEntry parsed;
    for (std::size_t length = 0; length < line.size(); ++length) {
        EXPECT_FALSE(ParseEntry(line.substr(0, length), parsed)) << "cut at " << length;
    }
    for (std::size_t at = 0; at < line.size(); ++at) {
        for (char flip : {'\x01', '\x20', '\x80'}) {
            std::string damaged = line;
            damaged[at] = static_cast<char>(damaged[at] ^ flip);
            EXPECT_FALSE(ParseEntry(damaged, parsed)) << "byte " << at << " ^ " << int(flip);
        }
    }
}

// Each test a save file and a state folder of its own.
class History : public testing::Test {
  protected:
    std::string HistoryFile() const {
        std::string file;
        EXPECT_TRUE(LocateHistory(save.path().c_str(), file).ok());
        return file;
    }

    std::string HistoryName() const { return fs::path(HistoryFile()).filename().string(); }

    std::set<std::string> FolderListing() const {
        std::set<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(state.HistoryFolder())) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    void AppendRaw(const std::string& text) const {
        std::ofstream(HistoryFile(), std::ios::binary | std::ios::app) << text;
    }

    std::vector<HistoryEntry> Read() const {
        std::vector<HistoryEntry> entries;
        const HistoryResult read = ReadHistory(save.path().c_str(), entries);
        EXPECT_TRUE(read.ok()) << read.error;
        return entries;
    }

    HistoryResult Record(std::int64_t time) const {
        const HistoryEntry entry = Entry(time, "");
        return RecordSave(save.path().c_str(), {entry.before, entry.after, entry.lengthBefore}, time);
    }

    ScopedStateFolder state;
    TempFile save{ImageOf(::Record({0x11}))};
};

TEST_F(History, KeptInTheStateFolderUnderTheAbsoluteName) {
    ASSERT_TRUE(Record(100).ok());
    EXPECT_EQ(fs::path(HistoryFile()).parent_path(), fs::path(state.HistoryFolder()));
    const std::vector<HistoryEntry> entries = Read();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(fs::equivalent(entries[0].file, save.path()));
    EXPECT_TRUE(fs::path(entries[0].file).is_absolute());
}

#ifdef _WIN32
// Where the code page is not UTF-8 (Windows before 10 1903), a full name it cannot hold must still name its
// own history: never a look-alike's ("a" for "ā"), nor that of a name differing only in other characters the
// code page lacks. A name it holds keeps the name, and so the history, it always had.
struct WideNameCase {
    const char* label;
    const wchar_t* wide;
    unsigned codePage;
    const char* narrow;
};

class WideFileName : public testing::TestWithParam<WideNameCase> {};

TEST_P(WideFileName, IsExactOrTellsTheFileApart) {
    EXPECT_EQ(FileNameInCodePage(GetParam().wide, GetParam().codePage), GetParam().narrow);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WideFileName,
    testing::Values(
        WideNameCase{"WesternHeldExactly", L"C:\\saves\\caf\u00E9.sav", 1252, "C:\\saves\\caf\xE9.sav"},
        WideNameCase{"JapaneseInWestern", L"C:\\\u30BB\u30FC\u30D6.sav", 1252, "C:\\?30BB?30FC?30D6.sav"},
        WideNameCase{"OtherJapaneseInWestern", L"C:\\\u30ED\u30FC\u30C9.sav", 1252,
                     "C:\\?30ED?30FC?30C9.sav"},
        WideNameCase{"NoLookAlike", L"C:\\\u0101.sav", 1252, "C:\\?0101.sav"},
        WideNameCase{"PairInWestern", L"C:\\\U0001F600.sav", 1252, "C:\\?D83D?DE00.sav"},
        WideNameCase{"JapaneseInJapanese", L"C:\\\u30BB\u30FC\u30D6.sav", 932,
                     "C:\\\x83\x5A\x81\x5B\x83\x75.sav"},
        WideNameCase{"JapaneseInUtf8", L"C:\\\u30BB.sav", CP_UTF8, "C:\\\xE3\x82\xBB.sav"},
        WideNameCase{"LoneSurrogateInUtf8", L"C:\\\xD800.sav", CP_UTF8, "C:\\?D800.sav"}),
    [](const testing::TestParamInfo<WideNameCase>& param) { return param.param.label; });

// The program's texts and the names it hands the system, each way between a code page and UTF-16: a
// character the code page lacks becomes '?', which names no file, never a look-alike that could name another.
struct CodePageTextCase {
    const char* label;
    const wchar_t* wide;
    unsigned codePage;
    const char* narrow;
    bool comesBack;  // the narrow text gives the wide one again
};

class CodePageText : public testing::TestWithParam<CodePageTextCase> {};

TEST_P(CodePageText, ConvertsEachWay) {
    EXPECT_EQ(NarrowToCodePage(GetParam().wide, GetParam().codePage), GetParam().narrow);
    if (GetParam().comesBack) {
        EXPECT_EQ(WideFromCodePage(GetParam().narrow, GetParam().codePage), GetParam().wide);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CodePageText,
    testing::Values(CodePageTextCase{"WesternHeld", L"caf\u00E9.sav", 1252, "caf\xE9.sav", true},
                    CodePageTextCase{"NoLookAlike", L"\u0101.sav", 1252, "?.sav", false},
                    CodePageTextCase{"JapaneseInJapanese", L"\u30BB\u30FC\u30D6", 932,
                                     "\x83\x5A\x81\x5B\x83\x75", true},
                    CodePageTextCase{"JapaneseInUtf8", L"\u30BB", CP_UTF8, "\xE3\x82\xBB", true},
                    CodePageTextCase{"Empty", L"", 1252, "", true}),
    [](const testing::TestParamInfo<CodePageTextCase>& param) { return param.param.label; });

// Two saves of one name in folders whose names the code page lacks, reached from each folder as the working
// one: two histories, each listing only its own save.
TEST_F(History, FilesInFoldersTheCodePageCannotNameKeepHistoriesApart) {
    if (GetACP() == CP_UTF8) {
        GTEST_SKIP() << "the code page is UTF-8 here, and holds every name";
    }
    const fs::path root = fs::path(save.folder());
    const std::wstring folders[] = {L"\u30BB\u30FC\u30D6", L"\u30ED\u30FC\u30C9"};
    wchar_t working[MAX_PATH] = {};
    ASSERT_NE(GetCurrentDirectoryW(MAX_PATH, working), 0u);
    std::string historyFiles[2];
    std::string names[2];
    for (int i = 0; i < 2; ++i) {
        fs::create_directory(root / folders[i]);
        std::ofstream(root / folders[i] / "game.sav", std::ios::binary) << std::string(200, '\0');
        ASSERT_TRUE(SetCurrentDirectoryW((root / folders[i]).c_str()));
        EXPECT_TRUE(LocateHistory("game.sav", historyFiles[i], &names[i]).ok());
        if (i == 0) {
            const HistoryEntry entry = Entry(100, "");
            EXPECT_TRUE(RecordSave("game.sav", {entry.before, entry.after, entry.lengthBefore}, 100).ok());
        }
        std::vector<HistoryEntry> entries;
        EXPECT_TRUE(ReadHistory("game.sav", entries).ok());
        EXPECT_EQ(entries.size(), i == 0 ? 1u : 0u) << names[i];
    }
    SetCurrentDirectoryW(working);
    EXPECT_NE(names[0], names[1]);
    EXPECT_NE(historyFiles[0], historyFiles[1]);
    EXPECT_TRUE(names[0].ends_with("\\?30BB?30FC?30D6\\game.sav")) << names[0];
}

// Makes `link` a junction to the folder `target` (or, where junctions cannot be made, a link to it).
bool MakeJunction(const fs::path& link, const fs::path& target) {
    struct MountPoint {
        DWORD tag;
        WORD dataLength;
        WORD reserved;
        WORD substituteOffset, substituteLength, printOffset, printLength;
        wchar_t names[1024];
    } point{};
    const std::wstring print = fs::absolute(target).wstring();
    const std::wstring substitute = L"\\??\\" + print;
    const std::wstring names = substitute + L'\0' + print + L'\0';
    point.tag = IO_REPARSE_TAG_MOUNT_POINT;
    point.substituteLength = static_cast<WORD>(substitute.size() * sizeof(wchar_t));
    point.printOffset = static_cast<WORD>((substitute.size() + 1) * sizeof(wchar_t));
    point.printLength = static_cast<WORD>(print.size() * sizeof(wchar_t));
    point.dataLength = static_cast<WORD>(4 * sizeof(WORD) + names.size() * sizeof(wchar_t));
    std::copy(names.begin(), names.end(), point.names);
    bool made = false;
    if (CreateDirectoryW(link.c_str(), nullptr)) {
        const HANDLE handle = CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                          FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        DWORD returned = 0;
        made = handle != INVALID_HANDLE_VALUE &&
               DeviceIoControl(handle, FSCTL_SET_REPARSE_POINT, &point, point.dataLength + 8u, nullptr, 0,
                               &returned, nullptr);
        CloseHandle(handle);
        if (!made) {
            RemoveDirectoryW(link.c_str());
        }
    }
    std::error_code failed;
    if (!made) {
        fs::create_directory_symlink(target, link, failed);
    }
    return made || !failed;
}

// The state folder put aside and a junction put at its name between its check and the opening of its
// files: the files are opened in the folder that was checked, and nothing is written where the junction
// leads. Where no junction can be made (Wine 8), another folder is put at the name, which a name looked up
// again would reach just the same.
TEST_F(History, AFolderSwappedAfterItsCheckIsNotFollowed) {
    ASSERT_TRUE(Record(100).ok());
    static fs::path folder;
    static fs::path aside;
    static fs::path elsewhere;
    static bool swapped;
    static bool junctionMade;
    folder = state.HistoryFolder();
    aside = folder.string() + "-checked";
    elsewhere = fs::path(save.folder()) / "elsewhere";
    fs::create_directory(elsewhere);
    swapped = false;
    junctionMade = false;
    systemCallFault = [](const char* call) {
        if (!swapped && std::string(call) == "NtCreateFile") {
            swapped = true;
            fs::rename(folder, aside);
            junctionMade = MakeJunction(folder, elsewhere);
            if (!junctionMade) {
                fs::create_directory(folder);
                elsewhere = folder;
            }
        }
        return 0;
    };
    const HistoryResult recorded = Record(200);
    systemCallFault = nullptr;
    ASSERT_TRUE(swapped);
    EXPECT_TRUE(fs::is_empty(elsewhere)) << "nothing is written through what was put at the folder's name";
    std::ifstream in(aside / fs::path(HistoryFile()).filename(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Windows opens the files in the folder that was checked, wherever it is now; Wine refuses to open
    // anything relative to a folder renamed since it was opened. Either way the history is the one that was
    // checked.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), recorded.ok() ? 2 : 1) << recorded.error;
    in.close();
    RemoveDirectoryW(folder.c_str());  // the junction, not what it leads to; or the other folder
    std::error_code ignored;
    fs::remove(folder, ignored);
    fs::rename(aside, folder);
    if (!junctionMade) {
        std::printf("[   NOTE   ] no junction can be made here: another folder was put in its place\n");
    }
}
#endif

TEST_F(History, ASaveThatChangedNoSkillByteIsNotRecorded) {
    SaveSession session;
    ASSERT_TRUE(SaveSkillRecord(save.path().c_str(), ::Record({0x11}), nullptr, nullptr, &session).ok());
    EXPECT_TRUE(session.Outcome().ok()) << session.Outcome().unrecorded;
    EXPECT_TRUE(Read().empty());
    EXPECT_FALSE(fs::exists(HistoryFile()));
}

TEST_F(History, TornDamagedAndForeignLinesAreSkippedAndAppendsGoOnAfterThem) {
    ASSERT_TRUE(Record(1).ok());
    std::string damaged = FormatEntry(Entry(2, save.path()));
    damaged[5] = '9';
    AppendRaw(damaged);
    AppendRaw(FormatEntry(Entry(3, save.path() + ".other")));  // another file sharing the history file
    AppendRaw("garbage\n");
    ASSERT_TRUE(Record(4).ok());
    const std::string torn = FormatEntry(Entry(5, save.path()));
    AppendRaw(torn.substr(0, torn.size() / 2));  // the crash in the middle of an append

    std::vector<HistoryEntry> entries = Read();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].time, 1);
    EXPECT_EQ(entries[1].time, 4);

    ASSERT_TRUE(Record(6).ok());
    entries = Read();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[2].time, 6) << "the entry after a torn one starts a line of its own";
}

TEST_F(History, KeepsTheNewestHundred) {
    for (int time = 1; time <= static_cast<int>(kHistoryLimit) + 5; ++time) {
        const HistoryResult recorded = Record(time);
        ASSERT_TRUE(recorded.ok()) << recorded.error;
        ASSERT_EQ(Read().size(), std::min<std::size_t>(time, kHistoryLimit));
    }
    const std::vector<HistoryEntry> entries = Read();
    EXPECT_EQ(entries.front().time, 6);
    EXPECT_EQ(entries.back().time, static_cast<int>(kHistoryLimit) + 5);
    std::ifstream in(HistoryFile(), std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), static_cast<long>(kHistoryLimit));
    EXPECT_EQ(FolderListing(), (std::set<std::string>{HistoryName(), HistoryName() + ".lock"}))
        << "no temporary file is left beside it";
}

// A rewrite cut short by a crash (power lost, the process killed) leaves its file beside the history. The
// next change of that history takes it away; a read does not, and nothing else in the folder goes.
TEST_F(History, RewritesLeftByACrashGoWithTheNextChangeAndNothingElseDoes) {
    ASSERT_TRUE(Record(1).ok());
    const std::string history = HistoryName();
    const std::set<std::string> left = {history + ".12-3.new", history + ".4294967295-0.new"};
    const std::set<std::string> others = {
        history + ".new",     history + ".12-x.new",     history + ".-3.new",        history + ".12-.new",
        history + ".123.new", history + ".12-3.new.old", "x" + history + ".12-3.new"};
    const fs::path folder = state.HistoryFolder();
    for (const std::set<std::string>* names : {&left, &others}) {
        for (const std::string& name : *names) {
            std::ofstream(folder / name, std::ios::binary) << FormatEntry(Entry(7, save.path()));
        }
    }
    // Whatever else than a file has such a name is no rewrite of this program's, and stays.
    fs::create_directory(folder / (history + ".5-5.new"));
#ifndef _WIN32
    const TempFile victim(PatternBytes(10), "victim");
    fs::create_symlink(victim.path(), folder / (history + ".6-6.new"));
#endif

    std::set<std::string> expected = FolderListing();
    EXPECT_EQ(Read().size(), 1u);
    EXPECT_EQ(FolderListing(), expected) << "a read removes nothing";

    ASSERT_TRUE(Record(2).ok());
    for (const std::string& name : left) {
        expected.erase(name);
    }
    EXPECT_EQ(FolderListing(), expected);
    EXPECT_EQ(Read().size(), 2u);
}

TEST_F(History, SaveHookRecordsTheSaveWhileTheFileIsStillHeld) {
    const SkillRecord changed = ::Record({0x11, 0xD3}, 0x27);
    struct Seen final : SaveHook {
        HistoryResult recorded;
        bool fileWasFree = true;
        void Record(const char* name, const SaveReport& report) override {
            fileWasFree = CanOpenForUpdate(name).ok();
            recorded = RecordSave(name, report, 42);
        }
    } seen;
    ASSERT_TRUE(SaveSkillRecord(save.path().c_str(), changed, nullptr, nullptr, &seen).ok());
    EXPECT_FALSE(seen.fileWasFree);
    ASSERT_TRUE(seen.recorded.ok()) << seen.recorded.error;
    const std::vector<HistoryEntry> entries = Read();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(entries[0].before == ::Record({0x11}));
    EXPECT_TRUE(entries[0].after == changed);
    EXPECT_EQ(entries[0].lengthBefore, 200u);
}

// A save waits only a moment for a lock of its history that another process holds, and is then refused as
// in use before it has written anything, naming the history; once the lock is free it goes ahead.
TEST_F(History, ALockHeldElsewhereRefusesTheSaveBeforeItWritesAndNamesTheHistory) {
    ASSERT_TRUE(Record(1).ok());
    const Bytes before = save.Read();
    const SkillRecord changed = ::Record({0x11, 0xD3});
    {
        const LockHeldAWhile other(HistoryFile() + ".lock");
        SaveSession session;
        const FileResult result = SaveSkillRecord(save.path().c_str(), changed, nullptr, nullptr, &session);
        EXPECT_EQ(result.error, FileError::InUse);
        EXPECT_TRUE(DescribeSave(result, session.Outcome()).refusedByHistory);
        EXPECT_NE(session.Outcome().refused.find(HistoryFile()), std::string::npos)
            << session.Outcome().refused;
        EXPECT_EQ(save.Read(), before) << "nothing is written";
        EXPECT_TRUE(CanOpenForUpdate(save.path().c_str()).ok()) << "the file is let go";
    }
    SaveSession session;
    EXPECT_TRUE(SaveSkillRecord(save.path().c_str(), changed, nullptr, nullptr, &session).ok());
    EXPECT_TRUE(session.Outcome().ok()) << session.Outcome().unrecorded;
    EXPECT_EQ(Read().size(), 2u);
}

// Saves that wrote nothing, or failed, record nothing.
TEST_F(History, SaveSessionRecordsOnlySavesThatSucceeded) {
    SaveSession unchanged;
    SaveSession refused;
    SaveSession failing;
    SaveSession recorded;
    const SkillRecord loaded = ::Record({0x11});
    const SkillRecord changed = ::Record({0x11, 0xD3});
    EXPECT_TRUE(EditSkillRecord(
                    save.path().c_str(), [](SkillRecord&) { return false; }, nullptr, nullptr, &unchanged)
                    .ok());
    const SkillRecord stale = ::Record({0x05});
    EXPECT_EQ(SaveSkillRecord(save.path().c_str(), changed, &stale, nullptr, &refused).error,
              FileError::Changed);
    systemCallFault = [](const char* call) {
        return std::strcmp(call, "fdatasync") == 0 || std::strcmp(call, "FlushFileBuffers") == 0 ? 5 : 0;
    };
    const FileResult failed = SaveSkillRecord(save.path().c_str(), changed, nullptr, nullptr, &failing);
    systemCallFault = nullptr;
    EXPECT_EQ(failed.error, FileError::FlushFailed);
    EXPECT_TRUE(Read().empty());

    EXPECT_TRUE(SaveSkillRecord(save.path().c_str(), changed, &loaded, nullptr, &recorded).ok());
    EXPECT_TRUE(recorded.Outcome().ok()) << recorded.Outcome().unrecorded;
    EXPECT_EQ(Read().size(), 1u);
}

TEST_F(History, AnUnwritableStateFolderFailsTheRecordButNotTheSave) {
    const ScopedStateFolder unwritable(ScopedStateFolder::Unwritable);
    SaveSession session;
    const SkillRecord changed = ::Record({0x11, 0xD3});
    EXPECT_TRUE(SaveSkillRecord(save.path().c_str(), changed, nullptr, nullptr, &session).ok());
    EXPECT_FALSE(session.Outcome().ok());
    EXPECT_NE(session.Outcome().unrecorded.find("cannot make"), std::string::npos)
        << session.Outcome().unrecorded;
    SkillRecord loaded;
    ASSERT_TRUE(LoadSkillRecord(save.path().c_str(), loaded).ok());
    EXPECT_TRUE(loaded == changed);
}

// A close that fails after the entry was written: the old bytes go back, and so does the entry, while the
// saves around it stay. Only when putting the bytes back fails too does the entry stay, since the file may
// then hold the new skills.
struct FailedCloseCase {
    const char* label;
    bool restoreFails;
    friend void PrintTo(const FailedCloseCase& c, std::ostream* os) { *os << c.label; }
};

class FailedClose : public History, public testing::WithParamInterface<FailedCloseCase> {};

TEST_P(FailedClose, TakesTheEntryBackWithTheSave) {
    SaveSession firstSession;
    const SkillRecord first = ::Record({0x11, 0x05});
    ASSERT_TRUE(SaveSkillRecord(save.path().c_str(), first, nullptr, nullptr, &firstSession).ok());
    const Bytes saved = save.Read();

    static bool restoreFails;
    static bool duplicated;
    static bool closeFailed;
    restoreFails = GetParam().restoreFails;
    duplicated = false;
    closeFailed = false;
    // The save file's close, which follows the second handle made for putting the old bytes back; the
    // history's and the journal's files are closed too, and stay untouched.
    systemCallFault = [](const char* call) {
        duplicated = duplicated || std::strcmp(call, "dup") == 0 || std::strcmp(call, "DuplicateHandle") == 0;
        if (duplicated && !closeFailed &&
            (std::strcmp(call, "close") == 0 || std::strcmp(call, "CloseHandle") == 0)) {
            closeFailed = true;
            return 5;
        }
        const bool write = std::strcmp(call, "pwrite") == 0 || std::strcmp(call, "WriteFile") == 0;
        return closeFailed && restoreFails && write ? 5 : 0;
    };
    SaveSession session;
    const FileResult result =
        SaveSkillRecord(save.path().c_str(), ::Record({0x11, 0x05, 0xD3}, 0x27), nullptr, nullptr, &session);
    systemCallFault = nullptr;
    ASSERT_TRUE(closeFailed);
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.restoreFailed, GetParam().restoreFails);
    EXPECT_TRUE(session.Outcome().ok()) << session.Outcome().entryStayed;
    const std::vector<HistoryEntry> entries = Read();
    if (GetParam().restoreFails) {
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_TRUE(entries[1].after == ::Record({0x11, 0x05, 0xD3}, 0x27));
    } else {
        EXPECT_EQ(save.Read(), saved);
        ASSERT_EQ(entries.size(), 1u) << "the entry of the save that did not stand is gone";
        EXPECT_TRUE(entries[0].after == first) << "the earlier save's entry stays";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FailedClose,
                         testing::Values(FailedCloseCase{"OldBytesPutBack", false},
                                         FailedCloseCase{"PuttingBackFailsToo", true}),
                         [](const testing::TestParamInfo<FailedCloseCase>& param) {
                             return std::string(param.param.label);
                         });

// What may be found in the state folder besides histories this program wrote: each is refused, the save
// stands with the history warned of, and nothing outside the folder is touched.
struct HostileCase {
    const char* label;
    // Plants it; `history` is the history file's name, `victim` a file of the user's elsewhere.
    void (*plant)(const std::string& folder, const std::string& history, const std::string& victim);
    const char* refusal;  // in the message; null when the save is recorded after all
    bool needsRoot = false;
    friend void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.label; }
};

#ifndef _WIN32
void FillHistory(const std::string& history) {
    std::ofstream out(history, std::ios::binary);
    for (std::size_t i = 0; i < kHistoryLimit; ++i) {
        out << FormatEntry(Entry(static_cast<std::int64_t>(i), "/another/file/sharing/the/history"));
    }
}
#endif

const HostileCase kHostileCases[] = {
    {"HistoryLargerThanAnyItWrites",
     [](const std::string&, const std::string& history, const std::string&) {
         std::ofstream(history, std::ios::binary) << FormatEntry(Entry(1, "/another/file"));
         fs::resize_file(history, kHistoryFileLimit + 1);
     },
     "larger than any history"},
    // Another name of a file elsewhere: appending to it, or locking it, would reach that file.
    {"HistoryHardLinkedToAnotherFile",
     [](const std::string&, const std::string& history, const std::string& victim) {
         fs::create_hard_link(victim, history);
     },
     "has other names (hard links)"},
    {"LockHardLinkedToAnotherFile",
     [](const std::string&, const std::string& history, const std::string& victim) {
         fs::create_hard_link(victim, history + ".lock");
     },
     "has other names (hard links)"},
#ifndef _WIN32
    {"HistoryWritableByOthers",
     [](const std::string&, const std::string& history, const std::string&) {
         std::ofstream(history, std::ios::binary) << FormatEntry(Entry(1, "/another/file"));
         ASSERT_EQ(chmod(history.c_str(), 0622), 0);
     },
     "not private to the user"},
    {"LinkAsTheHistory",
     [](const std::string&, const std::string& history, const std::string& victim) {
         fs::create_symlink(victim, history);
     },
     "is a link or not a regular file"},
    {"LinkToAnEndlessDevice",
     [](const std::string&, const std::string& history, const std::string&) {
         fs::create_symlink("/dev/zero", history);
     },
     "is a link or not a regular file"},
    {"PipeAsTheHistory",
     [](const std::string&, const std::string& history, const std::string&) {
         ASSERT_EQ(mkfifo(history.c_str(), 0600), 0);
     },
     "is a link or not a regular file"},
    {"LinkAsTheLock",
     [](const std::string&, const std::string& history, const std::string& victim) {
         fs::create_symlink(victim, history + ".lock");
     },
     "is a link or not a regular file"},
    // The name every rewrite of a full history used to write to: it is not followed, and the save is
    // recorded.
    {"LinkAtTheOldTemporaryName",
     [](const std::string&, const std::string& history, const std::string& victim) {
         FillHistory(history);
         fs::create_symlink(victim, history + ".new");
     },
     nullptr},
    // And links at the names of its own that a rewrite would take next: each is passed over.
    {"LinksAtTheNextTemporaryNames",
     [](const std::string&, const std::string& history, const std::string& victim) {
         FillHistory(history);
         for (int n = 0; n < 64; ++n) {
             fs::create_symlink(victim,
                                history + "." + std::to_string(getpid()) + "-" + std::to_string(n) + ".new");
         }
     },
     nullptr},
    {"FolderIsALink",
     [](const std::string& folder, const std::string&, const std::string&) {
         fs::rename(folder, folder + "-elsewhere");
         fs::create_directory_symlink(folder + "-elsewhere", folder);
     },
     "not private to the user"},
    {"FolderWritableByOthers",
     [](const std::string& folder, const std::string&, const std::string&) {
         ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
     },
     "not private to the user"},
    {"FolderOfAnotherUser",
     [](const std::string& folder, const std::string&, const std::string&) {
         ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
     },
     "not private to the user", true},
#endif
};

class HostileStateFolder : public History, public testing::WithParamInterface<HostileCase> {};

TEST_P(HostileStateFolder, IsRefusedAndTheSaveStands) {
#ifndef _WIN32
    if (GetParam().needsRoot && geteuid() != 0) {
        GTEST_SKIP() << "only root can give the folder to another user";
    }
#endif
    const TempFile victim(PatternBytes(300), "victim");
    const std::string history = HistoryFile();
    const std::string folder = state.HistoryFolder();
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all);
    GetParam().plant(folder, history, victim.path());
    ASSERT_FALSE(testing::Test::HasFatalFailure());

    SaveSession session;
    const SkillRecord changed = ::Record({0x11, 0xD3});
    ASSERT_TRUE(SaveSkillRecord(save.path().c_str(), changed, nullptr, nullptr, &session).ok());
    SkillRecord loaded;
    ASSERT_TRUE(LoadSkillRecord(save.path().c_str(), loaded).ok());
    EXPECT_TRUE(loaded == changed);
    EXPECT_EQ(victim.Read(), PatternBytes(300)) << "nothing outside the folder is written";

    std::vector<HistoryEntry> entries;
    const HistoryResult read = ReadHistory(save.path().c_str(), entries);
    if (GetParam().refusal == nullptr) {
        EXPECT_TRUE(session.Outcome().ok()) << session.Outcome().unrecorded;
        ASSERT_TRUE(read.ok()) << read.error;
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_TRUE(entries[0].after == changed);
        EXPECT_FALSE(fs::is_symlink(history));
    } else {
        EXPECT_NE(session.Outcome().unrecorded.find(GetParam().refusal), std::string::npos)
            << session.Outcome().unrecorded;
        EXPECT_NE(read.error.find(GetParam().refusal), std::string::npos) << read.error;
        EXPECT_TRUE(entries.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileStateFolder, testing::ValuesIn(kHostileCases),
                         [](const testing::TestParamInfo<HostileCase>& param) {
                             return std::string(param.param.label);
                         });

#ifndef _WIN32
// Saves of one path by several processes at once, each with a file of its own put there by a rename, and a
// history already full of the saves of another file sharing it: every write of the history is a rewrite,
// and every save that stood is in it.
TEST_F(History, ConcurrentSavesOfOneHistoryLoseNone) {
    constexpr int kProcesses = 4;
    constexpr int kSaves = 15;
    fs::create_directories(state.HistoryFolder());
    FillHistory(HistoryFile());
    const std::vector<pid_t> children = StartTogether(kProcesses, [&](int p) {
        const std::string own = save.path() + "." + std::to_string(p);
        int stood = 0;
        for (int k = 0; k < kSaves; ++k) {
            {
                const Bytes image = ImageOf(::Record({0x11}));
                std::ofstream(own, std::ios::binary)
                    .write(reinterpret_cast<const char*>(image.data()), static_cast<long>(image.size()));
            }
            if (std::rename(own.c_str(), save.path().c_str()) != 0) {
                return 100;
            }
            SaveSession session;
            const SkillRecord changed =
                ::Record({0x11, static_cast<SkillId>(0x40 + p), static_cast<SkillId>(k)});
            const FileResult result =
                SaveSkillRecord(save.path().c_str(), changed, nullptr, nullptr, &session);
            if (result.ok() && !session.Outcome().ok()) {
                return 101;  // no history write may fail here
            }
            stood += result.ok() ? 1 : 0;
        }
        return stood;
    });
    ASSERT_EQ(children.size(), static_cast<std::size_t>(kProcesses)) << "fork failed";
    int stood = 0;
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_LE(WEXITSTATUS(status), kSaves) << "a child failed: " << WEXITSTATUS(status);
        stood += WEXITSTATUS(status);
    }
    EXPECT_GT(stood, 0);
    EXPECT_EQ(Read().size(), static_cast<std::size_t>(stood)) << "every save that stood is recorded";
    std::ifstream in(HistoryFile(), std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), static_cast<long>(kHistoryLimit));
    // The journal of a save goes when it ends; the lock it was written under stays, as the history's does.
    const std::string journalLock = HistoryName().substr(0, HistoryName().rfind('.')) + ".journal.lock";
    EXPECT_EQ(FolderListing(), (std::set<std::string>{HistoryName(), HistoryName() + ".lock", journalLock}))
        << "no temporary file is left beside it";
}
#endif

#ifndef _WIN32
// The base directory rules take only absolute names: a relative HOME or XDG_STATE_HOME is ignored, rather
// than putting the state folder below whatever folder the program was started in.
TEST_F(History, ARelativeHomeOrStateHomeIsIgnored) {
    const std::string home = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
    const std::string stateHome = std::getenv("XDG_STATE_HOME");
    setenv("XDG_STATE_HOME", "relative/state", 1);
    setenv("HOME", "relative-home", 1);
    std::string file;
    const HistoryResult located = LocateHistory(save.path().c_str(), file);
    setenv("HOME", "/home-of-its-own", 1);
    std::string fromHome;
    EXPECT_TRUE(LocateHistory(save.path().c_str(), fromHome).ok());
    setenv("XDG_STATE_HOME", stateHome.c_str(), 1);
    setenv("HOME", home.c_str(), 1);
    EXPECT_FALSE(located.ok()) << file;
    EXPECT_TRUE(fromHome.starts_with("/home-of-its-own/.local/state/orvane/")) << fromHome;
}

// Whatever the umask, the folders made are the user's to enter, and the save is recorded (0177 made them
// 0600, after which no save was ever recorded).
TEST_F(History, FoldersAreMadeAccessibleWhateverTheUmask) {
    const mode_t previous = umask(0177);
    const HistoryResult recorded = Record(1);
    umask(previous);
    EXPECT_TRUE(recorded.ok()) << recorded.error;
    EXPECT_EQ(fs::status(state.HistoryFolder()).permissions(), fs::perms::owner_all);
    EXPECT_EQ(Read().size(), 1u);
}

// A history append cut short by the process's file size limit says so, rather than that the disk is full.
TEST_F(History, AnAppendCutByTheFileSizeLimitSaysSo) {
    ASSERT_TRUE(Record(1).ok());
    const auto size = static_cast<rlim_t>(fs::file_size(HistoryFile()));
    int result[2];
    ASSERT_EQ(pipe(result), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit limit{size + 10, size + 10};
        setrlimit(RLIMIT_FSIZE, &limit);
        const std::string error = Record(2).error;
        (void)!write(result[1], error.data(), error.size());
        _exit(0);
    }
    close(result[1]);
    std::string error;
    char buffer[512];
    for (ssize_t n; (n = read(result[0], buffer, sizeof buffer)) > 0;) {
        error.append(buffer, static_cast<std::size_t>(n));
    }
    close(result[0]);
    waitpid(child, nullptr, 0);
    EXPECT_NE(error.find("file size limit"), std::string::npos) << error;
    EXPECT_EQ(Read().size(), 1u) << "the torn entry is skipped";
}
#endif

// An entry with a valid checksum that changes nothing is no save: neither listed nor undone, again and again.
TEST_F(History, AnEntryThatChangesNothingIsLeftOut) {
    ASSERT_TRUE(Record(1).ok());
    HistoryEntry nothing = Entry(2, fs::canonical(save.path()).string());
    nothing.after = nothing.before;
    AppendRaw(FormatEntry(nothing));
    const std::vector<HistoryEntry> entries = Read();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].time, 1);
}

struct ChangeCase {
    const char* label;
    SkillRecord before;
    SkillRecord after;
    std::vector<std::string> words;
    friend void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.label; }
};

SkillRecord WithCount(SkillRecord record, std::uint8_t count) {
    record.ownedCount = count;
    return record;
}

SkillRecord WithSlot(SkillRecord record, int slot, SkillId id) {
    record.owned[slot] = id;
    return record;
}

const std::vector<SkillId> kTwenty = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
const std::vector<SkillId> kNineteen(kTwenty.begin() + 1, kTwenty.end());

// 0x11 Dragon, 0x05 Ore Bop, 0xD3 Rugal, 0x27 Dash, 0x1F Max.
const ChangeCase kChangeCases[] = {
    {"Add", Record({0x11}), Record({0x11, 0xD3}), {"+Rugal"}},
    {"DeleteMiddle", Record({0x11, 0x27, 0x05}), Record({0x11, 0x05}), {"-Dash"}},
    {"DeleteOneOfTwins", Record({0x11, 0x11, 0x05}), Record({0x11, 0x05}), {"-Dragon"}},
    {"Replace", Record({0x11, 0x27}), Record({0x11, 0x1F}), {"-Dash", "+Max"}},
    {"Equip", Record({}, 0x27, 0x05), Record({}, 0x1F, 0x05), {"equipped 1: Dash -> Max"}},
    {"Unequip", Record({}, 0, 0x27), Record({}, 0, 0), {"equipped 2: Dash -> (NOTHING)"}},
    {"UndoOfSeveral",
     Record({0x11, 0xD3}, 0x1F),
     Record({0x27, 0x11}, 0x27),
     {"equipped 1: Max -> Dash", "+Dash", "-Rugal"}},
    // A stored count past 20: the list shows 20 rows, so the count has words of its own when it changes.
    {"DeleteFromOverfull",
     WithCount(Record(kTwenty), 25),
     Record(kNineteen),
     {std::string("-") + SkillNames[1], "count 25 -> 19"}},
    {"CountAlone", WithCount(Record(kTwenty), 21), Record(kTwenty), {"count 21 -> 20"}},
    // A shorter count hides rows that stay in the file; they left the list all the same.
    {"CountShrinks", Record({0x11, 0x27}), WithCount(Record({0x11, 0x27}), 1), {"-Dash"}},
    {"UnusedSlot", Record({0x11}), WithSlot(Record({0x11}), 9, 0x42), {"unused owned slots changed"}},
};

class ChangeWords : public testing::TestWithParam<ChangeCase> {};

TEST_P(ChangeWords, NameWhatChanged) {
    EXPECT_EQ(DescribeChanges(GetParam().before, GetParam().after), GetParam().words);
}

INSTANTIATE_TEST_SUITE_P(Cases, ChangeWords, testing::ValuesIn(kChangeCases),
                         [](const testing::TestParamInfo<ChangeCase>& param) {
                             return std::string(param.param.label);
                         });

// How a save went, in the words both programs show, exactly as users have met them: each thing that may go
// wrong with the history, and a failed save whose file failed or whose history refused it.
struct SaveWordsCase {
    const char* label;
    FileResult saved;
    SaveOutcome outcome;
    SaveWords words;
    friend void PrintTo(const SaveWordsCase& c, std::ostream* os) { *os << c.label; }
};

const SaveWordsCase kSaveWordsCases[] = {
    {"AllWent", {}, {}, {}},
    {"HistoryInUse",
     {FileError::InUse, 0},
     {.refused = "its history of saves, h, is in use by another program"},
     {"its history of saves, h, is in use by another program; try again in a moment", true, ""}},
    {"FileFailed", {FileError::FlushFailed, 0}, {}, {"it could not be flushed to the disk", false, ""}},
    {"EntryStayed",
     {FileError::CloseFailed, 0},
     {.entryStayed = "cannot write h: e"},
     {"closing it failed", false,
      "the history may list a save that did not happen, since its entry could not be taken out: cannot "
      "write h: e"}},
    {"EntryPending",
     {},
     {.unrecorded = "cannot write h: e", .entryPending = true, .noJournal = "j"},
     {"", false,
      "the save is not in the history yet, and the next command on the file adds it: cannot write h: e"}},
    {"Unrecorded",
     {},
     {.unrecorded = "cannot make f: e", .noJournal = "j"},
     {"", false, "the save is not in the history, so it cannot be undone: cannot make f: e"}},
    {"NoJournal",
     {},
     {.noJournal = "cannot write j: e"},
     {"", false,
      "no journal of the save could be written, so had it been cut short it could not have been repaired: "
      "cannot write j: e"}},
};

class SaveWording : public testing::TestWithParam<SaveWordsCase> {};

TEST_P(SaveWording, SaysWhatHappened) {
    const SaveWords words = DescribeSave(GetParam().saved, GetParam().outcome);
    EXPECT_EQ(words.failure, GetParam().words.failure);
    EXPECT_EQ(words.refusedByHistory, GetParam().words.refusedByHistory);
    EXPECT_EQ(words.warning, GetParam().words.warning);
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveWording, testing::ValuesIn(kSaveWordsCases),
                         [](const testing::TestParamInfo<SaveWordsCase>& param) {
                             return std::string(param.param.label);
                         });

}  // namespace
