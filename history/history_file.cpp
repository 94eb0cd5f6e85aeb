// The history file: its name, reading it, and adding and taking back entries under its lock.

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "history/history.h"
#include "history/history_files.h"
#include "platform/state_file.h"
#include "record/file_error_words.h"
#include "platform/hex_digits.h"

using namespace history_files;

namespace {

// FNV-1a, 64 bits: short, and spread well enough that two save files rarely share a history file. When they
// do, the names stored in the entries keep them apart.
std::uint64_t Fnv1a64(std::string_view text) {
    std::uint64_t hash = 0xCBF29CE484222325u;
    for (char c : text) {
        hash ^= static_cast<std::uint8_t>(c);
        hash *= 0x100000001B3u;
    }
    return hash;
}

// The whole lines of a history file's text, each with its newline. Text after the last newline is an
// append cut short, and is left out.
std::vector<std::string_view> CompleteLines(std::string_view text) {
    std::vector<std::string_view> lines;
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string_view::npos;
         start = end + 1) {
        lines.push_back(text.substr(start, end - start + 1));
    }
    return lines;
}

// The words for a failed result on a file of the state folder (a history, its lock, a journal), after the
// file's name. A save file's words serve where they fit; elsewhere the system's own words say more.
std::string DescribeStateFileResult(const FileResult& result) {
    switch (result.error) {
        case FileError::InUse:
            return "another program has held it for longer than a save waits";
        case FileError::NotRegular:
            return "it is a link or not a regular file";
        case FileError::TooLarge:
            return "it is larger than any history this program writes";
        case FileError::FolderNotPrivate:
            return "the folder is not private to the user (someone else's, a link, or writable by others)";
        case FileError::NotPrivate:
        case FileError::Linked:
        case FileError::SizeLimit:
            return FileErrorWords(result.error);
        default:
            return SystemErrorText(result.systemCode);
    }
}

}  // namespace

HistoryResult history_files::Failure(const std::string& what, const FileResult& result) {
    return {what + ": " + DescribeStateFileResult(result)};
}

// A code the system gave, where no file call stands behind it.
HistoryResult history_files::Failure(const std::string& what, int code) {
    return Failure(what, FileResult{FileError::CannotOpen, code});
}

// The history file's folder and its name in it.
std::pair<std::string, std::string> history_files::SplitName(const std::string& historyFile) {
    const std::size_t separator = historyFile.rfind(kFolderSeparator);
    return {historyFile.substr(0, separator), historyFile.substr(separator + 1)};
}

// The complete lines of `text` that parse, whichever file they name.
std::vector<std::string_view> history_files::EntryLines(std::string_view text) {
    std::vector<std::string_view> kept;
    for (std::string_view line : CompleteLines(text)) {
        HistoryEntry ignored;
        if (ParseEntry(line, ignored)) {
            kept.push_back(line);
        }
    }
    return kept;
}

std::size_t history_files::CopiesOf(const std::vector<std::string_view>& entries, std::string_view line) {
    return static_cast<std::size_t>(std::count(entries.begin(), entries.end(), line));
}

// The history file of the save file whose absolute name is `absolute`.
HistoryResult history_files::HistoryNameOf(const std::string& absolute, std::string& historyFile) {
    const std::string folder = StateFolder();
    if (folder.empty()) {
        return {"the environment names no folder for it"};
    }
    std::string hash;
    AppendHexDigits(hash, Fnv1a64(NameKey(absolute)), 16);
    historyFile = folder + kFolderSeparator + hash + ".history";
    return {};
}

// The entries of `text` that belong to the save file named `absolute`, oldest first. One that changed nothing
// is no save this program records, and undoing it would do nothing, again and again: it is left out.
std::vector<HistoryEntry> history_files::EntriesOf(std::string_view text, const std::string& absolute) {
    std::vector<HistoryEntry> entries;
    const std::string key = NameKey(absolute);
    for (std::string_view line : CompleteLines(text)) {
        HistoryEntry entry;
        if (ParseEntry(line, entry) && NameKey(entry.file) == key && !(entry.before == entry.after)) {
            entries.push_back(std::move(entry));
        }
    }
    return entries;
}

HistoryResult history_files::ReadHistoryOf(const std::string& absolute, std::vector<HistoryEntry>& entries) {
    entries.clear();
    std::string historyFile;
    if (HistoryResult located = HistoryNameOf(absolute, historyFile); !located.ok()) {
        return located;
    }
    const auto [folder, name] = SplitName(historyFile);
    StateFile file;
    std::string text;
    if (const FileResult error = file.Lock(folder, name, false); !error.ok()) {
        return Failure("cannot read " + historyFile, error);
    }
    if (const FileResult error = file.Read(text, kHistoryFileLimit); !error.ok()) {
        return Failure("cannot read " + historyFile, error);
    }
    entries = EntriesOf(text, absolute);
    return {};
}

