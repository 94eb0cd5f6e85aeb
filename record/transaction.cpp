#include "record/transaction.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace record_files {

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

std::uint64_t Transaction::LengthBefore() const {
    return form_ == SaveForm::Compressed ? memory_.size() : file_.Length();
}

FileResult Transaction::ReadOriginal() {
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

FileResult Transaction::Unreadable() const {
    return damage_.damage == Damage::None ? FileResult{}
                                          : FileResult{FileError::NotSaveMemory, DamageCode(damage_)};
}

FileResult Transaction::OpenAndRead(bool forReadingOnly) {
    FileResult result = forReadingOnly ? OpenForReading() : Open();
    if (result.ok()) {
        result = ReadOriginal();
    }
    if (result.ok()) {
        result = Unreadable();
    }
    return result;
}

FileResult Transaction::ReadWhole(std::string& contents) {
    contents.assign(static_cast<std::size_t>(std::min<std::uint64_t>(file_.Length(), kCompressedFileLimit)),
                    '\0');
    return file_.ReadAt(0, contents.data(), contents.size());
}

// Reads a compressed save whole and its save memory out of it: no further than the bound and one byte,
// which tells a file past it. A file whose length changed while it was read (a program that takes no
// locks is writing it) is refused: what was read may be neither its old form nor its new.
FileResult Transaction::ReadCompressed() {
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

void Transaction::Plan(const SkillRecord& record) {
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

void Transaction::HoldTermination() {
    if (!hold_) {
        hold_.emplace();
    }
}

FileResult Transaction::Write(const SkillRecord& record) {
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
            return result;
        }
    }
    return {};
}

// Writes the new file over the old from its first byte, and cuts it to its new length.
FileResult Transaction::WriteWhole() {
    std::size_t written = 0;
    const FileResult result = file_.WriteAt(0, fileAfter_.data(), fileAfter_.size(), written);
    attempted_ = true;
    if (written > 0) {
        reachedEnd_ = std::max<std::uint64_t>(reachedEnd_, written);
    }
    if (result.ok() && fileAfter_.size() < fileBefore_.size()) {
        return file_.Truncate(fileAfter_.size());
    }
    return result;
}

FileResult Transaction::Close() {
    if (!attempted_) {
        return file_.Close();
    }
    if (const FileResult duplicated = holder_.DuplicateOf(file_); !duplicated.ok()) {
        leftHeld_ = true;  // the save is undone through file_ before it is closed
        return duplicated;
    }
    const FileResult closed = file_.Close();
    if (closed.ok()) {
        // Everything was on the disk before the first close, so this one has nothing left to lose.
        holder_.Close();
        return closed;
    }
    writer_ = &holder_;
    leftHeld_ = true;
    return closed;
}

// The file is cut only while it has the length the save's writes gave it: bytes that another program (one
// that takes no locks) appended meanwhile are not the save's to take away. A compressed save gets its whole
// old file back, which a cut to a shorter new one may have taken part of.
FileResult Transaction::Rollback(FileResult failure) {
    SaveFile& file = *writer_;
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

FileResult Transaction::LetGo(FileResult closed) {
    if (leftHeld_ && !writer_->Close().ok()) {
        closed.restoreFailed = true;
    }
    leftHeld_ = false;
    return closed;
}

FileResult Transaction::PutBack(const RegionImage& old, std::uint64_t lengthBefore, std::uint64_t grownTo) {
    HoldTermination();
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

FileResult Transaction::PutBackWhole(const std::string& old) {
    HoldTermination();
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

}  // namespace record_files
