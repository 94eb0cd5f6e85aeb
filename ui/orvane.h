#pragma once

// Start-up state and the dialog procedures, shared by every backend's entry point.

#include <string>
#include <string_view>

#include "record/skill_record.h"
#include "ui/dialog_layer.h"

// A file name holds at most 255 characters, however many bytes each takes: up to 4 in UTF-8.
inline constexpr int kNameCharacters = 255;
inline constexpr int kNameCapacity = kNameCharacters * 4 + 1;  // in bytes, with the terminator

// The one run's state. Only the user-interface thread touches it.
extern char initialName[kNameCapacity];  // the name given on the command line
extern char fileName[kNameCapacity];     // the name Open accepted; every save goes there
// Loaded once by Open; changed by the editor's commands, and by Undo and Apply Again in the editor's History
// window, which write the file too.
extern SkillRecord skillRecord;

// The skills as the file held them when the editor opened, or after the editor or its History window last
// wrote the file; what the editor's next Save compares against. Only those two windows touch it.
extern SkillRecord fileRecord;

// Words from the core, written to follow the program's name on standard error ("an earlier save of ... did
// not finish, ..."), as a message box's sentence: the first letter capitalised, and a full stop.
inline std::string AsSentence(std::string clause) {
    if (!clause.empty() && clause[0] >= 'a' && clause[0] <= 'z') {
        clause[0] = static_cast<char>(clause[0] - 'a' + 'A');
    }
    return clause + ".";
}

// The command-line tail of a raw Windows command line, a view into it. The program's name ends at the first
// space, or, when the line starts with a quote, at the closing quote; the spaces after it are skipped. A
// tail that is one name in one pair of quotes loses them; any other is taken verbatim (tabs and other
// quotes mean nothing).
std::string_view CommandLineTail(std::string_view commandLine);

// Where the shell has already split the arguments: the ones after the program's name, joined by single
// spaces.
std::string JoinArguments(int argc, const char* const* argv);

// The program: shows the file dialog with `tail` (cut to 255 characters, never inside one) and returns the
// exit status.
int OrvaneMain(DialogLayer& layer, std::string_view tail);

bool FileDialogProc(Dialog& dialog, DialogMessage message, int controlId);
bool EditorDialogProc(Dialog& dialog, DialogMessage message, int controlId);

// Shows the editor on the skills Open loaded, owned by the file dialog `owner`. `note` is what Open found
// worth telling, which the status line shows first.
void RunEditor(Dialog& owner, std::string note);

// Shows the History window of fileName, owned by the editor `editor`. When Undo or Apply Again changed the
// file, skillRecord and fileRecord hold what it now holds, and the answer says what was done, for the status
// line; else the answer is empty and nothing changed.
std::string RunHistoryWindow(Dialog& editor);
