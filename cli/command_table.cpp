/*
 * Builds orvane-cli's command table and the CLI11 parser made from it. Commands() holds one static
 * vector of Command entries. Each entry names its operands as pointers to members of Given,
 * carries its help text, and has an action lambda that passes the parsed Invocation on to that
 * command's Run function. Describe() walks the same table: for each Command it adds a subcommand,
 * binds each operand to the matching field of the Given it is handed, and adds --json only where
 * jsonHelp is set. That Given must outlive the parse, since the parser writes into it and the
 * actions read from it.
 */
#include "cli/command_table.h"

#include <ostream>

#include "cli/arguments.h"
#include "cli/cli.h"
#include "cli/commands.h"
#include "cli/messages.h"

namespace cli {

namespace {

// `help` prints what --help prints, and `help COMMAND` what `COMMAND --help` prints.
int RunHelp(const CLI::App& app, const std::string& topic, std::ostream& out, std::ostream& err) {
    // An empty topic means `help` was given alone, so the whole program's help is printed through
    // the formatter.
    if (topic.empty()) {
        // Not app.help(), which would describe the command being run: this one.
        out << app.get_formatter()->make_help(&app, kProgram, CLI::AppFormatMode::Normal);
        return kCliDone;
    }
    // get_subcommand throws OptionNotFound for a name with no subcommand. The exception is
    // swallowed so control falls through to the unknown-command message.
    try {
        out << app.get_subcommand(topic)->help(kProgram);
        return kCliDone;
    } catch (const CLI::OptionNotFound&) {
    }
    // For example, `help frob` prints the unknown-command line and then the hint, which ends with
    // its own newline, and returns 1.
    err << kProgram << ": unknown command " << Quoted(topic) << "\n" << kUsageHint;
    return kCliUsage;
}

// Shared by the add and equip footers and by the program footer, so the accepted forms of SKILL
// are worded once.
constexpr const char* kSkillHelp =
    R"(SKILL is a name exactly as 'orvane-cli names' lists it (quote names with spaces), an identifier
0x00-0xFF, or a number 0-255.)";

constexpr const char* kRowHelp = "ROW counts owned skills from 1, as 'show' numbers them.";

// After the list of commands in --help.
std::string ProgramHelp() {
    // The exit statuses listed here must match the numbers of CliStatus in cli/cli.h, since
    // scripts rely on them.
    return std::string(kSkillHelp) + " " + kRowHelp + "\n" +
           R"(Nothing but the skill bytes of FILE is ever written. Every save that changes them is recorded in a
per-user history of saves, which 'history' lists, 'undo' goes back through and 'reapply' writes again.

Exit status: 0 done; 1 usage error or bad JSON for 'set'; 2 the file or JSON-FILE could not be opened, locked,
read, written or flushed; 3 the edit was refused (adding to a full list, deleting from an empty list or past
its end, an undo or a reapply refused).)";
}

// kFile and kSkill are shared by several commands. Each binds an operand name to a member of
// Given, and `true` makes the parser refuse the command when the operand is missing.
constexpr Operand kFile{"FILE", &Given::file, "Save-RAM image", true};
constexpr Operand kSkill{"SKILL", &Given::skill, "Skill name or identifier", true};

}  // namespace

