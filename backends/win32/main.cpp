#include <windows.h>

#include <cstdlib>

#include "backends/win32/win32_dialogs.h"
#include "platform/process.h"
#include "ui/orvane.h"

// The raw command line, not the runtime's split arguments: the tail is taken verbatim, but for the quotes
// that Explorer puts around the program's path and around a file it passes.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    // Before anything is opened: a standard handle that a parent passed but this process does not hold could
    // otherwise come back as the save file's handle.
    if (!OpenStandardStreams().opened) {
        return 1;
    }
    FailWritesPastTheSizeLimit();
    Win32DialogLayer layer;
    std::exit(OrvaneMain(layer, CommandLineTail(GetCommandLineA())));
}
