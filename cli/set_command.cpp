// set: writes the skills given as JSON, read and checked whole before the save file is opened.

#include <cstdio>
#include <iostream>
#include <istream>
#include <ostream>

#include "cli/cli.h"
#include "cli/commands.h"
#include "cli/edit_file.h"
#include "cli/messages.h"
#include "cli/skill_set.h"
#include "platform/file.h"

namespace cli {

namespace {

// The most `set` reads: the skills' JSON takes a few KiB however it is spaced, and an endless input
// (/dev/zero, a stream that never ends) must not be read until the memory runs out.
constexpr std::size_t kSetInputLimit = 1u << 20;

int InputTooLarge(const std::string& jsonFile, std::ostream& err) {
    err << kProgram << ": cannot set skills from " << (jsonFile == "-" ? "standard input" : Quoted(jsonFile))
        << ": it is larger than 1 MiB, far more than any skills' JSON; nothing past that was read\n";
    return kCliUsage;
}

// The text `set` reads: JSON-FILE, or `in` for "-". One that cannot be read is a file error, as the save
// file's would be, and is reported before the save file is opened; one past kSetInputLimit is bad input.
int ReadSetInput(const std::string& jsonFile, std::istream& in, std::string& text, std::ostream& err) {
    if (jsonFile == "-") {
        char buffer[4096];
        while (text.size() <= kSetInputLimit && in.read(buffer, sizeof buffer).gcount() > 0) {
            text.append(buffer, static_cast<std::size_t>(in.gcount()));
        }
        if (text.size() > kSetInputLimit) {
            return InputTooLarge(jsonFile, err);
        }
        // The standard streams hide a failed read as the end of the input; the C stream underneath keeps it.
        if (in.bad() || (&in == &std::cin && std::ferror(stdin) != 0)) {
            err << kProgram << ": could not read standard input\n";
            return kCliFile;
        }
        return kCliDone;
    }
    std::string why = MissingOrFolder(jsonFile);
    if (why.empty()) {
        const FileResult read = ReadWholeFile(jsonFile.c_str(), text, kSetInputLimit);
        if (read.error == FileError::TooLarge) {
            return InputTooLarge(jsonFile, err);
        }
        if (!read.ok()) {
            why = DescribeFileResult(read);
        }
    }
    if (!why.empty()) {
        err << kProgram << ": could not read " << Quoted(jsonFile) << " (" << why << ")\n";
        return kCliFile;
    }
    return kCliDone;
}

}  // namespace

// The whole input is read and checked before the save file is opened, so bad input never touches it. A set
// that would change nothing writes nothing, which keeps a short file short on a round trip.
int RunSet(const std::string& file, const std::string& jsonFile, std::istream& in, std::ostream& out,
           std::ostream& err) {
    std::string text;
    if (const int status = ReadSetInput(jsonFile, in, text, err); status != kCliDone) {
        return status;
    }
    SkillSet set;
    std::string problem;
    if (!ParseSkillSet(text, set, problem)) {
        err << kProgram << ": cannot set skills from "
            << (jsonFile == "-" ? "standard input" : Quoted(jsonFile)) << ": " << problem << "\n";
        return kCliUsage;
    }
    constexpr int kUnchanged = -1;  // not an exit status: the file already holds the set
    const int status = EditFile(file, err, [&](SkillRecord& record) {
        const SkillRecord before = record;
        set.ApplyTo(record);
        return record == before ? kUnchanged : kCliDone;
    });
    if (status == kUnchanged) {
        out << "Nothing to set: the file already holds these skills.\n";
        return kCliDone;
    }
    if (status == kCliDone) {
        out << "Set " << kEquippedSlots << " equipped and " << set.owned.size() << " owned skills";
        if (set.count != set.owned.size()) {
            out << ", with a stored count of " << static_cast<int>(set.count);
        }
        out << ".\n";
    }
    return status;
}

}  // namespace cli
