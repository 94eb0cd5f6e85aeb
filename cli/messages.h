#pragma once

// The words orvane-cli's commands share: how a skill, a file and a file that could not be used are named.

#include <ostream>
#include <string>

#include "record/skill_record.h"

namespace cli {

inline constexpr const char* kProgram = "orvane-cli";

// After every usage error.
inline constexpr const char* kUsageHint = "Run 'orvane-cli --help' for usage.\n";

// "0x27".
std::string Hex(SkillId id);

// "Dash (0x27)", for messages.
std::string Named(SkillId id);

std::string Quoted(const std::string& file);

// "it does not exist" or "it is a folder" when `name` is either, the words every command uses for a file it
// cannot take; else "".
std::string MissingOrFolder(const std::string& name);

// "Not a valid file", with `why`; returns kCliFile.
int NotAValidFile(const std::string& file, const std::string& why, std::ostream& err);

// What a failed load or edit says, by the step at which it failed; returns kCliFile.
int ReportFileFailure(const std::string& file, const FileResult& result, std::ostream& err);

// An unknown SKILL, with the names it may have meant; returns kCliUsage.
int UnknownSkill(const std::string& text, std::ostream& err);

// Whether everything written to `out` has reached it, flushed; if not, says so on `err`.
bool OutputWritten(std::ostream& out, std::ostream& err);

}  // namespace cli
