#pragma once

// The one way every orvane-cli edit reaches the save file: held whole from the read to the flushed write,
// recorded in the history of saves, and its outcome said in the program's words.

#include <functional>
#include <ostream>
#include <string>

#include "history/save_session.h"
#include "record/skill_record.h"

namespace cli {

// Makes a change to the skills and returns its exit status; anything but kCliDone writes nothing.
using Change = std::function<int(SkillRecord& record)>;

// Every edit: one open and one exclusive hold of the file from the read to the flushed write, so that no
// other edit can come in between. A change that is refused returns its status, and nothing is written.
// The save goes into the history of saves before the file is let go; a history that cannot be written is
// only warned of, since the save itself has reached the disk and stands.
int EditFile(const std::string& file, std::ostream& err, const Change& change);

// Says on `err` how an edit's save went, given what it returned and its session's outcome: a failure, and a
// warning about its history. Returns kCliDone, or the failure's status.
int ReportEdit(const std::string& file, const FileResult& result, const SaveOutcome& outcome,
               std::ostream& err);

}  // namespace cli
