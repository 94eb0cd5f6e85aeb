#include "cli/cli.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/skill_names.h"
#include "cli/skill_hint.h"
#include "cli/skill_set.h"
#include "history/changes.h"
#include "history/history.h"
#include "history/undo.h"
#include "record/skill_record.h"

namespace {

constexpr const char* kProgram = "orvane-cli";

// What the file system says of a name as the program has it, in 8-bit text. On Windows the library would read
// that text in its C locale rather than in the process code page, which the manifest makes UTF-8, and miss
// any name past ASCII; so there it is read as UTF-8, and a name that is not UTF-8 is no kind of file.
std::filesystem::file_status StatusOf(const std::string& name, std::error_code& error) {
#ifdef _WIN32
    try {
        return std::filesystem::status(std::filesystem::path(std::u8string(name.begin(), name.end())), error);
    } catch (const std::filesystem::filesystem_error& failure) {
        error = failure.code();
        return std::filesystem::file_status(std::filesystem::file_type::none);
    }
#else
    return std::filesystem::status(name, error);
#endif
}

std::string Hex(SkillId id) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(id));
    return text;
}

// "Dash (0x27)", for messages.
std::string Named(SkillId id) {
    return std::string(SkillNames[id]) + " (" + Hex(id) + ")";
}

std::string Quoted(const std::string& file) {
    return "\"" + file + "\"";
}

// A whole number written with digits only, in [low, high]. Signs, spaces and other bases are refused, so that
// "010" is ten and "+1" or " 1" is an error rather than a guess.
std::optional<int> ParseNumber(std::string_view text, int base, int low, int high) {
    const bool digitsOnly = !text.empty() && std::all_of(text.begin(), text.end(), [base](char c) {
        const auto u = static_cast<unsigned char>(c);
        return base == 16 ? std::isxdigit(u) != 0 : std::isdigit(u) != 0;
    });
    if (!digitsOnly) {
        return std::nullopt;
    }
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

// A catalogue name first, since some names ("12000") look like numbers; then 0xNN, then decimal.
std::optional<SkillId> ParseSkill(const std::string& text) {
    if (const auto id = FindSkillId(text.c_str())) {
        return id;
    }
    std::optional<int> value;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        value = ParseNumber(std::string_view(text).substr(2), 16, 0, kSkillCount - 1);
    } else {
        value = ParseNumber(text, 10, 0, kSkillCount - 1);
    }
    if (!value) {
        return std::nullopt;
    }
    return static_cast<SkillId>(*value);
}

// Words for a file that could not be used. A missing file and a folder are named plainly, since that is what
// a mistyped name usually meets.
std::string WhyNotUsable(const std::string& file, const FileResult& result) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status status = StatusOf(file, error);
    if (status.type() == fs::file_type::not_found) {
        return "it does not exist";
    }
    if (fs::is_directory(status)) {
        return "it is a folder";
    }
    return DescribeFileResult(result);
}

// What a failed load or edit says, by the step at which it failed.
int ReportFileFailure(const std::string& file, const FileResult& result, std::ostream& err) {
    switch (result.error) {
        case FileError::CannotOpen:
        case FileError::InUse:
        case FileError::ReadOnly:
        case FileError::NotRegular:
            err << kProgram << ": Not a valid file: " << Quoted(file) << " (" << WhyNotUsable(file, result)
                << ")\n";
            break;
        case FileError::ReadFailed:
            err << kProgram << ": could not read " << Quoted(file) << ": " << DescribeFileResult(result)
                << "\n";
            break;
        default:
            err << kProgram << ": could not save " << Quoted(file) << ": " << DescribeFileResult(result)
                << "\n";
            break;
    }
    return kCliFile;
}

// After every usage error.
constexpr const char* kUsageHint = "Run 'orvane-cli --help' for usage.\n";

// `help` prints what --help prints, and `help COMMAND` what `COMMAND --help` prints.
int RunHelp(const CLI::App& app, const std::string& topic, std::ostream& out, std::ostream& err) {
    if (topic.empty()) {
        // Not app.help(), which would describe the command being run: this one.
        out << app.get_formatter()->make_help(&app, kProgram, CLI::AppFormatMode::Normal);
        return kCliDone;
    }
    try {
        out << app.get_subcommand(topic)->help(kProgram);
        return kCliDone;
    } catch (const CLI::OptionNotFound&) {
    }
    err << kProgram << ": unknown command " << Quoted(topic) << "\n" << kUsageHint;
    return kCliUsage;
}

