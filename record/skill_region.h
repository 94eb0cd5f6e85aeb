#pragma once

// The skill record and where it lies in a save file.

#include <cstdint>

#include "record/skill_id.h"

inline constexpr int kOwnedCapacity = 20;
inline constexpr int kEquippedSlots = 2;

// Mirror of the skill region of a save-RAM image.
struct SkillRecord {
    std::uint8_t ownedCount = 0;  // as stored; may exceed kOwnedCapacity in a damaged file
    SkillId equipped[kEquippedSlots] = {};
    SkillId owned[kOwnedCapacity] = {};  // slots past ownedCount are kept and written back as loaded

    // Byte for byte, every slot included: what the file would hold.
    friend bool operator==(const SkillRecord&, const SkillRecord&) = default;
};

// Where the region lies in the file. Every field is single bytes, so there is no byte order to care about.
inline constexpr std::uint32_t kEquippedOffset = 120;  // equipped[0], equipped[1]
inline constexpr std::uint32_t kCountOffset = 122;     // ownedCount; 123-125 are not ours
inline constexpr std::uint32_t kOwnedOffset = 126;     // owned[0..19]
inline constexpr std::uint32_t kRegionEnd = kOwnedOffset + kOwnedCapacity;  // a file this long holds it all
