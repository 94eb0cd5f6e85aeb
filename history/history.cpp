#include "history/history.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <ctime>
#include <optional>
#include <utility>

#include "platform/state_file.h"
#include "record/hex_digits.h"
#include "record/save_file.h"

namespace {

// The 23 skill bytes in the order of their offsets in the file: 120-121, 122, 126-145.
using SkillBytes = std::array<std::uint8_t, kEquippedSlots + 1 + kOwnedCapacity>;

SkillBytes BytesOf(const SkillRecord& record) {
    SkillBytes bytes{};
    std::size_t at = 0;
    for (SkillId id : record.equipped) {
        bytes[at++] = id;
    }
    bytes[at++] = record.ownedCount;
    for (SkillId id : record.owned) {
        bytes[at++] = id;
    }
    return bytes;
}

SkillRecord RecordOf(const SkillBytes& bytes) {
    SkillRecord record;
    std::size_t at = 0;
    for (SkillId& id : record.equipped) {
        id = bytes[at++];
    }
    record.ownedCount = bytes[at++];
    for (SkillId& id : record.owned) {
        id = bytes[at++];
    }
    return record;
}

constexpr char kHexDigits[] = "0123456789abcdef";

// Lower case only, as written: one spelling per line, so that any changed byte shows.
int HexValue(char c) {
    return c >= 'A' && c <= 'F' ? -1 : HexDigitValue(c);
}

void AppendHexByte(std::string& text, std::uint8_t byte) {
    text += kHexDigits[byte >> 4];
    text += kHexDigits[byte & 0x0F];
}

bool ParseHexBytes(std::string_view text, std::uint8_t* bytes, std::size_t count) {
    if (text.size() != 2 * count) {
        return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const int high = HexValue(text[2 * i]);
        const int low = HexValue(text[2 * i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return true;
}

// A name may hold any byte; in the file it is one field of printable ASCII without spaces, every other byte
// and '%' itself written as %XX.
std::string EscapeName(const std::string& name) {
    std::string text;
    for (char c : name) {
        const auto byte = static_cast<std::uint8_t>(c);
        if (byte > 0x20 && byte < 0x7F && c != '%') {
            text += c;
        } else {
            text += '%';
            AppendHexByte(text, byte);
        }
    }
    return text;
}

bool UnescapeName(std::string_view text, std::string& name) {
    name.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<std::uint8_t>(text[i]);
        if (byte <= 0x20 || byte >= 0x7F) {
            return false;
        }
        if (text[i] != '%') {
            name += text[i];
            continue;
        }
        std::uint8_t escaped = 0;
        if (!ParseHexBytes(text.substr(i + 1, 2), &escaped, 1)) {
            return false;
        }
        name += static_cast<char>(escaped);
        i += 2;
    }
    return !name.empty();
}

// CRC-32 as in zlib and PNG (reflected, polynomial 0xEDB88320), over the bytes of a line before its checksum.
std::uint32_t Crc32(std::string_view text) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (char c : text) {
        crc ^= static_cast<std::uint8_t>(c);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

std::string Hex32(std::uint32_t value) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        AppendHexByte(text, static_cast<std::uint8_t>(value >> shift));
    }
    return text;
}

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

template <class Number>
bool ParseDecimal(std::string_view text, Number& value) {
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    return !text.empty() && error == std::errc() && stop == end && text[0] != '+';
}

constexpr std::string_view kVersion = "v1";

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

HistoryResult Failure(const std::string& what, const FileResult& result) {
    return {what + ": " + DescribeStateFileResult(result)};
}

// A code the system gave, where no file call stands behind it.
HistoryResult Failure(const std::string& what, int code) {
    return Failure(what, FileResult{FileError::CannotOpen, code});
}

// The history file's folder and its name in it.
std::pair<std::string, std::string> SplitName(const std::string& historyFile) {
    const std::size_t separator = historyFile.rfind(kFolderSeparator);
    return {historyFile.substr(0, separator), historyFile.substr(separator + 1)};
}

// The complete lines of `text` that parse, whichever file they name.
std::vector<std::string_view> EntryLines(std::string_view text) {
    std::vector<std::string_view> kept;
    for (std::string_view line : CompleteLines(text)) {
        HistoryEntry ignored;
        if (ParseEntry(line, ignored)) {
            kept.push_back(line);
        }
    }
    return kept;
}

std::size_t CopiesOf(const std::vector<std::string_view>& entries, std::string_view line) {
    return static_cast<std::size_t>(std::count(entries.begin(), entries.end(), line));
}

// A journal is the entry its save will get, and, when the save held its history, a second line with the
// number of copies of that very entry the history listed then: an edit, its undo and the edit again within
// one second make the same line twice, and only that number tells the save's own entry from the earlier
// save's when the journal is resolved. A journal of one line counts none.
constexpr std::string_view kCopiesWord = "copies ";

std::string JournalText(const std::string& line, std::optional<std::size_t> copies) {
    return copies ? line + std::string(kCopiesWord) + std::to_string(*copies) + '\n' : line;
}

bool ParseJournal(std::string_view text, HistoryEntry& entry, std::string& line, std::size_t& copies) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos || !ParseEntry(text.substr(0, end + 1), entry)) {
        return false;
    }
    line = std::string(text.substr(0, end + 1));
    std::string_view rest = text.substr(end + 1);
    copies = 0;
    if (rest.empty()) {
        return true;
    }
    if (rest.substr(0, kCopiesWord.size()) != kCopiesWord || rest.back() != '\n') {
        return false;
    }
    rest = rest.substr(kCopiesWord.size(), rest.size() - kCopiesWord.size() - 1);
    return !rest.empty() && ParseDecimal(rest, copies);
}

