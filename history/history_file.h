#pragma once

// The pieces of the history of saves that differ per operating system: history_file_posix.cpp and
// history_file_win32.cpp each implement these, and history.cpp is written once above them. Each returns 0 or
// an error code (errno, or GetLastError() on Windows) for SystemErrorText.

#include <string>

// The per-user folder the histories are kept in, read from the environment at every call:
// $XDG_STATE_HOME/orvane (else ~/.local/state/orvane), or %LOCALAPPDATA%\Orvane. Empty when the environment
// names none.
std::string HistoryFolder();

// The folder separator, for names made in that folder.
extern const char kFolderSeparator;

// The absolute name of an existing file, with links and "." and ".." resolved where the system can.
int AbsoluteFileName(const char* name, std::string& absolute);

// What two absolute names are compared by: the name itself, or on Windows, where case does not tell names
// apart, the name with ASCII letters in lower case.
std::string NameKey(const std::string& absolute);

// Makes `folder` and the folders above it that are missing.
int MakeFolders(const std::string& folder);

// The whole of `file`; a file that does not exist is empty.
int ReadWholeFile(const std::string& file, std::string& contents);

// Adds `data` at the end of `file` (made when missing) with one write, and waits until it is on the disk.
int AppendToFile(const std::string& file, const std::string& data);

// Replaces `file` by one holding `data`, whole: written beside it, flushed, and renamed over it.
int ReplaceWholeFile(const std::string& file, const std::string& data);
