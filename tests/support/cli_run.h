#pragma once

// Running orvane-cli from a test: in-process through RunCli, or (POSIX) as the built program in a child
// process, which is what a script sees.

#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/types.h>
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

// The pieces of the above, for a test that arranges a child's streams itself. In the child: becomes
// `program` with `args`, or ends with 127 as a shell would.
[[noreturn]] void Exec(const std::string& program, const Args& args);
// The child's exit status as a shell reports it: 128 and the signal's number for one ended by a signal.
int WaitForExit(pid_t child);
// All that can be read from `fd`, which is then closed.
std::string ReadToEnd(int fd);
#endif
