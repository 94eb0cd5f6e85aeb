#pragma once

// The history of saves: every save that changed a skill byte, kept per user outside the save's folder, one
// history file per save file. It lets `orvane-cli history` list the saves of a file and `orvane-cli undo` put
// the skills back, in a later run too. The format is described in docs/design.md under "The history file".

#include <cstddef>
#include <cstdint>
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
    friend bool operator==(const HistoryEntry&, const HistoryEntry&) = default;
};

// A history keeps the newest this many saves; older ones go as new ones come.
inline constexpr std::size_t kHistoryLimit = 100;

// The largest history file read: the newest 100 entries with names as long as a system allows come to well
// under it. A larger one is no history this program wrote, and reading it whole could exhaust the memory.
inline constexpr std::uint64_t kHistoryFileLimit = 8u << 20;

// The largest journal read: an entry, and for a compressed save its whole file before and after, in hex.
inline constexpr std::uint64_t kJournalFileLimit = kHistoryFileLimit + 4 * kCompressedFileLimit + 64;

// How reading or writing a history went: no error is success, else plain words for a message.
struct HistoryResult {
    std::string error;
    bool ok() const { return error.empty(); }
};

// The history file that keeps the saves of `saveName`, an existing file, and that file's absolute name.
HistoryResult LocateHistory(const char* saveName, std::string& historyFile,
                            std::string* absoluteName = nullptr);

// The recorded saves of `saveName`, oldest first. A torn or damaged entry is skipped; no history is none.
HistoryResult ReadHistory(const char* saveName, std::vector<HistoryEntry>& entries);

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