int RunNames(std::ostream& out) {
    for (int id = 0; id < kSkillCount; ++id) {
        out << Hex(static_cast<SkillId>(id)) << '\t' << SkillNames[id] << '\n';
    }
    return kCliDone;
}

// One numbered row of `show`: "   1  0x27  Dash".
void PrintSkillRow(int number, SkillId id, std::ostream& out) {
    char line[64];
    std::snprintf(line, sizeof line, "  %2d  0x%02X  %s\n", number, static_cast<unsigned>(id),
                  SkillNames[id]);
    out << line;
}

void PrintRecord(const SkillRecord& record, std::ostream& out) {
    out << "Equipped\n";
    for (int slot = 0; slot < kEquippedSlots; ++slot) {
        PrintSkillRow(slot + 1, record.equipped[slot], out);
    }
    const int visible = VisibleOwnedCount(record);
    out << "Owned (" << visible << " of " << kOwnedCapacity;
    if (record.ownedCount > kOwnedCapacity) {
        out << "; the file stores a count of " << static_cast<int>(record.ownedCount);
    }
    out << ")\n";
    for (int row = 0; row < visible; ++row) {
        PrintSkillRow(row + 1, record.owned[row], out);
    }
}

// Ordered, so the keys come out as documented rather than sorted.
using Json = nlohmann::ordered_json;

Json RecordJson(const SkillRecord& record) {
    const auto skill = [](SkillId id) { return Json{{"id", id}, {"name", SkillNames[id]}}; };
    Json equipped = Json::array();
    for (SkillId id : record.equipped) {
        equipped.push_back(skill(id));
    }
    Json owned = Json::array();
    for (int row = 0; row < VisibleOwnedCount(record); ++row) {
        owned.push_back(skill(record.owned[row]));
    }
    return {{"equipped", equipped}, {"owned", owned}, {"count", record.ownedCount}};
}

void PrintRecordJson(const SkillRecord& record, std::ostream& out) {
    out << RecordJson(record).dump() << '\n';
}

// `show` and `history` say so when another program wrote back the skills from before the file's latest
// recorded save (an emulator writing its own copy), which would otherwise look like an edit that was lost.
// Only a note: what they print, and their status, stay as they were, and a file or history that cannot be
// read gives none.
void NotePutBack(const std::vector<HistoryEntry>& entries, const SkillRecord& record, std::ostream& err) {
    if (const std::string note = PutBackNoteForCli(entries, record); !note.empty()) {
        err << kProgram << ": " << note << "\n";
    }
}

void NotePutBack(const std::string& file, const SkillRecord& record, std::ostream& err) {
    std::vector<HistoryEntry> entries;
    if (ReadHistory(file.c_str(), entries).ok()) {
        NotePutBack(entries, record, err);
    }
}

void NotePutBack(const std::string& file, const std::vector<HistoryEntry>& entries, std::ostream& err) {
    SkillRecord record;
    if (!entries.empty() && ReadSkillRecord(file.c_str(), record).ok()) {
        NotePutBack(entries, record, err);
    }
}

int RunShow(const std::string& file, bool json, std::ostream& out, std::ostream& err) {
    SkillRecord record;
    if (const FileResult loaded = ReadSkillRecord(file.c_str(), record); !loaded.ok()) {
        return ReportFileFailure(file, loaded, err);
    }
    if (json) {
        PrintRecordJson(record, out);
    } else {
        PrintRecord(record, out);
    }
    NotePutBack(file, record, err);
    return kCliDone;
}

int UnknownSkill(const std::string& text, std::ostream& err) {
    const std::string hint = SkillNameHint(text);
    err << kProgram << ": unknown skill " << Quoted(text)
        << ": give a name exactly as 'orvane-cli names' lists it (case matters), 0x00-0xFF or 0-255"
        << (hint.empty() ? "" : "; " + hint) << "\n";
    return kCliUsage;
}

