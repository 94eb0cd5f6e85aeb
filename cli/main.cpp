#include <csignal>
#include <iostream>

#include "cli/cli.h"
#include "platform/process.h"

int main(int argc, char** argv) {
    // Before anything is opened: a closed standard error would otherwise make the save file descriptor 2.
    const StandardStreams streams = OpenStandardStreams();
    if (!streams.opened) {
        return kCliFile;
    }
    // What was closed stays unusable to the commands: `set` cannot read a closed input, and a listing for
    // a closed output reached no one.
    if (streams.wasClosed[0]) {
        std::cin.setstate(std::ios::badbit);
    }
    if (streams.wasClosed[1]) {
        std::cout.setstate(std::ios::badbit);
    }
    FailWritesPastTheSizeLimit();
#ifdef SIGPIPE
    // A reader that went away must not end the process after an edit was saved: the confirmation is lost, and
    // the exit status still says what became of the file.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    return RunCli(argc, argv, std::cout, std::cerr);
}
