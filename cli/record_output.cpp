/*
 * Turns a SkillRecord into the text and JSON that `show` and `history` print, and writes the
 * put-back note to `err`. PrintRecord and RecordJson both stop the owned rows at
 * VisibleOwnedCount, so a stored count larger than that appears only as a number, never as extra
 * rows. The two NotePutBack functions each load whichever of the record or the history the caller
 * lacks. They print the note from PutBackNoteForCli only when that load succeeds and the note is
 * non-empty; a failed load stays silent.
 */
#include "cli/record_output.h"

#include <cstdio>

#include "catalogue/skill_names.h"
#include "cli/messages.h"
#include "history/undo.h"

namespace cli {

namespace {

// One numbered row of `show`: "   1  0x27  Dash".
void PrintSkillRow(int number, SkillId id, std::ostream& out) {
    // snprintf truncates a line longer than the buffer instead of overrunning it. Number 1 with id
    // 0x27 gives "   1  0x27  Dash".
    char line[64];
    std::snprintf(line, sizeof line, "  %2d  %s  %s\n", number, Hex(id).c_str(), SkillNames[id]);
    out << line;
}

}  // namespace

void PrintRecord(const SkillRecord& record, std::ostream& out) {
    out << "Equipped\n";
    for (int slot = 0; slot < kEquippedSlots; ++slot) {
        PrintSkillRow(slot + 1, record.equipped[slot], out);
    }
    const int visible = VisibleOwnedCount(record);
    out << "Owned (" << visible << " of " << kOwnedCapacity;
    // The rows below stop at the visible count, so a larger stored count is named here.
    if (record.ownedCount > kOwnedCapacity) {
        out << "; the file stores a count of " << static_cast<int>(record.ownedCount);
    }
    out << ")\n";
    for (int row = 0; row < visible; ++row) {
        PrintSkillRow(row + 1, record.owned[row], out);
    }
}

Json RecordJson(const SkillRecord& record) {
    const auto skill = [](SkillId id) { return Json{{"id", id}, {"name", SkillNames[id]}}; };
    Json equipped = Json::array();
    for (SkillId id : record.equipped) {
        equipped.push_back(skill(id));
    }
    Json owned = Json::array();
    for (int row = 0; row < VisibleOwnedCount(record); ++row) {
        owned.push_back(skill(record.owned[row]));
    }
    // "count" keeps the stored ownedCount even when it is larger than the number of rows listed.
    return {{"equipped", equipped}, {"owned", owned}, {"count", record.ownedCount}};
}

void PrintRecordJson(const SkillRecord& record, std::ostream& out) {
    // dump() without an indent prints the object on one line.
    out << RecordJson(record).dump() << '\n';
}

namespace {

// The note itself, once both the skills and the history are at hand.
void PrintPutBackNote(const std::vector<HistoryEntry>& entries, const SkillRecord& record,
                      std::ostream& err) {
    if (const std::string note = PutBackNoteForCli(entries, record); !note.empty()) {
        err << kProgram << ": " << note << "\n";
    }
}

}  // namespace

void NotePutBackReadingHistory(const std::string& file, const SkillRecord& record, std::ostream& err) {
    std::vector<HistoryEntry> entries;
    // A history that cannot be read gives no note and no message.
    if (ReadHistory(file.c_str(), entries).ok()) {
        PrintPutBackNote(entries, record, err);
    }
}

void NotePutBackReadingSkills(const std::string& file, const std::vector<HistoryEntry>& entries,
                              std::ostream& err) {
    SkillRecord record;
    // With no recorded saves there is nothing to note, so the file is not loaded at all.
    if (!entries.empty() && LoadSkillRecordReadOnly(file.c_str(), record).ok()) {
        PrintPutBackNote(entries, record, err);
    }
}

}  // namespace cli
