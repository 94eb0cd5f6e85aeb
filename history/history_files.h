#pragma once

// What the history's own files share, and no one else uses: the entry format's pieces, the history file
// under its lock, and the journal beside it.

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "history/history.h"
#include "platform/state_file.h"

namespace history_files {

// --- entry_format.cpp ---

// `count` bytes from exactly 2 * `count` lower-case hexadecimal digits, two to a byte, as AppendHexDigits
// writes them.
bool ParseHexBytes(std::string_view text, std::uint8_t* bytes, std::size_t count);

// A whole decimal number, no sign, no spaces.
template <class Number>
bool ParseDecimal(std::string_view text, Number& value) {
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    return !text.empty() && error == std::errc() && stop == end && text[0] != '+';
}

// --- history_file.cpp ---

HistoryResult Failure(const std::string& what, const FileResult& result);
// A code the system gave, where no file call stands behind it.
HistoryResult Failure(const std::string& what, int code);

// The history file's folder and its name in it.
std::pair<std::string, std::string> SplitName(const std::string& historyFile);

// The history file of the save file whose absolute name is `absolute`.
HistoryResult HistoryNameOf(const std::string& absolute, std::string& historyFile);

// The complete lines of `text` that parse, whichever file they name, and how many of them are `line`.
std::vector<std::string_view> EntryLines(std::string_view text);
std::size_t CopiesOf(const std::vector<std::string_view>& entries, std::string_view line);

// The entries of the history text `text` that are saves of `absolute`, oldest first; and the same read
// from that file's history under a lock of its own.
std::vector<HistoryEntry> EntriesOf(std::string_view text, const std::string& absolute);
HistoryResult ReadHistoryOf(const std::string& absolute, std::vector<HistoryEntry>& entries);

// Changing the history comes in two forms, which differ only in who takes the history's lock. The ...Held
// forms work on `file`, the history that the caller already holds locked exclusively (a save's session,
// which holds it from before the first write). The LockAnd... forms lock the history file `historyFile`
// themselves, from the read to the write, and let go when they return (resolving a save cut short).

// Adds `line` to the history, keeping the newest kHistoryLimit entries. Not when `unlessMoreThan` is given
// and the history already lists more copies of `line` than that: that is a save resolved from its journal
// whose entry went in before the save was cut short, as the copies the history listed when the journal was
// written are other saves', made in the same second with the same skills. `failed` (when given) gets the
// system's error of a failed read or write.
HistoryResult AppendEntryHeld(StateFile& file, const std::string& historyFile, const std::string& line,
                              std::optional<std::size_t> unlessMoreThan = std::nullopt,
                              FileResult* failed = nullptr);
HistoryResult LockAndAppendEntry(const std::string& historyFile, const std::string& line,
                                 std::optional<std::size_t> unlessMoreThan);

// Removes the latest copy of `line` from the history, when it lists more than `keep` copies (those are other
// saves' that stand); `removed` (when given) says whether it did.
HistoryResult RemoveEntryHeld(StateFile& file, const std::string& historyFile, const std::string& line,
                              bool* removed = nullptr, std::size_t keep = 0);
HistoryResult LockAndRemoveEntry(const std::string& historyFile, const std::string& line, bool* removed,
                                 std::size_t keep = 0);

// --- journal.cpp ---

// A journal's text: the entry `line` its save will get, the copies of it the history listed then, and a
// compressed save's whole file before and after (`report`'s fileBefore and fileAfter, when not empty).
std::string JournalText(const std::string& line, std::optional<std::size_t> copies, const SaveReport& report);
bool ParseJournal(std::string_view text, HistoryEntry& entry, std::string& line, std::size_t& copies,
                  SaveReport& files);

// The journal's folder and name, beside the history file `historyFile`.
std::pair<std::string, std::string> JournalOf(const std::string& historyFile);

// Makes `journal` durable beside `historyFile`; removes the journal there while it holds `written`.
// `history`: the save's lock on that history, when it holds one, whose folder serves the journal too.
HistoryResult WriteJournal(const std::string& historyFile, const std::string& journal,
                           const StateFile* history);
HistoryResult RemoveJournal(const std::string& historyFile, const std::string& written,
                            const StateFile* history = nullptr);

}  // namespace history_files
