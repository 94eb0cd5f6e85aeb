#pragma once

// The recovery of a save cut short by a kill or a power cut, at the next load.

#include <cstdint>

#include "platform/file.h"
#include "record/save_transaction.h"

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
