#pragma once

// One load, save or recovery's hold of a save file, and every read and write it makes of the file: used
// only inside record/ (record_load.cpp, save_transaction.cpp, recovery.cpp).

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/file.h"
#include "platform/process.h"
#include "record/save_form.h"
#include "record/skill_region.h"

namespace record_files {

// The region as the file holds it, indexed by offset; bytes outside the three fields are unused.
using RegionImage = std::array<std::uint8_t, kRegionEnd>;

struct Field {
    std::uint32_t offset;
    std::uint32_t size;
};

// The three fields in the order they always move in, load and save alike: owned list, equipped pair, count.
// One transfer each.
inline constexpr Field kFields[] = {
    {kOwnedOffset, kOwnedCapacity}, {kEquippedOffset, kEquippedSlots}, {kCountOffset, 1}};

RegionImage ImageOf(const SkillRecord& record);
SkillRecord RecordOf(const RegionImage& image);

// The file held from the open to the close, what it held before, and what has been written since, so that
// a save that fails halfway can put everything back. A plain file has its skill bytes read and written in
// place; a compressed one is read whole, and written again whole.
class Transaction {
  public:
    explicit Transaction(const char* name) : name_(name) {}

    FileResult Open() { return file_.OpenExclusive(name_); }
    FileResult OpenForReading() { return file_.OpenForReading(name_); }

    const SaveFile& File() const { return file_; }
    SaveForm Form() const { return form_; }

    // How long the save memory is: a plain file's own length, or what a compressed one holds.
    std::uint64_t LengthBefore() const;

    // Reads the region as the save memory holds it, zero past its end. A file in a form that cannot be
    // read is no failure here, since a recovery judges it by its bytes alone; Unreadable() says so.
    FileResult ReadOriginal();

    // Why the file cannot be read as save memory, as the result to refuse it with; ok() when it can.
    FileResult Unreadable() const;

    // Open (or OpenForReading), ReadOriginal and Unreadable, for a load or a save: nothing is ever read
    // from, or written into, what cannot be read as save memory.
    FileResult OpenAndRead(bool forReadingOnly = false);

    // The whole file, read for the recovery of a compressed save whatever it holds now.
    FileResult ReadWhole(std::string& contents);

    const RegionImage& Original() const { return original_; }
    const std::string& FileBefore() const { return fileBefore_; }
    const std::string& FileAfter() const { return fileAfter_; }

    // --- A save's steps, in the order it takes them. ---

    // Works out what the file will hold once `record` is written: for a compressed save the whole new file
    // (see FileAfter), before the journal is written with it.
    void Plan(const SkillRecord& record);

    // True when the save rewrites the whole file (a compressed save), which it must not do without a journal.
    bool RewritesWhole() const { return form_ == SaveForm::Compressed; }

    // True when the planned save leaves the file as it is: a compressed save whose save memory is the same.
    // A plain save always writes its bytes.
    bool WritesNothing() const { return RewritesWhole() && fileAfter_ == fileBefore_; }

    // From the first write until the file is let go, a request to end the process waits: it would otherwise
    // leave part of the new skills written, or the save without its history entry.
    void HoldTermination();

    // Writes `record` (Plan(record) has run): a plain file's three fields in place, or a compressed file's
    // new form from its first byte, cut to its new length. Stops at the first failure, leaving the undo to
    // Rollback.
    FileResult Write(const SkillRecord& record);

    // Waits until what was written is on the disk.
    FileResult Flush() { return file_.Flush(); }

    // Closes the file. After a save's writes, a failed close may mean the bytes never reached the disk, so
    // the caller puts the old ones back with Rollback. For that the file stays held until LetGo: a second
    // handle on the same opening, made before the close, keeps it, so that no other program can save into
    // it meanwhile only to have its bytes overwritten. When no second handle can be had, the file is not
    // closed at all, and that failure is returned.
    FileResult Close();

    // True when anything of a save was written, or tried: then a failure at the close is undone.
    bool Wrote() const { return attempted_; }

    // Rolls a failed save back: every byte a write reached gets its old value, and a file that was shorter
    // than the region its old length, then it is flushed. It goes through whichever handle still holds the
    // file. `failure` is returned, marked when any of that failed too.
    FileResult Rollback(FileResult failure);

    // Lets go of what Close left holding the file, marking `closed` when that fails: the old bytes may not
    // be on the disk then.
    FileResult LetGo(FileResult closed);

    // Lets through any request to end the process that came while the save wrote.
    void EndTerminationHold() { hold_.reset(); }

    // --- The recovery of a save cut short. ---

    // Writes back the bytes of `old` that the region now holds otherwise, below `lengthBefore`, and cuts
    // the file back to `lengthBefore` while it has a length that save could have given it (more, up to
    // `grownTo`); then waits for the disk.
    FileResult PutBack(const RegionImage& old, std::uint64_t lengthBefore, std::uint64_t grownTo);

    // The same for a compressed save, rewritten whole: the whole old file goes back, at its old length.
    FileResult PutBackWhole(const std::string& old);

  private:
    FileResult ReadCompressed();
    FileResult WriteWhole();

    const char* name_;
    std::optional<TerminationHold> hold_;  // before the files, so that it goes after they have been let go
    SaveFile file_;
    // A second handle on file_'s opening, through which a failed close is undone; `writer_` is the one that
    // holds the file: file_, or this once file_ is closed.
    SaveFile holder_;
    SaveFile* writer_ = &file_;
    bool leftHeld_ = false;  // Close failed after writes, and writer_ still holds the file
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

}  // namespace record_files
