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

int EditFile(const std::string& file, std::ostream& err, const Change& change, HistoryResult& recorded) {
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
            nullptr, nullptr, HistoryHook(recorded));
    }
    if (!result.ok() && recorded.inUse) {
        err << kProgram << ": could not save " << Quoted(file) << ": " << recorded.error
            << "; try again in a moment\n";
        return kCliFile;
    }
    if (!result.ok()) {
        const int failed = ReportFileFailure(file, result, err);
        if (recorded.entryStayed) {
            err << kProgram << ": warning: the history may list a save that did not happen, since its entry "
                << "could not be taken out: " << recorded.error << "\n";
        }
        return failed;
    }
    if (!recorded.ok() && recorded.entryPending) {
        err << kProgram << ": warning: the save is not in the history yet, and the next command on the file "
            << "adds it: " << recorded.error << "\n";
    } else if (!recorded.ok()) {
        err << kProgram
            << ": warning: the save is not in the history, so it cannot be undone: " << recorded.error
            << "\n";
    } else if (!recorded.journalError.empty()) {
        err << kProgram << ": warning: no journal of the save could be written, so had it been cut short it "
            << "could not have been repaired: " << recorded.journalError << "\n";
    }
    return status;
}

int EditFile(const std::string& file, std::ostream& err, const Change& change) {
    HistoryResult recorded;
    return EditFile(file, err, change, recorded);
}

}  // namespace cli
