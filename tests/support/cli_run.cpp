#include "support/cli_run.h"

#include <sstream>

#include "cli/cli.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

Outcome RunInProcess(const Args& args, const std::string& input) {
    std::vector<const char*> argv{"orvane-cli"};
    for (const std::string& arg : args) {
        argv.push_back(arg.c_str());
    }
    std::istringstream in(input);
    std::ostringstream out;
    std::ostringstream err;
    const int status = RunCli(static_cast<int>(argv.size()), argv.data(), in, out, err);
    return {status, out.str(), err.str()};
}

#ifndef _WIN32

// In the child: becomes `program` with `args`, or ends with 127 as a shell would.
[[noreturn]] void Exec(const std::string& program, const Args& args) {
    std::vector<std::string> strings{program};
    strings.insert(strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : strings) {
        argv.push_back(s.data());
    }
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
}

// The child's exit status as a shell reports it: 128 and the signal's number for one ended by a signal.
int WaitForExit(pid_t child) {
    int wait = 0;
    waitpid(child, &wait, 0);
    return WIFEXITED(wait) ? WEXITSTATUS(wait) : 128 + WTERMSIG(wait);
}

std::string ReadToEnd(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return text;
}

Outcome RunExecutable(const std::string& program, const Args& args, const std::string& input,
                      rlim_t fileSizeLimit) {
    int inPipe[2];
    int outPipe[2];
    int errPipe[2];
    if (pipe(inPipe) != 0 || pipe(outPipe) != 0 || pipe(errPipe) != 0) {
        return {};
    }
    const pid_t child = fork();
    if (child == 0) {
        dup2(inPipe[0], STDIN_FILENO);
        dup2(outPipe[1], STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        close(inPipe[1]);
        close(outPipe[0]);
        close(errPipe[0]);
        const rlimit limit{fileSizeLimit, fileSizeLimit};
        setrlimit(RLIMIT_FSIZE, &limit);
        Exec(program, args);
    }
    close(inPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);
    // Small inputs and outputs: the pipes' buffers hold them, so each is done in turn. A program that ends
    // without reading its input must not take the test with it.
    if (!input.empty()) {
        const auto previous = signal(SIGPIPE, SIG_IGN);
        (void)!write(inPipe[1], input.data(), input.size());
        signal(SIGPIPE, previous);
    }
    close(inPipe[1]);
    Outcome outcome;
    outcome.out = ReadToEnd(outPipe[0]);
    outcome.err = ReadToEnd(errPipe[0]);
    outcome.status = WaitForExit(child);
    return outcome;
}

int RunWithUnreadOutput(const std::string& program, const Args& args) {
    int out[2];
    if (pipe(out) != 0) {
        return -1;
    }
    close(out[0]);  // nobody will read
    const pid_t child = fork();
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDERR_FILENO);
        Exec(program, args);
    }
    close(out[1]);
    return WaitForExit(child);
}

#endif
