#pragma once

// orvane-cli's command table: every command with its operands, its help and its action, and the parser made
// from it.

#include <CLI/CLI.hpp>
#include <iosfwd>
#include <string>
#include <vector>

namespace cli {

// Where the operands and flags of the command given land.
struct Given {
    std::string file;
    std::string skill;
    std::string row;
    std::string slot;
    std::string count = "1";  // undo's N when it is left out
    std::string jsonFile = "-";
    std::string topic;
    bool json = false;
};

// What a command's action is handed.
struct Invocation {
    const Given& given;
    const CLI::App& app;
    std::istream& in;
    std::ostream& out;
    std::ostream& err;
};

struct Operand {
    const char* name;
    std::string Given::*value;
    const char* help;
    bool required;
};

struct Command {
    const char* name;
    const char* summary;    // its line in the list of commands
    std::string help = "";  // after its usage in `COMMAND --help`; empty for none
    std::vector<Operand> operands = {};
    const char* jsonHelp = nullptr;  // the --json flag's words, for the commands that have one
    // It prints what was asked for, so output that never reached its reader must not look like success to
    // a script. (After an edit the file is saved whatever became of the confirmation, and saying otherwise
    // would invite a second edit.)
    bool listing = false;
    int (*action)(const Invocation&) = nullptr;
};

// Every command, in the order --help lists them.
const std::vector<Command>& Commands();

// The parser, with the program's options and a subcommand for each command of the table.
void Describe(CLI::App& app, Given& given);

}  // namespace cli
