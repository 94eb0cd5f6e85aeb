#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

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

int WriteOnce(int fd, const std::string& data) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
        return errno;
    }
    // One write: a short one leaves a torn entry, which the reader skips. It stopped at the process's file
    // size limit, or else the disk is full.
    if (static_cast<std::size_t>(written) == data.size()) {
        return 0;
    }
    struct rlimit limit {};
    const off_t end = ::lseek(fd, 0, SEEK_CUR);
    return ::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && end >= 0 &&
                   static_cast<rlim_t>(end) >= limit.rlim_cur
               ? kFileSizeLimit
               : ENOSPC;
}

}  // namespace

// Per the XDG base directory rules, a relative $XDG_STATE_HOME is ignored.
std::string HistoryFolder() {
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

// Private to the user, as the base directory rules ask of the state folder: 0700 whatever the umask, which
// could otherwise leave a folder no one may enter (umask 0177 makes 0600). A folder on the way down that
// cannot be made may well exist already (in a read-only place, say), so the last one's answer counts; but
// when that answer is only that a folder above it is missing, the reason that folder could not be made (a
// read-only file system, no permission) is the one worth telling.
int MakeFolders(const std::string& folder) {
    const auto make = [](const std::string& name) {
        if (::mkdir(name.c_str(), 0700) != 0) {
            return false;
        }
        ::chmod(name.c_str(), 0700);
        return true;
    };
    int cause = 0;
    for (std::size_t end = folder.find('/', 1); end != std::string::npos; end = folder.find('/', end + 1)) {
        if (!make(folder.substr(0, end)) && errno != EEXIST && errno != ENOENT) {
            cause = errno;
        }
    }
    if (make(folder) || errno == EEXIST) {
        return 0;
    }
    return errno == ENOENT && cause != 0 ? cause : errno;
}

// Every file is opened in the folder's descriptor, O_NOFOLLOW and O_NONBLOCK (so that neither a link nor a
// pipe planted in the folder is followed or waited on), and checked to be a regular file on that descriptor.
namespace {

int OpenIn(int folder, const std::string& name, int flags, int& fd) {
    fd = ::openat(folder, name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
        // O_NOFOLLOW's refusal of a link, and a pipe without a reader or a device refusing a writer.
        return errno == ELOOP || errno == ENXIO ? kNotRegularHistory : errno;
    }
    struct stat status {};
    int error = ::fstat(fd, &status) != 0 ? errno : S_ISREG(status.st_mode) ? 0 : kNotRegularHistory;
    if (error == 0 && status.st_nlink != 1) {
        error = kHistoryLinked;
    } else if (error == 0 && (status.st_uid != ::geteuid() || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0)) {
        error = kFileNotPrivate;
    }
    if (error != 0) {
        ::close(fd);
        fd = -1;
    }
    return error;
}

// A name of its own for each new history file, so that no two writers share one: O_EXCL refuses any name
// that is taken, whoever took it.
int CreateUniqueIn(int folder, const std::string& name, std::string& unique, int& fd) {
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        unique = RewriteName(name, static_cast<unsigned long>(::getpid()), counter++);
        const int error = OpenIn(folder, unique, O_WRONLY | O_CREAT | O_EXCL, fd);
        if (error != EEXIST) {
            return error;
        }
    }
    return EEXIST;
}

// Best effort: a left rewrite that stays only takes room, and a change goes on without its removal.
void RemoveLeftRewrites(int folder, const std::string& name) {
    const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) {
        return;
    }
    DIR* directory = ::fdopendir(listing);
    if (directory == nullptr) {
        ::close(listing);
        return;
    }
    std::vector<std::string> left;
    while (const dirent* entry = ::readdir(directory)) {
        if (IsRewriteOf(name, entry->d_name)) {
            left.emplace_back(entry->d_name);
        }
    }
    ::closedir(directory);
    // Only regular files, which is all a rewrite makes; whatever else is there stays as found.
    for (const std::string& rewrite : left) {
        struct stat status {};
        if (::fstatat(folder, rewrite.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(status.st_mode)) {
            ::unlinkat(folder, rewrite.c_str(), 0);
        }
    }
}

}  // namespace

