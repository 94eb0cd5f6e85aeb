// The platform on POSIX systems: the calls and their error codes, below the policy written once in
// platform.cpp. Its sections, in order:
//   The seam: every call goes through Faulted or System, so that a test can fail any one of them.
//   The save file: SaveFile on one descriptor, the locks other programs hold (flock, fcntl, OFD), the probe
//     before a save, whether a name exists, the name an open file has.
//   The process: TerminationHold over the signals that end it, the system's error texts, closed standard
//     streams, the file size limit.
//   The state folder's files: the calls of system.h that StateFile is built on, each in the folder's
//     descriptor (openat, renameat, unlinkat), never following a link.
//   Folders, whole files and names: MakeFolder, reading a whole file, StateFolder, AbsoluteFileName, NameKey.

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file.h"
#include "platform/process.h"
#include "platform/state_file.h"
#include "platform/system.h"

// --- The seam. ---

namespace {

int Fd(std::intptr_t handle) {
    return static_cast<int>(handle);
}

// Every system call goes through here, so that a test can make any one of them fail (see SystemCallFault).
// True when the seam fails this call, with errno set to the code it chose.
bool Faulted(const char* name, const SystemCallDetail* detail = nullptr) {
    if (const int code = SeamAnswer(name, detail)) {
        errno = code;
        return true;
    }
    return false;
}

template <class Call>
auto System(const char* name, Call call) -> decltype(call()) {
    if (Faulted(name)) {
        return -1;
    }
    return call();
}

// The same for a call that changes or flushes a file or a folder, with what it works on.
template <class Call>
auto System(const char* name, const SystemCallDetail& detail, Call call) -> decltype(call()) {
    if (Faulted(name, &detail)) {
        return -1;
    }
    return call();
}

// Linux releases the descriptor even when close reports an error, so a failure made by a test does too.
int CloseFd(int fd) {
    if (const int code = SeamAnswer("close")) {
        close(fd);
        errno = code;
        return -1;
    }
    return close(fd);
}

// --- The save file. ---

bool WouldConflict(int code) {
    return code == EWOULDBLOCK || code == EAGAIN || code == EACCES;
}

// Open-file-description locks, which other processes' fcntl and lockf locks see. The browser edition's
// memory file system serves one program alone and has none; it answers the process-wide kind, which mean
// the same to a lone process, as granted (and a lock asked about as free).
#ifdef __EMSCRIPTEN__
constexpr int kSetDescriptionLock = F_SETLK;
constexpr int kGetDescriptionLock = F_GETLK;
#else
constexpr int kSetDescriptionLock = F_OFD_SETLK;
constexpr int kGetDescriptionLock = F_OFD_GETLK;
#endif

// The whole file, from its start to whatever end it may grow to.
struct flock WholeFile(short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    return lock;
}

// An opening that failed. The system refuses to open a file for writing with EACCES both when it is not
// writable and when it is not readable; only the first is what a user calls read-only.
FileResult OpenFailure(const char* name, int code) {
    if (code == EROFS || (code == EACCES && System("faccessat", [&] {
                                                return faccessat(AT_FDCWD, name, W_OK, AT_EACCESS);
                                            }) != 0)) {
        return {FileError::ReadOnly, code};
    }
    if (code == ETXTBSY) {
        return {FileError::InUse, code};
    }
    // A socket, or a device with nothing behind it, answers "no such device or address".
    if (code == EISDIR || code == ENXIO) {
        return {FileError::NotRegular, code};
    }
    // An immutable or append-only file, whatever its permissions say.
    if (code == EPERM) {
        return {FileError::ReadOnly, code};
    }
    return {FileError::CannotOpen, code};
}

// What every opening checks on the open descriptor (so the answer is about this file, not whatever the name
// points at by now): only regular files are edited, and root, whom the system lets write anything, still
// leaves alone a file with no write bit at all, which is how a user marks it read-only.
FileResult CheckOpened(int fd, struct stat& st, bool forWriting = true) {
    if (System("fstat", [&] { return fstat(fd, &st); }) != 0) {
        return {FileError::CannotOpen, errno};
    }
    if (!S_ISREG(st.st_mode)) {
        return {FileError::NotRegular, 0};
    }
    if (forWriting && (st.st_mode & 0222) == 0) {
        return {FileError::ReadOnly, 0};
    }
    return {};
}

int OpenForUpdate(const char* name) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused as irregular right after.
    return System("open", [&] { return open(name, O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); });
}

}  // namespace

