#pragma once

#include <cstdint>
#include <string>

#include "record/skill_id.h"

inline constexpr int kOwnedCapacity = 20;
inline constexpr int kEquippedSlots = 2;

// Mirror of the skill region of a save-RAM image.
struct SkillRecord {
    std::uint8_t ownedCount = 0;  // as stored; may exceed kOwnedCapacity in a damaged file
    SkillId equipped[kEquippedSlots] = {};
    SkillId owned[kOwnedCapacity] = {};  // slots past ownedCount are kept and written back as loaded
};

// Where the region lies in the file. Every field is single bytes, so there is no byte order to care about.
inline constexpr std::uint32_t kEquippedOffset = 120;  // equipped[0], equipped[1]
inline constexpr std::uint32_t kCountOffset = 122;     // ownedCount; 123-125 are not ours
inline constexpr std::uint32_t kOwnedOffset = 126;     // owned[0..19]
inline constexpr std::uint32_t kRegionEnd = kOwnedOffset + kOwnedCapacity;  // a file this long holds it all

enum class FileError : std::uint8_t {
    None,
    CannotOpen,   // missing, a directory, no permission, ...: systemCode says which
    InUse,        // another program holds the file open or locked
    ReadOnly,     // the file is marked read-only
    ReadFailed,   // systemCode says why
    WriteFailed,  // systemCode says why
    ShortWrite,   // the system took fewer bytes than asked (disk full, file size limit)
};

struct FileResult {
    FileError error = FileError::None;
    int systemCode = 0;  // errno, or GetLastError() on Windows; 0 when there is none

    bool ok() const { return error == FileError::None; }
};

// Plain words for a failed result, for a message box or stderr: "it is in use by another program", ...
std::string DescribeFileResult(const FileResult& result);

// True when `name` names an existing file that may be opened for reading and writing now. Nothing is read.
bool CanOpenForUpdate(const char* name);

// Fill `record` from the file. On failure `record` is left as it was. Fields that lie past the end of a short
// file keep their earlier values.
FileResult LoadSkillRecord(const char* name, SkillRecord& record);

// Write the whole region back in place; nothing else in the file is touched. A file shorter than the region
// grows to kRegionEnd bytes.
FileResult SaveSkillRecord(const char* name, const SkillRecord& record);

// --- Edits. The only ways the editor and the command line change a record. ---

// How many owned entries are shown and edited: the stored count, but never more than the record holds.
int VisibleOwnedCount(const SkillRecord& record);

enum class EditResult : std::uint8_t { Done, ListFull, ListEmpty, NoSuchRow };

// Append `id` as a new last owned entry; refused once the list holds kOwnedCapacity entries.
EditResult AppendOwnedSkill(SkillRecord& record, SkillId id);

// Remove owned entry `row` (from 0), moving the later ones down and clearing the slot freed at the end.
EditResult DeleteOwnedSkill(SkillRecord& record, int row);

// Put `id` in equipped slot `slot` (0 or 1). Identifier 0 empties the slot.
void SetEquippedSkill(SkillRecord& record, int slot, SkillId id);
