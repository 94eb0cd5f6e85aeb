// add, delete and equip: the edits of one skill.

#include <ostream>

#include "cli/arguments.h"
#include "cli/cli.h"
#include "cli/commands.h"
#include "cli/edit_file.h"
#include "cli/messages.h"

namespace cli {

// The skill is parsed before the file is touched, so an unknown name returns kCliUsage without
// opening FILE.
int RunAdd(const std::string& file, const std::string& skillText, std::ostream& out, std::ostream& err) {
    const auto id = ParseSkill(skillText);
    if (!id) {
        return UnknownSkill(skillText, err);
    }
    int row = 0;
    // The lambda runs while EditFile holds the file. Any status other than kCliDone makes EditFile
    // write nothing. `row` is captured by reference so the confirmation can name it after the
    // save.
    const int status = EditFile(file, err, [&](SkillRecord& record) {
        if (AppendOwnedSkill(record, *id) != EditResult::Done) {
            err << kProgram << ": cannot add " << Named(*id) << ": the owned list is full (" << kOwnedCapacity
                << " skills)\n";
            return kCliRefused;
        }
        // After the append, ownedCount is the new last row counted from 1. For example, 3 owned
        // skills become 4, and the message says row 4.
        row = record.ownedCount;
        return kCliDone;
    });
    if (status == kCliDone) {
        out << "Added " << Named(*id) << " as owned row " << row << ".\n";
    }
    return status;
}

int RunDelete(const std::string& file, const std::string& rowText, std::ostream& out, std::ostream& err) {
    // ROW counts from 1, so row 1 is index 0 below.
    const auto row = ParseNumber(rowText, 10, 1, kOwnedCapacity);
    if (!row) {
        err << kProgram << ": ROW must be a number from 1 to " << kOwnedCapacity << ", not "
            << Quoted(rowText) << "\n";
        return kCliUsage;
    }
    SkillId removed = 0;
    const int status = EditFile(file, err, [&](SkillRecord& record) {
        // Read before deleting, since later rows move up. The id is printed only when the delete
        // succeeds.
        removed = record.owned[*row - 1];
        switch (DeleteOwnedSkill(record, *row - 1)) {
            case EditResult::Done:
                return kCliDone;
            case EditResult::ListEmpty:
                err << kProgram << ": cannot delete row " << *row << ": the owned list is empty\n";
                return kCliRefused;
            // Any other result is a row past the visible ones, and the message gives how many rows
            // there are.
            default:
                err << kProgram << ": cannot delete row " << *row << ": the owned list has only "
                    << VisibleOwnedCount(record) << " rows\n";
                return kCliRefused;
        }
    });
    if (status == kCliDone) {
        out << "Deleted owned row " << *row << ", " << Named(removed) << ".\n";
    }
    return status;
}

int RunEquip(const std::string& file, const std::string& slotText, const std::string& skillText,
             std::ostream& out, std::ostream& err) {
    // SLOT 1 or 2 becomes index 0 or 1.
    const auto slot = ParseNumber(slotText, 10, 1, kEquippedSlots);
    if (!slot) {
        err << kProgram << ": SLOT must be 1 or 2, not " << Quoted(slotText) << "\n";
        return kCliUsage;
    }
    const auto id = ParseSkill(skillText);
    if (!id) {
        return UnknownSkill(skillText, err);
    }
    const int status = EditFile(file, err, [&](SkillRecord& record) {
        // This change always returns kCliDone, so only a failure of the file itself can stop an
        // equip.
        SetEquippedSkill(record, *slot - 1, *id);
        return kCliDone;
    });
    if (status == kCliDone) {
        out << "Equipped " << Named(*id) << " in slot " << *slot << ".\n";
    }
    return status;
}

}  // namespace cli
