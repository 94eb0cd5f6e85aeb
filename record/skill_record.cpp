#include "record/skill_record.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cerrno>
#include <functional>
#include <iterator>
#include <optional>

#include "platform/file.h"
#include "platform/process.h"

namespace {

// The region as the file holds it, indexed by offset; bytes outside the three fields are unused.
using RegionImage = std::array<std::uint8_t, kRegionEnd>;

struct Field {
    std::uint32_t offset;
    std::uint32_t size;
};

// The three fields in the order they always move in, load and save alike: owned list, equipped pair, count.
// One transfer each.
constexpr Field kFields[] = {
    {kOwnedOffset, kOwnedCapacity}, {kEquippedOffset, kEquippedSlots}, {kCountOffset, 1}};

RegionImage ImageOf(const SkillRecord& record) {
    RegionImage image{};
    std::copy(std::begin(record.owned), std::end(record.owned), image.begin() + kOwnedOffset);
    std::copy(std::begin(record.equipped), std::end(record.equipped), image.begin() + kEquippedOffset);
    image[kCountOffset] = record.ownedCount;
    return image;
}

SkillRecord RecordOf(const RegionImage& image) {
    SkillRecord record;
    std::copy_n(image.begin() + kOwnedOffset, kOwnedCapacity, record.owned);
    std::copy_n(image.begin() + kEquippedOffset, kEquippedSlots, record.equipped);
    record.ownedCount = image[kCountOffset];
    return record;
}

// One load or one save: the file held exclusively from the open to the close, what it held before, and what
// has been written since, so that a save that fails halfway can put everything back. A plain file has its
// skill bytes read and written in place; a compressed one is read whole, and written again whole.
class Transaction {
  public:
    explicit Transaction(const char* name) : name_(name) {}

    FileResult Open() { return file_.OpenExclusive(name_); }
    FileResult OpenForReading() { return file_.OpenForReading(name_); }

    const SaveFile& File() const { return file_; }
    SaveForm Form() const { return form_; }

    // How long the save memory is: a plain file's own length, or what a compressed one holds.
    std::uint64_t LengthBefore() const {
        return form_ == SaveForm::Compressed ? memory_.size() : file_.Length();
    }

    // Reads the region as the save memory holds it, zero past its end. A file in a form that cannot be
    // read is no failure here, since a recovery judges it by its bytes alone; Unreadable() says so.
    FileResult ReadOriginal() {
        if (file_.Length() >= kCompressedMagic.size()) {
            char magic[kCompressedMagic.size()];
            if (const FileResult result = file_.ReadAt(0, magic, sizeof magic); !result.ok()) {
                return result;
            }
            if (HasCompressedMagic(std::string_view(magic, sizeof magic))) {
                return ReadCompressed();
            }
        }
        for (const Field& field : kFields) {
            const FileResult result = file_.ReadAt(field.offset, &original_[field.offset], field.size);
            if (!result.ok()) {
                return result;
            }
        }
        // Only a file too short for both the skills and DeSmuME's footer needs the look at its end.
        const std::uint64_t length = file_.Length();
        if (length >= kDesmumeFooterEnd.size() && length < kRegionEnd + kDesmumeFooterSize) {
            char end[kDesmumeFooterEnd.size()];
            const auto at = static_cast<std::uint32_t>(length - sizeof end);
            if (const FileResult result = file_.ReadAt(at, end, sizeof end); !result.ok()) {
                return result;
            }
            if (std::string_view(end, sizeof end) == kDesmumeFooterEnd) {
                damage_ = {Damage::ShortBeforeFooter, 0};
            }
        }
        return {};
    }

    // Why the file cannot be read as save memory, as the result to refuse it with; ok() when it can.
    FileResult Unreadable() const {
        return damage_.damage == Damage::None ? FileResult{}
                                               : FileResult{FileError::NotSaveMemory, DamageCode(damage_)};
    }

    // The whole file, read for the recovery of a compressed save whatever it holds now.
    FileResult ReadWhole(std::string& contents) {
        contents.assign(static_cast<std::size_t>(std::min<std::uint64_t>(file_.Length(), kCompressedFileLimit)),
                        '\0');
        return file_.ReadAt(0, contents.data(), contents.size());
    }

    const RegionImage& Original() const { return original_; }
    const std::string& FileBefore() const { return fileBefore_; }
    const std::string& FileAfter() const { return fileAfter_; }

