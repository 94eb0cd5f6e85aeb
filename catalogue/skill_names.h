#pragma once

#include <optional>

#include "record/skill_id.h"

inline constexpr int kSkillCount = 256;

// Display name of every identifier, indexed by SkillId. All 256 names are distinct. The bound is left to the
// definition so that the compiler counts the entries there.
extern const char* const SkillNames[];

// The identifier whose name is exactly `text` (case-sensitive), or nothing.
std::optional<SkillId> FindSkillId(const char* text);