// What is written to `err` while the object lives reaches it only when the object goes. An edit's refusals
// are worded while it holds the save file, and are printed after it has let the file go, so that no message
// can be written while the file is open (were standard error ever the save file itself, it would land in it).
class HeldMessages {
  public:
    explicit HeldMessages(std::ostream& err) : err_(err), previous_(err.rdbuf(held_.rdbuf())) {}
    ~HeldMessages() {
        err_.rdbuf(previous_);
        err_ << held_.str();
    }
    HeldMessages(const HeldMessages&) = delete;
    HeldMessages& operator=(const HeldMessages&) = delete;

  private:
    std::ostream& err_;
    std::ostringstream held_;
    std::streambuf* previous_;
};

// Every edit: one open and one exclusive hold of the file from the read to the flushed write, so that no
// other edit can come in between. A change that is refused returns its status, and nothing is written.
// The save goes into the history of saves before the file is let go; a history that cannot be written is
// only warned of, since the save itself has reached the disk and stands.
// `recorded` holds the history from before the change is made until it goes, so a change may read it
// through ReadHeldHistory.
template <class Change>
int EditFile(const std::string& file, std::ostream& err, Change change, HistoryResult& recorded) {
    int status = kCliDone;
    FileResult result;
    {
        const HeldMessages held(err);
        result = EditSkillRecord(
            file.c_str(),
            [&](SkillRecord& record) {
                status = change(record);
                return status == kCliDone;
            },
            nullptr, nullptr, HistoryHook(recorded));
    }
    if (!result.ok() && recorded.inUse) {
        err << kProgram << ": could not save " << Quoted(file) << ": " << recorded.error
            << "; try again in a moment\n";
        return kCliFile;
    }
    if (!result.ok()) {
        const int failed = ReportFileFailure(file, result, err);
        if (recorded.entryStayed) {
            err << kProgram << ": warning: the history may list a save that did not happen, since its entry "
                << "could not be taken out: " << recorded.error << "\n";
        }
        return failed;
    }
    if (!recorded.ok() && recorded.entryPending) {
        err << kProgram << ": warning: the save is not in the history yet, and the next command on the file "
            << "adds it: " << recorded.error << "\n";
    } else if (!recorded.ok()) {
        err << kProgram
            << ": warning: the save is not in the history, so it cannot be undone: " << recorded.error
            << "\n";
    } else if (!recorded.journalError.empty()) {
        err << kProgram << ": warning: no journal of the save could be written, so had it been cut short it "
            << "could not have been repaired: " << recorded.journalError << "\n";
    }
    return status;
}

template <class Change>
int EditFile(const std::string& file, std::ostream& err, Change change) {
    HistoryResult recorded;
    return EditFile(file, err, change, recorded);
}

int RunAdd(const std::string& file, const std::string& skillText, std::ostream& out, std::ostream& err) {
    const auto id = ParseSkill(skillText);
    if (!id) {
        return UnknownSkill(skillText, err);
    }
    int row = 0;
    const int status = EditFile(file, err, [&](SkillRecord& record) {
        if (AppendOwnedSkill(record, *id) != EditResult::Done) {
            err << kProgram << ": cannot add " << Named(*id) << ": the owned list is full (" << kOwnedCapacity
                << " skills)\n";
            return kCliRefused;
        }
        row = record.ownedCount;
        return kCliDone;
    });
    if (status == kCliDone) {
        out << "Added " << Named(*id) << " as owned row " << row << ".\n";
    }
    return status;
}

int RunDelete(const std::string& file, const std::string& rowText, std::ostream& out, std::ostream& err) {
    const auto row = ParseNumber(rowText, 10, 1, kOwnedCapacity);
    if (!row) {
        err << kProgram << ": ROW must be a number from 1 to " << kOwnedCapacity << ", not "
            << Quoted(rowText) << "\n";
        return kCliUsage;
    }
    SkillId removed = 0;
    const int status = EditFile(file, err, [&](SkillRecord& record) {
        removed = record.owned[*row - 1];
        switch (DeleteOwnedSkill(record, *row - 1)) {
            case EditResult::Done:
                return kCliDone;
            case EditResult::ListEmpty:
                err << kProgram << ": cannot delete row " << *row << ": the owned list is empty\n";
                return kCliRefused;
            default:
                err << kProgram << ": cannot delete row " << *row << ": the owned list has only "
                    << VisibleOwnedCount(record) << " rows\n";
                return kCliRefused;
        }
    });
    if (status == kCliDone) {
        out << "Deleted owned row " << *row << ", " << Named(removed) << ".\n";
    }
    return status;
}

