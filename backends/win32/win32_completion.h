#pragma once

// Completion of a file name as it is typed: the system's autocomplete drop-down, offering the entries of the
// folder typed so far.

#include <windows.h>

// Gives the edit field `field` completion from the first time the user edits it; nothing of it is made
// before. Where the system offers no autocomplete, the field stays a plain one.
void CompleteNamesOnFirstEdit(HWND field);