FileResult SaveFile::OpenExclusive(const char* name) {
    Close();
    const int fd = OpenForUpdate(name);
    if (fd < 0) {
        return OpenFailure(name, errno);
    }
    return TakeOpened(fd, true);
}

FileResult SaveFile::OpenForReading(const char* name) {
    Close();
    const int fd = System("open", [&] { return open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); });
    if (fd < 0) {
        const int code = errno;
        return {code == EISDIR || code == ENXIO ? FileError::NotRegular : FileError::CannotOpen, code};
    }
    return TakeOpened(fd, false);
}

// Two kinds of advisory lock that do not see each other on Linux: flock, which other copies of this program
// and most editors take, and the record locks of fcntl and lockf, which databases and emulators take. Both
// are held on this open file description, so both go with the close. Exclusive, a conflict with either
// means someone else is at work on the file; shared, other readers may share them, and an exclusive holder
// of either kind may not.
FileResult SaveFile::TakeOpened(std::intptr_t opened, bool exclusive) {
    handle_ = opened;
    const int fd = Fd(opened);
    struct stat st {};
    if (const FileResult checked = CheckOpened(fd, st, exclusive); !checked.ok()) {
        Close();
        return checked;
    }
    length_ = static_cast<std::uint64_t>(st.st_size);
    if (System("flock", [&] { return flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB); }) != 0) {
        const int code = errno;
        Close();
        return {code == EWOULDBLOCK ? FileError::InUse : FileError::CannotOpen, code};
    }
    struct flock lock = WholeFile(exclusive ? F_WRLCK : F_RDLCK);
    if (System("fcntl", [&] { return fcntl(fd, kSetDescriptionLock, &lock); }) != 0) {
        const int code = errno;
        Close();
        return {WouldConflict(code) ? FileError::InUse : FileError::CannotOpen, code};
    }
    return {};
}

FileResult SaveFile::DuplicateOf(const SaveFile& other) {
    Close();
    // Above the standard streams' numbers, as every descriptor of the file is.
    const int fd = System("dup", [&] { return fcntl(Fd(other.handle_), F_DUPFD_CLOEXEC, 3); });
    if (fd < 0) {
        return {FileError::HoldFailed, errno};
    }
    handle_ = fd;
    length_ = other.length_;
    return {};
}

FileResult SaveFile::ReadAt(std::uint32_t offset, void* buffer, std::size_t length) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = System("pread", [&] {
            return pread(Fd(handle_), bytes + done, length - done, static_cast<off_t>(offset + done));
        });
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return {FileError::ReadFailed, errno};
        }
        if (n == 0) {
            break;  // end of a short file: the caller keeps what it had for the rest
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

FileResult SaveFile::WriteAt(std::uint32_t offset, const void* data, std::size_t length,
                             std::size_t& written) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    written = 0;
    while (written < length) {
        const SystemCallDetail detail{handle_,          nullptr,         nullptr,
                                      offset + written, bytes + written, length - written};
        const ssize_t n = System("pwrite", detail, [&] {
            return pwrite(Fd(handle_), bytes + written, length - written,
                          static_cast<off_t>(offset + written));
        });
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int code = errno;
            return {written > 0 || code == ENOSPC || code == EFBIG || code == EDQUOT ? FileError::ShortWrite
                                                                                     : FileError::WriteFailed,
                    code};
        }
        if (n == 0) {
            return {FileError::ShortWrite, 0};
        }
        written += static_cast<std::size_t>(n);
    }
    return {};
}