int RunEquip(const std::string& file, const std::string& slotText, const std::string& skillText,
             std::ostream& out, std::ostream& err) {
    const auto slot = ParseNumber(slotText, 10, 1, kEquippedSlots);
    if (!slot) {
        err << kProgram << ": SLOT must be 1 or 2, not " << Quoted(slotText) << "\n";
        return kCliUsage;
    }
    const auto id = ParseSkill(skillText);
    if (!id) {
        return UnknownSkill(skillText, err);
    }
    const int status = EditFile(file, err, [&](SkillRecord& record) {
        SetEquippedSkill(record, *slot - 1, *id);
        return kCliDone;
    });
    if (status == kCliDone) {
        out << "Equipped " << Named(*id) << " in slot " << *slot << ".\n";
    }
    return status;
}

// The most `set` reads: the skills' JSON takes a few KiB however it is spaced, and an endless input
// (/dev/zero, a stream that never ends) must not be read until the memory runs out.
constexpr std::size_t kSetInputLimit = 1u << 20;

int InputTooLarge(const std::string& jsonFile, std::ostream& err) {
    err << kProgram << ": cannot set skills from " << (jsonFile == "-" ? "standard input" : Quoted(jsonFile))
        << ": it is larger than 1 MiB, far more than any skills' JSON; nothing past that was read\n";
    return kCliUsage;
}

// The text `set` reads: JSON-FILE, or `in` for "-". One that cannot be read is a file error, as the save
// file's would be, and is reported before the save file is opened; one past kSetInputLimit is bad input.
int ReadSetInput(const std::string& jsonFile, std::istream& in, std::string& text, std::ostream& err) {
    if (jsonFile == "-") {
        char buffer[4096];
        while (text.size() <= kSetInputLimit && in.read(buffer, sizeof buffer).gcount() > 0) {
            text.append(buffer, static_cast<std::size_t>(in.gcount()));
        }
        if (text.size() > kSetInputLimit) {
            return InputTooLarge(jsonFile, err);
        }
        // The standard streams hide a failed read as the end of the input; the C stream underneath keeps it.
        if (in.bad() || (&in == &std::cin && std::ferror(stdin) != 0)) {
            err << kProgram << ": could not read standard input\n";
            return kCliFile;
        }
        return kCliDone;
    }
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status status = StatusOf(jsonFile, error);
    std::string why;
    if (status.type() == fs::file_type::not_found) {
        why = "it does not exist";
    } else if (fs::is_directory(status)) {
        why = "it is a folder";
    } else if (std::FILE* stream = std::fopen(jsonFile.c_str(), "rb")) {
        char buffer[4096];
        std::size_t n;
        while (text.size() <= kSetInputLimit && (n = std::fread(buffer, 1, sizeof buffer, stream)) > 0) {
            text.append(buffer, n);
        }
        if (std::ferror(stream)) {
            why = std::string("reading it failed: ") + std::strerror(errno);
        }
        std::fclose(stream);
    } else {
        why = std::string("it could not be opened: ") + std::strerror(errno);
    }
    if (!why.empty()) {
        err << kProgram << ": could not read " << Quoted(jsonFile) << " (" << why << ")\n";
        return kCliFile;
    }
    return text.size() > kSetInputLimit ? InputTooLarge(jsonFile, err) : kCliDone;
}

// The whole input is read and checked before the save file is opened, so bad input never touches it. A set
// that would change nothing writes nothing, which keeps a short file short on a round trip.
int RunSet(const std::string& file, const std::string& jsonFile, std::istream& in, std::ostream& out,
           std::ostream& err) {
    std::string text;
    if (const int status = ReadSetInput(jsonFile, in, text, err); status != kCliDone) {
        return status;
    }
    SkillSet set;
    std::string problem;
    if (!ParseSkillSet(text, set, problem)) {
        err << kProgram << ": cannot set skills from "
            << (jsonFile == "-" ? "standard input" : Quoted(jsonFile)) << ": " << problem << "\n";
        return kCliUsage;
    }
    constexpr int kUnchanged = -1;  // not an exit status: the file already holds the set
    const int status = EditFile(file, err, [&](SkillRecord& record) {
        const SkillRecord before = record;
        set.ApplyTo(record);
        return record == before ? kUnchanged : kCliDone;
    });
    if (status == kUnchanged) {
        out << "Nothing to set: the file already holds these skills.\n";
        return kCliDone;
    }
    if (status == kCliDone) {
        out << "Set " << kEquippedSlots << " equipped and " << set.owned.size() << " owned skills";
        if (set.count != set.owned.size()) {
            out << ", with a stored count of " << static_cast<int>(set.count);
        }
        out << ".\n";
    }
    return status;
}

