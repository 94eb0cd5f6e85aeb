#pragma once

// A save's session with the history of saves, and the words for how a save went.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "history/history.h"
#include "record/skill_record.h"

class StateFile;

// What became of the history of one save; each text says, in plain words, why something went wrong, and all
// are empty when nothing did.
struct SaveOutcome {
    // The save was refused before it wrote anything: another process held the history's lock all the while
    // it was waited for. The text names the history.
    std::string refused = {};
    // The save stands, but its entry could not be written to the history.
    std::string unrecorded = {};
    // ... and its journal stays, so that the next command on the file finds the file holding the save and
    // adds the entry then.
    bool entryPending = false;
    // The save was undone after all, but its entry could not be taken back out of the history, which may
    // now list a save that did not happen.
    std::string entryStayed = {};
    // No journal of the save could be written; the save went on without one.
    std::string noJournal = {};
    // The history agrees with the file: nothing went wrong but, perhaps, the journal.
    bool ok() const { return refused.empty() && unrecorded.empty() && entryStayed.empty(); }
};

// One save's session with the history of the file it saves, given to SaveSkillRecord or EditSkillRecord as
// their hook; one session serves one save. It records the save, now, and takes the entry back when the save
// is undone after all; Outcome() says afterwards how that went. The history is the one of the file that was
// opened, whatever its name leads to by now, and it is locked before the save begins to write: when another
// process holds it past a short wait, the save is refused as InUse. A history that cannot be written
// otherwise never fails the save itself.
//
// Before the save's first write, under that lock, it also makes a journal of the save durable beside the
// history, named after the same opened file: the entry the save will get, which holds the old and the new
// skill bytes and the old length. It goes when the save has ended whole or been put back, before the lock is
// let go; one that is left shows a save cut short, for RecoverInterruptedSave. A journal that cannot be
// written does not stop the save.
class SaveSession final : public SaveHook {
  public:
    SaveSession();
    ~SaveSession() override;
    SaveSession(const SaveSession&) = delete;
    SaveSession& operator=(const SaveSession&) = delete;

    // The recorded saves of the file that the save has open, read through the session's hold of its
    // history; for a change that depends on them, such as an undo. Only within the save: from its change on.
    HistoryResult ReadHeldHistory(std::vector<HistoryEntry>& entries) const;

    const SaveOutcome& Outcome() const { return outcome_; }

  private:
    struct Held;

    FileResult Hold(const SaveFile& file) override;
    bool WriteJournal(const char* name, const SaveReport& planned) override;
    void Record(const char* name, const SaveReport& report) override;
    void TakeBack(const char* name, const SaveReport& report) override;
    void RemoveJournal(const char* name) override;
    void Release() override;
    const StateFile* HeldLock() const;  // the save's lock on its history, when it holds one

    std::unique_ptr<Held> held_;  // the history of the file that was opened, from Hold to Release
    std::int64_t time_ = 0;       // when the save was made, the same in its journal and in its entry
    std::string journal_;         // the journal written for the save, until it goes
    std::string recorded_;        // the entry that Record wrote, as a line, so that it can be taken back
    SaveOutcome outcome_;
};

// How a save went, in the words both programs show.
struct SaveWords {
    // Why a save that failed did, for after "could not save" and the like: the history's refusal with its
    // advice, or else the file's failure in DescribeFileResult's words. Empty when the save stands.
    std::string failure = {};
    bool refusedByHistory = false;  // `failure` is the history's refusal rather than the file's own failure
    // What went wrong with the history of the save, for after "warning: "; empty when nothing did.
    std::string warning = {};
};

// `saved` is what the save returned, and `outcome` its session's.
SaveWords DescribeSave(const FileResult& saved, const SaveOutcome& outcome);
