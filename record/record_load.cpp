// The load of a skill record, and the test before it.

#include <algorithm>

#include "record/skill_record.h"
#include "record/transaction.h"

using namespace record_files;

namespace {

FileResult Load(const char* name, SkillRecord& record, bool forReadingOnly, SaveForm* form) {
    Transaction transaction(name);
    const FileResult result = transaction.OpenAndRead(forReadingOnly);
    transaction.Close();  // nothing was written, so nothing can be lost by a failed close
    if (!result.ok()) {
        return result;
    }
    if (form != nullptr) {
        *form = transaction.Form();
    }
    // Past the end of a short file the caller's values stay.
    RegionImage image = ImageOf(record);
    const std::uint64_t length = transaction.LengthBefore();
    std::copy_n(transaction.Original().begin(), std::min<std::uint64_t>(length, kRegionEnd), image.begin());
    record = RecordOf(image);
    return {};
}

}  // namespace

FileResult LoadSkillRecord(const char* name, SkillRecord& record, SaveForm* form) {
    return Load(name, record, false, form);
}

FileResult LoadSkillRecordReadOnly(const char* name, SkillRecord& record) {
    return Load(name, record, true, nullptr);
}

FileResult CanOpenForUpdate(const char* name) {
    if (const FileResult probed = ProbeForUpdate(name); !probed.ok()) {
        return probed;
    }
    // A file that cannot be looked at now (another program is writing it) passes: the load that follows
    // reads it under the same rules, and refuses it then.
    Transaction transaction(name);
    FileResult result = transaction.OpenForReading();
    if (result.ok() && transaction.ReadOriginal().ok()) {
        result = transaction.Unreadable();
    } else {
        result = {};
    }
    transaction.Close();
    return result;
}
