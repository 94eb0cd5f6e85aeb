#include "support/start_together.h"

#ifndef _WIN32
#include <unistd.h>

std::vector<pid_t> StartTogether(int count, const std::function<int(int)>& body) {
    std::vector<pid_t> children;
    // The gate is a pipe nobody writes to: each child's read returns once every copy of its writing end is
    // closed, the parent's last, after the last fork.
    int gate[2];
    if (pipe(gate) != 0) {
        return children;
    }
    for (int p = 0; p < count; ++p) {
        const pid_t child = fork();
        if (child < 0) {
            break;
        }
        if (child == 0) {
            close(gate[1]);
            char ignored;
            (void)!read(gate[0], &ignored, 1);
            _exit(body(p));
        }
        children.push_back(child);
    }
    close(gate[0]);
    close(gate[1]);
    return children;
}
#endif
