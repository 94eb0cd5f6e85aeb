#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

#include "platform/file.h"
#include "record/save_form.h"
#include "record/skill_id.h"

inline constexpr int kOwnedCapacity = 20;
inline constexpr int kEquippedSlots = 2;

// Mirror of the skill region of a save-RAM image.
struct SkillRecord {
    std::uint8_t ownedCount = 0;  // as stored; may exceed kOwnedCapacity in a damaged file
    SkillId equipped[kEquippedSlots] = {};
    SkillId owned[kOwnedCapacity] = {};  // slots past ownedCount are kept and written back as loaded

    // Byte for byte, every slot included: what the file would hold.
    friend bool operator==(const SkillRecord&, const SkillRecord&) = default;
};

// Where the region lies in the file. Every field is single bytes, so there is no byte order to care about.
inline constexpr std::uint32_t kEquippedOffset = 120;  // equipped[0], equipped[1]
inline constexpr std::uint32_t kCountOffset = 122;     // ownedCount; 123-125 are not ours
inline constexpr std::uint32_t kOwnedOffset = 126;     // owned[0..19]
inline constexpr std::uint32_t kRegionEnd = kOwnedOffset + kOwnedCapacity;  // a file this long holds it all

// Plain words for a failed result, for a message box or stderr: "it is in use by another program", ...
std::string DescribeFileResult(const FileResult& result);
// The same for a file of the state folder (a history, its lock, a journal), as the history's messages put it
// after the file's name: "it is a link or not a regular file", or the system's own words.
std::string DescribeStateFileResult(const FileResult& result);

// Succeeds (ok()) when `name` names an existing regular file that may be opened for reading and writing now,
// and that no other program holds locked; else says why not, as a save's opening would (ProbeForUpdate in
// platform/file.h: on Windows a file that another program has open, sharing it, passes, and the save is
// refused then). A file that passes is then read, without a lock, as far as it takes to tell that it can be
// read as save memory: a compressed save that cannot be is NotSaveMemory, so that nothing is ever written
// into it. Nothing is written or taken, and the file is left as it was.
FileResult CanOpenForUpdate(const char* name);

// Fill `record` from the file's save memory (read through a compressed save's compression). On failure
// `record` is left as it was. Fields that lie past the end of a short save memory keep their earlier values.
// `form` (when given) gets the form the file is in.
FileResult LoadSkillRecord(const char* name, SkillRecord& record, SaveForm* form = nullptr);

// The same for a look at the skills that will not be saved: the file is opened for reading only, so a
// read-only file loads, and it is refused only while another program holds it exclusively.
FileResult ReadSkillRecord(const char* name, SkillRecord& record);

// What a successful save found and left: for a history of saves.
struct SaveReport {
    SkillRecord before;              // the region as it was on the disk (zero past the end of a short file)
    SkillRecord after;               // as it is now
    std::uint64_t lengthBefore = 0;  // the save memory's length before the save: a plain file's own length
    // A compressed save is rewritten whole: the file as it was and as the save makes it, so that its journal
    // can put right a save cut short. Both empty for a plain save, which writes only the skill bytes.
    std::string fileBefore = {};
    std::string fileAfter = {};
};

// What a save runs of what keeps track of it (the history of saves), in the order it runs them; each does
// nothing unless overridden. Hold to TakeBack run while the save file is held, so that no other save can
// come in between. None but Hold can fail the save, so a failure of the others is the hook's own to keep and
// report. `name` is the name as the save was given it.
class SaveFile;
class SaveHook {
  public:
    virtual ~SaveHook() = default;

    // Once the file is open and held and its skills read, before the change is made and before anything is
    // written or any request to end the process is held back, so that what the hook needs (the lock of its
    // history) is had, or refused, while the save can still be given up whole and interrupted. `file` is the
    // opened file, whose own full name says which file this is whatever the name given leads to by now. A
    // result that is not ok refuses the save with it: nothing is written.
    virtual FileResult Hold(const SaveFile& file);

    // Before the first byte is written, with what the save is about to write, so that it can be made
    // durable: a save cut short by a kill or a power cut is then resolved at the next load (see
    // RecoverSkillRecord). Returns false when no journal could be made; a save that rewrites the file whole
    // (`planned.fileBefore` is not empty) is then refused as NoJournal, with nothing written, since cut short
    // it would leave a file that is neither, while a plain save goes on.
    virtual bool WriteJournal(const char* name, const SaveReport& planned);