// --- The history of saves. ---

// A refused undo or apply-again exits with the status its plan gives.
static_assert(kPlanRefused == kCliRefused && kPlanHistoryUnreadable == kCliFile);

// `history` and `undo` take a save file as every other command does: a missing one or a folder is none.
bool IsSaveFileName(const std::string& file, std::ostream& err) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status status = StatusOf(file, error);
    if (status.type() == fs::file_type::not_found || fs::is_directory(status)) {
        ReportFileFailure(file, {FileError::CannotOpen, 0}, err);
        return false;
    }
    return true;
}

int HistoryUnreadable(const std::string& file, const HistoryResult& result, std::ostream& err) {
    err << kProgram << ": cannot read the history of " << Quoted(file) << ": " << result.error << "\n";
    return kCliFile;
}

int RunHistory(const std::string& file, bool json, std::ostream& out, std::ostream& err) {
    if (!IsSaveFileName(file, err)) {
        return kCliFile;
    }
    std::vector<HistoryEntry> entries;
    if (const HistoryResult read = ReadHistory(file.c_str(), entries); !read.ok()) {
        return HistoryUnreadable(file, read, err);
    }
    // Newest first, numbered as `undo` counts them.
    if (json) {
        Json list = Json::array();
        for (std::size_t i = entries.size(); i-- > 0;) {
            const HistoryEntry& entry = entries[i];
            list.push_back({{"number", entries.size() - i},
                            {"time", entry.time},
                            {"changes", DescribeChanges(entry.before, entry.after)},
                            {"before", RecordJson(entry.before)},
                            {"after", RecordJson(entry.after)},
                            {"lengthBefore", entry.lengthBefore},
                            {"file", entry.file}});
        }
        // A file's name may hold any bytes; what is not UTF-8 comes out as U+FFFD.
        out << list.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
        NotePutBack(file, entries, err);
        return kCliDone;
    }
    if (entries.empty()) {
        out << "No saves of " << Quoted(file) << " are recorded.\n";
    }
    for (std::size_t i = entries.size(); i-- > 0;) {
        const std::string number = std::to_string(entries.size() - i);
        out << std::string(number.size() < 3 ? 3 - number.size() : 0, ' ') << number << "  "
            << LocalTime(entries[i].time) << "  " << ChangesLine(entries[i]) << '\n';
    }
    NotePutBack(file, entries, err);
    return kCliDone;
}

// An edit's change that carries out `plan`, made from the history read under the file's lock, which every
// save takes before it records itself, so that the history cannot move on between the plan and the write.
int Planned(const HistoryPlan& plan, SkillRecord& record, std::ostream& err) {
    if (!plan.ok()) {
        err << kProgram << ": " << plan.why << "\n";
        return plan.refusal;
    }
    record = plan.target;
    return kCliDone;
}

// Undoing saves 1..N writes back what the file held before save N.
int RunUndo(const std::string& file, const std::string& countText, std::ostream& out, std::ostream& err) {
    // Given empty, N is no number: only N left out is the latest save.
    const auto count = ParseNumber(countText, 10, 1, INT_MAX);
    if (!count) {
        err << kProgram << ": N must be a number from 1, not " << Quoted(countText) << "\n";
        return kCliUsage;
    }
    if (!IsSaveFileName(file, err)) {
        return kCliFile;
    }
    HistoryPlan plan;
    // The history of the file that was opened, read under the lock the undo is recorded under.
    HistoryResult recorded;
    const int status = EditFile(
        file, err,
        [&](SkillRecord& record) {
            plan = PlanHeldUndo(recorded, record, static_cast<std::size_t>(*count), Quoted(file));
            return Planned(plan, record, err);
        },
        recorded);
    if (status == kCliDone) {
        const std::string when = LocalTime(plan.save.time);
        if (plan.count == 1) {
            out << "Undid save 1 of " << when << " (" << ChangesLine(plan.save) << ").\n";
        } else {
            out << "Undid saves 1 to " << plan.count << "; the skills are as they were before save "
                << plan.count << " of " << when << ".\n";
        }
    }
    return status;
}

