#pragma once

// A save: the skill region written back under one exclusive hold of the file, with the hook that keeps its
// history told at each step.

#include <cstdint>
#include <string>
#include <type_traits>

#include "platform/file.h"
#include "record/skill_region.h"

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
