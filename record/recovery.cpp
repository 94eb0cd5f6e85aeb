// The recovery of a save cut short: what the file holds now judged against the journal's old and new
// bytes, and the old ones put back where the save was left half done.

#include "record/recovery.h"

#include <algorithm>
#include <string>

#include "record/transaction.h"

using namespace record_files;

namespace {

// Which of the save's old and new bytes the region holds now. A byte past the old end of a short file
// counts as old while the file does not reach it or holds the zero a gap is filled with.
Resolution Classify(const RegionImage& now, std::uint64_t length, const SaveReport& save) {
    const RegionImage old = ImageOf(save.before);
    const RegionImage target = ImageOf(save.after);
    const std::uint64_t grownTo = std::max<std::uint64_t>(save.lengthBefore, kRegionEnd);
    bool allOld = save.lengthBefore >= kRegionEnd || length == save.lengthBefore;
    bool allNew = length >= grownTo;
    bool ours = true;
    for (const Field& field : kFields) {
        for (std::uint32_t offset = field.offset; offset < field.offset + field.size; ++offset) {
            const bool isOld = offset < save.lengthBefore ? offset < length && now[offset] == old[offset]
                                                          : offset >= length || now[offset] == 0;
            const bool isNew = offset < length && now[offset] == target[offset];
            allOld = allOld && isOld;
            allNew = allNew && isNew;
            ours = ours && (isOld || isNew);
        }
    }
    if (allNew) {
        return Resolution::KeptNew;
    }
    if (allOld) {
        return Resolution::NothingWritten;
    }
    return ours ? Resolution::PutBack : Resolution::ChangedSince;
}

// The same for a compressed save, rewritten whole from its first byte and then cut to its new length: a
// file cut short holds the new bytes up to some point and the old ones after it, at the old length, the
// longer of the two, or the new.
Resolution ClassifyWhole(const std::string& now, const SaveReport& save) {
    const std::string& old = save.fileBefore;
    const std::string& target = save.fileAfter;
    if (now == target) {
        return Resolution::KeptNew;
    }
    if (now == old) {
        return Resolution::NothingWritten;
    }
    const std::size_t longer = std::max(old.size(), target.size());
    if (now.size() != old.size() && now.size() != longer && now.size() != target.size()) {
        return Resolution::ChangedSince;
    }
    for (std::size_t at = 0; at < now.size(); ++at) {
        const bool isOld = at < old.size() && now[at] == old[at];
        const bool isNew = at < target.size() && now[at] == target[at];
        if (!isOld && !isNew) {
            return Resolution::ChangedSince;
        }
    }
    return Resolution::PutBack;
}

}  // namespace

FileResult RecoverSkillRecord(const char* name, RecoveryHook& hook, Resolution* resolution) {
    *resolution = Resolution::None;
    Transaction transaction(name);
    FileResult result = transaction.Open();
    if (result.ok()) {
        result = transaction.ReadOriginal();
    }
    SaveReport save;
    if (!result.ok() || !hook.Find(transaction.File(), save)) {
        transaction.Close();
        return result;
    }
    Resolution found = Resolution::ChangedSince;
    if (!save.fileBefore.empty()) {
        std::string now;
        result = transaction.ReadWhole(now);
        found = ClassifyWhole(now, save);
        if (result.ok() && found == Resolution::PutBack) {
            result = transaction.PutBackWhole(save.fileBefore);
        }
    } else if (transaction.Form() == SaveForm::Plain) {
        // A plain save's bytes are never put into a file that is compressed by now: it is another's.
        found = Classify(transaction.Original(), transaction.LengthBefore(), save);
        if (found == Resolution::PutBack) {
            result = transaction.PutBack(ImageOf(save.before), save.lengthBefore,
                                         std::max<std::uint64_t>(save.lengthBefore, kRegionEnd));
        }
    }
    if (result.ok()) {
        *resolution = found;
        hook.Resolved(name, save, found);
    }
    // Whatever was put back is on the disk already, so a failed close loses nothing of it.
    transaction.Close();
    return result;
}