// The caller holds the history locked exclusively from the read to the write.
HistoryResult history_files::AppendEntryHeld(StateFile& file, const std::string& historyFile,
                                             const std::string& line,
                                             std::optional<std::size_t> unlessMoreThan, FileResult* failed) {
    const auto failure = [&](const std::string& what, const FileResult& error) {
        if (failed != nullptr) {
            *failed = error;
        }
        return Failure(what + historyFile, error);
    };
    std::string text;
    if (const FileResult error = file.Read(text, kHistoryFileLimit); !error.ok()) {
        return failure("cannot read ", error);
    }
    const std::vector<std::string_view> kept = EntryLines(text);
    if (unlessMoreThan && CopiesOf(kept, line) > *unlessMoreThan) {
        return {};
    }
    if (kept.size() < kHistoryLimit) {
        // After a torn entry the new one starts a line of its own.
        const std::string data = (text.empty() || text.back() == '\n' ? "" : "\n") + line;
        if (const FileResult error = file.Append(data); !error.ok()) {
            return failure("cannot write ", error);
        }
        return {};
    }
    // Full: the newest entries and this one replace the file at once, so that a crash leaves one or the
    // other.
    std::string trimmed;
    for (std::size_t i = kept.size() - (kHistoryLimit - 1); i < kept.size(); ++i) {
        trimmed += kept[i];
    }
    trimmed += line;
    if (const FileResult error = file.Replace(trimmed); !error.ok()) {
        return failure("cannot write ", error);
    }
    return {};
}

// The caller holds the history locked exclusively from the read to the write.
HistoryResult history_files::RemoveEntryHeld(StateFile& file, const std::string& historyFile,
                                             const std::string& line, bool* removed, std::size_t keep) {
    std::string text;
    if (const FileResult error = file.Read(text, kHistoryFileLimit); !error.ok()) {
        return Failure("cannot read " + historyFile, error);
    }
    // The latest copy of the line: saves that came after it stay, in their order.
    std::vector<std::string_view> kept = EntryLines(text);
    const auto found = std::find(kept.rbegin(), kept.rend(), line);
    if (found == kept.rend() || CopiesOf(kept, line) <= keep) {
        return {};
    }
    kept.erase(std::next(found).base());
    std::string rest;
    for (std::string_view entry : kept) {
        rest += entry;
    }
    if (const FileResult error = file.Replace(rest); !error.ok()) {
        return Failure("cannot write " + historyFile, error);
    }
    if (removed != nullptr) {
        *removed = true;
    }
    return {};
}

// AppendEntryHeld under a lock of its own, made here.
HistoryResult history_files::LockAndAppendEntry(const std::string& historyFile, const std::string& line,
                                                std::optional<std::size_t> unlessMoreThan) {
    const auto [folder, name] = SplitName(historyFile);
    if (const FileResult error = MakeFolders(folder); !error.ok()) {
        return Failure("cannot make " + folder, error);
    }
    // From the read to the write, so that no other writer of this history (a save of another file whose
    // name shares the hash, or of another file put at the same name) comes in between and is lost.
    StateFile file;
    if (const FileResult error = file.Lock(folder, name, true); !error.ok()) {
        return Failure("cannot write " + historyFile, error);
    }
    return AppendEntryHeld(file, historyFile, line, unlessMoreThan);
}

// RemoveEntryHeld under a lock of its own, made here.
HistoryResult history_files::LockAndRemoveEntry(const std::string& historyFile, const std::string& line,
                                                bool* removed, std::size_t keep) {
    const auto [folder, name] = SplitName(historyFile);
    StateFile file;
    if (const FileResult error = file.Lock(folder, name, true); !error.ok()) {
        return Failure("cannot write " + historyFile, error);
    }
    return RemoveEntryHeld(file, historyFile, line, removed, keep);
}

HistoryResult LocateHistory(const char* saveName, std::string& historyFile, std::string* absoluteName) {
    std::string absolute;
    if (const FileResult error = AbsoluteFileName(saveName, absolute); !error.ok()) {
        return Failure("the save file's full name cannot be found", error);
    }
    if (HistoryResult located = HistoryNameOf(absolute, historyFile); !located.ok()) {
        return located;
    }
    if (absoluteName != nullptr) {
        *absoluteName = absolute;
    }
    return {};
}

HistoryResult ReadHistory(const char* saveName, std::vector<HistoryEntry>& entries) {
    entries.clear();
    std::string absolute;
    if (const FileResult error = AbsoluteFileName(saveName, absolute); !error.ok()) {
        return Failure("the save file's full name cannot be found", error);
    }
    return ReadHistoryOf(absolute, entries);
}
