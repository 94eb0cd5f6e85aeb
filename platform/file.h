#pragma once

// The files of this program as every room above sees them, written once: platform_posix.cpp and
// platform_win32.cpp each implement this, and no code above includes a system header for files.

#include <cstddef>
#include <cstdint>
#include <string>

// No open file or folder: -1 on POSIX, INVALID_HANDLE_VALUE on Windows.
inline constexpr std::intptr_t kNoHandle = -1;

// The folder separator, for the names this program makes; and every character that ends a folder's name in
// a path the user gives: '/', or on Windows '\' and '/'.
extern const char kFolderSeparator;
extern const char kFolderSeparators[];

enum class FileError : std::uint8_t {
    None,
    CannotOpen,   // missing, no permission, ...: systemCode says which
    InUse,        // another program holds the file open or locked
    ReadOnly,     // the system will not let it be written, or it is marked read-only
    NotRegular,   // a folder, a device, a pipe, a link where a file is kept: only ordinary files are used
    ReadFailed,   // systemCode says why
    WriteFailed,  // systemCode says why
    ShortWrite,   // the system took fewer bytes than asked (disk full, file size limit)
    FlushFailed,  // the written bytes could not be made to reach the disk
    Changed,      // another program changed the skills since they were loaded; nothing was written
    TooLarge,     // larger than the most that is read of it
    NotPrivate,   // a file of the state folder that is someone else's, or others may write it
    FolderNotPrivate,  // the state folder is someone else's, a link, or others may write in it
    Linked,            // a file of the state folder that has other names (hard links) too
    SizeLimit,         // a write stopped at the process's file size limit
    CloseFailed,  // the system reported an error at the close: written bytes may not have reached the disk
    HoldFailed,   // no second handle on the opening could be made, to keep the file held to a save's end
    NotSaveMemory,  // a form of save that cannot be read (a damaged compressed save): systemCode says what
    NoJournal,      // a save that rewrites the file whole could not make its journal first; nothing written
};

struct FileResult {
    FileError error = FileError::None;
    int systemCode = 0;  // errno, or GetLastError() on Windows; 0 when there is none
    // A save that failed after it had begun writing puts the old bytes back. This says that doing so failed
    // too, so the file may hold part of the new skills.
    bool restoreFailed = false;

    bool ok() const { return error == FileError::None; }
};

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
    // What both openings do once the system has opened the file: check it, note its length, and (POSIX) take
    // the locks, exclusive or shared. The file is closed again on a failure.
    FileResult TakeOpened(std::intptr_t opened, bool exclusive);

    std::intptr_t handle_ = kNoHandle;
    std::uint64_t length_ = 0;
};

// Succeeds when `name` names an existing regular file that may be opened for reading and writing now, and
// that no other program holds locked; else says why not, in OpenExclusive's words. On POSIX its refusals are
// OpenExclusive's. On Windows it shares the file with other openers, so it refuses ("in use") only a file
// that another program has open without sharing reading and writing, where OpenExclusive refuses one that
// any other program has open at all: a save may still be refused as in use after the probe passed. Nothing
// is read or taken, and the file is left as it was.
FileResult ProbeForUpdate(const char* name);

// The full name of the open file `handle` (a descriptor, or a HANDLE on Windows), links and "." and ".."
// resolved, as the system keeps it for that opening: the same file reached through any link gives the same
// name, and a name retargeted since the opening cannot lead to another file; a file removed or replaced by a
// rename since keeps the name it had. 0 or the error.
int OpenedFileName(std::intptr_t handle, std::string& name);

// True when the system finds something by this name, whatever it is and whether or not it could be opened;
// on Linux also when it cannot look the name up (a folder on its path that may not be searched).
bool NameExists(const char* name);

// True when `name` is a folder the system finds.
bool FolderExists(const char* name);

// Reads all of the file `name`, of whatever kind (a pipe too), taking no lock and shutting no one out, as
// input the user names is read. TooLarge, with `contents` empty, past `limit` bytes; else CannotOpen or
// ReadFailed with the system's code.
FileResult ReadWholeFile(const char* name, std::string& contents, std::uint64_t limit);

// The system's own words for an error code (errno, or GetLastError() on Windows).
std::string SystemErrorText(int code);

// Test seam. When set, it is asked before each system call that touches a file (the save file's, and the
// history's, journal's and their locks' and folder's alike), with the call's name; a non-zero answer is an
// error code (errno, or a Windows error) with which that call then fails instead of running. It may also
// end the run there instead of answering, as a kill would: by ending the process, or by throwing, which
// unwinds out of the call with nothing after it run but the closing of what is open (so never from a close,
// which unwinding runs itself, as the system closes what an ended process held). The programs never set
// it; the tests fail each call of a load or save in turn with it, or end the run at each.
using SystemCallFault = int (*)(const char* call);
extern SystemCallFault systemCallFault;

// What the call the seam is asked about works on, for a test that keeps a model of the disk beside the real
// files (what a power cut may leave of them). Set while the seam is asked about a call that makes, changes,
// renames or removes a file or a folder, or flushes one; null while it is asked about any other.
struct SystemCallDetail {
    std::intptr_t handle = kNoHandle;  // the open file or folder it works on, or the folder `name` is in
    const char* name = nullptr;        // the name it makes, opens, renames or removes: in `handle`, or whole
    const char* newName = nullptr;     // a rename's new name, in the same folder as `name`
    std::uint64_t offset = 0;          // where a write begins, or the length a truncation leaves
    const void* data = nullptr;        // a write's bytes
    std::size_t length = 0;
    bool append = false;  // the write goes at the file's end, wherever that is
};
extern const SystemCallDetail* systemCallDetail;