const std::vector<Command>& Commands() {
    // Built once, on the first call, as a function-local static. The order here is the order of
    // the subcommands and of the --help listing.
    static const std::vector<Command> commands = {
        {.name = "names",
         .summary = "List all 256 skills: identifier, a tab, the name",
         .listing = true,
         .action = [](const Invocation& run) { return RunNames(run.out); }},
        {.name = "show",
         .summary = "Show the equipped and owned skills of FILE",
         .operands = {kFile},
         .jsonHelp = R"(One JSON object: {"equipped":[...],"owned":[...],"count":N})",
         .listing = true,
         .action =
             [](const Invocation& run) { return RunShow(run.given.file, run.given.json, run.out, run.err); }},
        {.name = "add",
         .summary = "Add SKILL as the last owned skill",
         .help = kSkillHelp,
         .operands = {kFile, kSkill},
         .action =
             [](const Invocation& run) { return RunAdd(run.given.file, run.given.skill, run.out, run.err); }},
        {.name = "delete",
         .summary = "Delete owned row ROW; later rows move up",
         .help = kRowHelp,
         .operands = {kFile, {"ROW", &Given::row, "Owned row, from 1", true}},
         .action =
             [](const Invocation& run) {
                 // ROW is passed on as text, so RunDelete can range-check it and give its own
                 // message with kCliUsage.
                 return RunDelete(run.given.file, run.given.row, run.out, run.err);
             }},
        {.name = "equip",
         .summary = "Put SKILL in equipped slot SLOT; (NOTHING) or 0 empties it",
         .help = kSkillHelp,
         .operands = {kFile, {"SLOT", &Given::slot, "1 or 2", true}, kSkill},
         .action =
             [](const Invocation& run) {
                 return RunEquip(run.given.file, run.given.slot, run.given.skill, run.out, run.err);
             }},
        {.name = "set",
         .summary = "Write the skills given as JSON, in the shape 'show --json' prints",
         .help =
             R"help(The input is one JSON object: {"equipped":[{"id":N,"name":"..."},{...}],"owned":[...],"count":N}.
Each skill is given by "id" (0-255), by "name", or by both if they agree; "equipped" holds
exactly 2 skills and "owned" at most 20. "count" may be left out: it is then the number of owned
entries, which it must otherwise equal, except that a count above 20 goes with exactly 20 entries.
Owned slots past the given entries keep what FILE holds, so 'show --json' output fed back changes
nothing. Other keys are refused. The input is checked whole before FILE is opened; a message names
the place of a fault, such as owned[3].name (entries count from 0).)help",
         .operands = {kFile,
                      {"JSON-FILE", &Given::jsonFile, "JSON to read; standard input when absent or -",
                       false}},
         .action =
             [](const Invocation& run) {
                 // Given::jsonFile defaults to "-". With JSON-FILE left out, RunSet therefore gets
                 // "-" and reads `run.in`.
                 return RunSet(run.given.file, run.given.jsonFile, run.in, run.out, run.err);
             }},
        {.name = "history",
         .summary = "List the recorded saves of FILE, newest first",
         .operands = {kFile},
         .jsonHelp = "One JSON array, newest first",
         .listing = true,
         .action =
             [](const Invocation& run) {
                 return RunHistory(run.given.file, run.given.json, run.out, run.err);
             }},
        {.name = "undo",
         .summary = "Put the skills back as they were before recorded save N",
         .help =
             R"(Undoing N undoes saves 1 to N at once. It is refused when the skills in FILE are not what the latest
recorded save left, when another program changed them between two of those saves, and when fewer than N
saves are recorded. The undo is recorded too.)",
         .operands = {kFile,
                      {"N", &Given::count, "Save number as 'history' lists it; default 1, the latest",
                       false}},
         .action =
             [](const Invocation& run) {
                 // Given::count defaults to "1", so `undo FILE` without N undoes only the latest
                 // save.
                 return RunUndo(run.given.file, run.given.count, run.out, run.err);
             }},
        {.name = "reapply",
         .summary = "Write the latest recorded save again, after another program wrote over it",
         .help =
             R"(An emulator that keeps the game's memory writes its own copy of it back, and with it the skills from
before your latest save: close it first, then reapply. Reapplying is refused unless FILE holds exactly what
the latest recorded save started from. It is recorded too.)",
         .operands = {kFile},
         .action = [](const Invocation& run) { return RunReapply(run.given.file, run.out, run.err); }},
        {.name = "help",
         .summary = "Show the usage of orvane-cli, or of COMMAND",
         .operands = {{"COMMAND", &Given::topic, "A command", false}},
         .listing = true,
         .action = [](const Invocation& run) { return RunHelp(run.app, run.given.topic, run.out, run.err); }},
    };
    return commands;
}

// Must be called before the parse; the parsed operands and flags land in `given`.
void Describe(CLI::App& app, Given& given) {
    // Options begin with '-' on every system. A name that begins with '/' is a file (on Windows, one from the
    // root of the current drive), never an option. Set before the commands are added, which inherit it.
    app.allow_windows_style_options(false);
    // Every failure on the command line is a usage error, said in the program's words and followed by the
    // hint.
    app.failure_message([](const CLI::App* parser, const CLI::Error& e) {
        // WhatWentWrong words the CLI11 error in the program's terms. kUsageHint already ends in a
        // newline.
        return std::string(kProgram) + ": " + WhatWentWrong(*parser, e) + "\n" + kUsageHint;
    });
    // The words of the file dialog's "Version 1.0".
    app.set_version_flag("--version", std::string(kProgram) + " version " + ORVANE_VERSION);
    // require_subcommand(1) asks for exactly one command: none, or two, is a usage error.
    app.require_subcommand(1);
    app.footer(ProgramHelp());
    for (const Command& command : Commands()) {
        CLI::App* sub = app.add_subcommand(command.name, command.summary);
        for (const Operand& operand : command.operands) {
            // `given.*operand.value` resolves the member pointer against this Given, so, for
            // example, FILE is written into given.file. Names without a leading dash make these
            // positional operands.
            CLI::Option* option = sub->add_option(operand.name, given.*operand.value, operand.help);
            if (operand.required) {
                option->required();
            }
        }
        // Only commands with jsonHelp get --json, and all of them share the single given.json
        // field.
        if (command.jsonHelp != nullptr) {
            sub->add_flag("--json", given.json, command.jsonHelp);
        }
        // An empty help string leaves the subcommand's footer empty.
        sub->footer(command.help);
    }
}

}  // namespace cli
