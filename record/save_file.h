#pragma once

// The one piece of the record that differs per operating system: save_file_posix.cpp and
// save_file_win32.cpp each implement this, and everything above it is written once.

#include <cstddef>
#include <cstdint>
#include <string>

#include "record/skill_record.h"

class SaveFile {
  public:
    SaveFile() = default;
    ~SaveFile();
    SaveFile(const SaveFile&) = delete;
    SaveFile& operator=(const SaveFile&) = delete;

    // Opens an existing regular file for reading and writing and takes it for this process alone: no other
    // opener (Windows) or lock of any kind (POSIX) is let in while it stays open, and a file that someone
    // else already holds is InUse. Devices, pipes and folders are NotRegular.
    FileResult OpenExclusive(const char* name);

    // Opens an existing regular file for reading only, as a look at its skills needs: a read-only file is
    // fine. While it stays open no writer is let in, and a file that another program holds exclusively
    // (POSIX) or has open for writing (Windows) is InUse, so what is read is never half of someone's save.
    FileResult OpenForReading(const char* name);

    // The file's length when it was opened.
    std::uint64_t Length() const { return length_; }

    // Makes this a second handle on the very opening `other` holds, with its locks (POSIX) or its sharing
    // (Windows): the file stays held while either is open, so closing `other` lets nobody in until this one
    // is closed too.
    FileResult DuplicateOf(const SaveFile& other);

    // Reads up to `length` bytes at `offset`; fewer only where the file ends, and the rest of `buffer` is
    // left alone.
    FileResult ReadAt(std::uint32_t offset, void* buffer, std::size_t length);

    // Writes all `length` bytes at `offset`, or reports why not. `written` counts the bytes that did reach
    // the file either way, so that a failure halfway can be undone exactly.
    FileResult WriteAt(std::uint32_t offset, const void* data, std::size_t length, std::size_t& written);

    // The file's length now, which another program that takes no locks may have changed since the open.
    FileResult CurrentLength(std::uint64_t& length);

    // Cuts the file back to `length` bytes.
    FileResult Truncate(std::uint64_t length);

    // Waits until what was written is on the disk; a failure here means it may never get there.
    FileResult Flush();

    // Closes the file; a failure here can still mean the written data did not reach the disk.
    FileResult Close();

    // The full name of the file this holds open, read back from the opening itself rather than by looking
    // the name it was opened by up again: see OpenedFileName.
    FileResult FullName(std::string& name) const;

  private:
    std::intptr_t handle_ = -1;
    std::uint64_t length_ = 0;
};

// While an object lives, the requests that would end the process (SIGINT, SIGTERM, SIGHUP and SIGQUIT; on
// Windows the console's control events: Ctrl+C, Ctrl+Break, its window closed, logoff, shutdown) are held
// back, and when it goes they are acted on as they would have been: so a save, once it has begun writing,
// ends whole or put back, and its history with it, before the process ends. A signal that the process
// ignores stays ignored. Objects may nest; the outermost one decides.
class TerminationHold {
  public:
    TerminationHold();
    ~TerminationHold();
    TerminationHold(const TerminationHold&) = delete;
    TerminationHold& operator=(const TerminationHold&) = delete;
};

// The full name of the open file `handle` (a descriptor, or a HANDLE on Windows), links and "." and ".."
// resolved, as the system keeps it for that opening: the same file reached through any link gives the same
// name, and a name retargeted since the opening cannot lead to another file; a file removed or replaced by a
// rename since keeps the name it had. 0 or the error.
int OpenedFileName(std::intptr_t handle, std::string& name);

// True when the system finds something by this name, whatever it is and whether or not it could be opened.
bool NameExists(const char* name);

// True when `name` is a folder the system finds.
bool FolderExists(const char* name);

// The system's own words for an error code (errno, or GetLastError() on Windows).
std::string SystemErrorText(int code);

// Test seam. When set, it is asked before each system call the primitive makes, with the call's name; a
// non-zero answer is an error code (errno, or a Windows error) with which that call then fails instead of
// running. The programs never set it; the tests fail each call of a load or save in turn with it.
using SystemCallFault = int (*)(const char* call);
extern SystemCallFault systemCallFault;
