#include "cli/cli.h"

#include <CLI/CLI.hpp>
#include <iostream>
#include <ostream>
#include <string>

#include "cli/command_table.h"
#include "cli/messages.h"
#include "history/history.h"

using cli::Command;
using cli::Commands;
using cli::Describe;
using cli::Given;
using cli::kProgram;
using cli::OutputWritten;

int RunCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    return RunCli(argc, argv, std::cin, out, err);
}

int RunCli(int argc, const char* const* argv, std::istream& in, std::ostream& out, std::ostream& err) {
    CLI::App app{"Shows and edits the skills stored in a save-RAM image.", kProgram};
    Given given;
    Describe(app, given);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // Help and version end the run successfully, once they have reached their reader; every other parse
        // error is a usage error.
        if (app.exit(e, out, err) != 0) {
            return kCliUsage;
        }
        return OutputWritten(out, err) ? kCliDone : kCliFile;
    }

    const auto parsed = app.get_subcommands();
    for (const Command& command : Commands()) {
        if (parsed.empty() || parsed.front()->get_name() != command.name) {
            continue;
        }
        // A save of this file that was cut short is resolved before the command does anything with it. Only
        // the commands that take a FILE fill it in.
        if (!given.file.empty()) {
            std::string found;
            if (const HistoryResult recovered = RecoverInterruptedSave(given.file.c_str(), found);
                !recovered.ok()) {
                err << kProgram << ": warning: " << recovered.error << "\n";
            } else if (!found.empty()) {
                err << kProgram << ": " << found << "\n";
            }
        }
        const int status = command.action({given, app, in, out, err});
        if (status == kCliDone && command.listing && !OutputWritten(out, err)) {
            return kCliFile;
        }
        out.flush();
        return status;
    }
    out.flush();
    return kCliUsage;
}