HistoryFile::~HistoryFile() {
    if (lock_ >= 0) {
        ::close(static_cast<int>(lock_));  // which lets the lock go
    }
    if (folder_ >= 0) {
        ::close(static_cast<int>(folder_));
    }
}

int HistoryFile::Lock(const std::string& folder, const std::string& name, bool exclusive) {
    folderName_ = folder;
    name_ = name;
    // Not followed when it is a link, which could lead the histories anywhere.
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folderFd < 0) {
        missing_ = !exclusive && errno == ENOENT;
        // Refused as ELOOP, or with O_DIRECTORY as ENOTDIR.
        const int error = errno;
        struct stat link {};
        const bool isLink = ::lstat(folder.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
        return missing_ ? 0 : isLink ? kFolderNotPrivate : error;
    }
    folder_ = folderFd;
    // Whoever else may write in the folder could plant links or forged entries in it.
    struct stat status {};
    if (::fstat(folderFd, &status) != 0) {
        return errno;
    }
    if (status.st_uid != ::geteuid() || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return kFolderNotPrivate;
    }
    int fd = -1;
    const int error = OpenIn(folderFd, name + ".lock", O_RDWR | O_CREAT, fd);
    if (error != 0) {
        return !exclusive && (error == EROFS || error == EACCES) ? 0 : error;
    }
    lock_ = fd;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHistoryLockWaitMilliseconds);
    while (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) {
            return errno;
        }
        if (std::chrono::steady_clock::now() >= giveUp) {
            return kHistoryInUse;
        }
        const timespec pause{0, 20'000'000};
        ::nanosleep(&pause, nullptr);
    }
    if (exclusive) {
        RemoveLeftRewrites(folderFd, name);
    }
    return 0;
}

int HistoryFile::Read(std::string& contents) {
    contents.clear();
    if (missing_) {
        return 0;
    }
    int opened = -1;
    if (const int error = OpenIn(static_cast<int>(folder_), name_, O_RDONLY, opened)) {
        return error == ENOENT ? 0 : error;
    }
    Descriptor fd(opened);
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
        if (contents.size() > kHistoryFileLimit) {
            contents.clear();
            return kHistoryTooLarge;
        }
    }
}

int HistoryFile::Append(const std::string& data) {
    const int folder = static_cast<int>(folder_);
    int opened = -1;
    // Made here when missing: then its name lives in the folder, which is flushed too.
    int error = OpenIn(folder, name_, O_WRONLY | O_APPEND, opened);
    const bool created = error == ENOENT;
    if (created) {
        error = OpenIn(folder, name_, O_WRONLY | O_APPEND | O_CREAT | O_EXCL, opened);
    }
    if (error != 0) {
        return error;
    }
    Descriptor fd(opened);
    if (const int written = WriteOnce(fd.get(), data)) {
        return written;
    }
    if (::fdatasync(fd.get()) != 0) {
        return errno;
    }
    if (created && ::fsync(folder) != 0) {
        return errno;
    }
    return fd.Close();
}

int HistoryFile::Replace(const std::string& data) {
    const int folder = static_cast<int>(folder_);
    std::string temporary;
    int opened = -1;
    if (const int error = CreateUniqueIn(folder, name_, temporary, opened)) {
        return error;
    }
    Descriptor fd(opened);
    int error = WriteOnce(fd.get(), data);
    if (error == 0 && ::fsync(fd.get()) != 0) {
        error = errno;
    }
    if (error == 0) {
        error = fd.Close();
    }
    if (error == 0 && ::renameat(folder, temporary.c_str(), folder, name_.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlinkat(folder, temporary.c_str(), 0);
        return error;
    }
    // The rename itself lives in the folder.
    ::fsync(folder);
    return 0;
}

int HistoryFile::Remove() {
    const int folder = static_cast<int>(folder_);
    if (::unlinkat(folder, name_.c_str(), 0) != 0) {
        return errno == ENOENT ? 0 : errno;
    }
    return ::fsync(folder) == 0 ? 0 : errno;
}