// Writes the latest save's skills again, after another program wrote back the ones from before it.
int RunReapply(const std::string& file, std::ostream& out, std::ostream& err) {
    if (!IsSaveFileName(file, err)) {
        return kCliFile;
    }
    HistoryPlan plan;
    HistoryResult recorded;
    const int status = EditFile(
        file, err,
        [&](SkillRecord& record) {
            plan = PlanHeldReapply(recorded, record, Quoted(file));
            return Planned(plan, record, err);
        },
        recorded);
    if (status == kCliDone) {
        out << "Applied save 1 of " << LocalTime(plan.save.time) << " again (" << ChangesLine(plan.save)
            << ").\n";
    }
    return status;
}

// Whether everything written to `out` has reached it, flushed; if not, says so on `err`.
bool OutputWritten(std::ostream& out, std::ostream& err) {
    out.flush();
    if (!out) {
        err << kProgram << ": could not write the output\n";
        return false;
    }
    return true;
}

// --- The command line. ---

// Where the operands and flags of the command given land.
struct Given {
    std::string file;
    std::string skill;
    std::string row;
    std::string slot;
    std::string count = "1";  // undo's N when it is left out
    std::string jsonFile = "-";
    std::string topic;
    bool json = false;
};

// What a command's action is handed.
struct Invocation {
    const Given& given;
    const CLI::App& app;
    std::istream& in;
    std::ostream& out;
    std::ostream& err;
};

struct Operand {
    const char* name;
    std::string Given::*value;
    const char* help;
    bool required;
};

struct Command {
    const char* name;
    const char* summary;    // its line in the list of commands
    std::string help = "";  // after its usage in `COMMAND --help`; empty for none
    std::vector<Operand> operands = {};
    const char* jsonHelp = nullptr;  // the --json flag's words, for the commands that have one
    // It prints what was asked for, so output that never reached its reader must not look like success to
    // a script. (After an edit the file is saved whatever became of the confirmation, and saying otherwise
    // would invite a second edit.)
    bool listing = false;
    int (*action)(const Invocation&) = nullptr;
};

constexpr const char* kSkillHelp =
    R"(SKILL is a name exactly as 'orvane-cli names' lists it (quote names with spaces), an identifier
0x00-0xFF, or a number 0-255.)";

constexpr const char* kRowHelp = "ROW counts owned skills from 1, as 'show' numbers them.";

// After the list of commands in --help.
std::string ProgramHelp() {
    return std::string(kSkillHelp) + " " + kRowHelp + "\n" +
           R"(Nothing but the skill bytes of FILE is ever written. Every save that changes them is recorded in a
per-user history of saves, which 'history' lists, 'undo' goes back through and 'reapply' writes again.

Exit status: 0 done; 1 usage error or bad JSON for 'set'; 2 the file or JSON-FILE could not be opened, locked,
read, written or flushed; 3 the edit was refused (adding to a full list, deleting from an empty list or past
its end, an undo or a reapply refused).)";
}

constexpr Operand kFile{"FILE", &Given::file, "Save-RAM image", true};
constexpr Operand kSkill{"SKILL", &Given::skill, "Skill name or identifier", true};

