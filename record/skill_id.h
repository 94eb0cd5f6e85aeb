#pragma once

#include <cstdint>

// A skill is a single byte in the save image, 0 to 255; identifier 0 is the empty skill.
using SkillId = std::uint8_t;
