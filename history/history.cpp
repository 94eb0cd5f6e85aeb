#include "history/history.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <ctime>
#include <tuple>
#include <utility>

#include "history/history_file.h"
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

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    // Lower case only, as written: one spelling per line, so that any changed byte shows.
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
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

std::string ErrorText(int code) {
    switch (code) {
        case kNotRegularHistory:
            return "it is a link or not a regular file";
        case kHistoryTooLarge:
            return "it is larger than any history this program writes";
        case kFolderNotPrivate:
            return "the folder is not private to the user (someone else's, a link, or writable by others)";
        default:
            return SystemErrorText(code);
    }
}

HistoryResult Failure(const std::string& what, int code) {
    return {what + ": " + ErrorText(code)};
}

void RunHistoryHook(const char* name, const SaveReport& report, void* context) {
    auto& result = *static_cast<HistoryResult*>(context);
    std::string line;
    // At the time its journal was written with, so that the entry is the journal's to the byte.
    result.error = RecordSave(name, report, result.time != 0 ? result.time : std::time(nullptr), &line).error;
    result.recorded = std::move(line);
}

void TakeBackHistoryEntry(const char* name, const SaveReport&, void* context) {
    auto& result = *static_cast<HistoryResult*>(context);
    if (result.ok() && !result.recorded.empty()) {
        result.error = TakeBackEntry(name, result.recorded).error;
        result.entryStayed = !result.ok();
    }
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

std::string RewriteName(const std::string& name, unsigned long process, unsigned counter) {
    return name + "." + std::to_string(process) + "-" + std::to_string(counter) + ".new";
}

bool IsRewriteOf(const std::string& name, const std::string& candidate) {
    const std::string prefix = name + ".";
    constexpr std::string_view suffix = ".new";
    const std::string_view text = candidate;
    if (text.size() <= prefix.size() + suffix.size() || !text.starts_with(prefix) ||
        !text.ends_with(suffix)) {
        return false;
    }
    const std::string_view numbers = text.substr(prefix.size(), text.size() - prefix.size() - suffix.size());
    const std::size_t dash = numbers.find('-');
    const auto digits = [](std::string_view part) {
        return !part.empty() &&
               std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    return dash != std::string_view::npos && digits(numbers.substr(0, dash)) &&
           digits(numbers.substr(dash + 1));
}

HistoryResult LocateHistory(const char* saveName, std::string& historyFile, std::string* absoluteName) {
    const std::string folder = HistoryFolder();
    if (folder.empty()) {
        return {"the environment names no folder for it"};
    }
    std::string absolute;
    if (const int error = AbsoluteFileName(saveName, absolute)) {
        return Failure("the save file's full name cannot be found", error);
    }
    char hash[17];
    const std::uint64_t value = Fnv1a64(NameKey(absolute));
    for (int i = 0; i < 16; ++i) {
        hash[i] = kHexDigits[(value >> (60 - 4 * i)) & 0x0F];
    }
    hash[16] = '\0';
    historyFile = folder + kFolderSeparator + hash + ".history";
    if (absoluteName != nullptr) {
        *absoluteName = absolute;
    }
    return {};
}

HistoryResult ReadHistory(const char* saveName, std::vector<HistoryEntry>& entries) {
    entries.clear();
    std::string historyFile;
    std::string absolute;
    if (HistoryResult located = LocateHistory(saveName, historyFile, &absolute); !located.ok()) {
        return located;
    }
    const auto [folder, name] = SplitName(historyFile);
    HistoryFile file;
    std::string text;
    if (const int error = file.Lock(folder, name, false)) {
        return Failure("cannot read " + historyFile, error);
    }
    if (const int error = file.Read(text)) {
        return Failure("cannot read " + historyFile, error);
    }
    const std::string key = NameKey(absolute);
    for (std::string_view line : CompleteLines(text)) {
        HistoryEntry entry;
        if (ParseEntry(line, entry) && NameKey(entry.file) == key) {
            entries.push_back(std::move(entry));
        }
    }
    return {};
}

namespace {

// Adds `line` to the history file `historyFile` (of a save file whose history it is), unless `unlessThere`
// and the history holds it already.
HistoryResult AppendLine(const std::string& historyFile, const std::string& line, bool unlessThere) {
    const auto [folder, name] = SplitName(historyFile);
    if (const int error = MakeFolders(folder)) {
        return Failure("cannot make " + folder, error);
    }
    // From the read to the write, so that no other writer of this history (a save of another file whose
    // name shares the hash, or of another file put at the same name) comes in between and is lost.
    HistoryFile file;
    if (const int error = file.Lock(folder, name, true)) {
        return Failure("cannot write " + historyFile, error);
    }
    std::string text;
    if (const int error = file.Read(text)) {
        return Failure("cannot read " + historyFile, error);
    }
    const std::vector<std::string_view> kept = EntryLines(text);
    if (unlessThere && std::find(kept.begin(), kept.end(), line) != kept.end()) {
        return {};
    }
    if (kept.size() < kHistoryLimit) {
        // After a torn entry the new one starts a line of its own.
        const std::string data = (text.empty() || text.back() == '\n' ? "" : "\n") + line;
        if (const int error = file.Append(data)) {
            return Failure("cannot write " + historyFile, error);
        }
    } else {
        // Full: the newest entries and this one replace the file at once, so that a crash leaves one or the
        // other.
        std::string trimmed;
        for (std::size_t i = kept.size() - (kHistoryLimit - 1); i < kept.size(); ++i) {
            trimmed += kept[i];
        }
        trimmed += line;
        if (const int error = file.Replace(trimmed)) {
            return Failure("cannot write " + historyFile, error);
        }
    }
    return {};
}

// The entry a save of `saveName` that `report` describes gets, made at `time`, and its history file.
HistoryResult EntryLine(const char* saveName, const SaveReport& report, std::int64_t time, std::string& line,
                        std::string& historyFile) {
    HistoryEntry entry{time, "", report.lengthBefore, report.before, report.after};
    if (HistoryResult located = LocateHistory(saveName, historyFile, &entry.file); !located.ok()) {
        return located;
    }
    line = FormatEntry(entry);
    return {};
}

}  // namespace

HistoryResult RecordSave(const char* saveName, const SaveReport& report, std::int64_t time,
                         std::string* recorded) {
    if (report.before == report.after) {
        return {};
    }
    std::string historyFile;
    std::string line;
    if (HistoryResult made = EntryLine(saveName, report, time, line, historyFile); !made.ok()) {
        return made;
    }
    if (HistoryResult appended = AppendLine(historyFile, line, false); !appended.ok()) {
        return appended;
    }
    if (recorded != nullptr) {
        *recorded = line;
    }
    return {};
}

namespace {

// TakeBackEntry, saying whether the history held the line.
HistoryResult TakeBack(const char* saveName, const std::string& line, bool* removed) {
    std::string historyFile;
    if (HistoryResult located = LocateHistory(saveName, historyFile); !located.ok()) {
        return located;
    }
    const auto [folder, name] = SplitName(historyFile);
    HistoryFile file;
    std::string text;
    if (const int error = file.Lock(folder, name, true)) {
        return Failure("cannot write " + historyFile, error);
    }
    if (const int error = file.Read(text)) {
        return Failure("cannot read " + historyFile, error);
    }
    // The latest copy of the line: saves that came after it stay, in their order.
    std::vector<std::string_view> kept = EntryLines(text);
    const auto found = std::find(kept.rbegin(), kept.rend(), line);
    if (found == kept.rend()) {
        return {};
    }
    kept.erase(std::next(found).base());
    std::string rest;
    for (std::string_view entry : kept) {
        rest += entry;
    }
    if (const int error = file.Replace(rest)) {
        return Failure("cannot write " + historyFile, error);
    }
    if (removed != nullptr) {
        *removed = true;
    }
    return {};
}

// The journal of a save file's saves lies beside its history: "<hash>.journal" for "<hash>.history".
std::pair<std::string, std::string> JournalOf(const std::string& historyFile) {
    auto [folder, name] = SplitName(historyFile);
    return {folder, name.substr(0, name.rfind('.')) + ".journal"};
}

// Makes the journal of the save that `planned` describes durable: the entry it will get, whole, replacing
// any journal before it.
HistoryResult WriteJournal(const char* saveName, const SaveReport& planned, std::int64_t time,
                           std::string& line) {
    std::string historyFile;
    if (HistoryResult made = EntryLine(saveName, planned, time, line, historyFile); !made.ok()) {
        return made;
    }
    const auto [folder, name] = JournalOf(historyFile);
    if (const int error = MakeFolders(folder)) {
        return Failure("cannot make " + folder, error);
    }
    HistoryFile journal;
    int error = journal.Lock(folder, name, true);
    if (error == 0) {
        error = journal.Replace(line);
    }
    return error == 0 ? HistoryResult{} : Failure("cannot write " + folder + kFolderSeparator + name, error);
}

// Removes the journal `line` of a save of `saveName`, and only that: by the time a save has let its file go,
// another save of it may have written a journal of its own.
HistoryResult RemoveJournal(const char* saveName, const std::string& line) {
    std::string historyFile;
    if (HistoryResult located = LocateHistory(saveName, historyFile); !located.ok()) {
        return located;
    }
    const auto [folder, name] = JournalOf(historyFile);
    HistoryFile journal;
    std::string text;
    int error = journal.Lock(folder, name, true);
    if (error == 0) {
        error = journal.Read(text);
    }
    if (error == 0 && text == line) {
        error = journal.Remove();
    }
    return error == 0 ? HistoryResult{} : Failure("cannot remove " + folder + kFolderSeparator + name, error);
}

void PrepareHistoryHook(const char* name, const SaveReport& planned, void* context) {
    auto& result = *static_cast<HistoryResult*>(context);
    result.time = std::time(nullptr);
    // A save that changes no skill byte and does not grow the file cannot leave it half-done.
    if (planned.before == planned.after && planned.lengthBefore >= kRegionEnd) {
        return;
    }
    std::string line;
    const HistoryResult written = WriteJournal(name, planned, result.time, line);
    if (written.ok()) {
        result.journal = std::move(line);
    }
    result.journalError = written.error;
}

// Best effort: a journal that stays only makes the next load find the file whole and say so.
void FinishHistoryHook(const char* name, void* context) {
    auto& result = *static_cast<HistoryResult*>(context);
    // An entry that could not be taken back keeps its journal, so that the next load takes it back.
    if (!result.journal.empty() && !result.entryStayed) {
        RemoveJournal(name, result.journal);
    }
}

}  // namespace

HistoryResult TakeBackEntry(const char* saveName, const std::string& line) {
    return TakeBack(saveName, line, nullptr);
}

SaveHook HistoryHook(HistoryResult& result) {
    result = {};
    return {RunHistoryHook, &result, TakeBackHistoryEntry, PrepareHistoryHook, FinishHistoryHook};
}

namespace {

struct Recovery {
    std::string folder;
    std::string journal;
    std::string absolute;
    std::string line;
    HistoryResult result;
    bool entryTaken = false;  // the history held the entry of a save that did not stand
};

// Under the save file's hold: the journal, when it is this file's and whole.
bool FindJournal(const char*, SaveReport& save, void* context) {
    auto& recovery = *static_cast<Recovery*>(context);
    HistoryFile journal;
    std::string text;
    int error = journal.Lock(recovery.folder, recovery.journal, true);
    if (error == 0) {
        error = journal.Read(text);
    }
    if (error != 0) {
        recovery.result = Failure("cannot read " + recovery.folder + kFolderSeparator + recovery.journal, error);
        return false;
    }
    // Written whole by a rename, so one that does not parse is no journal of this program's; one of another
    // file whose name shares the hash is that file's to resolve.
    HistoryEntry entry;
    if (!ParseEntry(text, entry) || NameKey(entry.file) != NameKey(recovery.absolute)) {
        return false;
    }
    recovery.line = text;
    save = {entry.before, entry.after, entry.lengthBefore};
    return true;
}

void JournalResolved(const char* name, const SaveReport& save, Resolution resolution, void* context) {
    auto& recovery = *static_cast<Recovery*>(context);
    HistoryResult history;
    if (resolution == Resolution::KeptNew && !(save.before == save.after)) {
        std::string historyFile;
        if (history = LocateHistory(name, historyFile); history.ok()) {
            history = AppendLine(historyFile, recovery.line, true);
        }
    } else if (resolution == Resolution::NothingWritten || resolution == Resolution::PutBack) {
        history = TakeBack(name, recovery.line, &recovery.entryTaken);
    }
    // The journal goes only once the history agrees with the file, so that a failure here is met again.
    recovery.result = history.ok() ? RemoveJournal(name, recovery.line) : history;
}

}  // namespace

HistoryResult RecoverInterruptedSave(const char* saveName, std::string& found) {
    found.clear();
    Recovery recovery;
    std::string historyFile;
    // A file that cannot be named has no history, and so no journal either.
    if (!LocateHistory(saveName, historyFile, &recovery.absolute).ok()) {
        return {};
    }
    std::tie(recovery.folder, recovery.journal) = JournalOf(historyFile);
    if (!NameExists((recovery.folder + kFolderSeparator + recovery.journal).c_str())) {
        return {};
    }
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
            found = what + " after it had written all of its new skills; they stay, and the save is in the "
                           "history";
            break;
        case Resolution::PutBack:
            found = what + " and had written only part of its new skills; the skills were put back as they "
                           "were before it";
            break;
        case Resolution::ChangedSince:
            found = what + ", and another program has changed the skills since; they are left as they are, "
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
