// Resolving a save that was cut short, from its journal, before anything else is done with the file.

#include <string>
#include <utility>

#include "history/history.h"
#include "history/history_files.h"
#include "platform/state_file.h"

using namespace history_files;

namespace {

// What a recovery finds of the save that was cut short, and what it did about it.
struct Recovery final : RecoveryHook {
    std::string file;         // the save file's full name, read back from the opened file
    std::string historyFile;  // its history, beside which its journal lies
    std::string journal;      // the journal's text
    std::string line;         // the entry the save was to get
    std::size_t copies = 0;   // the copies of `line` in the history before the save
    HistoryResult result;
    bool entryTaken = false;  // the history held the entry of a save that did not stand

    // Under the save file's hold: the journal, when it is this file's and whole. The journal is looked for
    // by the file that was opened, as the save that wrote it named it, so that a name retargeted since the
    // look before the open cannot resolve one file with another's journal.
    bool Find(const SaveFile& opened, SaveReport& save) override {
        if (const FileResult named = opened.FullName(file); !named.ok()) {
            result = Failure("the save file's full name cannot be read back from it", named.systemCode);
            return false;
        }
        if (HistoryResult located = HistoryNameOf(file, historyFile); !located.ok()) {
            result = located;
            return false;
        }
        const auto [folder, name] = JournalOf(historyFile);
        StateFile lock;
        std::string text;
        FileResult error = lock.Lock(folder, name, true);
        if (error.ok()) {
            error = lock.Read(text, kJournalFileLimit);
        }
        if (!error.ok()) {
            result = Failure("cannot read " + folder + kFolderSeparator + name, error);
            return false;
        }
        // Written whole by a rename, so one that does not parse is no journal of this program's; one of
        // another file whose name shares the hash is that file's to resolve.
        HistoryEntry entry;
        SaveReport files;
        if (!ParseJournal(text, entry, line, copies, files) || NameKey(entry.file) != NameKey(file)) {
            return false;
        }
        journal = text;
        save = {entry.before, entry.after, entry.lengthBefore, std::move(files.fileBefore),
                std::move(files.fileAfter)};
        return true;
    }

    void Resolved(const char*, const SaveReport& save, Resolution resolution) override {
        HistoryResult history;
        if (resolution == Resolution::KeptNew && !(save.before == save.after)) {
            history = LockAndAppendEntry(historyFile, line, copies);
        } else if (resolution == Resolution::NothingWritten || resolution == Resolution::PutBack) {
            history = LockAndRemoveEntry(historyFile, line, &entryTaken, copies);
        }
        // The journal goes only once the history agrees with the file, so that a failure here is met again.
        result = history.ok() ? RemoveJournal(historyFile, journal) : history;
    }
};

}  // namespace

HistoryResult RecoverInterruptedSave(const char* saveName, std::string& found) {
    found.clear();
    // Looked for by the name first only so that a file with no journal is not opened at all: a save, and the
    // journal it writes, are named after the file it opened, which for a name that is not being retargeted
    // is the file the name leads to now. Under the file's hold, FindJournal looks again by the opened file.
    std::string historyFile;
    if (!LocateHistory(saveName, historyFile).ok()) {
        return {};  // a file that cannot be named has no history, and so no journal either
    }
    const auto [folder, name] = JournalOf(historyFile);
    if (!NameExists((folder + kFolderSeparator + name).c_str())) {
        return {};
    }
    Recovery recovery;
    Resolution resolution = Resolution::None;
    const FileResult file = RecoverSkillRecord(saveName, recovery, &resolution);
    const std::string what = "an earlier save of \"" + std::string(saveName) + "\" did not finish";
    if (!file.ok()) {
        return {what + ", and it cannot be resolved now, since " + DescribeFileResult(file)};
    }
    switch (resolution) {
        case Resolution::None:
            break;
        case Resolution::NothingWritten:
            found = what + ", and the file is as it was before it";
            break;
        case Resolution::KeptNew:
            found = what +
                    " after it had written all of its new skills; they stay, and the save is in the "
                    "history";
            break;
        case Resolution::PutBack:
            found = what +
                    " and had written only part of its new skills; the skills were put back as they "
                    "were before it";
            break;
        case Resolution::ChangedSince:
            found = what +
                    ", and another program has changed the skills since; they are left as they are, "
                    "so check them";
            break;
    }
    if (recovery.entryTaken) {
        found += "; the history listed it, and no longer does";
    }
    if (!recovery.result.ok()) {
        recovery.result.error = (found.empty() ? what : found) + ", but " + recovery.result.error;
        found.clear();
    }
    return recovery.result;
}
