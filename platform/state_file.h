#pragma once

// The files a program keeps of its own in a per-user folder (the history of saves and the journal of a
// save), each under a lock of its own. The policy, the same on every system (making folders, the checks of
// an opened file, the bounded wait for a lock, reading without one in a read-only place, the bounded read,
// the rewrite and its rename, the removal of left rewrites), is written once, in platform.cpp, over the
// calls of system.h that platform_posix.cpp and platform_win32.cpp make.

#include <cstdint>
#include <string>

#include "platform/file.h"

// The per-user folder the program's state is kept in, read from the environment at every call:
// $XDG_STATE_HOME/orvane (else ~/.local/state/orvane), or %LOCALAPPDATA%\Orvane; for a copy with
// "portable.txt" beside the programs, "state" beside that file instead. Empty when the environment names
// none.
std::string StateFolder();

// The absolute name of an existing file, with links and "." and ".." resolved where the system can.
FileResult AbsoluteFileName(const char* name, std::string& absolute);

// What two absolute names are compared by: the name itself, or on Windows, where case does not tell names
// apart, the name with ASCII letters in lower case.
std::string NameKey(const std::string& absolute);

// Makes `folder` and the folders above it that are missing.
FileResult MakeFolders(const std::string& folder);

// The name a rewrite of `name` is written under before it is renamed over it, "<name>.<process>-<n>.new",
// and whether a name in the folder is one. Rewrites are made only under the file's exclusive lock, so one
// that is there when that lock is taken was left by a crash, and goes.
std::string RewriteName(const std::string& name, unsigned long process, unsigned counter);
bool IsRewriteOf(const std::string& name, const std::string& candidate);

// How long a lock of a state file is waited for before it is given up as in use: long enough for any other
// process's read or record, which take milliseconds, and short enough that a process stopped while holding
// it (Ctrl+Z) costs a save no more than a refusal. The wait is polled, so nothing blocks in the system and a
// request to end the process ends it at once.
inline constexpr int kStateLockWaitMilliseconds = 1500;

// One file in the state folder, held under a lock of its own from Lock until it goes out of scope: exclusive
// for a change, shared for a read. The lock is taken on "<name>.lock" beside the file, since the file itself
// is replaced by a rename. Every file is opened without following links and must be a regular file of the
// user's own with no other name (a hard link would have writes land in another file, or a lock shared with
// it); the folder must be the user's own, and no one else may write in it (on Windows: it must not be a link
// or junction). A lock held elsewhere is waited for only kStateLockWaitMilliseconds, then InUse.
class StateFile {
  public:
    StateFile() = default;
    ~StateFile();
    StateFile(const StateFile&) = delete;
    StateFile& operator=(const StateFile&) = delete;

    // Takes the lock of `name` in `folder`. For a read, a folder that does not exist is an empty file, and
    // one where no lock file can be made (a read-only place, where no save can write either) is read without
    // it. For a change, rewrites of this file left by a crash are removed, as far as they can be.
    FileResult Lock(const std::string& folder, const std::string& name, bool exclusive);

    // The same for `name` in the folder that `beside`, locked, holds open and has checked already, which is
    // not opened or checked again: for the files one save keeps beside each other (its history's and its
    // journal's). `beside` must stay until this one goes.
    FileResult LockBeside(const StateFile& beside, const std::string& name, bool exclusive);

    // The whole file, TooLarge past `limit` bytes; one that does not exist is empty.
    FileResult Read(std::string& contents, std::uint64_t limit);

    // Adds `data` at the end (the file made when missing) with one write, and waits until it is on the disk.
    FileResult Append(const std::string& data);

    // Replaces the file by one holding `data`, whole: written to a new file of a name of its own beside it,
    // flushed, and renamed over it.
    FileResult Replace(const std::string& data);

    // Removes the file, and waits until its removal is on the disk. One that does not exist is no error.
    FileResult Remove();

  private:
    // Lock's work once the folder is open and checked.
    FileResult TakeLock(bool exclusive);

    std::string folderName_;
    std::string name_;
    std::intptr_t folder_ = kNoHandle;  // the folder as checked; on POSIX the files are opened in it
    std::intptr_t lock_ = kNoHandle;
    bool missing_ = false;    // the folder does not exist: nothing to read
    bool ownsFolder_ = true;  // false when `folder_` is another StateFile's (LockBeside)
};
