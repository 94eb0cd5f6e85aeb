#pragma once

// How `show` and `history` print skills, as rows or as JSON, and the note both add when another program wrote
// back the skills from before the latest recorded save.

#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "history/history.h"
#include "record/skill_record.h"

namespace cli {

// Ordered, so the keys come out as documented rather than sorted.
using Json = nlohmann::ordered_json;

void PrintRecord(const SkillRecord& record, std::ostream& out);

// {"equipped":[...],"owned":[...],"count":N}
Json RecordJson(const SkillRecord& record);

void PrintRecordJson(const SkillRecord& record, std::ostream& out);

// `show` and `history` say so when another program wrote back the skills from before the file's latest
// recorded save (an emulator writing its own copy), which would otherwise look like an edit that was lost.
// Only a note: what they print, and their status, stay as they were, and a file or history that cannot be
// read gives none. `show` has the skills and reads the history; `history` has the history and reads the
// skills.
void NotePutBackReadingHistory(const std::string& file, const SkillRecord& record, std::ostream& err);
void NotePutBackReadingSkills(const std::string& file, const std::vector<HistoryEntry>& entries,
                              std::ostream& err);

}  // namespace cli
