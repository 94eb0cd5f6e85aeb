#pragma once

#ifndef _WIN32
#include <sys/types.h>

#include <functional>
#include <vector>

// Starts `count` child processes, each running body(its number, 0 to count - 1) and ending with the status
// body returns. They wait at a gate until the last one is forked and then all start at once, so that they
// meet where the tests want them to: at the same file, at the same time. Returns the children's ids, fewer
// than `count` when a fork failed.
std::vector<pid_t> StartTogether(int count, const std::function<int(int)>& body);
#endif
