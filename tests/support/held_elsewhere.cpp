#include "support/held_elsewhere.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

HeldElsewhere::HeldElsewhere(const std::string& path, bool exclusive) {
#ifdef _WIN32
    const DWORD share = exclusive ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE;
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr);
    handle_ = reinterpret_cast<std::intptr_t>(file);
    taken_ = file != INVALID_HANDLE_VALUE;
#else
    handle_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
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
