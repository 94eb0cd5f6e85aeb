#pragma once

// Start-up state and the two dialog procedures, shared by every backend's entry point.

#include <string>

#include "record/skill_record.h"
#include "ui/dialog_layer.h"

inline constexpr int kNameCapacity = 256;  // 255 characters and a terminator

// The one run's state. Only the user-interface thread touches it.
extern char initialName[kNameCapacity];  // the name given on the command line
extern char fileName[kNameCapacity];     // the name Open accepted; every save goes there
extern SkillRecord skillRecord;          // loaded once by Open, changed only by the editor's commands
extern SkillRecord fileRecord;           // the skills as the file held them at the load or the last save

// The command-line tail of a raw command line: the program's name ends at the first space (quotes and tabs
// mean nothing), the spaces after it are skipped, and the rest is taken verbatim.
const char* CommandLineTail(const char* commandLine);

// Where the shell has already split the arguments: the ones after the program's name, joined by single
// spaces.
std::string JoinArguments(int argc, const char* const* argv);

// The program: shows the file dialog with `tail` (cut to 255 characters) and returns the exit status.
int OrvaneMain(DialogLayer& layer, const char* tail);

bool FileDialogProc(Dialog& dialog, DialogMessage message, int controlId);
bool EditorDialogProc(Dialog& dialog, DialogMessage message, int controlId);
