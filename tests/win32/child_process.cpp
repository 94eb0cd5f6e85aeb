/*
 * Starts a program for a test, optionally with its standard output and error joined in one pipe,
 * and lets the test wait for the program's exit or for one of its visible windows. The constructor
 * fills `process_` and `read_`. `Output` drains `read_`, while `WaitForExit` and `WaitForWindow`
 * wait on the process handle. The destructor ends a program still running. Free helpers quote
 * command lines, convert UTF-8 to UTF-16 and back, and read another program's list box rows.
 */
#include "child_process.h"

#include <iterator>

#include "platform/wide_names.h"

ChildProcess::ChildProcess(std::wstring commandLine, const std::wstring& application, bool output) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    HANDLE writeEnd = nullptr;
    if (output) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        CreatePipe(&read_, &writeEnd, &inherit, 0);
        // Only the write end is inheritable, so the child gets that end and not the read end.
        SetHandleInformation(read_, HANDLE_FLAG_INHERIT, 0);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = writeEnd;
        startup.hStdError = writeEnd;
        // With STARTF_USESTDHANDLES all three handles are taken from `startup`, so standard input
        // is passed on from this process.
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    }
    // `commandLine` is taken by value because CreateProcessW may write into the buffer it is
    // given. Handles are inherited only when there is a pipe to hand over.
    started_ = CreateProcessW(application.empty() ? nullptr : application.c_str(), commandLine.data(),
                              nullptr, nullptr, output ? TRUE : FALSE, output ? CREATE_NO_WINDOW : 0, nullptr,
                              nullptr, &startup, &process_) != FALSE;
    // The child holds its own copy: the pipe ends when the child closes it.
    if (writeEnd != nullptr) {
        CloseHandle(writeEnd);
    }
}

ChildProcess::~ChildProcess() {
    if (started_) {
        // A zero timeout only checks whether the program has already ended. Otherwise it is ended
        // with status 1 and given up to ten seconds to go.
        if (WaitForSingleObject(process_.hProcess, 0) != WAIT_OBJECT_0) {
            TerminateProcess(process_.hProcess, 1);
            WaitForSingleObject(process_.hProcess, 10000);
        }
        CloseHandle(process_.hThread);
        CloseHandle(process_.hProcess);
    }
    if (read_ != nullptr) {
        CloseHandle(read_);
    }
}

std::string ChildProcess::Output() const {
    std::string text;
    char buffer[4096];
    DWORD got = 0;
    // Blocks until ReadFile fails or reads nothing, which happens once every write end is closed.
    // Callers read this before WaitForExit, so a child that fills the pipe is not left waiting.
    while (read_ != nullptr && ReadFile(read_, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        text.append(buffer, got);
    }
    return text;
}

std::optional<DWORD> ChildProcess::WaitForExit() const {
    DWORD status = 0;
    if (!started_ || WaitForSingleObject(process_.hProcess, INFINITE) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(process_.hProcess, &status)) {
        return std::nullopt;
    }
    return status;
}

HWND ChildProcess::WaitForWindow(const std::function<bool(HWND)>& wanted) const {
    struct Search {
        DWORD processId;
        const std::function<bool(HWND)>* wanted;
        HWND found;
    } search{process_.dwProcessId, &wanted, nullptr};
    for (bool ended = false; search.found == nullptr && !ended;) {
        // `ended` is taken before the search, so one last search runs after the program exits, and
        // then the loop stops.
        ended = WaitForSingleObject(process_.hProcess, 10) == WAIT_OBJECT_0;
        EnumWindows(
            [](HWND window, LPARAM parameter) CALLBACK {
                auto* s = reinterpret_cast<Search*>(parameter);
                DWORD owner = 0;
                GetWindowThreadProcessId(window, &owner);
                if (owner == s->processId && IsWindowVisible(window) && (*s->wanted)(window)) {
                    s->found = window;
                    // Returning FALSE stops the enumeration at the first match.
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
    }
    return search.found;
}

HWND ChildProcess::WaitForDialogWith(int controlId) const {
    return WaitForWindow([controlId](HWND window) { return GetDlgItem(window, controlId) != nullptr; });
}

std::wstring QuotedCommandLine(const std::wstring& program, const std::vector<std::wstring>& args) {
    // For example, `C:\a.exe` with the args `x y` gives `"C:\a.exe" "x y"`.
    std::wstring line = L"\"" + program + L"\"";
    for (const std::wstring& arg : args) {
        line += L" \"" + arg + L"\"";
    }
    return line;
}

std::wstring Wide(const std::string& utf8) {
    return WideFromCodePage(utf8, CP_UTF8);
}

std::string Utf8(const std::wstring& wide) {
    return NarrowToCodePage(wide, CP_UTF8);
}

// Read through the wide message: from another process, Wine hands an ANSI reader the list box's wide text.
std::vector<std::string> RowsOf(HWND dialog, int listId) {
    std::vector<std::string> rows;
    const LRESULT count = SendDlgItemMessageW(dialog, listId, LB_GETCOUNT, 0, 0);
    for (LRESULT row = 0; row < count; ++row) {
        wchar_t text[64] = {};
        // A row of 64 characters or more is left unread and stays an empty string.
        if (SendDlgItemMessageW(dialog, listId, LB_GETTEXTLEN, static_cast<WPARAM>(row), 0) <
            static_cast<LRESULT>(std::size(text))) {
            SendDlgItemMessageW(dialog, listId, LB_GETTEXT, static_cast<WPARAM>(row),
                                reinterpret_cast<LPARAM>(text));
        }
        rows.push_back(Utf8(text));
    }
    return rows;
}
