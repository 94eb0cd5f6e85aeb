#include "platform/process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

#ifndef _WIN32

// In a child process: closes `closed`, opens the standard streams, and exits 0 when exactly those are now on
// the null device and said to have been closed, and the next file opened gets a number above them.
int OpenAfterClosing(const std::vector<int>& closed) {
    const pid_t child = fork();
    if (child == 0) {
        for (int fd : closed) {
            close(fd);
        }
        const StandardStreams streams = OpenStandardStreams();
        struct stat null {};
        if (!streams.opened || stat("/dev/null", &null) != 0) {
            _exit(1);
        }
        for (int fd = 0; fd <= 2; ++fd) {
            const bool wasClosed = std::find(closed.begin(), closed.end(), fd) != closed.end();
            struct stat now {};
            if (streams.wasClosed[fd] != wasClosed || fstat(fd, &now) != 0 ||
                (wasClosed && now.st_rdev != null.st_rdev)) {
                _exit(2);
            }
        }
        _exit(open("/dev/null", O_RDONLY) > 2 ? 0 : 3);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(StandardStreams, ClosedOnesAreOpenedOnTheNullDeviceBeforeAnyFile) {
    for (const std::vector<int>& closed :
         {std::vector<int>{0}, std::vector<int>{1}, std::vector<int>{2}, std::vector<int>{0, 2},
          std::vector<int>{0, 1, 2}, std::vector<int>{}}) {
        std::string label = "closed:";
        for (int fd : closed) {
            label += " " + std::to_string(fd);
        }
        EXPECT_EQ(OpenAfterClosing(closed), 0) << label;
    }
}

#else

// A parent may pass a standard handle that this process does not hold; the next handle the process opens
// could get that value. Such a handle is replaced by one on NUL, and so is a C runtime number with no handle.
TEST(StandardStreams, HandlesThisProcessDoesNotHoldAreReplaced) {
    constexpr DWORD kStreams[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (int stream = 0; stream < 3; ++stream) {
        const HANDLE saved = GetStdHandle(kStreams[stream]);
        const HANDLE stale = CreateEventA(nullptr, TRUE, TRUE, nullptr);
        CloseHandle(stale);
        SetStdHandle(kStreams[stream], stale);
        const StandardStreams streams = OpenStandardStreams();
        const HANDLE now = GetStdHandle(kStreams[stream]);
        const DWORD type = GetFileType(now);
        SetStdHandle(kStreams[stream], saved);
        CloseHandle(now);
        EXPECT_TRUE(streams.opened);
        EXPECT_TRUE(streams.wasClosed[stream]) << stream;
        EXPECT_EQ(type, static_cast<DWORD>(FILE_TYPE_CHAR)) << stream;

        const int kept = _dup(stream);
        _close(stream);
        EXPECT_TRUE(OpenStandardStreams().opened);
        const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(stream));
        const DWORD runtimeType = handle == INVALID_HANDLE_VALUE ? FILE_TYPE_UNKNOWN : GetFileType(handle);
        _dup2(kept, stream);
        _close(kept);
        EXPECT_EQ(runtimeType, static_cast<DWORD>(FILE_TYPE_CHAR)) << stream;
    }
}

#endif

}  // namespace
