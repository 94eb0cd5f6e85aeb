#pragma once

// Inside platform/ only: the few calls that platform.cpp's portable policy is built on, each implemented by
// platform_posix.cpp and platform_win32.cpp.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/file.h"

// Asks the seam about `call` (see SystemCallFault), with what it works on when it changes or flushes a file
// or a folder (see SystemCallDetail). A non-zero answer is the code that call fails with.
int SeamAnswer(const char* call, const SystemCallDetail* detail = nullptr);

// Makes one folder, private to the user where the system lets it say so.
enum class FolderMade : std::uint8_t { Made, Exists, ParentMissing, Failed };
FolderMade MakeFolder(const std::string& name, int& code);

// Reads what comes next from an open file, up to `size` bytes; `got` is 0 at its end.
FileResult ReadSome(std::intptr_t handle, char* buffer, std::size_t size, std::size_t& got);

// Opens `name` for reading alone, whatever kind of file it is, sharing it with every other opener. The handle
// goes back through CloseReadOnly.
FileResult OpenReadOnly(const char* name, std::intptr_t& handle);
void CloseReadOnly(std::intptr_t handle);

// The number of this process, for names of its own.
unsigned long ProcessNumber();

// Reads all of an open file from where it stands, TooLarge (and `contents` empty) past `limit` bytes.
FileResult ReadToLimit(std::intptr_t handle, std::string& contents, std::uint64_t limit);

// Makes a new file under a rewrite name of `name` no one has taken: `create` tries one, and sets `taken`
// when a file of that name is there already.
FileResult CreateUnique(const std::string& name, std::string& unique,
                        const std::function<FileResult(const std::string& candidate, bool& taken)>& create);

// --- The state folder's files (state_file.h): the calls whose policy platform.cpp writes once. ---

// Closes an open file or folder: 0, or the code of a close that failed (the handle is gone either way).
int CloseHandleOf(std::intptr_t handle);

// A handle closed when it goes out of scope, for the error paths.
class OwnedHandle {
  public:
    explicit OwnedHandle(std::intptr_t handle = kNoHandle) : handle_(handle) {}
    ~OwnedHandle() { Reset(); }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;

    std::intptr_t get() const { return handle_; }
    void Reset(std::intptr_t handle = kNoHandle);
    std::intptr_t Release();
    // Closes now, since a failed close may mean lost data.
    FileResult Close();

  private:
    std::intptr_t handle_;
};

// What a system code says: no such file or folder; a place where nothing may be made (a read-only file
// system or drive, no permission); a name already taken.
bool IsMissing(int code);
bool IsReadOnlyPlace(int code);
bool IsNameTaken(int code);

// Opens `name` as the state folder, as itself even when it is a link, and checks it is one the state may be
// kept in: FolderNotPrivate for a link (on Windows a junction too), or on POSIX for a folder of someone
// else's or that others may write in.
FileResult OpenStateFolder(const std::string& name, std::intptr_t& folder);

// How a file is opened in the state folder. A lock: read and write, made when missing. To read: every sharing
// allowed. To append: made when missing, and `made` says whether it was. To write a new file: refused when
// the name is taken (see IsNameTaken); on Windows open for its rename too.
enum class StateOpen : std::uint8_t { Lock, Read, Append, CreateNew };

// Opens `name` in the folder `folder` is open on, relative to it, never following a link at that name.
FileResult OpenRelative(std::intptr_t folder, const std::string& name, StateOpen how, std::intptr_t& handle,
                        bool& made);

// What an opened state file is: a regular file on a disk; how many names it has; whether it is the user's own
// and no one else may write it (always, on Windows).
struct OpenedKind {
    bool regular = false;
    unsigned long names = 0;
    bool private_ = false;
};
FileResult InspectOpened(std::intptr_t handle, OpenedKind& kind);

// One try at the lock of the open lock file: Taken; Held by someone else; or Failed, with `code`.
enum class LockTry : std::uint8_t { Taken, Held, Failed };
LockTry TryLock(std::intptr_t handle, bool exclusive, int& code);

// Waits a moment between two tries at a lock.
void PauseBeforeRetry();

// Adds `data` at the end of the open file with one write: a short one leaves a torn entry, which the reader
// skips.
FileResult WriteOnce(std::intptr_t handle, const std::string& data);

// Waits until the open file's data is on the disk; `whole`: its metadata too (its length, its creation).
FileResult FlushOpened(std::intptr_t handle, bool whole);

// Waits until the names made, changed or removed in the folder are on the disk.
FileResult FlushNames(std::intptr_t folder);

// Removes `name` in the folder, whatever it is but a folder: a link goes itself, never what it leads to.
FileResult RemoveRelative(std::intptr_t folder, const std::string& name);

// A rewrite `temporary`, written and flushed through `handle`, put in place of `name` in the folder; what
// makes that rename durable; and a rewrite that failed, removed. Each system's own order of closing and
// renaming lives there.
FileResult PutInPlace(std::intptr_t folder, OwnedHandle& handle, const std::string& temporary,
                      const std::string& name);
void MakeRenameDurable(std::intptr_t folder, OwnedHandle& handle);
void Discard(std::intptr_t folder, OwnedHandle& handle, const std::string& temporary);

// The names in the folder for which `wanted` is true, of ordinary files only.
void ListOrdinaryFiles(std::intptr_t folder, const std::function<bool(const std::string&)>& wanted,
                       std::vector<std::string>& found);