    // What the file will hold once `record` is written: for a compressed save the whole new file (see
    // FileAfter), worked out before the journal is written with it.
    void Plan(const SkillRecord& record) {
        if (form_ != SaveForm::Compressed) {
            return;
        }
        std::string memory = memory_;
        if (memory.size() < kRegionEnd) {
            memory.resize(kRegionEnd, '\0');
        }
        const RegionImage target = ImageOf(record);
        for (const Field& field : kFields) {
            std::copy_n(target.begin() + field.offset, field.size, memory.begin() + field.offset);
        }
        fileAfter_ = memory == memory_ ? fileBefore_ : Compress(memory, chunkSize_);
    }

    // Writes `record` and waits for the disk. On failure the old bytes and length are back before it returns.
    // `prepare` runs first, before anything is written; a compressed save is refused with what it returns
    // when that is not ok. Plan(record) has run.
    FileResult Write(const SkillRecord& record, const std::function<FileResult()>& prepare = {}) {
        if (form_ == SaveForm::Compressed && fileAfter_ == fileBefore_) {
            return {};  // the same save memory: nothing to rewrite, and nothing to lose
        }
        if (prepare) {
            if (const FileResult prepared = prepare(); !prepared.ok() && form_ == SaveForm::Compressed) {
                return prepared;
            }
        }
        // From the first write until the file is let go, a request to end the process waits: it would
        // otherwise leave part of the new skills written, or the save without its history entry.
        if (!hold_) {
            hold_.emplace();
        }
        if (form_ == SaveForm::Compressed) {
            return WriteWhole();
        }
        const RegionImage target = ImageOf(record);
        for (const Field& field : kFields) {
            std::size_t written = 0;
            const FileResult result = file_.WriteAt(field.offset, &target[field.offset], field.size, written);
            std::fill_n(touched_.begin() + field.offset, written, true);
            if (written > 0) {
                reachedEnd_ = std::max<std::uint64_t>(reachedEnd_, field.offset + written);
            }
            attempted_ = true;
            if (!result.ok()) {
                return Rollback(file_, result);
            }
        }
        const FileResult flushed = file_.Flush();
        if (!flushed.ok()) {
            return Rollback(file_, flushed);
        }
        return {};
    }

    // For the recovery of a save cut short: writes back the bytes of `old` that the region now holds
    // otherwise, below `lengthBefore`, and cuts the file back to `lengthBefore` while it has a length that
    // save could have given it (more, up to `grownTo`); then waits for the disk.
    FileResult PutBack(const RegionImage& old, std::uint64_t lengthBefore, std::uint64_t grownTo) {
        if (!hold_) {
            hold_.emplace();
        }
        const std::uint64_t length = file_.Length();
        if (length > lengthBefore && length <= grownTo) {
            if (const FileResult cut = file_.Truncate(lengthBefore); !cut.ok()) {
                return cut;
            }
        }
        for (const Field& field : kFields) {
            const std::uint32_t end =
                static_cast<std::uint32_t>(std::min<std::uint64_t>(field.offset + field.size, lengthBefore));
            if (end <= field.offset ||
                std::equal(old.begin() + field.offset, old.begin() + end, original_.begin() + field.offset)) {
                continue;
            }
            std::size_t written = 0;
            if (const FileResult result =
                    file_.WriteAt(field.offset, &old[field.offset], end - field.offset, written);
                !result.ok()) {
                return result;
            }
        }
        return file_.Flush();
    }

    // The same for a compressed save, rewritten whole: the whole old file goes back, at its old length.
    FileResult PutBackWhole(const std::string& old) {
        if (!hold_) {
            hold_.emplace();
        }
        std::size_t written = 0;
        if (const FileResult result = file_.WriteAt(0, old.data(), old.size(), written); !result.ok()) {
            return result;
        }
        if (file_.Length() > old.size()) {
            if (const FileResult cut = file_.Truncate(old.size()); !cut.ok()) {
                return cut;
            }
        }
        return file_.Flush();
    }

    // Closes the file, and then lets through any request to end the process that came meanwhile.
    // `finish` runs after the close and before such a request is let through, so that a save ended by one
    // is not taken for a save cut short.
    FileResult Close(const std::function<void()>& takeBack = {},
                     const std::function<void(const FileResult& closed)>& finish = {}) {
        const FileResult closed = CloseAndRestore(takeBack);
        if (finish) {
            finish(closed);
        }
        hold_.reset();
        return closed;
    }