FileResult SaveFile::CurrentLength(std::uint64_t& length) {
    struct stat st {};
    if (System("fstat", [&] { return fstat(Fd(handle_), &st); }) != 0) {
        return {FileError::ReadFailed, errno};
    }
    length = static_cast<std::uint64_t>(st.st_size);
    return {};
}

FileResult SaveFile::Truncate(std::uint64_t length) {
    if (System("ftruncate", {handle_, nullptr, nullptr, length},
               [&] { return ftruncate(Fd(handle_), static_cast<off_t>(length)); }) != 0) {
        return {FileError::WriteFailed, errno};
    }
    return {};
}

FileResult SaveFile::Flush() {
    // The data and the length it may have grown to; the times can follow at the system's leisure.
    if (System("fdatasync", {handle_}, [&] { return fdatasync(Fd(handle_)); }) != 0) {
        return {FileError::FlushFailed, errno};
    }
    return {};
}

FileResult SaveFile::Close() {
    if (handle_ == kNoHandle) {
        return {};
    }
    const int fd = Fd(handle_);
    handle_ = kNoHandle;
    // Closing also drops the locks. The descriptor is gone even when close reports an error, so it is never
    // tried again.
    if (CloseFd(fd) != 0 && errno != EINTR) {
        return {FileError::CloseFailed, errno};
    }
    return {};
}

// Linux keeps, for each descriptor, the name its file has now. Checked against the descriptor, since that
// name may lead elsewhere by now; a file removed, or replaced at its name by a rename, since it was opened is
// marked " (deleted)", and keeps the name it had, so that the saves made into it stay with that name. A
// rename over the file between the reading of the name and its check makes the two disagree once: the name
// is read again then, and carries the mark.
int OpenedFileName(std::intptr_t handle, std::string& name) {
    const int fd = Fd(handle);
    char link[32];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    constexpr std::string_view kDeleted = " (deleted)";
    for (int attempt = 0; attempt < 3; ++attempt) {
        char buffer[PATH_MAX];
        const ssize_t length = System("readlink", [&] { return readlink(link, buffer, sizeof buffer); });
        if (length < 0) {
            return errno;
        }
        if (static_cast<std::size_t>(length) >= sizeof buffer) {
            return ENAMETOOLONG;
        }
        std::string found(buffer, static_cast<std::size_t>(length));
        struct stat opened {};
        struct stat named {};
        if (System("fstat", [&] { return fstat(fd, &opened); }) != 0) {
            return errno;
        }
        if (found.empty() || found[0] != '/') {
            return ENOENT;
        }
        const bool same = System("stat", [&] { return stat(found.c_str(), &named); }) == 0 &&
                          named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
        if (!same && opened.st_nlink == 0 && found.ends_with(kDeleted)) {
            found.resize(found.size() - kDeleted.size());
        } else if (!same) {
            continue;
        }
        name = std::move(found);
        return 0;
    }
    return ENOENT;
}

FileResult ProbeForUpdate(const char* name) {
    const int fd = OpenForUpdate(name);
    if (fd < 0) {
        return OpenFailure(name, errno);
    }
    struct stat st {};
    FileResult result = CheckOpened(fd, st);
    // A shared flock is refused only while another process holds the file exclusively; asking which record
    // lock would be in the way takes none. Nothing is held after the close.
    if (result.ok() && System("flock", [&] { return flock(fd, LOCK_SH | LOCK_NB); }) != 0) {
        result = {FileError::InUse, errno};
    }
    struct flock lock = WholeFile(F_RDLCK);
    if (result.ok()) {
        if (System("fcntl", [&] { return fcntl(fd, kGetDescriptionLock, &lock); }) != 0) {
            result = {FileError::CannotOpen, errno};
        } else if (lock.l_type != F_UNLCK) {
            result = {FileError::InUse, 0};
        }
    }
    CloseFd(fd);
    return result;
}

