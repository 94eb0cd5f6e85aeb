#include <algorithm>
#include <cstddef>

#include "ui/dialog_ids.h"
#include "ui/file_names.h"
#include "ui/orvane.h"

char initialName[kNameCapacity];
char fileName[kNameCapacity];
SkillRecord skillRecord;

std::string_view CommandLineTail(std::string_view commandLine) {
    std::string_view::size_type nameEnd;
    if (commandLine.starts_with('"')) {
        // A program started by its quoted path, as Explorer starts every program: the path may hold spaces.
        nameEnd = commandLine.find('"', 1);
        nameEnd = nameEnd == std::string_view::npos ? commandLine.size() : nameEnd + 1;
    } else {
        nameEnd = std::min(commandLine.find(' '), commandLine.size());
    }
    std::string_view tail = commandLine.substr(nameEnd);
    tail.remove_prefix(std::min(tail.find_first_not_of(' '), tail.size()));

    // One name in one pair of quotes, as Explorer passes an opened or dropped file: the quotes go, and no
    // file name is lost, since a Windows file name cannot hold a quote. Anything else stays verbatim.
    if (tail.size() >= 2 && tail.front() == '"' && tail.back() == '"' &&
        tail.find('"', 1) == tail.size() - 1) {
        tail = tail.substr(1, tail.size() - 2);
    }
    return tail;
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

int OrvaneMain(DialogLayer& layer, std::string_view tail) {
    // A longer tail is cut rather than refused: the field shows exactly the name that Open will use.
    const std::size_t length = tail.copy(initialName, PrefixOfCharacters(tail, kNameCharacters));
    initialName[length] = '\0';
    return layer.RunModal(IDD_FILE, FileDialogProc);
}
