// A save's session with the history of the file it saves: the history held from before the first write,
// the journal, the entry, and taking the entry back when the save does not stand.

#include "history/save_session.h"

#include <cassert>
#include <ctime>
#include <optional>
#include <string>

#include "history/history_files.h"
#include "platform/state_file.h"

using namespace history_files;

// The history of the file that was opened, locked from before the first write to the end, so that the save
// never waits on it while it holds the file and requests to end the process, and what the record and a
// take-back write goes to that one history.
struct SaveSession::Held {
    std::string file;         // the save file's full name, read back from the opened file
    std::string historyFile;  // empty when `file` is
    mutable StateFile lock;   // read by ReadHeldHistory
    bool locked = false;
    std::string failure;  // why this save cannot be recorded, when it cannot
};

SaveSession::SaveSession() = default;
SaveSession::~SaveSession() = default;

// The history of the file that was opened, locked, or the save refused as in use.
FileResult SaveSession::Hold(const SaveFile& saveFile) {
    assert(!held_ && "one session serves one save");
    outcome_ = {};
    held_ = std::make_unique<Held>();
    Held& held = *held_;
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
        outcome_.refused = "its history of saves, " + held.historyFile + ", is in use by another program";
        held_.reset();
        return {FileError::InUse, 0};
    }
    if (!error.ok()) {
        held.failure = Failure("cannot write " + held.historyFile, error).error;
        return {};
    }
    held.locked = true;
    return {};
}

// Run after Hold: the journal goes beside the history of the file that was opened, under that history's
// lock, so that the next load finds it by the same file and no other save of it writes a journal of its own
// meanwhile.
bool SaveSession::WriteJournal(const char*, const SaveReport& planned) {
    time_ = std::time(nullptr);
    // A save that changes no skill byte and does not grow the file cannot leave it half-done.
    if (planned.before == planned.after && planned.lengthBefore >= kRegionEnd) {
        return true;
    }
    assert(held_ && "a save's journal is written after its Hold");
    const Held& held = *held_;
    if (held.historyFile.empty()) {
        outcome_.noJournal = held.failure;
        return false;
    }
    const std::string line =
        FormatEntry({time_, held.file, planned.lengthBefore, planned.before, planned.after});
    std::optional<std::size_t> copies;
    if (held.locked) {
        if (std::string text; held.lock.Read(text, kHistoryFileLimit).ok()) {
            copies = CopiesOf(EntryLines(text), line);
        }
    }
    const std::string journal = JournalText(line, copies, planned);
    const HistoryResult written = history_files::WriteJournal(held.historyFile, journal, HeldLock());
    if (written.ok()) {
        journal_ = journal;
    }
    outcome_.noJournal = written.error;
    return written.ok();
}

void SaveSession::Record(const char*, const SaveReport& report) {
    assert(held_ && "a save is recorded after its Hold");
    if (report.before == report.after) {
        return;
    }
    Held& held = *held_;
    if (!held.locked) {
        outcome_.unrecorded = held.failure;
        return;
    }
    // At the time its journal was written with, so that the entry is the journal's to the byte.
    const std::int64_t time = time_ != 0 ? time_ : std::time(nullptr);
    const std::string line = FormatEntry({time, held.file, report.lengthBefore, report.before, report.after});
    FileResult failed;
    outcome_.unrecorded = AppendEntryHeld(held.lock, held.historyFile, line, std::nullopt, &failed).error;
    if (outcome_.unrecorded.empty()) {
        recorded_ = line;
    }
    // A system call that failed (an I/O error, a full disk) may well not fail the next command on the file,
    // which finds the journal and adds the entry then. What was found in the history's place (a link, a
    // file of others' or with other names, one too large) is refused the same way again, so that save stays
    // unrecorded, as the warning says.
    const bool refused = failed.error == FileError::NotRegular || failed.error == FileError::NotPrivate ||
                         failed.error == FileError::FolderNotPrivate || failed.error == FileError::Linked ||
                         failed.error == FileError::TooLarge || failed.error == FileError::SizeLimit;
    outcome_.entryPending = !outcome_.unrecorded.empty() && !journal_.empty() && !refused;
}

void SaveSession::TakeBack(const char*, const SaveReport&) {
    if (!recorded_.empty() && held_ && held_->locked) {
        outcome_.entryStayed = RemoveEntryHeld(held_->lock, held_->historyFile, recorded_).error;
    }
}

// Run before Release. Best effort: a journal that stays only makes the next load find the file whole and
// say so.
void SaveSession::RemoveJournal(const char*) {
    // An entry that could not be taken back keeps its journal, so that the next load takes it back; one that
    // could not be written keeps it too, so that the next load writes it.
    if (journal_.empty() || !outcome_.entryStayed.empty() || outcome_.entryPending) {
        return;
    }
    assert(held_ && "a journal is written only after Hold, and kept until Release");
    history_files::RemoveJournal(held_->historyFile, journal_, HeldLock());
}

// The history's lock goes, after the journal, and with it what the session kept of the save.
void SaveSession::Release() {
    held_.reset();
    time_ = 0;
    journal_.clear();
    recorded_.clear();
}

const StateFile* SaveSession::HeldLock() const {
    return held_ && held_->locked ? &held_->lock : nullptr;
}

HistoryResult SaveSession::ReadHeldHistory(std::vector<HistoryEntry>& entries) const {
    assert(held_ && "the history is read through a save's hold, within the save");
    entries.clear();
    const Held& held = *held_;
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

SaveWords DescribeSave(const FileResult& saved, const SaveOutcome& outcome) {
    SaveWords words;
    if (!saved.ok()) {
        words.refusedByHistory = !outcome.refused.empty();
        words.failure =
            words.refusedByHistory ? outcome.refused + "; try again in a moment" : DescribeFileResult(saved);
        if (saved.error == FileError::NoJournal && !outcome.noJournal.empty()) {
            words.failure += " (" + outcome.noJournal + ")";
        }
        if (!outcome.entryStayed.empty()) {
            words.warning =
                "the history may list a save that did not happen, since its entry could not be "
                "taken out: " +
                outcome.entryStayed;
        }
    } else if (!outcome.unrecorded.empty() && outcome.entryPending) {
        words.warning = "the save is not in the history yet, and the next command on the file adds it: " +
                        outcome.unrecorded;
    } else if (!outcome.unrecorded.empty()) {
        words.warning = "the save is not in the history, so it cannot be undone: " + outcome.unrecorded;
    } else if (!outcome.noJournal.empty()) {
        words.warning =
            "no journal of the save could be written, so had it been cut short it could not have "
            "been repaired: " +
            outcome.noJournal;
    }
    return words;
}
