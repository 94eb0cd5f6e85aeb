/*
 * HeldElsewhere opens a file as another holder would: on POSIX it takes a non-blocking shared or
 * exclusive flock, and on Windows it opens with no sharing for exclusive. taken_ records whether
 * that succeeded. LockHeldAWhile has a shared lock on a lock file held by a forked child (POSIX)
 * or a thread (Windows) for a number of seconds. Its constructor waits until the lock is taken,
 * and its destructor ends the hold early.
 */
#include "support/held_elsewhere.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#endif

#include <gtest/gtest.h>

HeldElsewhere::HeldElsewhere(const std::string& path, bool exclusive) {
#ifdef _WIN32
    const DWORD share = exclusive ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE;
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr);
    handle_ = reinterpret_cast<std::intptr_t>(file);
    // With a share mode of 0, the open fails while any other handle is open on the file.
    taken_ = file != INVALID_HANDLE_VALUE;
#else
    handle_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // LOCK_NB makes a conflicting lock fail at once rather than wait.
    taken_ = handle_ >= 0 && flock(static_cast<int>(handle_), (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0;
#endif
}

HeldElsewhere::~HeldElsewhere() {
#ifdef _WIN32
    const HANDLE file = reinterpret_cast<HANDLE>(handle_);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
    }
#else
    if (handle_ >= 0) {
        close(static_cast<int>(handle_));
    }
#endif
}

LockHeldAWhile::LockHeldAWhile(const std::string& lockFile, int seconds) {
#ifdef _WIN32
    lockFile_ = lockFile;
    seconds_ = seconds;
    taken_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    stop_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    thread_ = CreateThread(nullptr, 0, Hold, this, 0, nullptr);
    EXPECT_EQ(WaitForSingleObject(taken_, 5000), WAIT_OBJECT_0) << "the other thread took the lock";
#else
    int ready[2];
    EXPECT_EQ(pipe(ready), 0);
    child_ = fork();
    if (child_ == 0) {
        const int fd = open(lockFile.c_str(), O_RDWR);
        if (fd >= 0 && flock(fd, LOCK_SH) == 0) {
            (void)!write(ready[1], "1", 1);
        }
        const timespec aWhile{seconds, 0};
        nanosleep(&aWhile, nullptr);
        _exit(0);
    }
    // With the parent's write end closed, read returns 0 once the child exits without having taken
    // the lock, instead of blocking.
    close(ready[1]);
    char taken = 0;
    EXPECT_EQ(read(ready[0], &taken, 1), 1) << "the other process took the lock";
    close(ready[0]);
#endif
}

LockHeldAWhile::~LockHeldAWhile() {
#ifdef _WIN32
    SetEvent(stop_);
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
    CloseHandle(stop_);
    CloseHandle(taken_);
#else
    // SIGKILL cuts the child's sleep short; its exit drops the flock.
    kill(child_, SIGKILL);
    waitpid(child_, nullptr, 0);
#endif
}

#ifdef _WIN32
DWORD WINAPI LockHeldAWhile::Hold(void* context) {
    auto& self = *static_cast<LockHeldAWhile*>(context);
    const HANDLE lock = CreateFileA(self.lockFile_.c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    OVERLAPPED whole{};
    // Flags of 0 ask LockFileEx for a shared lock over the whole range, waiting for it if needed.
    if (lock != INVALID_HANDLE_VALUE && LockFileEx(lock, 0, 0, MAXDWORD, MAXDWORD, &whole)) {
        SetEvent(self.taken_);
    }
    // SetEvent(stop_) in the destructor ends this wait early; closing the handle releases the
    // lock.
    WaitForSingleObject(self.stop_, static_cast<DWORD>(self.seconds_) * 1000);
    CloseHandle(lock);
    return 0;
}
#endif