// A name the system cannot look up (a folder on its path that may not be searched) is not said to be
// missing: only ENOENT and ENOTDIR say so.
bool NameExists(const char* name) {
    struct stat st {};
    return System("stat", [&] { return stat(name, &st); }) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

bool FolderExists(const char* name) {
    struct stat st {};
    return System("stat", [&] { return stat(name, &st); }) == 0 && S_ISDIR(st.st_mode);
}

// --- The process: signals held during a save, error texts, standard streams. ---

namespace {

constexpr int kHeldSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kHeldCount = sizeof kHeldSignals / sizeof kHeldSignals[0];
static_assert(kHeldCount == 4);

volatile std::sig_atomic_t heldArrived[kHeldCount];
struct sigaction heldPrevious[kHeldCount];
int holdDepth = 0;

// A held signal is only noted. A handler of the process's own, rather than a blocked signal, so that no
// thread of the process (a toolkit may run several) can receive it and end the process meanwhile.
void NoteHeldSignal(int signal) {
    for (int i = 0; i < kHeldCount; ++i) {
        if (kHeldSignals[i] == signal) {
            heldArrived[i] = 1;
        }
    }
}

bool Ignored(const struct sigaction& action) {
    return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_IGN;
}

}  // namespace

TerminationHold::TerminationHold() {
    if (holdDepth++ > 0) {
        return;
    }
    struct sigaction note {};
    note.sa_handler = NoteHeldSignal;
    sigfillset(&note.sa_mask);
    // The writes and the flush go on where they were, rather than failing with EINTR.
    note.sa_flags = SA_RESTART;
    for (int i = 0; i < kHeldCount; ++i) {
        heldArrived[i] = 0;
        sigaction(kHeldSignals[i], nullptr, &heldPrevious[i]);
        if (!Ignored(heldPrevious[i])) {
            sigaction(kHeldSignals[i], &note, nullptr);
        }
    }
}

TerminationHold::~TerminationHold() {
    if (--holdDepth > 0) {
        return;
    }
    for (int i = 0; i < kHeldCount; ++i) {
        if (!Ignored(heldPrevious[i])) {
            sigaction(kHeldSignals[i], &heldPrevious[i], nullptr);
        }
    }
    // Delivered now, to whatever would have received it: by default this ends the process.
    for (int i = 0; i < kHeldCount; ++i) {
        if (heldArrived[i] != 0) {
            heldArrived[i] = 0;
            raise(kHeldSignals[i]);
        }
    }
}

std::string SystemErrorText(int code) {
    return std::strerror(code);
}

StandardStreams OpenStandardStreams() {
    StandardStreams streams;
    for (int stream = STDIN_FILENO; stream <= STDERR_FILENO; ++stream) {
        if (fcntl(stream, F_GETFD) != -1 || errno != EBADF) {
            continue;
        }
        streams.wasClosed[stream] = true;
        // Every lower number is open by now, so the system gives the lowest free one: this stream's.
        const int opened = open("/dev/null", (stream == STDIN_FILENO ? O_RDONLY : O_WRONLY) | O_NOCTTY);
        if (opened != stream) {
            if (opened >= 0) {
                close(opened);
            }
            streams.opened = false;
            return streams;
        }
    }
    return streams;
}

void FailWritesPastTheSizeLimit() {
    std::signal(SIGXFSZ, SIG_IGN);
}

// --- The state folder's files. ---

const char kFolderSeparator = '/';
const char kFolderSeparators[] = "/";

unsigned long ProcessNumber() {
    return static_cast<unsigned long>(getpid());
}

namespace {

struct DirectoryCloser {
    void operator()(DIR* directory) const { closedir(directory); }
};

}  // namespace

int CloseHandleOf(std::intptr_t handle) {
    return CloseFd(Fd(handle)) != 0 && errno != EINTR ? errno : 0;
}

bool IsMissing(int code) {
    return code == ENOENT;
}

bool IsReadOnlyPlace(int code) {
    return code == EROFS || code == EACCES;
}

bool IsNameTaken(int code) {
    return code == EEXIST;
}

FileResult OpenStateFolder(const std::string& name, std::intptr_t& opened) {
    const std::string& folder = name;
    // Not followed when it is a link, which could lead the state files anywhere.
    const int folderFd =
        System("open", [&] { return open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); });
    if (folderFd < 0) {
        const int code = errno;
        if (code == ENOENT) {
            return {FileError::CannotOpen, code};
        }
        // Refused as ELOOP, or with O_DIRECTORY as ENOTDIR.
        struct stat link {};
        const bool isLink =
            System("lstat", [&] { return lstat(folder.c_str(), &link); }) == 0 && S_ISLNK(link.st_mode);
        return isLink ? FileResult{FileError::FolderNotPrivate, 0} : FileResult{FileError::CannotOpen, code};
    }
    OwnedHandle held(folderFd);
    // Whoever else may write in the folder could plant links or forged entries in it.
    struct stat status {};
    if (System("fstat", [&] { return fstat(folderFd, &status); }) != 0) {
        return {FileError::CannotOpen, errno};
    }
    if (status.st_uid != geteuid() || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return {FileError::FolderNotPrivate, 0};
    }
    opened = held.Release();
    return {};
}

