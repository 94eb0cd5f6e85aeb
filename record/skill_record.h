#pragma once

// The skill record: the load and the test before it (record_load.cpp). The rest of what is done with a
// record has a header of its own, each included here so that one include serves every caller: the record
// and its layout (skill_region.h), the edits (record_edits.h), a save (save_transaction.h), the recovery of
// a save cut short (recovery.h), and the words for a failure (file_error_words.h).

#include "platform/file.h"
#include "record/file_error_words.h"
#include "record/record_edits.h"
#include "record/recovery.h"
#include "record/save_form.h"
#include "record/save_transaction.h"
#include "record/skill_region.h"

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
FileResult LoadSkillRecordReadOnly(const char* name, SkillRecord& record);
