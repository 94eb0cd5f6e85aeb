#pragma once

#include <cstring>

#include "ui/orvane.h"

// The program's state as a new process has it, so that each test or monkey run is a run of its own.
inline void StartFreshRun() {
    std::memset(initialName, 0, sizeof initialName);
    std::memset(fileName, 0, sizeof fileName);
    skillRecord = SkillRecord{};
    fileRecord = SkillRecord{};
}
