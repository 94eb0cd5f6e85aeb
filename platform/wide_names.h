#pragma once

// Windows only: how the full names the system gives in UTF-16 become the program's names, for the tests of
// that too. The history of a save is named after its file's full name, so two files must never get one.

#include <string>
#include <string_view>

// `wide` in code page `codePage` (CP_ACP for the program's own). Where the code page lacks a character, the
// name still tells the file apart from every other: see platform_win32.cpp.
std::string FileNameInCodePage(std::wstring_view wide, unsigned codePage);
