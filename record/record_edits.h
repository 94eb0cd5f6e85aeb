#pragma once

// The edits: the only ways the editor and the command line change a record.

#include <cstdint>

#include "record/skill_region.h"

// How many owned entries are shown and edited: the stored count, but never more than the record holds.
int VisibleOwnedCount(const SkillRecord& record);

enum class EditResult : std::uint8_t { Done, ListFull, ListEmpty, NoSuchRow };

// Append `id` as a new last owned entry; refused once the list holds kOwnedCapacity entries.
EditResult AppendOwnedSkill(SkillRecord& record, SkillId id);

// Remove owned entry `row` (from 0), moving the later ones down and clearing the slot freed at the end.
EditResult DeleteOwnedSkill(SkillRecord& record, int row);

// Put `id` in equipped slot `slot` (0 or 1). Identifier 0 empties the slot.
void SetEquippedSkill(SkillRecord& record, int slot, SkillId id);
