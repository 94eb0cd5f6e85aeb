// Times Windows programs from their start to a dialog shown, the way bench/startup-windows wants them:
//   measure RUNS FILE ORVANE MINIMAL THREE-LISTS
// Each round starts each of these once, like with like: MINIMAL and ORVANE FILE to their first dialog; ORVANE
// FILE and THREE-LISTS FILE to the dialog with the lists, each answering its first dialog with the same
// Return in its field, as a user would. It prints one line per start, "CASE MILLISECONDS"; a first round
// fills the caches and is not printed. A program is ended once timed.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>

namespace {

constexpr int kFileName = 104;  // the field of the file dialog, and of the minimal programs' first dialog
constexpr int kCatalogue = 201;  // the editor's first list, and the three-list program's

struct Search {
    DWORD processId;
    int controlId;
    HWND found;
};

BOOL CALLBACK Visit(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<Search*>(parameter);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == search->processId && IsWindowVisible(window) &&
        GetDlgItem(window, search->controlId) != nullptr) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// The process's visible dialog with the control, once it shows and its thread has answered a message (it
// has then done what it does on showing); nullptr if the process ends first.
HWND WaitForDialog(const PROCESS_INFORMATION& process, int controlId) {
    Search search{process.dwProcessId, controlId, nullptr};
    while (search.found == nullptr) {
        if (WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0) {
            return nullptr;
        }
        EnumWindows(Visit, reinterpret_cast<LPARAM>(&search));
        if (search.found == nullptr) {
            Sleep(1);
        }
    }
    DWORD_PTR ignored = 0;
    SendMessageTimeoutA(search.found, WM_NULL, 0, 0, SMTO_NORMAL, 30000, &ignored);
    return search.found;
}

double Now() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER count;
    QueryPerformanceCounter(&count);
    return static_cast<double>(count.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

// One start of `program` with `argument`, timed to the dialog with `controlId`; with `open`, the first dialog
// is answered with Return in its field first, which its default button takes. Returns the milliseconds, or a negative number if the program failed.
double TimeStart(const std::string& program, const std::string& argument, int controlId, bool open) {
    std::string line = "\"" + program + "\"";
    if (!argument.empty()) {
        line += " " + argument;
    }
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    const double start = Now();
    if (!CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        return -1;
    }
    HWND shown = nullptr;
    if (open) {
        if (const HWND fileDialog = WaitForDialog(process, kFileName)) {
            const HWND field = GetDlgItem(fileDialog, kFileName);
            PostMessageA(field, WM_KEYDOWN, VK_RETURN, 1);
            PostMessageA(field, WM_KEYUP, VK_RETURN, static_cast<LPARAM>(0xC0000001u));
            shown = WaitForDialog(process, controlId);
        }
    } else {
        shown = WaitForDialog(process, controlId);
    }
    const double elapsed = Now() - start;
    TerminateProcess(process.hProcess, 0);
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return shown != nullptr ? elapsed : -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: measure RUNS FILE ORVANE MINIMAL THREE-LISTS\n");
        return 2;
    }
    const int runs = std::atoi(argv[1]);
    const std::string file = std::string("\"") + argv[2] + "\"";
    struct Case {
        const char* name;
        const char* program;
        std::string argument;
        int controlId;
        bool open;
    } cases[] = {
        {"minimal", argv[4], "", kFileName, false},
        {"file", argv[3], file, kFileName, false},
        {"editor", argv[3], file, kCatalogue, true},
        {"lists", argv[5], argv[2], kCatalogue, true},
    };
    for (int round = 0; round <= runs; ++round) {
        // Each round begins with the next case, so that whatever the previous program leaves behind in
        // Wine (its server still tidying up after it) weighs on every case alike.
        for (std::size_t k = 0; k < std::size(cases); ++k) {
            const Case& c = cases[(static_cast<std::size_t>(round) + k) % std::size(cases)];
            const double ms = TimeStart(c.program, c.argument, c.controlId, c.open);
            if (ms < 0) {
                std::fprintf(stderr, "measure: %s did not show its dialog\n", c.name);
                return 1;
            }
            if (round > 0) {
                std::printf("%s %.1f\n", c.name, ms);
                std::fflush(stdout);
            }
        }
    }
    return 0;
}
