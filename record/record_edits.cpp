/*
 * Changes a SkillRecord's owned list and equipped slots in place, with each owned-list edit
 * bounded by kOwnedCapacity or VisibleOwnedCount so that no write leaves owned[].
 */
#include "record/record_edits.h"

#include <algorithm>
#include <cassert>

int VisibleOwnedCount(const SkillRecord& record) {
    return std::min<int>(record.ownedCount, kOwnedCapacity);
}

EditResult AppendOwnedSkill(SkillRecord& record, SkillId id) {
    if (record.ownedCount >= kOwnedCapacity) {
        return EditResult::ListFull;
    }
    // ownedCount is below kOwnedCapacity here, so this index is inside owned[].
    record.owned[record.ownedCount] = id;
    ++record.ownedCount;
    return EditResult::Done;
}

// A stored count above the capacity is treated as a full list, so the shift never leaves owned[].
EditResult DeleteOwnedSkill(SkillRecord& record, int row) {
    const int count = VisibleOwnedCount(record);
    if (count == 0) {
        return EditResult::ListEmpty;
    }
    if (row < 0 || row >= count) {
        return EditResult::NoSuchRow;
    }
    // Deleting row 1 of 4 copies entries 2 and 3 down to 1 and 2, then clears entry 3 and stores a
    // count of 3.
    std::copy(record.owned + row + 1, record.owned + count, record.owned + row);
    record.owned[count - 1] = 0;
    record.ownedCount = static_cast<std::uint8_t>(count - 1);
    return EditResult::Done;
}

void SetEquippedSkill(SkillRecord& record, int slot, SkillId id) {
    assert(slot >= 0 && slot < kEquippedSlots);
    record.equipped[slot] = id;
}
