// A save, step by step: hold, read, compare, journal, write, flush, record, release. A plain save and a
// compressed one take the same steps; only what Transaction writes differs (three fields in place, or the
// whole file).

#include "record/save_transaction.h"

#include "record/transaction.h"

using namespace record_files;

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

// One save's steps, each a method, in the order EditSkillRecord takes them. Every undo goes through Undo:
// a failed write or flush, and a failed close after the writes.
class SaveSteps {
  public:
    SaveSteps(const char* name, SaveHook* hook) : name_(name), hook_(hook != nullptr ? *hook : noHook_) {}

    // Hold: the file opened and held exclusively, its skills read, a file that cannot be read as save memory
    // refused (nothing is ever written into it), and then the hook's own hold.
    FileResult HoldAndRead() {
        if (const FileResult read = transaction_.OpenAndRead(); !read.ok()) {
            return read;
        }
        hookHeld_ = true;
        return hook_.Hold(transaction_.File());
    }

    // The skills as the file held them, zero past the end of a short one.
    SkillRecord Original() const { return RecordOf(transaction_.Original()); }

    // Journal, write, flush and record: `record` put on the disk, or the old bytes back.
    FileResult Write(const SkillRecord& record) {
        writing_ = true;
        record_ = record;
        transaction_.Plan(record);
        if (!transaction_.WritesNothing()) {
            if (const FileResult journal = Journal(); !journal.ok()) {
                return journal;
            }
            transaction_.HoldTermination();
            if (const FileResult written = transaction_.Write(record); !written.ok()) {
                return Undo(written);
            }
            if (const FileResult flushed = transaction_.Flush(); !flushed.ok()) {
                return Undo(flushed);
            }
        }
        hook_.Record(name_, Report());
        recorded_ = true;
        return {};
    }

    // Release: the file closed (a failed close after the writes undoes the save), the journal removed unless
    // the file may hold part of the new skills, and the hook let go. `result` is the save's so far.
    FileResult Release(FileResult result) {
        FileResult closed = transaction_.Close();
        if (!closed.ok() && transaction_.Wrote()) {
            closed = Undo(closed);
        }
        closed = transaction_.LetGo(closed);
        if (result.ok()) {
            result = closed;
        } else if (closed.restoreFailed) {
            // The failure's own undo may not have reached the disk either, so the file may hold new bytes.
            result.restoreFailed = true;
        }
        // A file that may hold part of the new skills keeps its journal, for the next load to resolve.
        if (writing_ && !result.restoreFailed) {
            hook_.RemoveJournal(name_);
        }
        transaction_.EndTerminationHold();
        // The history is let go only after the journal, so no other save's journal can be in its place yet.
        if (hookHeld_) {
            hook_.Release();
        }
        return result;
    }

    // What the save found and left.
    SaveReport Report() const {
        SaveReport report{Original(), record_, transaction_.LengthBefore()};
        if (transaction_.RewritesWhole()) {
            report.fileBefore = transaction_.FileBefore();
            report.fileAfter = transaction_.FileAfter();
        }
        return report;
    }

  private:
    // A save that rewrites the whole file is refused without its journal, since cut short it would leave a
    // file that is neither; a plain save goes on.
    FileResult Journal() {
        if (!hook_.WriteJournal(name_, Report()) && transaction_.RewritesWhole()) {
            return {FileError::NoJournal, 0};
        }
        return {};
    }

    // The old bytes put back; what the hook recorded of the save taken back once they are.
    FileResult Undo(FileResult failure) {
        failure = transaction_.Rollback(failure);
        if (recorded_ && !failure.restoreFailed) {
            hook_.TakeBack(name_, Report());
        }
        return failure;
    }

    const char* name_;
    SaveHook noHook_;
    SaveHook& hook_;
    Transaction transaction_{name_};
    SkillRecord record_;
    bool hookHeld_ = false;  // Hold ran, so Release must
    bool writing_ = false;   // the change asked for a write
    bool recorded_ = false;  // Record ran, so a later undo takes it back
};

}  // namespace

FileResult EditSkillRecord(const char* name, RecordChange change, void* context, bool* changed,
                           SaveReport* report, SaveHook* hook) {
    if (changed != nullptr) {
        *changed = false;
    }
    SaveSteps save(name, hook);
    FileResult result = save.HoldAndRead();
    SkillRecord record = save.Original();
    const bool write = result.ok() && change(record, context);  // the compare: the change may leave it be
    if (write) {
        result = save.Write(record);
    }
    result = save.Release(result);
    if (result.ok() && write) {
        if (changed != nullptr) {
            *changed = true;
        }
        if (report != nullptr) {
            *report = save.Report();
        }
    }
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
