#pragma once

// Undo's rules, and applying a save again, written once for orvane-cli and the desktop program: what may be
// done given the recorded saves and what the file holds now, the words for why not, and the one way both
// programs carry it out.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "history/history.h"
#include "history/save_session.h"
#include "record/skill_record.h"

// A recorded time as local time, "2026-12-12 16:40:05".
std::string LocalTime(std::int64_t seconds);

// What a save changed, as one line: "+Rugal, equipped 1: Dash -> Max".
std::string ChangesLine(const HistoryEntry& entry);

// What an undo or an apply-again will do, or why it may not.
struct HistoryPlan {
    std::string why;                 // refused: the reason, as orvane-cli prints it after "orvane-cli: "
    bool historyUnreadable = false;  // refused because the history could not be read, not by the rules
    SkillRecord target;              // allowed: the skills to write
    HistoryEntry save;               // allowed: the oldest save undone, or the save applied again
    std::size_t count = 0;           // allowed: how many saves are undone (1 for apply-again)
    bool ok() const { return why.empty(); }
};

// Undoing saves 1..count (1 the newest) of `entries` (oldest first, as ReadHistory gives them) over a file
// now holding `record`. `shownName` is the file's name as the caller shows names, for the reason.
HistoryPlan PlanUndo(const std::vector<HistoryEntry>& entries, const SkillRecord& record, std::size_t count,
                     const std::string& shownName);

// Writing the latest save's `after` again; allowed only when the file is put back (see IsPutBack).
HistoryPlan PlanReapply(const std::vector<HistoryEntry>& entries, const SkillRecord& record,
                        const std::string& shownName);

// The words for a history that could not be read, `read` saying why: "cannot read the history of ...".
std::string HistoryUnreadable(const std::string& shownName, const HistoryResult& read);

enum class HistoryAction { Undo, Reapply };

// What carrying out an undo or a reapply came to.
struct HistoryActionResult {
    FileResult saved;     // the save's own result: not ok when the file could not be held, read or written
    SaveOutcome outcome;  // the save's session's, for DescribeSave
    // The rows given were not the history as it stands: nothing was written, and here it is as it stands.
    std::optional<std::vector<HistoryEntry>> relisted;
    HistoryPlan plan;  // when the history was planned from: refused, or what was written
    bool Done() const { return saved.ok() && !relisted && plan.ok(); }
};

// Carries out an undo of saves 1..count, or a reapply (`count` 1), as one recorded save of the file `name`.
// The plan is made from the history read under the save's hold of the file and its history, so that no save
// can come in between the plan and the write. `listed` is the history as the user saw it, when the save was
// chosen from those rows: when the history no longer matches them, a save recorded since has numbered the
// rows anew, and nothing is written. orvane-cli passes none. `shownName` is the file as the caller names it.
HistoryActionResult CarryOutHistoryAction(const char* name, HistoryAction action, std::size_t count,
                                          const std::string& shownName,
                                          const std::vector<HistoryEntry>* listed = nullptr);

// True when the file holds exactly its latest save's `before` and not its `after`: something wrote the old
// skills back over that save, most likely an emulator writing its own copy of the game's memory.
bool IsPutBack(const std::vector<HistoryEntry>& entries, const SkillRecord& record);

// The note for that state, with the desktop program's advice (History… and Apply Again); empty otherwise.
std::string PutBackNote(const std::vector<HistoryEntry>& entries, const SkillRecord& record);

// The same note with orvane-cli's advice (reapply).
std::string PutBackNoteForCli(const std::vector<HistoryEntry>& entries, const SkillRecord& record);
