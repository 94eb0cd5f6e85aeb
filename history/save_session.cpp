// A save's session with the history of the file it saves: the history held from before the first write,
// the journal, the entry, and taking the entry back when the save does not stand.

#include <ctime>
#include <memory>
#include <optional>
#include <string>

#include "history/history.h"
#include "history/history_files.h"
#include "platform/state_file.h"

using namespace history_files;

// What HistoryHook holds for one save: the history of the file that was opened, locked from before the first
// write to the end, so that the save never waits on it while it holds the file and requests to end the
// process, and what the record and a take-back write goes to that one history.
struct HeldHistory {
    std::string file;         // the save file's full name, read back from the opened file
    std::string historyFile;  // empty when `file` is
    mutable StateFile lock;   // read by ReadHeldHistory
    bool locked = false;
    std::string failure;  // why this save cannot be recorded, when it cannot
};

namespace {

// The hook's `hold`: the history of the file that was opened, locked, or the save refused as in use.
FileResult HoldHistory(const SaveFile& saveFile, void* context) {
    auto& result = *static_cast<HistoryResult*>(context);
    result.held = std::make_shared<HeldHistory>();
    HeldHistory& held = *result.held;
    if (const FileResult named = saveFile.FullName(held.file); !named.ok()) {
        held.file.clear();
        held.failure =
            Failure("the save file's full name cannot be read back from it", named.systemCode).error;
        return {};
    }
    if (const HistoryResult located = HistoryNameOf(held.file, held.historyFile); !located.ok()) {
        held.failure = located.error;
        return {};
    }
    const auto [folder, name] = SplitName(held.historyFile);
    if (const FileResult error = MakeFolders(folder); !error.ok()) {
        held.failure = Failure("cannot make " + folder, error).error;
        return {};
    }
    const FileResult error = held.lock.Lock(folder, name, true);
    if (error.error == FileError::InUse) {
        result.inUse = true;
        result.error = "its history of saves, " + held.historyFile + ", is in use by another program";
        result.held.reset();
        return {FileError::InUse, 0};
    }
    if (!error.ok()) {
        held.failure = Failure("cannot write " + held.historyFile, error).error;
        return {};
    }
    held.locked = true;
    return {};
}

void RunHistoryHook(const char*, const SaveReport& report, void* context) {
    auto& result = *static_cast<HistoryResult*>(context);
    if (!result.held || report.before == report.after) {
        return;
    }
    HeldHistory& held = *result.held;
    if (!held.locked) {
        result.error = held.failure;
        return;
    }
    // At the time its journal was written with, so that the entry is the journal's to the byte.
    const std::int64_t time = result.time != 0 ? result.time : std::time(nullptr);
    const std::string line = FormatEntry({time, held.file, report.lengthBefore, report.before, report.after});
    FileResult failed;
    result.error = AppendEntry(held.lock, held.historyFile, line, std::nullopt, &failed).error;
    if (result.ok()) {
        result.recorded = line;
    }
    // A system call that failed (an I/O error, a full disk) may well not fail the next command on the file,
    // which finds the journal and adds the entry then. What was found in the history's place (a link, a
    // file of others' or with other names, one too large) is refused the same way again, so that save stays
    // unrecorded, as the warning says.
    const bool refused = failed.error == FileError::NotRegular || failed.error == FileError::NotPrivate ||
                         failed.error == FileError::FolderNotPrivate || failed.error == FileError::Linked ||
                         failed.error == FileError::TooLarge || failed.error == FileError::SizeLimit;
    result.entryPending = !result.ok() && !result.journal.empty() && !refused;
}

void TakeBackHistoryEntry(const char*, const SaveReport&, void* context) {
    auto& result = *static_cast<HistoryResult*>(context);
    if (result.ok() && !result.recorded.empty() && result.held && result.held->locked) {
        result.error = RemoveEntry(result.held->lock, result.held->historyFile, result.recorded).error;
        result.entryStayed = !result.ok();
    }
}

// The save's lock on its history, when it holds one.
const StateFile* HeldLock(const HistoryResult& result) {
    return result.held && result.held->locked ? &result.held->lock : nullptr;
}

// The hook's `writeJournal`, run after `hold`: the journal goes beside the history of the file that was
// opened, under that history's lock, so that the next load finds it by the same file and no other save of
// it writes a journal of its own meanwhile.
void WriteJournalHook(const char* name, const SaveReport& planned, void* context) {
    auto& result = *static_cast<HistoryResult*>(context);
    result.time = std::time(nullptr);
    // A save that changes no skill byte and does not grow the file cannot leave it half-done.
    if (planned.before == planned.after && planned.lengthBefore >= kRegionEnd) {
        return;
    }
    std::string file;
    std::string historyFile;
    if (result.held) {
        if (result.held->historyFile.empty()) {
            result.journalError = result.held->failure;
            return;
        }
        file = result.held->file;
        historyFile = result.held->historyFile;
    } else if (const HistoryResult located = LocateHistory(name, historyFile, &file); !located.ok()) {
        // Run without `hold` (as a test may): the name leads to the file as it is now.
        result.journalError = located.error;
        return;
    }
    const std::string line =
        FormatEntry({result.time, file, planned.lengthBefore, planned.before, planned.after});
    std::optional<std::size_t> copies;
    if (result.held && result.held->locked) {
        if (std::string text; result.held->lock.Read(text, kHistoryFileLimit).ok()) {
            copies = CopiesOf(EntryLines(text), line);
        }
    }
    const std::string journal = JournalText(line, copies);
    const HistoryResult written = WriteJournal(historyFile, journal, HeldLock(result));
    if (written.ok()) {
        result.journal = journal;
    }
    result.journalError = written.error;
}

// The hook's `removeJournal`, run before `release`. Best effort: a journal that stays only makes the next
// load find the file whole and say so.
void RemoveJournalHook(const char* name, void* context) {
    auto& result = *static_cast<HistoryResult*>(context);
    // An entry that could not be taken back keeps its journal, so that the next load takes it back; one that
    // could not be written keeps it too, so that the next load writes it.
    if (result.journal.empty() || result.entryStayed || result.entryPending) {
        return;
    }
    std::string historyFile;
    if (result.held) {
        historyFile = result.held->historyFile;
    } else if (!LocateHistory(name, historyFile).ok()) {
        return;
    }
    RemoveJournal(historyFile, result.journal, HeldLock(result));
}

// The hook's `release`: the history's lock goes, after the journal.
void ReleaseHistory(void* context) {
    static_cast<HistoryResult*>(context)->held.reset();
}

}  // namespace

HistoryResult ReadHeldHistory(const HistoryResult& save, std::vector<HistoryEntry>& entries) {
    entries.clear();
    if (!save.held) {
        return {"the history is not held"};
    }
    const HeldHistory& held = *save.held;
    if (held.file.empty()) {
        return {held.failure};
    }
    if (!held.locked) {
        // Not held here, so read under a lock of its own, as any reader does (a history in a read-only
        // place).
        return ReadHistoryOf(held.file, entries);
    }
    std::string text;
    if (const FileResult error = held.lock.Read(text, kHistoryFileLimit); !error.ok()) {
        return Failure("cannot read " + held.historyFile, error);
    }
    entries = EntriesOf(text, held.file);
    return {};
}

SaveHook HistoryHook(HistoryResult& result) {
    result = {};
    return {RunHistoryHook, &result,          TakeBackHistoryEntry, HoldHistory,
            ReleaseHistory, WriteJournalHook, RemoveJournalHook};
}