  private:
    // Reads a compressed save whole and its save memory out of it: no further than the bound and one byte,
    // which tells a file past it. A file whose length changed while it was read (a program that takes no
    // locks is writing it) is refused: what was read may be neither its old form nor its new.
    FileResult ReadCompressed() {
        form_ = SaveForm::Compressed;
        const std::uint64_t length = std::min<std::uint64_t>(file_.Length(), kCompressedFileLimit + 1);
        fileBefore_.assign(static_cast<std::size_t>(length), '\0');
        if (const FileResult result = file_.ReadAt(0, fileBefore_.data(), fileBefore_.size()); !result.ok()) {
            return result;
        }
        std::uint64_t now = 0;
        if (const FileResult result = file_.CurrentLength(now); !result.ok()) {
            return result;
        }
        if (now > kCompressedFileLimit) {
            damage_ = {Damage::TooLarge, 0};
            return {};
        }
        if (now != file_.Length()) {
            return {FileError::Changed, 0};
        }
        CompressedSave save;
        damage_ = Decompress(fileBefore_, save);
        memory_ = std::move(save.memory);
        chunkSize_ = save.chunkSize;
        const std::size_t held = std::min<std::size_t>(memory_.size(), kRegionEnd);
        std::copy_n(memory_.begin(), held, original_.begin());
        std::fill(original_.begin() + static_cast<std::ptrdiff_t>(held), original_.end(), 0);
        return {};
    }

    // Writes the new file over the old from its first byte, cuts it to its new length, and waits for the
    // disk; on failure the old file is put back whole.
    FileResult WriteWhole() {
        std::size_t written = 0;
        FileResult result = file_.WriteAt(0, fileAfter_.data(), fileAfter_.size(), written);
        attempted_ = true;
        if (written > 0) {
            reachedEnd_ = std::max<std::uint64_t>(reachedEnd_, written);
        }
        if (result.ok() && fileAfter_.size() < fileBefore_.size()) {
            result = file_.Truncate(fileAfter_.size());
        }
        if (result.ok()) {
            result = file_.Flush();
        }
        return result.ok() ? result : Rollback(file_, result);
    }

    // A failed close after a write may mean the bytes are lost on the way to the disk, so the old ones are
    // put back; once they are, `takeBack` runs while the file is still held. They go back through a second
    // handle on the same opening, made before the close: the file stays held from the first write until
    // the old bytes are back, and no other program can save into it in between only to have its bytes
    // overwritten. When no second handle can be had, the save is undone before the close instead.
    FileResult CloseAndRestore(const std::function<void()>& takeBack) {
        if (!attempted_) {
            return file_.Close();
        }
        SaveFile holder;
        FileResult failed = holder.DuplicateOf(file_);
        SaveFile* restoreThrough = &file_;
        if (failed.ok()) {
            failed = file_.Close();
            if (failed.ok()) {
                // Everything was on the disk before the first close, so this one has nothing left to lose.
                holder.Close();
                return failed;
            }
            restoreThrough = &holder;
        }
        failed = Rollback(*restoreThrough, failed);
        if (!failed.restoreFailed && takeBack) {
            takeBack();
        }
        if (!restoreThrough->Close().ok()) {
            failed.restoreFailed = true;
        }
        return failed;
    }

    // Rolls a failed save back: every byte a write reached gets its old value, and a file that was shorter
    // than the region its old length, then it is flushed; `failure` is returned, marked when any of that
    // failed too. The file is cut only while it has the length the save's writes gave it: bytes that another
    // program (one that takes no locks) appended meanwhile are not the save's to take away. A compressed
    // save gets its whole old file back, which a cut to a shorter new one may have taken part of.
    FileResult Rollback(SaveFile& file, FileResult failure) const {
        const std::uint64_t length = file_.Length();
        bool restored = true;
        // Cutting first frees whatever the failed save had added past the old end before anything is written.
        if (reachedEnd_ > length) {
            std::uint64_t now = 0;
            if (!file.CurrentLength(now).ok()) {
                restored = false;
            } else if (now == reachedEnd_ && !file.Truncate(length).ok()) {
                restored = false;
            }
        }
        if (form_ == SaveForm::Compressed) {
            std::size_t written = 0;
            if (!file.WriteAt(0, fileBefore_.data(), fileBefore_.size(), written).ok()) {
                restored = false;
            }
        }
        for (std::uint32_t offset = 0; offset < kRegionEnd && offset < length; ++offset) {
            if (!touched_[offset]) {
                continue;
            }
            std::uint32_t end = offset;
            while (end < kRegionEnd && end < length && touched_[end]) {
                ++end;
            }
            std::size_t written = 0;
            if (!file.WriteAt(offset, &original_[offset], end - offset, written).ok()) {
                restored = false;
            }
            offset = end;
        }
        if (!file.Flush().ok()) {
            restored = false;
        }
        failure.restoreFailed = !restored;
        return failure;
    }

