// Undo's rules and applying a save again, planned from recorded saves and what the file holds.

#include "history/undo.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/state_folder.h"
#include "support/temp_file.h"

namespace {

constexpr SkillId kDash = 0x27;
constexpr SkillId kMax = 0x1F;
constexpr SkillId kDragon = 0x11;
constexpr SkillId kRugal = 0xD3;
constexpr SkillId kOreBop = 0x05;

SkillRecord Record(SkillId equipped, std::vector<SkillId> owned) {
    SkillRecord record;
    record.equipped[0] = equipped;
    record.ownedCount = static_cast<std::uint8_t>(owned.size());
    for (std::size_t i = 0; i < owned.size(); ++i) {
        record.owned[i] = owned[i];
    }
    return record;
}

const SkillRecord kA = Record(kDash, {kDragon});
const SkillRecord kB = Record(kMax, {kDragon});          // from A: "equipped 1: Dash -> Max"
const SkillRecord kC = Record(kMax, {kDragon, kRugal});  // from B: "+Rugal"
const SkillRecord kOther = Record(kDash, {kOreBop});

constexpr std::int64_t kFirstTime = 1797093600;

// Saves made 10 s apart, oldest first.
std::vector<HistoryEntry> Saves(const std::vector<std::pair<SkillRecord, SkillRecord>>& saves) {
    std::vector<HistoryEntry> entries;
    for (const auto& [before, after] : saves) {
        HistoryEntry entry;
        entry.time = kFirstTime + 10 * static_cast<std::int64_t>(entries.size());
        entry.file = "/saves/f.sav";
        entry.lengthBefore = 200;
        entry.before = before;
        entry.after = after;
        entries.push_back(entry);
    }
    return entries;
}

// "{T0}", "{T1}" ... stand for the local time of the entry of that index, which depends on the time zone.
std::string WithTimes(std::string text) {
    for (int i = 0; i < 4; ++i) {
        const std::string mark = "{T" + std::to_string(i) + "}";
        for (std::size_t at; (at = text.find(mark)) != std::string::npos;) {
            text.replace(at, mark.size(), LocalTime(kFirstTime + 10 * i));
        }
    }
    return text;
}

enum class Action { Undo, Reapply };

struct PlanCase {
    const char* label;
    std::vector<std::pair<SkillRecord, SkillRecord>> saves;
    SkillRecord record;
    Action action;
    std::size_t count;
    std::string why = "";                              // empty: allowed
    std::optional<SkillRecord> target = std::nullopt;  // allowed: what is written
    std::size_t save = 0;                              // allowed: the index of the entry the plan names
    bool putBack = false;
    friend void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.label; }
};

class Plan : public testing::TestWithParam<PlanCase> {};

TEST_P(Plan, AllowsOrSaysWhyNot) {
    const PlanCase& c = GetParam();
    const std::vector<HistoryEntry> entries = Saves(c.saves);
    const HistoryPlan plan = c.action == Action::Undo ? PlanUndo(entries, c.record, c.count, "\"f.sav\"")
                                                      : PlanReapply(entries, c.record, "\"f.sav\"");
    EXPECT_EQ(plan.why, WithTimes(c.why));
    if (c.why.empty()) {
        ASSERT_TRUE(plan.ok());
        EXPECT_FALSE(plan.historyUnreadable);
        EXPECT_TRUE(plan.target == *c.target);
        EXPECT_EQ(plan.count, c.count);
        EXPECT_EQ(plan.save.time, entries[c.save].time);
    } else {
        EXPECT_FALSE(plan.ok());
        EXPECT_FALSE(plan.historyUnreadable);
    }
    EXPECT_EQ(IsPutBack(entries, c.record), c.putBack);
    if (c.putBack) {
        const std::string note =
            "The skills are as they were before your save of " + LocalTime(entries.back().time) + " (" +
            ChangesLine(entries.back()) +
            "). Another program wrote them back, as an emulator does when it saves its own "
            "copy of the game. Close the emulator, then ";
        EXPECT_EQ(PutBackNote(entries, c.record), note + "choose History\u2026 and Apply Again.");
        EXPECT_EQ(PutBackNoteForCli(entries, c.record), note + "run orvane-cli reapply on the file.");
    } else {
        EXPECT_EQ(PutBackNote(entries, c.record), "");
        EXPECT_EQ(PutBackNoteForCli(entries, c.record), "");
    }
}

const std::string kPutBack =
    "the skills in \"f.sav\" are as they were before its latest recorded save of {T1} "
    "(+Rugal); another program wrote them back, as an emulator does when it saves its "
    "own copy of the game";

