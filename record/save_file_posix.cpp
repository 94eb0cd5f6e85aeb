#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

#include "record/save_file.h"

SystemCallFault systemCallFault = nullptr;

namespace {

int Fd(std::intptr_t handle) {
    return static_cast<int>(handle);
}

// Every system call goes through here, so that a test can make any one of them fail (see SystemCallFault).
template <class Call>
auto System(const char* name, Call call) -> decltype(call()) {
    if (systemCallFault != nullptr) {
        if (const int code = systemCallFault(name)) {
            errno = code;
            return -1;
        }
    }
    return call();
}

// Linux releases the descriptor even when close reports an error, so a failure made by a test does too.
int CloseFd(int fd) {
    if (systemCallFault != nullptr) {
        if (const int code = systemCallFault("close")) {
            close(fd);
            errno = code;
            return -1;
        }
    }
    return close(fd);
}

bool WouldConflict(int code) {
    return code == EWOULDBLOCK || code == EAGAIN || code == EACCES;
}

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
    if (code == EROFS || (code == EACCES && faccessat(AT_FDCWD, name, W_OK, AT_EACCESS) != 0)) {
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

SaveFile::~SaveFile() {
    Close();
}

FileResult SaveFile::OpenExclusive(const char* name) {
    Close();
    const int fd = OpenForUpdate(name);
    if (fd < 0) {
        return OpenFailure(name, errno);
    }
    handle_ = fd;
    struct stat st {};
    if (const FileResult checked = CheckOpened(fd, st); !checked.ok()) {
        Close();
        return checked;
    }
    length_ = static_cast<std::uint64_t>(st.st_size);
    // Two kinds of advisory lock that do not see each other on Linux: flock, which other copies of this
    // program and most editors take, and the record locks of fcntl and lockf, which databases and emulators
    // take. Both are held on this open file description, so both go with the close, and a conflict with
    // either means someone else is at work on the file.
    if (System("flock", [&] { return flock(fd, LOCK_EX | LOCK_NB); }) != 0) {
        const int code = errno;
        Close();
        return {code == EWOULDBLOCK ? FileError::InUse : FileError::CannotOpen, code};
    }
    struct flock lock = WholeFile(F_WRLCK);
    if (System("fcntl", [&] { return fcntl(fd, F_OFD_SETLK, &lock); }) != 0) {
        const int code = errno;
        Close();
        return {WouldConflict(code) ? FileError::InUse : FileError::CannotOpen, code};
    }
    return {};
}

FileResult SaveFile::OpenForReading(const char* name) {
    Close();
    const int fd = System("open", [&] { return open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); });
    if (fd < 0) {
        const int code = errno;
        return {code == EISDIR || code == ENXIO ? FileError::NotRegular : FileError::CannotOpen, code};
    }
    handle_ = fd;
    struct stat st {};
    if (const FileResult checked = CheckOpened(fd, st, false); !checked.ok()) {
        Close();
        return checked;
    }
    length_ = static_cast<std::uint64_t>(st.st_size);
    // The shared forms of the two locks OpenExclusive takes: other readers may share them, an exclusive
    // holder of either kind may not.
    if (System("flock", [&] { return flock(fd, LOCK_SH | LOCK_NB); }) != 0) {
        const int code = errno;
        Close();
        return {code == EWOULDBLOCK ? FileError::InUse : FileError::CannotOpen, code};
    }
    struct flock lock = WholeFile(F_RDLCK);
    if (System("fcntl", [&] { return fcntl(fd, F_OFD_SETLK, &lock); }) != 0) {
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
        return {FileError::WriteFailed, errno};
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
        const ssize_t n = System("pwrite", [&] {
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
    if (System("ftruncate", [&] { return ftruncate(Fd(handle_), static_cast<off_t>(length)); }) != 0) {
        return {FileError::WriteFailed, errno};
    }
    return {};
}

FileResult SaveFile::Flush() {
    // The data and the length it may have grown to; the times can follow at the system's leisure.
    if (System("fdatasync", [&] { return fdatasync(Fd(handle_)); }) != 0) {
        return {FileError::FlushFailed, errno};
    }
    return {};
}

FileResult SaveFile::Close() {
    if (handle_ < 0) {
        return {};
    }
    const int fd = Fd(handle_);
    handle_ = -1;
    // Closing also drops the locks. The descriptor is gone even when close reports an error, so it is never
    // tried again.
    if (CloseFd(fd) != 0 && errno != EINTR) {
        return {FileError::WriteFailed, errno};
    }
    return {};
}

FileResult SaveFile::FullName(std::string& name) const {
    if (const int error = OpenedFileName(handle_, name)) {
        return {FileError::CannotOpen, error};
    }
    return {};
}

// Linux keeps, for each descriptor, the name its file has now. Checked against the descriptor, since that name
// may lead elsewhere by now; a file removed, or replaced at its name by a rename, since it was opened is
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
        const bool same = stat(found.c_str(), &named) == 0 && named.st_dev == opened.st_dev &&
                          named.st_ino == opened.st_ino;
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

FileResult CanOpenForUpdate(const char* name) {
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
        if (System("fcntl", [&] { return fcntl(fd, F_OFD_GETLK, &lock); }) != 0) {
            result = {FileError::CannotOpen, errno};
        } else if (lock.l_type != F_UNLCK) {
            result = {FileError::InUse, 0};
        }
    }
    CloseFd(fd);
    return result;
}

bool NameExists(const char* name) {
    struct stat st {};
    return stat(name, &st) == 0;
}

bool FolderExists(const char* name) {
    struct stat st {};
    return stat(name, &st) == 0 && S_ISDIR(st.st_mode);
}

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