// O_NOFOLLOW and O_NONBLOCK, so that neither a link nor a pipe planted in the folder is followed or waited
// on. A file to append to is first opened as it is, and made only where it is missing, so that it is known
// when its name is new, and its folder must be flushed.
FileResult OpenRelative(std::intptr_t folderHandle, const std::string& name, StateOpen how,
                        std::intptr_t& handle, bool& made) {
    const int folder = Fd(folderHandle);
    const auto open = [&](int flags) {
        return System("openat", {folder, name.c_str()}, [&] {
            return openat(folder, name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        });
    };
    made = false;
    int fd = -1;
    switch (how) {
        case StateOpen::Lock:
            fd = open(O_RDWR | O_CREAT);
            break;
        case StateOpen::Read:
            fd = open(O_RDONLY);
            break;
        case StateOpen::Append:
            fd = open(O_WRONLY | O_APPEND);
            if (fd < 0 && errno == ENOENT) {
                made = true;
                fd = open(O_WRONLY | O_APPEND | O_CREAT | O_EXCL);
            }
            break;
        case StateOpen::CreateNew:
            fd = open(O_WRONLY | O_CREAT | O_EXCL);
            break;
    }
    if (fd < 0) {
        // O_NOFOLLOW's refusal of a link, and a pipe without a reader or a device refusing a writer.
        const int code = errno;
        return {code == ELOOP || code == ENXIO ? FileError::NotRegular : FileError::CannotOpen, code};
    }
    handle = fd;
    return {};
}

FileResult InspectOpened(std::intptr_t handle, OpenedKind& kind) {
    struct stat status {};
    if (System("fstat", [&] { return fstat(Fd(handle), &status); }) != 0) {
        return {FileError::CannotOpen, errno};
    }
    kind.regular = S_ISREG(status.st_mode);
    kind.names = static_cast<unsigned long>(status.st_nlink);
    kind.private_ = status.st_uid == geteuid() && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    return {};
}

LockTry TryLock(std::intptr_t handle, bool exclusive, int& code) {
    const int fd = Fd(handle);
    if (System("flock", [&] { return flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB); }) == 0) {
        return LockTry::Taken;
    }
    code = errno;
    return code == EWOULDBLOCK || code == EINTR ? LockTry::Held : LockTry::Failed;
}

void PauseBeforeRetry() {
    const timespec pause{0, 20'000'000};
    nanosleep(&pause, nullptr);
}

