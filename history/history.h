#pragma once

// The history of saves: every save that changed a skill byte, kept per user outside the save's folder, one
// history file per save file. It lets `orvane-cli history` list the saves of a file and `orvane-cli undo` put
// the skills back, in a later run too. The format is described in docs/design.md under "The history file".

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "record/skill_record.h"

struct HistoryEntry {
    std::int64_t time = 0;           // seconds since 1970-01-01 UTC
    std::string file;                // the save file's absolute name
    std::uint64_t lengthBefore = 0;  // the save file's length before the save
    SkillRecord before;
    SkillRecord after;
};

// A history keeps the newest this many saves; older ones go as new ones come.
inline constexpr std::size_t kHistoryLimit = 100;

// The largest history file read: the newest 100 entries with names as long as a system allows come to well
// under it. A larger one is no history this program wrote, and reading it whole could exhaust the memory.
inline constexpr std::uint64_t kHistoryFileLimit = 8u << 20;

struct HeldHistory;

// How reading or writing a history went: no error is success, else plain words for a message.
struct HistoryResult {
    std::string error;
    std::string recorded = {};  // the entry that HistoryHook wrote, as a line, so that it can be taken back
    // HistoryHook refused the save: another process held the history's lock all the while it was waited for.
    // `error` names the history.
    bool inUse = false;
    // HistoryHook's hold on the history of the file being saved, from before the save's change is made until
    // the file is let go.
    std::shared_ptr<HeldHistory> held = {};
    // For HistoryHook: why no journal of the save could be written (the save went on without one), and
    // whether its entry could not be taken back from the history after the save was undone, so that the
    // history may list a save that did not happen.
    std::string journalError = {};
    bool entryStayed = false;
    // The save stood, but its entry could not be written: its journal stays, so that the next command on the
    // file finds the file holding the save and adds the entry then.
    bool entryPending = false;
    std::int64_t time = 0;     // when the save was made, the same in its journal and in its entry
    std::string journal = {};  // the journal written for the save, until it goes
    bool ok() const { return error.empty(); }
};

// The history file that keeps the saves of `saveName`, an existing file, and that file's absolute name.
HistoryResult LocateHistory(const char* saveName, std::string& historyFile,
                            std::string* absoluteName = nullptr);

// The recorded saves of `saveName`, oldest first. A torn or damaged entry is skipped; no history is none.
HistoryResult ReadHistory(const char* saveName, std::vector<HistoryEntry>& entries);

// Records the save of `saveName` that `report` describes, made at `time`, unless it changed no skill byte.
// `recorded` (when given) gets the entry as written, for TakeBackEntry.
HistoryResult RecordSave(const char* saveName, const SaveReport& report, std::int64_t time,
                         std::string* recorded = nullptr);

// Removes the latest copy of entry `line` from the history of `saveName`, for a save that did not stand after
// all; the entries around it stay as they are.
HistoryResult TakeBackEntry(const char* saveName, const std::string& line);

// A hook for SaveSkillRecord and EditSkillRecord that records their save, now, and takes the entry back when
// the save is undone after all; `result` says how that went. The history is the one of the file that was
// opened, whatever its name leads to by now, and it is locked before the save begins to write: when another
// process holds it past a short wait, the save is refused as InUse and `result.inUse` is set. A history that
// cannot be written otherwise never fails the save itself.
//
// Before the save's first write, under that lock, it also makes a journal of the save durable beside the
// history, named after the same opened file: the entry the save will get, which holds the old and the new
// skill bytes and the old length. It goes when the save has ended whole or been put back, before the lock is
// let go; one that is left shows a save cut short, for RecoverInterruptedSave. A journal that cannot be
// written does not stop the save.
SaveHook HistoryHook(HistoryResult& result);

// The recorded saves of the file that the save holding `save` (a HistoryHook's result) has open, read
// through its lock; for a change that depends on them, such as an undo.
HistoryResult ReadHeldHistory(const HistoryResult& save, std::vector<HistoryEntry>& entries);

// Resolves a save of `saveName` that was cut short (its journal is still there), before anything else is
// done with the file: under the file's exclusive hold, a file left partly written gets its old bytes and
// length back, and one that holds all of the new skills keeps them and gets its entry in the history. The
// journal and the history are those of the file opened, found by its full name read back from the opening,
// as a save finds them. `found` gets words for the user on what was found and done; it stays empty when
// there was nothing. A file that does not exist, or has no journal, is left alone without opening it.
HistoryResult RecoverInterruptedSave(const char* saveName, std::string& found);

// One entry as one line of a history file, newline included, and back; a line that is torn or damaged does
// not parse.
std::string FormatEntry(const HistoryEntry& entry);
bool ParseEntry(std::string_view line, HistoryEntry& entry);
