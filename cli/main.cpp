#include <csignal>
#include <iostream>

#include "cli/cli.h"

int main(int argc, char** argv) {
#ifdef SIGXFSZ
    // Past a file-size limit the system would end the process mid-save; ignored, the write fails instead and
    // the save reports it.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    return RunCli(argc, argv, std::cout, std::cerr);
}
