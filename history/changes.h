#pragma once

#include <string>
#include <vector>

#include "record/skill_record.h"

// What a save changed, in short words for a list of saves: "+Rugal" and "-Dash" for owned skills gained and
// lost, "equipped 1: Dash -> Max", and the stored count only where the list does not already tell it.
std::vector<std::string> DescribeChanges(const SkillRecord& before, const SkillRecord& after);