FileResult WriteOnce(std::intptr_t handle, const std::string& data) {
    const int fd = Fd(handle);
    // Every file of the state folder is written at its end: appended to, or new.
    const ssize_t written = System("write", {fd, nullptr, nullptr, 0, data.data(), data.size(), true},
                                   [&] { return write(fd, data.data(), data.size()); });
    if (written < 0) {
        const int code = errno;
        return {code == ENOSPC || code == EDQUOT ? FileError::ShortWrite
                : code == EFBIG                  ? FileError::SizeLimit
                                                 : FileError::WriteFailed,
                code};
    }
    // It stopped at the process's file size limit, or else the disk is full.
    if (static_cast<std::size_t>(written) == data.size()) {
        return {};
    }
    struct rlimit limit {};
    const off_t end = System("lseek", [&] { return lseek(fd, 0, SEEK_CUR); });
    return System("getrlimit", [&] { return getrlimit(RLIMIT_FSIZE, &limit); }) == 0 &&
                   limit.rlim_cur != RLIM_INFINITY && end >= 0 && static_cast<rlim_t>(end) >= limit.rlim_cur
               ? FileResult{FileError::SizeLimit, 0}
               : FileResult{FileError::ShortWrite, ENOSPC};
}

FileResult FlushOpened(std::intptr_t handle, bool whole) {
    const int fd = Fd(handle);
    const int flushed = whole ? System("fsync", {fd}, [&] { return fsync(fd); })
                              : System("fdatasync", {fd}, [&] { return fdatasync(fd); });
    return flushed != 0 ? FileResult{FileError::FlushFailed, errno} : FileResult{};
}

// A name is on the disk only once its folder is flushed (fsync(2)).
FileResult FlushNames(std::intptr_t folderHandle) {
    const int folder = Fd(folderHandle);
    if (System("fsync", {folder}, [&] { return fsync(folder); }) != 0) {
        return {FileError::FlushFailed, errno};
    }
    return {};
}

FileResult RemoveRelative(std::intptr_t folderHandle, const std::string& name) {
    const int folder = Fd(folderHandle);
    if (System("unlinkat", {folder, name.c_str()}, [&] { return unlinkat(folder, name.c_str(), 0); }) != 0) {
        return {FileError::WriteFailed, errno};
    }
    return {};
}

// Closed before its rename, so that a close that fails (which may mean lost data) stops it.
FileResult PutInPlace(std::intptr_t folderHandle, OwnedHandle& handle, const std::string& temporary,
                      const std::string& name) {
    const int folder = Fd(folderHandle);
    if (const FileResult closed = handle.Close(); !closed.ok()) {
        return closed;
    }
    if (System("renameat", {folder, temporary.c_str(), name.c_str()},
               [&] { return renameat(folder, temporary.c_str(), folder, name.c_str()); }) != 0) {
        return {FileError::WriteFailed, errno};
    }
    return {};
}

// The rename itself lives in the folder. It stands whether or not this flush succeeds.
void MakeRenameDurable(std::intptr_t folderHandle, OwnedHandle&) {
    FlushNames(folderHandle);
}

void Discard(std::intptr_t folderHandle, OwnedHandle& handle, const std::string& temporary) {
    handle.Reset();
    RemoveRelative(folderHandle, temporary);
}

