#pragma once

// The pieces of the history of saves that differ per operating system: history_file_posix.cpp and
// history_file_win32.cpp each implement these, and history.cpp is written once above them. Each returns 0 or
// an error code: errno, or GetLastError() on Windows, or one of this program's own codes below.

#include <cstdint>
#include <string>

#include "history/history.h"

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

// The name a rewrite of history `name` is written under before it is renamed over it,
// "<name>.<process>-<n>.new", and whether a name in the folder is one. Rewrites are made only under the
// history's exclusive lock, so one that is there when that lock is taken was left by a crash, and goes.
std::string RewriteName(const std::string& name, unsigned long process, unsigned counter);
bool IsRewriteOf(const std::string& name, const std::string& candidate);

// Codes of this program's own, below zero so that they meet no system's, for what the system has no words
// for.
inline constexpr int kNotRegularHistory = -1;  // a link, a pipe, a device or a folder where a file should be
inline constexpr int kHistoryTooLarge = -2;    // more than kHistoryFileLimit bytes
inline constexpr int kFolderNotPrivate = -3;  // the state folder is someone else's, or others may write in it
inline constexpr int kHistoryInUse = -4;      // another process held the history's lock all the while waited
inline constexpr int kHistoryLinked = -5;     // the file has other names (hard links) too
inline constexpr int kFileNotPrivate = -6;    // the file is someone else's, or others may write it
inline constexpr int kFileSizeLimit = -7;     // a write stopped at the process's file size limit

// How long a lock of a history is waited for before it is given up as in use: long enough for any other
// process's read or record, which take milliseconds, and short enough that a process stopped while holding
// it (Ctrl+Z) costs a save no more than a refusal. The wait is polled, so nothing blocks in the system and a
// request to end the process ends it at once.
inline constexpr int kHistoryLockWaitMilliseconds = 1500;

// One history file in the state folder, held under a lock of the history's own from Lock until it goes out
// of scope: exclusive for a change, shared for a read. The lock is taken on "<name>.lock" beside the history,
// since the history itself is replaced by a rename. Every file is opened without following links and must be
// a regular file of the user's own with no other name (a hard link would have writes land in another file,
// or a lock shared with it); the folder must be the user's own, and no one else may write in it (on
// Windows: it must not be a link or junction). A lock held elsewhere is waited for only
// kHistoryLockWaitMilliseconds, then kHistoryInUse.
class HistoryFile {
  public:
    HistoryFile() = default;
    ~HistoryFile();
    HistoryFile(const HistoryFile&) = delete;
    HistoryFile& operator=(const HistoryFile&) = delete;

    // Takes the lock of `name` in `folder`. For a read, a folder that does not exist is an empty history,
    // and one where no lock file can be made (a read-only place, where no save can write either) is read
    // without it. For a change, rewrites of this history left by a crash are removed, as far as they can be.
    int Lock(const std::string& folder, const std::string& name, bool exclusive);

    // The whole history; one that does not exist is empty.
    int Read(std::string& contents);

    // Adds `data` at the end (the file made when missing) with one write, and waits until it is on the disk.
    int Append(const std::string& data);

    // Replaces the history by one holding `data`, whole: written to a new file of a name of its own beside
    // it, flushed, and renamed over it.
    int Replace(const std::string& data);

    // Removes the file, and waits until its removal is on the disk. One that does not exist is no error.
    int Remove();

  private:
    std::string folderName_;
    std::string name_;
    std::intptr_t folder_ = -1;  // the folder as checked; on POSIX the files are opened in it
    std::intptr_t lock_ = -1;
    bool missing_ = false;  // the folder does not exist: nothing to read
};
