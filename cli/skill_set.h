#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "record/skill_record.h"

// The skills `orvane-cli set` writes, read from a JSON object of the shape `show --json` prints.
struct SkillSet {
    SkillId equipped[kEquippedSlots] = {};
    std::vector<SkillId> owned;  // at most kOwnedCapacity
    std::uint8_t count = 0;      // as it will be stored

    // Owned slots past the given entries keep what the file holds, so that a file's own `show --json` fed
    // back changes nothing: show leaves out the slots past the count.
    void ApplyTo(SkillRecord& record) const;
};

// Parses and checks `text` whole. On failure returns false and sets `error` to what is wrong and where, with
// a JSON path such as "owned[3].name" (indices from 0).
bool ParseSkillSet(std::string_view text, SkillSet& set, std::string& error);
