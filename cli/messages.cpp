/*
 * Builds the wording orvane-cli's commands share: skill names with their hex ids, quoted file
 * names, and reports of a file that could not be used or a skill that is unknown. Each reporting
 * function writes one line beginning with kProgram to `err` and returns the exit status that
 * callers pass on, kCliFile or kCliUsage.
 */
#include "cli/messages.h"


#include "catalogue/skill_names.h"
#include "cli/cli.h"
#include "cli/skill_hint.h"
#include "platform/file.h"
#include "platform/hex_digits.h"

namespace cli {

// Existence is checked first, so a missing name is never called a folder. An empty result means
// neither case applies.
std::string MissingOrFolder(const std::string& name) {
    if (!NameExists(name.c_str())) {
        return "it does not exist";
    }
    if (FolderExists(name.c_str())) {
        return "it is a folder";
    }
    return "";
}

std::string Hex(SkillId id) {
    std::string text = "0x";
    // Two upper-case digits: id 39 gives "0x27".
    AppendHexDigits(text, id, 2, HexCase::Upper);
    return text;
}

std::string Named(SkillId id) {
    // SkillNames is indexed by the id itself.
    return std::string(SkillNames[id]) + " (" + Hex(id) + ")";
}

std::string Quoted(const std::string& file) {
    // Nothing is escaped: a quote inside the name is printed as it stands.
    return "\"" + file + "\"";
}

int NotAValidFile(const std::string& file, const std::string& why, std::ostream& err) {
    err << kProgram << ": Not a valid file: " << Quoted(file) << " (" << why << ")\n";
    return kCliFile;
}

int ReportFileFailure(const std::string& file, const FileResult& result, std::ostream& err) {
    switch (result.error) {
        case FileError::CannotOpen:
        case FileError::InUse:
        case FileError::ReadOnly:
        case FileError::NotRegular: {
            // A missing file and a folder are named plainly, since that is what a mistyped name usually
            // meets.
            const std::string why = MissingOrFolder(file);
            // For example, CannotOpen on a missing path says "it does not exist" instead of the
            // FileResult's own wording.
            NotAValidFile(file, why.empty() ? DescribeFileResult(result) : why, err);
            break;
        }
        case FileError::NotSaveMemory:
            NotAValidFile(file, DescribeFileResult(result), err);
            break;
        case FileError::ReadFailed:
            err << kProgram << ": could not read " << Quoted(file) << ": " << DescribeFileResult(result)
                << "\n";
            break;
        default:
            err << kProgram << ": could not save " << Quoted(file) << ": " << DescribeFileResult(result)
                << "\n";
            break;
    }
    return kCliFile;
}

int UnknownSkill(const std::string& text, std::ostream& err) {
    const std::string hint = SkillNameHint(text);
    err << kProgram << ": unknown skill " << Quoted(text)
        << ": give a name exactly as 'orvane-cli names' lists it (case matters), 0x00-0xFF or 0-255"
        << (hint.empty() ? "" : "; " + hint) << "\n";
    return kCliUsage;
}

// The flush pushes buffered bytes out first, so a failed write shows in the stream's state before
// it is tested.
bool OutputWritten(std::ostream& out, std::ostream& err) {
    out.flush();
    if (!out) {
        err << kProgram << ": could not write the output\n";
        return false;
    }
    return true;
}

}  // namespace cli
