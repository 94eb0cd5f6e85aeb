#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "record/save_file.h"

namespace {

int Fd(std::intptr_t handle) {
    return static_cast<int>(handle);
}

// Root may write to any file, so the owner's write bit is what tells a file the user marked read-only.
bool OwnerMayWrite(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && (st.st_mode & S_IWUSR) != 0;
}

}  // namespace

SaveFile::~SaveFile() {
    Close();
}

FileResult SaveFile::OpenExclusive(const char* name) {
    Close();
    const int fd = open(name, O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int code = errno;
        return {code == EROFS     ? FileError::ReadOnly
                : code == ETXTBSY ? FileError::InUse
                                  : FileError::CannotOpen,
                code};
    }
    handle_ = fd;
    if (!OwnerMayWrite(fd)) {
        Close();
        return {FileError::ReadOnly, 0};
    }
    // Advisory, like every lock here: it keeps two copies of this program (or any program that locks) from
    // writing over each other, and it is dropped with the descriptor.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int code = errno;
        Close();
        return {code == EWOULDBLOCK ? FileError::InUse : FileError::CannotOpen, code};
    }
    return {};
}

FileResult SaveFile::ReadAt(std::uint32_t offset, void* buffer, std::size_t length) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = pread(Fd(handle_), bytes + done, length - done, static_cast<off_t>(offset + done));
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

FileResult SaveFile::WriteAt(std::uint32_t offset, const void* data, std::size_t length) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = pwrite(Fd(handle_), bytes + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int code = errno;
            return {done > 0 || code == ENOSPC || code == EFBIG || code == EDQUOT ? FileError::ShortWrite
                                                                                  : FileError::WriteFailed,
                    code};
        }
        if (n == 0) {
            return {FileError::ShortWrite, 0};
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

FileResult SaveFile::Close() {
    if (handle_ < 0) {
        return {};
    }
    const int fd = Fd(handle_);
    handle_ = -1;
    // Closing also drops the lock. Linux releases the descriptor even when close reports an error.
    if (close(fd) != 0 && errno != EINTR) {
        return {FileError::WriteFailed, errno};
    }
    return {};
}

bool ProbeOpenForUpdate(const char* name) {
    std::FILE* stream = std::fopen(name, "rb+");
    if (stream == nullptr) {
        return false;
    }
    const int fd = fileno(stream);
    // A shared lock is refused only while another process holds the file exclusively; it goes with fclose.
    const bool usable = OwnerMayWrite(fd) && flock(fd, LOCK_SH | LOCK_NB) == 0;
    std::fclose(stream);
    return usable;
}

std::string SystemErrorText(int code) {
    return std::strerror(code);
}
