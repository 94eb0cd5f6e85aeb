#include "record/skill_record.h"

#include <algorithm>
#include <cassert>

#include "record/save_file.h"

namespace {

// The three fields in the order they always move in, load and save alike: owned list, equipped pair, count.
// One transfer each.
template <class Record, class Transfer>
FileResult TransferRegion(Record& record, Transfer transfer) {
    FileResult result = transfer(kOwnedOffset, record.owned, sizeof record.owned);
    if (result.ok()) {
        result = transfer(kEquippedOffset, record.equipped, sizeof record.equipped);
    }
    if (result.ok()) {
        result = transfer(kCountOffset, &record.ownedCount, sizeof record.ownedCount);
    }
    return result;
}

}  // namespace

bool CanOpenForUpdate(const char* name) {
    return ProbeOpenForUpdate(name);
}

FileResult LoadSkillRecord(const char* name, SkillRecord& record) {
    SaveFile file;
    FileResult result = file.OpenExclusive(name);
    if (!result.ok()) {
        return result;
    }
    // Read into a copy so that a failure halfway leaves the caller's record as it was.
    SkillRecord loaded = record;
    result = TransferRegion(loaded, [&file](std::uint32_t offset, void* buffer, std::size_t length) {
        return file.ReadAt(offset, buffer, length);
    });
    file.Close();
    if (result.ok()) {
        record = loaded;
    }
    return result;
}

FileResult SaveSkillRecord(const char* name, const SkillRecord& record) {
    SaveFile file;
    FileResult result = file.OpenExclusive(name);
    if (!result.ok()) {
        return result;
    }
    result = TransferRegion(record, [&file](std::uint32_t offset, const void* data, std::size_t length) {
        return file.WriteAt(offset, data, length);
    });
    const FileResult closed = file.Close();
    return result.ok() ? closed : result;
}

std::string DescribeFileResult(const FileResult& result) {
    const std::string reason = result.systemCode != 0 ? ": " + SystemErrorText(result.systemCode) : "";
    switch (result.error) {
        case FileError::None:
            return "no error";
        case FileError::CannotOpen:
            return "it could not be opened" + reason;
        case FileError::InUse:
            return "it is in use by another program";
        case FileError::ReadOnly:
            return "it is read-only";
        case FileError::ReadFailed:
            return "reading it failed" + reason;
        case FileError::WriteFailed:
            return "writing it failed" + reason;
        case FileError::ShortWrite:
            return "only part of it could be written (is the disk full?)" + reason;
    }
    return "unknown error";
}

int VisibleOwnedCount(const SkillRecord& record) {
    return std::min<int>(record.ownedCount, kOwnedCapacity);
}

EditResult AppendOwnedSkill(SkillRecord& record, SkillId id) {
    if (record.ownedCount >= kOwnedCapacity) {
        return EditResult::ListFull;
    }
    record.owned[record.ownedCount] = id;
    ++record.ownedCount;
    return EditResult::Done;
}

// A stored count above the capacity is treated as a full list, so the shift never leaves owned[].
EditResult DeleteOwnedSkill(SkillRecord& record, int row) {
    const int count = VisibleOwnedCount(record);
    if (count == 0) {
        return EditResult::ListEmpty;
    }
    if (row < 0 || row >= count) {
        return EditResult::NoSuchRow;
    }
    std::copy(record.owned + row + 1, record.owned + count, record.owned + row);
    record.owned[count - 1] = 0;
    record.ownedCount = static_cast<std::uint8_t>(count - 1);
    return EditResult::Done;
}

void SetEquippedSkill(SkillRecord& record, int slot, SkillId id) {
    assert(slot >= 0 && slot < kEquippedSlots);
    record.equipped[slot] = id;
}