// The history file of the save file whose absolute name is `absolute`.
HistoryResult HistoryNameOf(const std::string& absolute, std::string& historyFile) {
    const std::string folder = StateFolder();
    if (folder.empty()) {
        return {"the environment names no folder for it"};
    }
    char hash[17];
    const std::uint64_t value = Fnv1a64(NameKey(absolute));
    for (int i = 0; i < 16; ++i) {
        hash[i] = kHexDigits[(value >> (60 - 4 * i)) & 0x0F];
    }
    hash[16] = '\0';
    historyFile = folder + kFolderSeparator + hash + ".history";
    return {};
}

// The entries of `text` that belong to the save file named `absolute`, oldest first. One that changed nothing
// is no save this program records, and undoing it would do nothing, again and again: it is left out.
std::vector<HistoryEntry> EntriesOf(std::string_view text, const std::string& absolute) {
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

HistoryResult ReadHistoryOf(const std::string& absolute, std::vector<HistoryEntry>& entries) {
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

// Adds `line` to the history that `file` holds locked exclusively, keeping the newest kHistoryLimit entries;
// not when `unlessMoreThan` is given and the history already lists more copies of `line` than that (a save
// resolved from its journal, whose entry went in before the save was cut short: the copies the history
// listed when the journal was written are other saves', made in the same second with the same skills).
// `failed` (when given) gets the system's error of a failed read or write.
HistoryResult AppendEntry(StateFile& file, const std::string& historyFile, const std::string& line,
                          std::optional<std::size_t> unlessMoreThan = std::nullopt,
                          FileResult* failed = nullptr) {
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

// Removes the latest copy of `line` from the history that `file` holds locked exclusively, when it lists
// more than `keep` copies (those are other saves' that stand); `removed` (when given) says whether it did.
HistoryResult RemoveEntry(StateFile& file, const std::string& historyFile, const std::string& line,
                          bool* removed = nullptr, std::size_t keep = 0) {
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

// Adds `line` to the history file `historyFile` under a lock of its own, as AppendEntry does.
HistoryResult AppendLine(const std::string& historyFile, const std::string& line,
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
    return AppendEntry(file, historyFile, line, unlessMoreThan);
}

// Takes the latest copy of `line` out of the history file `historyFile` under a lock of its own, as
// RemoveEntry does.
HistoryResult TakeBackFrom(const std::string& historyFile, const std::string& line, bool* removed,
                           std::size_t keep = 0) {
    const auto [folder, name] = SplitName(historyFile);
    StateFile file;
    if (const FileResult error = file.Lock(folder, name, true); !error.ok()) {
        return Failure("cannot write " + historyFile, error);
    }
    return RemoveEntry(file, historyFile, line, removed, keep);
}

// The journal of a save file's saves lies beside its history: "<hash>.journal" for "<hash>.history", so that
// it is named after the same file, the one a save opened.
std::pair<std::string, std::string> JournalOf(const std::string& historyFile) {
    auto [folder, name] = SplitName(historyFile);
    return {folder, name.substr(0, name.rfind('.')) + ".journal"};
}

// The journal's lock: beside `history`, the save's locked history, when it has one, in the folder that was
// made sure of, opened and checked for it; else on its own.
FileResult LockJournal(StateFile& journal, const std::string& folder, const std::string& name,
                       const StateFile* history) {
    return history != nullptr ? journal.LockBeside(*history, name, true) : journal.Lock(folder, name, true);
}

// Makes `journal` (see JournalText), for a save of the file whose history is `historyFile`, durable,
// replacing any journal before it. `history`: the save's lock on that history, when it holds one, whose
// folder serves the journal too.
HistoryResult WriteJournal(const std::string& historyFile, const std::string& journal,
                           const StateFile* history) {
    const auto [folder, name] = JournalOf(historyFile);
    if (const FileResult error = history != nullptr ? FileResult{} : MakeFolders(folder); !error.ok()) {
        return Failure("cannot make " + folder, error);
    }
    StateFile file;
    FileResult error = LockJournal(file, folder, name, history);
    if (error.ok()) {
        error = file.Replace(journal);
    }
    return error.ok() ? HistoryResult{} : Failure("cannot write " + folder + kFolderSeparator + name, error);
}

// Removes the journal `line` beside `historyFile`, and only that: a save of the file whose journal stayed
// (its entry could not be taken back) may have left it for a later one to resolve, and the journal is
// replaced by the next save's own.
HistoryResult RemoveJournal(const std::string& historyFile, const std::string& line,
                            const StateFile* history = nullptr) {
    const auto [folder, name] = JournalOf(historyFile);
    StateFile journal;
    std::string text;
    FileResult error = LockJournal(journal, folder, name, history);
    if (error.ok()) {
        error = journal.Read(text, kHistoryFileLimit);
    }
    if (error.ok() && text == line) {
        error = journal.Remove();
    }
    return error.ok() ? HistoryResult{} : Failure("cannot remove " + folder + kFolderSeparator + name, error);
}

}  // namespace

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

std::string FormatEntry(const HistoryEntry& entry) {
    std::string line(kVersion);
    line += ' ' + std::to_string(entry.time) + ' ' + std::to_string(entry.lengthBefore) + ' ';
    for (std::uint8_t byte : BytesOf(entry.before)) {
        AppendHexByte(line, byte);
    }
    line += ' ';
    for (std::uint8_t byte : BytesOf(entry.after)) {
        AppendHexByte(line, byte);
    }
    line += ' ' + EscapeName(entry.file) + ' ';
    line += Hex32(Crc32(line)) + '\n';
    return line;
}

bool ParseEntry(std::string_view line, HistoryEntry& entry) {
    if (line.size() < 10 || line.back() != '\n') {
        return false;
    }
    const std::string_view checked = line.substr(0, line.size() - 9);  // through the space before the CRC
    std::uint8_t crc[4];
    if (!ParseHexBytes(line.substr(line.size() - 9, 8), crc, 4) ||
        Crc32(checked) !=
            (std::uint32_t{crc[0]} << 24 | std::uint32_t{crc[1]} << 16 | crc[2] << 8 | crc[3])) {
        return false;
    }
    std::vector<std::string_view> fields;
    for (std::size_t start = 0, end; (end = checked.find(' ', start)) != std::string_view::npos;
         start = end + 1) {
        fields.push_back(checked.substr(start, end - start));
    }
    SkillBytes before{};
    SkillBytes after{};
    HistoryEntry parsed;
    if (fields.size() != 6 || fields[0] != kVersion || !ParseDecimal(fields[1], parsed.time) ||
        !ParseDecimal(fields[2], parsed.lengthBefore) ||
        !ParseHexBytes(fields[3], before.data(), before.size()) ||
        !ParseHexBytes(fields[4], after.data(), after.size()) || !UnescapeName(fields[5], parsed.file)) {
        return false;
    }
    parsed.before = RecordOf(before);
    parsed.after = RecordOf(after);
    entry = std::move(parsed);
    return true;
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

HistoryResult RecordSave(const char* saveName, const SaveReport& report, std::int64_t time,
                         std::string* recorded) {
    if (report.before == report.after) {
        return {};
    }
    std::string historyFile;
    HistoryEntry entry{time, "", report.lengthBefore, report.before, report.after};
    if (HistoryResult located = LocateHistory(saveName, historyFile, &entry.file); !located.ok()) {
        return located;
    }
    const std::string line = FormatEntry(entry);
    if (HistoryResult appended = AppendLine(historyFile, line, std::nullopt); !appended.ok()) {
        return appended;
    }
    if (recorded != nullptr) {
        *recorded = line;
    }
    return {};
}

HistoryResult TakeBackEntry(const char* saveName, const std::string& line) {
    std::string historyFile;
    if (HistoryResult located = LocateHistory(saveName, historyFile); !located.ok()) {
        return located;
    }
    return TakeBackFrom(historyFile, line, nullptr);
}

SaveHook HistoryHook(HistoryResult& result) {
    result = {};
    return {RunHistoryHook, &result,          TakeBackHistoryEntry, HoldHistory,
            ReleaseHistory, WriteJournalHook, RemoveJournalHook};
}

namespace {

struct Recovery {
    std::string file;         // the save file's full name, read back from the opened file
    std::string historyFile;  // its history, beside which its journal lies
    std::string journal;      // the journal's text
    std::string line;         // the entry the save was to get
    std::size_t copies = 0;   // the copies of `line` in the history before the save
    HistoryResult result;
    bool entryTaken = false;  // the history held the entry of a save that did not stand
};

// Under the save file's hold: the journal, when it is this file's and whole. The journal is looked for by
// the file that was opened, as the save that wrote it named it, so that a name retargeted since the look
// before the open cannot resolve one file with another's journal.
bool FindJournal(const SaveFile& opened, SaveReport& save, void* context) {
    auto& recovery = *static_cast<Recovery*>(context);
    if (const FileResult named = opened.FullName(recovery.file); !named.ok()) {
        recovery.result = Failure("the save file's full name cannot be read back from it", named.systemCode);
        return false;
    }
    if (HistoryResult located = HistoryNameOf(recovery.file, recovery.historyFile); !located.ok()) {
        recovery.result = located;
        return false;
    }
    const auto [folder, name] = JournalOf(recovery.historyFile);
    StateFile journal;
    std::string text;
    FileResult error = journal.Lock(folder, name, true);
    if (error.ok()) {
        error = journal.Read(text, kHistoryFileLimit);
    }
    if (!error.ok()) {
        recovery.result = Failure("cannot read " + folder + kFolderSeparator + name, error);
        return false;
    }
    // Written whole by a rename, so one that does not parse is no journal of this program's; one of another
    // file whose name shares the hash is that file's to resolve.
    HistoryEntry entry;
    if (!ParseJournal(text, entry, recovery.line, recovery.copies) ||
        NameKey(entry.file) != NameKey(recovery.file)) {
        return false;
    }
    recovery.journal = text;
    save = {entry.before, entry.after, entry.lengthBefore};
    return true;
}

void JournalResolved(const char*, const SaveReport& save, Resolution resolution, void* context) {
    auto& recovery = *static_cast<Recovery*>(context);
    HistoryResult history;
    if (resolution == Resolution::KeptNew && !(save.before == save.after)) {
        history = AppendLine(recovery.historyFile, recovery.line, recovery.copies);
    } else if (resolution == Resolution::NothingWritten || resolution == Resolution::PutBack) {
        history = TakeBackFrom(recovery.historyFile, recovery.line, &recovery.entryTaken, recovery.copies);
    }
    // The journal goes only once the history agrees with the file, so that a failure here is met again.
    recovery.result = history.ok() ? RemoveJournal(recovery.historyFile, recovery.journal) : history;
}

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
    const FileResult file =
        RecoverSkillRecord(saveName, {FindJournal, JournalResolved, &recovery}, &resolution);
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
