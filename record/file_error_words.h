#pragma once

// Plain words for a failed result, for a message box or stderr.

#include <string>

#include "platform/file.h"

// What went wrong with a save file: "it is in use by another program", with the system's own words after
// it where they add something, and a note when putting the old skills back failed too.
std::string DescribeFileResult(const FileResult& result);

// The bare words for `error`, as they follow a file's name: for the history's own files, where they fit
// those too.
const char* FileErrorWords(FileError error);
