#include "cli/edit_file.h"

#include <sstream>

#include "cli/cli.h"
#include "cli/messages.h"

namespace cli {

namespace {

// What is written to `err` while the object lives reaches it only when the object goes. An edit's refusals
// are worded while it holds the save file, and are printed after it has let the file go, so that no message
// can be written while the file is open (were standard error ever the save file itself, it would land in it).
class HeldMessages {
  public:
    explicit HeldMessages(std::ostream& err) : err_(err), previous_(err.rdbuf(held_.rdbuf())) {}
    ~HeldMessages() {
        err_.rdbuf(previous_);
        err_ << held_.str();
    }
    HeldMessages(const HeldMessages&) = delete;
    HeldMessages& operator=(const HeldMessages&) = delete;

  private:
    std::ostream& err_;
    std::ostringstream held_;
    std::streambuf* previous_;
};

}  // namespace

int EditFile(const std::string& file, std::ostream& err, const Change& change) {
    SaveSession session;
    int status = kCliDone;
    FileResult result;
    {
        const HeldMessages held(err);
        result = EditSkillRecord(
            file.c_str(),
            [&](SkillRecord& record) {
                status = change(record);
                return status == kCliDone;
            },
            nullptr, nullptr, &session);
    }
    const int failed = ReportEdit(file, result, session.Outcome(), err);
    return result.ok() ? status : failed;
}

int ReportEdit(const std::string& file, const FileResult& result, const SaveOutcome& outcome,
               std::ostream& err) {
    const SaveWords words = DescribeSave(result, outcome);
    int failed = kCliDone;
    if (words.refusedByHistory) {
        err << kProgram << ": could not save " << Quoted(file) << ": " << words.failure << "\n";
        failed = kCliFile;
    } else if (result.error == FileError::NoJournal) {
        // The words of the journal's own failure come with it, which only the session knows.
        err << kProgram << ": could not save " << Quoted(file) << ": " << words.failure << "\n";
        failed = kCliFile;
    } else if (!result.ok()) {
        failed = ReportFileFailure(file, result, err);
    }
    if (!words.warning.empty()) {
        err << kProgram << ": warning: " << words.warning << "\n";
    }
    return failed;
}

}  // namespace cli
