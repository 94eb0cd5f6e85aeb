#pragma once

// Windows only: every conversion between the program's code page and the system's UTF-16, for the platform,
// the Windows backend and their tests. The history of a save is named after its file's full name, so two
// files must never get one.

#include <string>
#include <string_view>

// `text`, in code page `codePage` (0, CP_ACP, for the program's own), in UTF-16: for the calls whose ANSI
// form stops at MAX_PATH bytes (in UTF-8 a path of fewer characters takes more bytes than that), and for the
// windows' texts.
std::wstring WideFromCodePage(std::string_view text, unsigned codePage = 0);

// `wide` in code page `codePage`, as the A functions that open files take a name: a character the code page
// lacks becomes '?', which names no file, rather than a look-alike, which could name another one.
std::string NarrowToCodePage(std::wstring_view wide, unsigned codePage = 0);

// `wide` in code page `codePage`, for the names the system gives back. Where the code page lacks a
// character, the name still tells the file apart from every other: see wide_names.cpp.
std::string FileNameInCodePage(std::wstring_view wide, unsigned codePage);
