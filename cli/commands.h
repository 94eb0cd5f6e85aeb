#pragma once

// orvane-cli's commands, one family to a file over the core that holds the rules: each takes its operands as
// given, prints its results to `out` and its messages to `err`, and returns the exit status (cli/cli.h).

#include <iosfwd>
#include <string>

namespace cli {

// names, show: show_commands.cpp
int RunNames(std::ostream& out);
int RunShow(const std::string& file, bool json, std::ostream& out, std::ostream& err);

// add, delete, equip: edit_commands.cpp
int RunAdd(const std::string& file, const std::string& skillText, std::ostream& out, std::ostream& err);
int RunDelete(const std::string& file, const std::string& rowText, std::ostream& out, std::ostream& err);
int RunEquip(const std::string& file, const std::string& slotText, const std::string& skillText,
             std::ostream& out, std::ostream& err);

// set: set_command.cpp
int RunSet(const std::string& file, const std::string& jsonFile, std::istream& in, std::ostream& out,
           std::ostream& err);

// history, undo, reapply: history_commands.cpp
int RunHistory(const std::string& file, bool json, std::ostream& out, std::ostream& err);
int RunUndo(const std::string& file, const std::string& countText, std::ostream& out, std::ostream& err);
int RunReapply(const std::string& file, std::ostream& out, std::ostream& err);

}  // namespace cli