// Every command, in the order --help lists them.
const std::vector<Command>& Commands() {
    static const std::vector<Command> commands = {
        {.name = "names",
         .summary = "List all 256 skills: identifier, a tab, the name",
         .listing = true,
         .action = [](const Invocation& run) { return RunNames(run.out); }},
        {.name = "show",
         .summary = "Show the equipped and owned skills of FILE",
         .operands = {kFile},
         .jsonHelp = R"(One JSON object: {"equipped":[...],"owned":[...],"count":N})",
         .listing = true,
         .action =
             [](const Invocation& run) { return RunShow(run.given.file, run.given.json, run.out, run.err); }},
        {.name = "add",
         .summary = "Add SKILL as the last owned skill",
         .help = kSkillHelp,
         .operands = {kFile, kSkill},
         .action =
             [](const Invocation& run) { return RunAdd(run.given.file, run.given.skill, run.out, run.err); }},
        {.name = "delete",
         .summary = "Delete owned row ROW; later rows move up",
         .help = kRowHelp,
         .operands = {kFile, {"ROW", &Given::row, "Owned row, from 1", true}},
         .action =
             [](const Invocation& run) {
                 return RunDelete(run.given.file, run.given.row, run.out, run.err);
             }},
        {.name = "equip",
         .summary = "Put SKILL in equipped slot SLOT; (NOTHING) or 0 empties it",
         .help = kSkillHelp,
         .operands = {kFile, {"SLOT", &Given::slot, "1 or 2", true}, kSkill},
         .action =
             [](const Invocation& run) {
                 return RunEquip(run.given.file, run.given.slot, run.given.skill, run.out, run.err);
             }},
        {.name = "set",
         .summary = "Write the skills given as JSON, in the shape 'show --json' prints",
         .help =
             R"help(The input is one JSON object: {"equipped":[{"id":N,"name":"..."},{...}],"owned":[...],"count":N}.
Each skill is given by "id" (0-255), by "name", or by both if they agree; "equipped" holds
exactly 2 skills and "owned" at most 20. "count" may be left out: it is then the number of owned
entries, which it must otherwise equal, except that a count above 20 goes with exactly 20 entries.
Owned slots past the given entries keep what FILE holds, so 'show --json' output fed back changes
nothing. Other keys are refused. The input is checked whole before FILE is opened; a message names
the place of a fault, such as owned[3].name (entries count from 0).)help",
         .operands = {kFile,
                      {"JSON-FILE", &Given::jsonFile, "JSON to read; standard input when absent or -",
                       false}},
         .action =
             [](const Invocation& run) {
                 return RunSet(run.given.file, run.given.jsonFile, run.in, run.out, run.err);
             }},
        {.name = "history",
         .summary = "List the recorded saves of FILE, newest first",
         .operands = {kFile},
         .jsonHelp = "One JSON array, newest first",
         .listing = true,
         .action =
             [](const Invocation& run) {
                 return RunHistory(run.given.file, run.given.json, run.out, run.err);
             }},
        {.name = "undo",
         .summary = "Put the skills back as they were before recorded save N",
         .help =
             R"(Undoing N undoes saves 1 to N at once. It is refused when the skills in FILE are not what the latest
recorded save left, when another program changed them between two of those saves, and when fewer than N
saves are recorded. The undo is recorded too.)",
         .operands = {kFile,
                      {"N", &Given::count, "Save number as 'history' lists it; default 1, the latest",
                       false}},
         .action =
             [](const Invocation& run) {
                 return RunUndo(run.given.file, run.given.count, run.out, run.err);
             }},
        {.name = "reapply",
         .summary = "Write the latest recorded save again, after another program wrote over it",
         .help =
             R"(An emulator that keeps the game's memory writes its own copy of it back, and with it the skills from
before your latest save: close it first, then reapply. Reapplying is refused unless FILE holds exactly what
the latest recorded save started from. It is recorded too.)",
         .operands = {kFile},
         .action = [](const Invocation& run) { return RunReapply(run.given.file, run.out, run.err); }},
        {.name = "help",
         .summary = "Show the usage of orvane-cli, or of COMMAND",
         .operands = {{"COMMAND", &Given::topic, "A command", false}},
         .listing = true,
         .action = [](const Invocation& run) { return RunHelp(run.app, run.given.topic, run.out, run.err); }},
    };
    return commands;
}

std::string Joined(const std::vector<std::string>& words, const char* separator) {
    std::string text;
    for (const std::string& word : words) {
        text += (text.empty() ? "" : separator) + word;
    }
    return text;
}