    const char* name_;
    std::optional<TerminationHold> hold_;  // before file_, so that it goes after the file has been let go
    SaveFile file_;
    RegionImage original_{};
    std::array<bool, kRegionEnd> touched_{};
    std::uint64_t reachedEnd_ = 0;  // the furthest end a write of the save reached
    bool attempted_ = false;
    SaveForm form_ = SaveForm::Plain;
    DamageFound damage_;
    // A compressed save's: the file as read, its save memory and chunk size, and the file the save writes.
    std::string fileBefore_;
    std::string memory_;
    std::uint32_t chunkSize_ = 0;
    std::string fileAfter_;
};

SaveReport ReportOf(const Transaction& transaction, const SkillRecord& after) {
    SaveReport report{RecordOf(transaction.Original()), after, transaction.LengthBefore()};
    if (transaction.Form() == SaveForm::Compressed) {
        report.fileBefore = transaction.FileBefore();
        report.fileAfter = transaction.FileAfter();
    }
    return report;
}

}  // namespace

FileResult SaveHook::Hold(const SaveFile&) {
    return {};
}
bool SaveHook::WriteJournal(const char*, const SaveReport&) {
    return true;
}
void SaveHook::Record(const char*, const SaveReport&) {}
void SaveHook::TakeBack(const char*, const SaveReport&) {}
void SaveHook::RemoveJournal(const char*) {}
void SaveHook::Release() {}

namespace {

// Writes, and once that has succeeded runs the hook while the file is still held.
FileResult WriteAndRunHook(const char* name, Transaction& transaction, const SkillRecord& record,
                           SaveHook* hook) {
    transaction.Plan(record);
    const FileResult result = transaction.Write(record, [&]() -> FileResult {
        if (hook != nullptr && !hook->WriteJournal(name, ReportOf(transaction, record))) {
            return {FileError::NoJournal, 0};
        }
        return {};
    });
    if (result.ok() && hook != nullptr) {
        hook->Record(name, ReportOf(transaction, record));
    }
    return result;
}

}  // namespace

