// history, undo and reapply: the commands over the history of saves, whose rules live in history/.

#include <climits>
#include <ostream>
#include <vector>

#include "cli/arguments.h"
#include "cli/cli.h"
#include "cli/commands.h"
#include "cli/edit_file.h"
#include "cli/messages.h"
#include "cli/record_output.h"
#include "history/changes.h"
#include "history/history.h"
#include "history/undo.h"

namespace cli {

namespace {

// `history` and `undo` take a save file as every other command does: a missing one or a folder is none.
bool IsSaveFileName(const std::string& file, std::ostream& err) {
    if (const std::string why = MissingOrFolder(file); !why.empty()) {
        NotAValidFile(file, why, err);
        return false;
    }
    return true;
}

// Carries out an undo or a reapply of `file` (see CarryOutHistoryAction) and says how it went on `err`, as
// every edit does; `plan` gets the plan made. A history that cannot be read is a file that could not be read,
// as for `history`; any other refusal is the rules'.
int CarryOut(const std::string& file, HistoryAction action, std::size_t count, std::ostream& err,
             HistoryPlan& plan) {
    if (!IsSaveFileName(file, err)) {
        return kCliFile;
    }
    const HistoryActionResult done = CarryOutHistoryAction(file.c_str(), action, count, Quoted(file));
    plan = done.plan;
    if (done.saved.ok() && !plan.ok()) {
        err << kProgram << ": " << plan.why << "\n";
        return plan.historyUnreadable ? kCliFile : kCliRefused;
    }
    return ReportEdit(file, done.saved, done.outcome, err);
}

}  // namespace

int RunHistory(const std::string& file, bool json, std::ostream& out, std::ostream& err) {
    if (!IsSaveFileName(file, err)) {
        return kCliFile;
    }
    std::vector<HistoryEntry> entries;
    if (const HistoryResult read = ReadHistory(file.c_str(), entries); !read.ok()) {
        err << kProgram << ": " << HistoryUnreadable(Quoted(file), read) << "\n";
        return kCliFile;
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
        NotePutBackReadingSkills(file, entries, err);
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
    NotePutBackReadingSkills(file, entries, err);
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
    HistoryPlan plan;
    const int status = CarryOut(file, HistoryAction::Undo, static_cast<std::size_t>(*count), err, plan);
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
    HistoryPlan plan;
    const int status = CarryOut(file, HistoryAction::Reapply, 1, err, plan);
    if (status == kCliDone) {
        out << "Applied save 1 of " << LocalTime(plan.save.time) << " again (" << ChangesLine(plan.save)
            << ").\n";
    }
    return status;
}

}  // namespace cli