const PlanCase kPlanCases[] = {
    {"UndoLatest", {{kA, kB}, {kB, kC}}, kC, Action::Undo, 1, "", kB, 1},
    {"UndoTwo", {{kA, kB}, {kB, kC}}, kC, Action::Undo, 2, "", kA, 0},
    {"UndoWithNothingRecorded",
     {},
     kA,
     Action::Undo,
     1,
     "nothing to undo: no saves of \"f.sav\" are recorded"},
    {"UndoMoreThanRecorded",
     {{kA, kB}, {kB, kC}},
     kC,
     Action::Undo,
     3,
     "cannot undo 3 saves: only 2 of \"f.sav\" are recorded"},
    {"UndoPutBack",
     {{kA, kB}, {kB, kC}},
     kB,
     Action::Undo,
     1,
     "cannot undo: " + kPutBack +
         ", so there is nothing to undo; close that program, then apply the save again",
     std::nullopt,
     0,
     true},
    {"UndoChangedElsewhere",
     {{kA, kB}, {kB, kC}},
     kOther,
     Action::Undo,
     1,
     "cannot undo: the skills in \"f.sav\" are no longer what its latest recorded save left; another program "
     "has "
     "changed them since, and undoing would overwrite that"},
    {"UndoPastAGap",
     {{kA, kB}, {kOther, kC}},
     kC,
     Action::Undo,
     2,
     "cannot undo 2 saves: the skills in \"f.sav\" were changed by another program before save 1 of {T1}, "
     "and "
     "undoing past it would throw that away; undo at most 1"},
    {"UndoUpToAGap", {{kA, kB}, {kOther, kC}}, kC, Action::Undo, 1, "", kOther, 1},
    // A save that put back what the one before it changed: the file holding its `before` is put back, one
    // holding its `after` is not, though that is the older save's `before`.
    {"UndoOfAnUndoPutBack",
     {{kA, kB}, {kB, kA}},
     kB,
     Action::Undo,
     1,
     "cannot undo: the skills in \"f.sav\" are as they were before its latest recorded save of {T1} "
     "(equipped 1: "
     "Max -> Dash); another program wrote them back, as an emulator does when it saves its own copy of the "
     "game, "
     "so there is nothing to undo; close that program, then apply the save again",
     std::nullopt,
     0,
     true},
    {"UndoOfAnUndo", {{kA, kB}, {kB, kA}}, kA, Action::Undo, 1, "", kB, 1},
    {"Reapply", {{kA, kB}, {kB, kC}}, kB, Action::Reapply, 1, "", kC, 1, true},
    {"ReapplyWithNothingRecorded",
     {},
     kA,
     Action::Reapply,
     1,
     "nothing to apply again: no saves of \"f.sav\" are recorded"},
    {"ReapplyNotPutBack",
     {{kA, kB}, {kB, kC}},
     kC,
     Action::Reapply,
     1,
     "nothing to apply again: \"f.sav\" holds what its latest recorded save of {T1} left"},
    // What an older save started from is no put-back of the latest.
    {"ReapplyOverAnOlderState",
     {{kA, kB}, {kB, kC}},
     kA,
     Action::Reapply,
     1,
     "cannot apply again: the skills in \"f.sav\" are neither what its latest recorded save of {T1} left nor "
     "what "
     "it started from; another program has changed them since, and applying the save again would overwrite "
     "that"},
};

INSTANTIATE_TEST_SUITE_P(Cases, Plan, testing::ValuesIn(kPlanCases),
                         [](const testing::TestParamInfo<PlanCase>& param) { return param.param.label; });

// Both carried out on a file whose history cannot be read (its folder cannot be made): refused as
// unreadable, not by the rules, and nothing is written.
// Windows answers a name below a regular file as a path not found, which the history reads as no history
// at all, so there the case is left to the POSIX build, as the command line's own HistoryUnreadable case is.
#ifndef _WIN32
TEST(CarryOut, AHistoryThatCannotBeReadIsRefusedAsUnreadable) {
    const ScopedStateFolder unwritable(ScopedStateFolder::Unwritable);
    const TempFile save(PatternBytes(200));
    for (const HistoryAction action : {HistoryAction::Undo, HistoryAction::Reapply}) {
        const HistoryActionResult done = CarryOutHistoryAction(save.path().c_str(), action, 1, "\"f.sav\"");
        EXPECT_TRUE(done.saved.ok());
        EXPECT_FALSE(done.Done());
        EXPECT_TRUE(done.plan.why.starts_with("cannot read the history of \"f.sav\": ")) << done.plan.why;
        EXPECT_TRUE(done.plan.historyUnreadable);
    }
    EXPECT_EQ(save.Read(), PatternBytes(200));
}
#endif

}  // namespace
