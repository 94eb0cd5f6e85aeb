#include "history/undo.h"

#include <ctime>
#include <utility>

#include "history/changes.h"

namespace {

HistoryPlan Refused(std::string why) {
    HistoryPlan plan;
    plan.why = std::move(why);
    return plan;
}

HistoryPlan Allowed(const SkillRecord& target, const HistoryEntry& save, std::size_t count) {
    HistoryPlan plan;
    plan.target = target;
    plan.save = save;
    plan.count = count;
    return plan;
}

// The put-back state in the words of a refusal, which both programs show as it stands: so its advice names
// neither program's way of applying the save again.
std::string PutBackReason(const HistoryEntry& latest, const std::string& shownName) {
    return "the skills in " + shownName + " are as they were before its latest recorded save of " +
           LocalTime(latest.time) + " (" + ChangesLine(latest) +
           "); another program wrote them back, as an emulator does when it saves its own copy of the game";
}

// The note, but for its last sentence, which says where to apply the save again.
std::string Note(const std::vector<HistoryEntry>& entries, const SkillRecord& record, const char* advice) {
    if (!IsPutBack(entries, record)) {
        return {};
    }
    const HistoryEntry& latest = entries.back();
    return "The skills are as they were before your save of " + LocalTime(latest.time) + " (" +
           ChangesLine(latest) +
           "). Another program wrote them back, as an emulator does when it saves its own copy of the game. "
           "Close the emulator, then " +
           advice + ".";
}

}  // namespace

std::string LocalTime(std::int64_t seconds) {
    const auto time = static_cast<std::time_t>(seconds);
    const std::tm* local = std::localtime(&time);
    char text[32];
    if (local == nullptr || std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", local) == 0) {
        return std::to_string(seconds);
    }
    return text;
}

std::string ChangesLine(const HistoryEntry& entry) {
    std::string text;
    for (const std::string& word : DescribeChanges(entry.before, entry.after)) {
        text += (text.empty() ? "" : ", ") + word;
    }
    return text;
}

bool IsPutBack(const std::vector<HistoryEntry>& entries, const SkillRecord& record) {
    return !entries.empty() && record == entries.back().before && !(record == entries.back().after);
}

// Undoing saves 1..N writes back what the file held before save N, and only over what the latest save left:
// anything else there was written by another program (or by a save the history missed), and undoing would
// throw it away.
HistoryPlan PlanUndo(const std::vector<HistoryEntry>& entries, const SkillRecord& record, std::size_t count,
                     const std::string& shownName) {
    if (entries.empty()) {
        return Refused("nothing to undo: no saves of " + shownName + " are recorded");
    }
    const std::string saves = std::to_string(count);
    if (count > entries.size()) {
        return Refused("cannot undo " + saves + " saves: only " + std::to_string(entries.size()) + " of " +
                       shownName + " are recorded");
    }
    // Nothing the history keeps tells a save that failed and whose entry stayed from one that another program
    // wrote back over: only a failed save's journal does, and the next command on the file resolves that
    // journal, taking the entry out, before any undo. So this state is told as what it almost always is.
    if (IsPutBack(entries, record)) {
        return Refused("cannot undo: " + PutBackReason(entries.back(), shownName) +
                       ", so there is nothing to undo; close that program, then apply the save again");
    }
    if (!(record == entries.back().after)) {
        return Refused("cannot undo: the skills in " + shownName +
                       " are no longer what its latest recorded save left; another program has changed them "
                       "since, and undoing would overwrite that");
    }
    // Each save walked back must have started from what the one before it left: a gap means another program
    // changed the skills in between, and putting back an older state would throw that away.
    const std::size_t first = entries.size() - count;
    for (std::size_t i = entries.size() - 1; i > first; --i) {
        if (!(entries[i].before == entries[i - 1].after)) {
            const std::string number = std::to_string(entries.size() - i);
            return Refused("cannot undo " + saves + " saves: the skills in " + shownName +
                           " were changed by another program before save " + number + " of " +
                           LocalTime(entries[i].time) +
                           ", and undoing past it would throw that away; undo at most " + number);
        }
    }
    return Allowed(entries[first].before, entries[first], count);
}

HistoryPlan PlanReapply(const std::vector<HistoryEntry>& entries, const SkillRecord& record,
                        const std::string& shownName) {
    if (entries.empty()) {
        return Refused("nothing to apply again: no saves of " + shownName + " are recorded");
    }
    const HistoryEntry& latest = entries.back();
    if (record == latest.after) {
        return Refused("nothing to apply again: " + shownName + " holds what its latest recorded save of " +
                       LocalTime(latest.time) + " left");
    }
    if (!IsPutBack(entries, record)) {
        return Refused("cannot apply again: the skills in " + shownName +
                       " are neither what its latest recorded save of " + LocalTime(latest.time) +
                       " left nor what it started from; another program has changed them since, and applying "
                       "the save again would overwrite that");
    }
    return Allowed(latest.after, latest, 1);
}

std::string HistoryUnreadable(const std::string& shownName, const HistoryResult& read) {
    return "cannot read the history of " + shownName + ": " + read.error;
}

HistoryActionResult CarryOutHistoryAction(const char* name, HistoryAction action, std::size_t count,
                                          const std::string& shownName,
                                          const std::vector<HistoryEntry>* listed) {
    HistoryActionResult done;
    SaveSession session;
    done.saved = EditSkillRecord(
        name,
        [&](SkillRecord& record) {
            std::vector<HistoryEntry> entries;
            if (const HistoryResult read = session.ReadHeldHistory(entries); !read.ok()) {
                done.plan = Refused(HistoryUnreadable(shownName, read));
                done.plan.historyUnreadable = true;
                return false;
            }
            if (listed != nullptr && entries != *listed) {
                done.relisted = std::move(entries);
                return false;
            }
            done.plan = action == HistoryAction::Undo ? PlanUndo(entries, record, count, shownName)
                                                      : PlanReapply(entries, record, shownName);
            if (!done.plan.ok()) {
                return false;
            }
            record = done.plan.target;
            return true;
        },
        nullptr, nullptr, &session);
    done.outcome = session.Outcome();
    return done;
}

std::string PutBackNote(const std::vector<HistoryEntry>& entries, const SkillRecord& record) {
    return Note(entries, record, "choose History\u2026 and Apply Again");
}

std::string PutBackNoteForCli(const std::vector<HistoryEntry>& entries, const SkillRecord& record) {
    return Note(entries, record, "run orvane-cli reapply on the file");
}