void ListOrdinaryFiles(std::intptr_t folderHandle, const std::function<bool(const std::string&)>& wanted,
                       std::vector<std::string>& found) {
    const int folder = Fd(folderHandle);
    OwnedHandle listing(
        System("openat", [&] { return openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
    if (listing.get() == kNoHandle || Faulted("fdopendir")) {
        return;
    }
    const std::unique_ptr<DIR, DirectoryCloser> directory(fdopendir(Fd(listing.get())));
    if (directory == nullptr) {
        return;
    }
    listing.Release();  // the listing's now
    std::vector<std::string> named;
    while (!Faulted("readdir")) {
        const dirent* entry = readdir(directory.get());
        if (entry == nullptr) {
            break;
        }
        if (wanted(entry->d_name)) {
            named.emplace_back(entry->d_name);
        }
    }
    for (const std::string& name : named) {
        struct stat status {};
        if (System("fstatat", [&] { return fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW); }) ==
                0 &&
            S_ISREG(status.st_mode)) {
            found.push_back(name);
        }
    }
}

// --- Folders, whole files and names. ---

FolderMade MakeFolder(const std::string& name, int& code) {
    // Private to the user, as the base directory rules ask of the state folder: 0700 whatever the umask,
    // which could otherwise leave a folder no one may enter (umask 0177 makes 0600).
    if (System("mkdir", {kNoHandle, name.c_str()}, [&] { return mkdir(name.c_str(), 0700); }) == 0) {
        System("chmod", [&] { return chmod(name.c_str(), 0700); });
        // The new folder is a name in its parent, and a name is on the disk only once its folder is flushed:
        // until then a power cut may take the folder away with whatever was made and flushed in it since (a
        // first save's journal and history, while the save's own bytes reached the disk). So the parent is
        // flushed, once, when a folder is made; saves that find the folder there pay nothing for it.
        const std::size_t separator = name.find_last_of(kFolderSeparators);
        const std::string parent = separator == std::string::npos ? "."
                                   : separator == 0               ? "/"
                                                                  : name.substr(0, separator);
        const int fd =
            System("open", [&] { return open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
        if (fd < 0 || System("fsync", {fd}, [&] { return fsync(fd); }) != 0) {
            code = errno;
            if (fd >= 0) {
                CloseFd(fd);
            }
            return FolderMade::Failed;
        }
        CloseFd(fd);
        return FolderMade::Made;
    }
    code = errno;
    return code == EEXIST   ? FolderMade::Exists
           : code == ENOENT ? FolderMade::ParentMissing
                            : FolderMade::Failed;
}

FileResult ReadSome(std::intptr_t handle, char* buffer, std::size_t size, std::size_t& got) {
    for (;;) {
        const ssize_t n = System("read", [&] { return read(Fd(handle), buffer, size); });
        if (n >= 0) {
            got = static_cast<std::size_t>(n);
            return {};
        }
        if (errno != EINTR) {
            return {FileError::ReadFailed, errno};
        }
    }
}

// Without O_NONBLOCK: a pipe is read as it comes, waiting for its writer.
FileResult OpenReadOnly(const char* name, std::intptr_t& handle) {
    const int fd = System("open", [&] { return open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY); });
    if (fd < 0) {
        return {FileError::CannotOpen, errno};
    }
    handle = fd;
    return {};
}

void CloseReadOnly(std::intptr_t handle) {
    CloseFd(Fd(handle));
}

// A copy kept in one folder (the Linux bundle, unpacked anywhere) is marked portable by a file
// "portable.txt" beside the programs, as on Windows: its state then lives in a folder "state" beside the
// marker, under the same rules, and nothing is written into the home folder. The marker may be a link: the
// bundle's bin/portable.txt leads to the folder above, where a person puts it beside the commands they run,
// so the folder is taken beside the file the marker leads to.
// Per the XDG base directory rules, a relative $XDG_STATE_HOME is ignored.
std::string StateFolder() {
    char program[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
    if (length > 0) {
        const std::string_view name(program, static_cast<std::size_t>(length));
        const std::string marker = std::string(name.substr(0, name.rfind('/') + 1)) + "portable.txt";
        char resolved[PATH_MAX];
        struct stat status {};
        if (realpath(marker.c_str(), resolved) != nullptr && stat(resolved, &status) == 0 &&
            S_ISREG(status.st_mode)) {
            const std::string_view found(resolved);
            return std::string(found.substr(0, found.rfind('/'))) + "/state";
        }
        // Where it cannot be told whether the copy is portable, nothing goes into the home folder either.
        if (errno != ENOENT && errno != ENOTDIR) {
            return "";
        }
    }
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/') {
        return std::string(state) + "/orvane";
    }
    // A relative one names no place of the user's own either, only one below whatever folder the program was
    // started in.
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return std::string(home) + "/.local/state/orvane";
    }
    return "";
}

FileResult AbsoluteFileName(const char* name, std::string& absolute) {
    char resolved[PATH_MAX];
    if (Faulted("realpath") || realpath(name, resolved) == nullptr) {
        return {FileError::CannotOpen, errno};
    }
    absolute = resolved;
    return {};
}

std::string NameKey(const std::string& absolute) {
    return absolute;
}