namespace {

FileResult Load(const char* name, SkillRecord& record, bool forReadingOnly, SaveForm* form) {
    Transaction transaction(name);
    FileResult result = forReadingOnly ? transaction.OpenForReading() : transaction.Open();
    if (result.ok()) {
        result = transaction.ReadOriginal();
    }
    if (result.ok()) {
        result = transaction.Unreadable();
    }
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

FileResult ReadSkillRecord(const char* name, SkillRecord& record) {
    return Load(name, record, true, nullptr);
}

FileResult EditSkillRecord(const char* name, RecordChange change, void* context, bool* changed,
                           SaveReport* report, SaveHook* hook) {
    if (changed != nullptr) {
        *changed = false;
    }
    Transaction transaction(name);
    FileResult result = transaction.Open();
    if (result.ok()) {
        result = transaction.ReadOriginal();
    }
    if (result.ok()) {
        result = transaction.Unreadable();  // nothing is ever written into what cannot be read
    }
    const bool held = result.ok() && hook != nullptr;
    if (held) {
        result = hook->Hold(transaction.File());
    }
    SkillRecord record = RecordOf(transaction.Original());
    const bool write = result.ok() && change(record, context);
    if (write) {
        result = WriteAndRunHook(name, transaction, record, hook);
    }
    const bool hookRan = write && result.ok() && hook != nullptr;
    const FileResult closed = transaction.Close(
        [&] {
            if (hookRan) {
                hook->TakeBack(name, ReportOf(transaction, record));
            }
        },
        [&](const FileResult& closing) {
            // A file that may hold part of the new skills keeps its journal, for the next load to resolve.
            if (write && !result.restoreFailed && !closing.restoreFailed && hook != nullptr) {
                hook->RemoveJournal(name);
            }
        });
    if (result.ok()) {
        result = closed;
    } else if (closed.restoreFailed) {
        // The failure's own rollback may not have reached the disk either, so the file may hold new bytes.
        result.restoreFailed = true;
    }
    // The history is let go only after the journal (removed at the close), so no other save's journal can
    // be in its place yet.
    if (held) {
        hook->Release();
    }
    if (result.ok() && write) {
        if (changed != nullptr) {
            *changed = true;
        }
        if (report != nullptr) {
            *report = ReportOf(transaction, record);
        }
    }
    return result;
}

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

// A save is an edit that puts `record` in place of what the file holds, unless the compare finds the file
// changed by someone else.
FileResult SaveSkillRecord(const char* name, const SkillRecord& record, const SkillRecord* expected,
                           SaveReport* report, SaveHook* hook) {
    bool conflict = false;
    const FileResult result = EditSkillRecord(
        name,
        [&](SkillRecord& current) {
            if (expected != nullptr && !(current == *expected) && !(current == record)) {
                conflict = true;
                return false;
            }
            current = record;
            return true;
        },
        nullptr, report, hook);
    return result.ok() && conflict ? FileResult{FileError::Changed, 0} : result;
}

namespace {

// The words for each FileError: for a save file, and for a file of the state folder (a history, its lock, a
// journal) where they differ; a state file's nullptr leaves the system's own words alone. `reason` appends
// the system's words to a save file's.
struct FileErrorWords {
    const char* saveFile;
    const char* stateFile;
    bool reason;
};

static const FileErrorWords kFileErrorWords[] = {
    // None
    {"no error", nullptr, false},
    // CannotOpen
    {"it could not be opened", nullptr, true},
    // InUse
    {"it is in use by another program", "another program has held it for longer than a save waits", false},
    // ReadOnly
    {"it is read-only", nullptr, false},
    // NotRegular
    {"it is not a regular file", "it is a link or not a regular file", false},
    // ReadFailed
    {"reading it failed", nullptr, true},
    // WriteFailed
    {"writing it failed", nullptr, true},
    // ShortWrite
    {"only part of it could be written (is the disk full?)", nullptr, true},
    // FlushFailed
    {"it could not be flushed to the disk", nullptr, true},
    // Changed
    {"its skills were changed by another program after it was opened", nullptr, false},
    // TooLarge
    {"it is larger than this program reads", "it is larger than any history this program writes", false},
    // NotPrivate
    {"it is not private to the user (someone else's, or writable by others)",
     "it is not private to the user (someone else's, or writable by others)", false},
    // FolderNotPrivate
    {"its folder is not private to the user (someone else's, a link, or writable by others)",
     "the folder is not private to the user (someone else's, a link, or writable by others)", false},
    // Linked
    {"it has other names (hard links), so writing it would change another file too",
     "it has other names (hard links), so writing it would change another file too", false},
    // SizeLimit
    {"it reached the file size limit set for this program",
     "it reached the file size limit set for this program", false},
    // CloseFailed
    {"closing it failed", nullptr, true},
    // HoldFailed
    {"it could not be kept locked to the end of the save", nullptr, true},
    // NotSaveMemory: DescribeDamage's words
    {"it cannot be read as save memory", nullptr, false},
    // NoJournal
    {"it is compressed, so a save rewrites it whole, and that is done only with a journal to put it right "
     "after a crash, which could not be written",
     nullptr, false},
};
static_assert(std::size(kFileErrorWords) == static_cast<std::size_t>(FileError::NoJournal) + 1,
              "one entry per FileError, in its order");

const FileErrorWords& WordsFor(FileError error) {
    assert(static_cast<std::size_t>(error) < std::size(kFileErrorWords));
    return kFileErrorWords[static_cast<std::size_t>(error)];
}

std::string DescribeError(const FileResult& result) {
    // EPERM: the system's own mark (immutable, append-only), not a permission the user could change.
    if (result.error == FileError::ReadOnly && result.systemCode == EPERM) {
        return "the system refuses writing to it (it is marked immutable or append-only)";
    }
    if (result.error == FileError::NotSaveMemory) {
        return DescribeDamage(DamageOf(result.systemCode));
    }
    const FileErrorWords& words = WordsFor(result.error);
    if (words.reason && result.systemCode != 0) {
        return words.saveFile + (": " + SystemErrorText(result.systemCode));
    }
    return words.saveFile;
}

}  // namespace

std::string DescribeFileResult(const FileResult& result) {
    std::string text = DescribeError(result);
    if (result.restoreFailed) {
        text += "; putting the old skills back failed too, so the file may now hold part of the new skills";
    }
    return text;
}

std::string DescribeStateFileResult(const FileResult& result) {
    const char* const words = WordsFor(result.error).stateFile;
    return words != nullptr ? words : SystemErrorText(result.systemCode);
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
