#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

// A program a test starts and drives through its windows' handles, as a user would; ended at the end of a
// test that lost its way.
class ChildProcess {
  public:
    // Started with the raw command line `commandLine`. Without `application`, the system finds the program's
    // path in the line itself, as when Explorer starts it. With `output`, the program's standard output and
    // error go into one pipe, read by Output(), and a console program gets no console window.
    ChildProcess(std::wstring commandLine, const std::wstring& application, bool output = false);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return started_; }
    // Everything the program wrote, once it has closed its end.
    std::string Output() const;
    // The exit status once the program has ended by itself, however long that takes on a busy machine (a
    // run that loses its way is ended by the test's timeout); nothing if it could not be had.
    std::optional<DWORD> WaitForExit() const;
    // The program's first visible window that `wanted` accepts, once it shows; nullptr if the program ends
    // without one.
    HWND WaitForWindow(const std::function<bool(HWND)>& wanted) const;
    HWND WaitForDialogWith(int controlId) const;

  private:
    PROCESS_INFORMATION process_{};
    HANDLE read_ = nullptr;
    bool started_ = false;
};

// `program` and each of `args` in quotes, the way a command line passes them.
std::wstring QuotedCommandLine(const std::wstring& program, const std::vector<std::wstring>& args);

// The tests' texts, which are UTF-8 whatever the code page, to UTF-16 and back.
std::wstring Wide(const std::string& utf8);
std::string Utf8(const std::wstring& wide);

// The rows of another program's list box, in UTF-8.
std::vector<std::string> RowsOf(HWND dialog, int listId);
