#pragma once

// Running orvane-cli from a test: in-process through RunCli, or (POSIX) as the built program in a child
// process, which is what a script sees.

#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#endif

using Args = std::vector<std::string>;

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// RunCli with `input` as its standard input.
Outcome RunInProcess(const Args& args, const std::string& input = "");

#ifndef _WIN32
// The program at `program` with `input` on its standard input and the outputs read through pipes, so that a
// file-size limit applies to the save file only.
Outcome RunExecutable(const std::string& program, const Args& args, const std::string& input = "",
                      rlim_t fileSizeLimit = RLIM_INFINITY);

// The exit status of `program` run with its standard output on a pipe whose reader has gone.
int RunWithUnreadOutput(const std::string& program, const Args& args);
#endif
