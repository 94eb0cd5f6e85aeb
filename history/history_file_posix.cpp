#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "history/history_file.h"

const char kFolderSeparator = '/';

namespace {

// A descriptor closed when it goes out of scope, for the error paths.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return fd_; }
    // Closes now, since a failed close may mean lost data.
    int Close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0 ? 0 : errno;
    }

  private:
    int fd_;
};

int WriteAll(int fd, const std::string& data) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
        return errno;
    }
    // One write: a short one leaves a torn entry, which the reader skips.
    return static_cast<std::size_t>(written) == data.size() ? 0 : ENOSPC;
}

}  // namespace

// Per the XDG base directory rules, a relative $XDG_STATE_HOME is ignored.
std::string HistoryFolder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/') {
        return std::string(state) + "/orvane";
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') {
        return std::string(home) + "/.local/state/orvane";
    }
    return "";
}

int AbsoluteFileName(const char* name, std::string& absolute) {
    char resolved[PATH_MAX];
    if (::realpath(name, resolved) == nullptr) {
        return errno;
    }
    absolute = resolved;
    return 0;
}

std::string NameKey(const std::string& absolute) {
    return absolute;
}

// Private to the user, as the base directory rules ask of the state folder. A folder on the way down that
// cannot be made may well exist already (in a read-only place, say), so the last one's answer counts; but
// when that answer is only that a folder above it is missing, the reason that folder could not be made (a
// read-only file system, no permission) is the one worth telling.
int MakeFolders(const std::string& folder) {
    int cause = 0;
    for (std::size_t end = folder.find('/', 1); end != std::string::npos; end = folder.find('/', end + 1)) {
        if (::mkdir(folder.substr(0, end).c_str(), 0700) != 0 && errno != EEXIST && errno != ENOENT) {
            cause = errno;
        }
    }
    if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) {
        return 0;
    }
    return errno == ENOENT && cause != 0 ? cause : errno;
}

int ReadWholeFile(const std::string& file, std::string& contents) {
    contents.clear();
    Descriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        return errno == ENOENT ? 0 : errno;
    }
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (got == 0) {
            return 0;
        }
        contents.append(buffer, static_cast<std::size_t>(got));
    }
}

int AppendToFile(const std::string& file, const std::string& data) {
    Descriptor fd(::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
    if (fd.get() < 0) {
        return errno;
    }
    if (const int error = WriteAll(fd.get(), data)) {
        return error;
    }
    if (::fdatasync(fd.get()) != 0) {
        return errno;
    }
    return fd.Close();
}

int ReplaceWholeFile(const std::string& file, const std::string& data) {
    const std::string temporary = file + ".new";
    Descriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (fd.get() < 0) {
        return errno;
    }
    int error = WriteAll(fd.get(), data);
    if (error == 0 && ::fsync(fd.get()) != 0) {
        error = errno;
    }
    if (error == 0) {
        error = fd.Close();
    }
    if (error == 0 && ::rename(temporary.c_str(), file.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(temporary.c_str());
        return error;
    }
    // The rename itself lives in the folder.
    const std::string folder = file.substr(0, file.rfind('/') + 1);
    Descriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() >= 0) {
        ::fsync(directory.get());
    }
    return 0;
}
