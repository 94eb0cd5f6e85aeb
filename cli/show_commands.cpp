// names and show: the commands that print skills and change nothing.

#include <ostream>

#include "catalogue/skill_names.h"
#include "cli/cli.h"
#include "cli/commands.h"
#include "cli/messages.h"
#include "cli/record_output.h"

namespace cli {

// Prints one line per id from 0 below kSkillCount, in id order: the id in hex, a tab, then its
// name.
int RunNames(std::ostream& out) {
    for (int id = 0; id < kSkillCount; ++id) {
        out << Hex(static_cast<SkillId>(id)) << '\t' << SkillNames[id] << '\n';
    }
    return kCliDone;
}

int RunShow(const std::string& file, bool json, std::ostream& out, std::ostream& err) {
    SkillRecord record;
    // If the load fails, nothing goes to out and the status is whatever ReportFileFailure returns.
    if (const FileResult loaded = LoadSkillRecordReadOnly(file.c_str(), record); !loaded.ok()) {
        return ReportFileFailure(file, loaded, err);
    }
    if (json) {
        PrintRecordJson(record, out);
    } else {
        PrintRecord(record, out);
    }
    // Comes after the skills are printed, writes only to err, and the status stays kCliDone.
    NotePutBackReadingHistory(file, record, err);
    return kCliDone;
}

}  // namespace cli