    // Once the new bytes are on the disk and before the file is let go: what the save changed, to be kept.
    virtual void Record(const char* name, const SaveReport& report);

    // When the close that follows Record fails and the old bytes have been put back: the save did not stand,
    // so what Record kept of it must go. The file is held again for putting them back meanwhile. When even
    // that fails, the file may hold the new skills, and what Record kept stays.
    virtual void TakeBack(const char* name, const SaveReport& report);

    // Once the file is let go holding all of the old skills or all of the new, when what WriteJournal kept
    // is needed no more; before a held request to end the process is acted on, so that a save ended by one
    // is not taken for one cut short. Not run when putting the old bytes back failed.
    virtual void RemoveJournal(const char* name);

    // Once the file has been let go, after every save that Hold was run for, whatever became of it, so that
    // the hook lets go of what it took: the last thing a save runs.
    virtual void Release();
};

// Writes the whole region back in place, as one transaction: the file is held exclusively from the first read
// to the close, and success means the bytes are on the disk. Nothing else in the file is touched; a file
// shorter than the region grows to kRegionEnd bytes. A compressed save is written again whole in its own
// form, its save memory grown to kRegionEnd bytes inside the compression where shorter. A save that fails at
// any step puts back the old bytes and length before it reports.
//
// With `expected` (the region as the caller loaded it), the save goes ahead only while the file still holds
// those skills, or already holds `record`'s; otherwise it writes nothing and reports Changed.
FileResult SaveSkillRecord(const char* name, const SkillRecord& record, const SkillRecord* expected = nullptr,
                           SaveReport* report = nullptr, SaveHook* hook = nullptr);

// Load, change and save under one exclusive hold of the file, so that no other edit can come in between.
// `change` returns false to leave the file alone; the result is then success with nothing written, and
// `*changed` (when given) is false.
using RecordChange = bool (*)(SkillRecord& record, void* context);
FileResult EditSkillRecord(const char* name, RecordChange change, void* context, bool* changed = nullptr,
                           SaveReport* report = nullptr, SaveHook* hook = nullptr);

// The same for any callable taking a SkillRecord& and returning bool.
template <class Change>
FileResult EditSkillRecord(const char* name, Change&& change, bool* changed = nullptr,
                           SaveReport* report = nullptr, SaveHook* hook = nullptr) {
    using Callable = std::remove_reference_t<Change>;
    return EditSkillRecord(
        name, [](SkillRecord& record, void* context) { return (*static_cast<Callable*>(context))(record); },
        static_cast<void*>(&change), changed, report, hook);
}

// What a save that was cut short (its WriteJournal ran, its RemoveJournal never did) left in the file,
// and what its recovery did about it.
enum class Resolution : std::uint8_t {
    None,            // there was no such save
    NothingWritten,  // the file holds the old skills and length: it was never touched
    KeptNew,         // the file holds all of the new skills: the save stands
    PutBack,         // part old, part new: the old bytes and length are back on the disk
    ChangedSince,    // bytes that are neither: someone saved since, and what they wrote is left alone
};

// What the recovery of a save cut short asks of what keeps its journal, in the order it asks.
class RecoveryHook {
  public:
    virtual ~RecoveryHook() = default;

    // Asked while the file is held exclusively for the save that was cut short: fills `save` (the report
    // that save's WriteJournal was given) and returns true, or returns false when there is none. `file` is
    // the opened file, whose own full name says which file this is whatever the name given leads to by now,
    // as a save's Hold is given.
    virtual bool Find(const SaveFile& file, SaveReport& save) = 0;

    // Run when the file has been resolved, still held, so that what WriteJournal kept can go.
    virtual void Resolved(const char* name, const SaveReport& save, Resolution resolution) = 0;
};

// Resolves a save of `name` that was cut short, under one exclusive hold of the file. A file whose skill
// bytes are each either the old or the new one, but not all new, gets the old bytes back, and its old length
// when it still has the length the save gave it; no other byte is touched. A compressed save, rewritten
// whole, is judged by its whole file in the same way and gets the whole old file back.
FileResult RecoverSkillRecord(const char* name, RecoveryHook& hook, Resolution* resolution);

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
