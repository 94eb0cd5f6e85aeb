#include <cstring>

#include "ui/dialog_ids.h"
#include "ui/orvane.h"

char initialName[kNameCapacity];
char fileName[kNameCapacity];
SkillRecord skillRecord;
SkillRecord fileRecord;

const char* CommandLineTail(const char* commandLine) {
    const char* p = commandLine;
    while (*p != '\0' && *p != ' ') {
        ++p;
    }
    while (*p == ' ') {
        ++p;
    }
    return p;
}

std::string JoinArguments(int argc, const char* const* argv) {
    std::string tail;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) {
            tail += ' ';
        }
        tail += argv[i];
    }
    return tail;
}

int OrvaneMain(DialogLayer& layer, const char* tail) {
    // A longer tail is cut rather than refused: the field shows exactly the name that Open will use.
    std::strncpy(initialName, tail, kNameCapacity - 1);
    initialName[kNameCapacity - 1] = '\0';
    return layer.RunModal(IDD_FILE, FileDialogProc);
}