// What went wrong on the command line, in the program's words, from what the parser found rather than from
// the text of its error: that way a reworded message of the library cannot change ours. Only a failure with
// no words of ours keeps the library's text, begun in lower case as every message of ours is.
std::string WhatWentWrong(const CLI::App& app, const CLI::Error& e) {
    // With no command found, the first word left over was meant as one (or as an option of the program).
    // Left to the parser, a mistyped command would be reported as a missing one.
    if (app.get_subcommands().empty()) {
        const std::vector<std::string> left = app.remaining();
        if (!left.empty()) {
            return (left.front().starts_with('-') ? "unknown option " : "unknown command ") +
                   Quoted(left.front());
        }
        if (dynamic_cast<const CLI::RequiredError*>(&e) != nullptr) {
            return "a command is required";
        }
    }
    for (const CLI::App* command : app.get_subcommands()) {
        const std::vector<std::string> left = command->remaining();
        // A word that begins with a single '-' and is no option, such as a file "-x.sav", would otherwise be
        // reported as the missing FILE it was meant to be.
        for (const std::string& word : left) {
            if (word.size() > 1 && word[0] == '-' && word[1] != '-') {
                return "unknown option " + Quoted(word) + "; a name that begins with '-' goes after '--' (" +
                       kProgram + " " + command->get_name() + " -- " + word + "), or a file's as ./" + word;
            }
        }
        if (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr && !left.empty()) {
            return (left.size() > 1 ? "the following arguments were not expected: "
                                    : "the following argument was not expected: ") +
                   Joined(left, " ");
        }
        if (dynamic_cast<const CLI::RequiredError*>(&e) != nullptr) {
            for (const CLI::Option* operand : command->get_options()) {
                if (operand->get_required() && operand->count() == 0) {
                    return operand->get_name() + " is required";
                }
            }
        }
    }
    std::string text = e.what();
    if (text.size() > 1 && std::isupper(static_cast<unsigned char>(text[0])) != 0 &&
        std::isupper(static_cast<unsigned char>(text[1])) == 0) {
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    }
    return text;
}

// The parser, with the program's options and a subcommand for each command of the table.
void Describe(CLI::App& app, Given& given) {
    // Options begin with '-' on every system. A name that begins with '/' is a file (on Windows, one from the
    // root of the current drive), never an option. Set before the commands are added, which inherit it.
    app.allow_windows_style_options(false);
    // Every failure on the command line is a usage error, said in the program's words and followed by the
    // hint.
    app.failure_message([](const CLI::App* parser, const CLI::Error& e) {
        return std::string(kProgram) + ": " + WhatWentWrong(*parser, e) + "\n" + kUsageHint;
    });
    // The words of the file dialog's "Version 1.0".
    app.set_version_flag("--version", std::string(kProgram) + " version " + ORVANE_VERSION);
    app.require_subcommand(1);
    app.footer(ProgramHelp());
    for (const Command& command : Commands()) {
        CLI::App* sub = app.add_subcommand(command.name, command.summary);
        for (const Operand& operand : command.operands) {
            CLI::Option* option = sub->add_option(operand.name, given.*operand.value, operand.help);
            if (operand.required) {
                option->required();
            }
        }
        if (command.jsonHelp != nullptr) {
            sub->add_flag("--json", given.json, command.jsonHelp);
        }
        sub->footer(command.help);
    }
}

}  // namespace

int RunCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    return RunCli(argc, argv, std::cin, out, err);
}

int RunCli(int argc, const char* const* argv, std::istream& in, std::ostream& out, std::ostream& err) {
    CLI::App app{"Shows and edits the skills stored in a save-RAM image.", kProgram};
    Given given;
    Describe(app, given);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // Help and version end the run successfully, once they have reached their reader; every other parse
        // error is a usage error.
        if (app.exit(e, out, err) != 0) {
            return kCliUsage;
        }
        return OutputWritten(out, err) ? kCliDone : kCliFile;
    }

    const auto parsed = app.get_subcommands();
    for (const Command& command : Commands()) {
        if (parsed.empty() || parsed.front()->get_name() != command.name) {
            continue;
        }
        // A save of this file that was cut short is resolved before the command does anything with it. Only
        // the commands that take a FILE fill it in.
        if (!given.file.empty()) {
            std::string found;
            if (const HistoryResult recovered = RecoverInterruptedSave(given.file.c_str(), found);
                !recovered.ok()) {
                err << kProgram << ": warning: " << recovered.error << "\n";
            } else if (!found.empty()) {
                err << kProgram << ": " << found << "\n";
            }
        }
        const int status = command.action({given, app, in, out, err});
        if (status == kCliDone && command.listing && !OutputWritten(out, err)) {
            return kCliFile;
        }
        out.flush();
        return status;
    }
    out.flush();
    return kCliUsage;
}
