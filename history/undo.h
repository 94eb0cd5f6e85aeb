#pragma once

// Undo's rules, and applying a save again, written once for orvane-cli and the desktop program: what may be
// done given the recorded saves and what the file holds now, and the words for why not.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "history/history.h"
#include "history/save_session.h"
#include "record/skill_record.h"

// The statuses a refusal maps to; orvane-cli exits with them.
inline constexpr int kPlanHistoryUnreadable = 2;
inline constexpr int kPlanRefused = 3;

// A recorded time as local time, "2026-12-12 16:40:05".
std::string LocalTime(std::int64_t seconds);

// What a save changed, as one line: "+Rugal, equipped 1: Dash -> Max".
std::string ChangesLine(const HistoryEntry& entry);

// What an undo or an apply-again will do, or why it may not.
struct HistoryPlan {
    std::string why;        // refused: the reason, as orvane-cli prints it after "orvane-cli: "
    int refusal = 0;        // refused: kPlanRefused, or kPlanHistoryUnreadable
    SkillRecord target;     // allowed: the skills to write
    HistoryEntry save;      // allowed: the oldest save undone, or the save applied again
    std::size_t count = 0;  // allowed: how many saves are undone (1 for apply-again)
    bool ok() const { return why.empty(); }
};

// Undoing saves 1..count (1 the newest) of `entries` (oldest first, as ReadHistory gives them) over a file
// now holding `record`. `shownName` is the file's name as the caller shows names, for the reason.
HistoryPlan PlanUndo(const std::vector<HistoryEntry>& entries, const SkillRecord& record, std::size_t count,
                     const std::string& shownName);

// Writing the latest save's `after` again; allowed only when the file is put back (see IsPutBack).
HistoryPlan PlanReapply(const std::vector<HistoryEntry>& entries, const SkillRecord& record,
                        const std::string& shownName);

// The same two, for the change of an edit made with the SaveSession `held`: the history is read through its
// hold, so that no save can come in between the plan and the write.
HistoryPlan PlanHeldUndo(const SaveSession& held, const SkillRecord& record, std::size_t count,
                         const std::string& shownName);
HistoryPlan PlanHeldReapply(const SaveSession& held, const SkillRecord& record, const std::string& shownName);

// True when the file holds exactly its latest save's `before` and not its `after`: something wrote the old
// skills back over that save, most likely an emulator writing its own copy of the game's memory.
bool IsPutBack(const std::vector<HistoryEntry>& entries, const SkillRecord& record);

// The note for that state, with the desktop program's advice (History… and Apply Again); empty otherwise.
std::string PutBackNote(const std::vector<HistoryEntry>& entries, const SkillRecord& record);

// The same note with orvane-cli's advice (reapply).
std::string PutBackNoteForCli(const std::vector<HistoryEntry>& entries, const SkillRecord& record);
