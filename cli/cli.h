#pragma once

#include <iosfwd>

// What orvane-cli exits with; scripts rely on these numbers.
enum CliStatus : int {
    kCliDone = 0,
    kCliUsage = 1,    // bad arguments, unknown skill, ROW or SLOT out of range, bad JSON for `set`
    kCliFile = 2,     // the save file could not be opened, locked, read or written, or JSON-FILE not read
    kCliRefused = 3,  // the record's rules refused the edit (full list, empty list, no such row)
};

// Runs one orvane-cli command line (argv[0] is the program) and returns its exit status. Results go to `out`,
// messages to `err`; `set` reads standard input from `in`. Nothing else of the process is touched, so tests
// and fuzzers can call it directly.
int RunCli(int argc, const char* const* argv, std::istream& in, std::ostream& out, std::ostream& err);

// The same with std::cin as `in`.
int RunCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err);
