/*
 * Tests the in-memory edits of a SkillRecord: deleting and appending owned skills, setting the two
 * equipped slots, and clamping the visible count. The helpers build a record from a list, read
 * back every slot, and pad an expected list with zeros, so each check covers the whole owned array
 * and not just the counted rows.
 */
#include <gtest/gtest.h>

#include <vector>

#include "record/skill_record.h"

namespace {

SkillRecord WithOwned(std::vector<SkillId> ids) {
    SkillRecord record;
    record.ownedCount = static_cast<std::uint8_t>(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        record.owned[i] = ids[i];
    }
    return record;
}

std::vector<SkillId> Slots(const SkillRecord& record) {
    // Copies all kOwnedCapacity slots, so a stray write or a stale value past the count shows up
    // in comparisons.
    return std::vector<SkillId>(record.owned, record.owned + kOwnedCapacity);
}

std::vector<SkillId> Padded(std::vector<SkillId> ids) {
    // Expected lists name only the leading rows; zero-filling to capacity makes them comparable
    // with Slots.
    ids.resize(kOwnedCapacity, 0);
    return ids;
}

}  // namespace

struct DeleteCase {
    const char* what;
    std::vector<SkillId> before;
    int row;
    EditResult result;
    std::vector<SkillId> after;  // all 20 slots, padded with 0
    friend std::ostream& operator<<(std::ostream& out, const DeleteCase& c) { return out << c.what; }
};

class DeleteOwnedSkillTest : public testing::TestWithParam<DeleteCase> {};

TEST_P(DeleteOwnedSkillTest, ShiftsDownAndClearsTheFreedSlot) {
    const DeleteCase& c = GetParam();
    SkillRecord record = WithOwned(c.before);
    EXPECT_EQ(DeleteOwnedSkill(record, c.row), c.result);
    EXPECT_EQ(Slots(record), Padded(c.after));
    // The count drops by one only when the delete reports Done, e.g. "middle" goes from 3 to 2
    // while "empty" and "negative" keep their sizes.
    const std::size_t expectedCount = c.result == EditResult::Done ? c.before.size() - 1 : c.before.size();
    EXPECT_EQ(record.ownedCount, expectedCount);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DeleteOwnedSkillTest,
    testing::Values(DeleteCase{"middle", {0x11, 0x05, 0x2A}, 1, EditResult::Done, {0x11, 0x2A}},
                    DeleteCase{"first", {0x11, 0x05, 0x2A}, 0, EditResult::Done, {0x05, 0x2A}},
                    DeleteCase{"last", {0x11, 0x05, 0x2A}, 2, EditResult::Done, {0x11, 0x05}},
                    DeleteCase{"only", {0x11}, 0, EditResult::Done, {}},
                    DeleteCase{"empty", {}, 0, EditResult::ListEmpty, {}},
                    DeleteCase{"past the count", {0x11, 0x05}, 2, EditResult::NoSuchRow, {0x11, 0x05}},
                    DeleteCase{"negative", {0x11}, -1, EditResult::NoSuchRow, {0x11}}),
    [](const testing::TestParamInfo<DeleteCase>& param) {
        // Test names must be identifiers, so spaces become underscores, e.g. "past the count"
        // becomes "past_the_count".
        std::string name = param.param.what;
        for (char& ch : name) {
            if (ch == ' ') {
                ch = '_';
            }
        }
        return name;
    });

TEST(DeleteOwnedSkill, KeepsSlotsPastTheCountUntouched) {
    SkillRecord record = WithOwned({0x11, 0x05, 0x2A});
    record.owned[5] = 0x77;  // stale entry past the count, as a file may hold
    EXPECT_EQ(DeleteOwnedSkill(record, 0), EditResult::Done);
    // Only the counted rows shift down: the freed slot 2 becomes 0, and the stale 0x77 in slot 5
    // stays.
    EXPECT_EQ(Slots(record), Padded({0x05, 0x2A, 0, 0, 0, 0x77}));
}

TEST(DeleteOwnedSkill, TreatsACountAboveCapacityAsAFullList) {
    SkillRecord record;
    // A count of 255 behaves like 20: row 25 is refused, row 0 is deleted, the count becomes 19,
    // rows 1 to 19 move down one and slot 19 is cleared.
    record.ownedCount = 255;
    for (int i = 0; i < kOwnedCapacity; ++i) {
        record.owned[i] = static_cast<SkillId>(i + 1);
    }
    EXPECT_EQ(DeleteOwnedSkill(record, 25), EditResult::NoSuchRow);
    EXPECT_EQ(DeleteOwnedSkill(record, 0), EditResult::Done);
    EXPECT_EQ(record.ownedCount, 19);
    EXPECT_EQ(record.owned[0], 2);
    EXPECT_EQ(record.owned[18], 20);
    EXPECT_EQ(record.owned[19], 0);
}

TEST(AppendOwnedSkill, FillsUpToTwentyThenRefuses) {
    SkillRecord record = WithOwned(std::vector<SkillId>(19, 0x33));
    record.owned[19] = 0x99;  // stale: the append writes over it
    EXPECT_EQ(AppendOwnedSkill(record, 0xD3), EditResult::Done);
    EXPECT_EQ(record.ownedCount, 20);
    EXPECT_EQ(record.owned[19], 0xD3);
    EXPECT_EQ(AppendOwnedSkill(record, 0x01), EditResult::ListFull);
    EXPECT_EQ(record.ownedCount, 20);
    EXPECT_EQ(record.owned[19], 0xD3);

    // A count above capacity is refused as full and is left unchanged rather than clamped.
    record.ownedCount = 200;
    EXPECT_EQ(AppendOwnedSkill(record, 0x01), EditResult::ListFull);
    EXPECT_EQ(record.ownedCount, 200);
}

TEST(AppendOwnedSkill, AllowsRepeats) {
    SkillRecord record;
    EXPECT_EQ(AppendOwnedSkill(record, 0xFF), EditResult::Done);
    EXPECT_EQ(AppendOwnedSkill(record, 0xFF), EditResult::Done);
    EXPECT_EQ(Slots(record), Padded({0xFF, 0xFF}));
}

TEST(SetEquippedSkill, SetsEitherSlotAndZeroEmptiesIt) {
    SkillRecord record;
    SetEquippedSkill(record, 1, 0xD3);
    SetEquippedSkill(record, 0, 0xD3);
    EXPECT_EQ(record.equipped[0], 0xD3);
    EXPECT_EQ(record.equipped[1], 0xD3);
    SetEquippedSkill(record, 0, 0);
    EXPECT_EQ(record.equipped[0], 0);
    // Equipped slots are independent of the owned list, so setting them leaves the count at 0.
    EXPECT_EQ(record.ownedCount, 0);
}

TEST(VisibleOwnedCount, NeverExceedsCapacity) {
    SkillRecord record;
    for (int count : {0, 3, 20, 21, 255}) {
        record.ownedCount = static_cast<std::uint8_t>(count);
        // The reported count is clamped to capacity, e.g. 21 and 255 both give 20.
        EXPECT_EQ(VisibleOwnedCount(record), std::min(count, kOwnedCapacity));
    }
}
