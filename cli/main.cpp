#include <csignal>
#include <iostream>

#include "cli/cli.h"

int main(int argc, char** argv) {
#ifdef SIGXFSZ
    // Past a file-size limit the system would end the process mid-save; ignored, the write fails instead and
    // the save reports it.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
#ifdef SIGPIPE
    // A reader that went away must not end the process after an edit was saved: the confirmation is lost, and
    // the exit status still says what became of the file.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    return RunCli(argc, argv, std::cout, std::cerr);
}
