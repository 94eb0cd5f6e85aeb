#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "record/standard_streams.h"

namespace {

// A handle that this process really holds; a parent can pass a value that is none, and the next handle the
// process opens may then get that very value.
bool Holds(HANDLE handle) {
    DWORD flags = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetHandleInformation(handle, &flags) != 0;
}

}  // namespace

StandardStreams OpenStandardStreams() {
    StandardStreams streams;
    constexpr DWORD kStreams[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (int stream = 0; stream < 3; ++stream) {
        if (!Holds(GetStdHandle(kStreams[stream]))) {
            streams.wasClosed[stream] = true;
            const HANDLE null =
                CreateFileA("NUL", stream == 0 ? GENERIC_READ : GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
            if (null == INVALID_HANDLE_VALUE || !SetStdHandle(kStreams[stream], null)) {
                streams.opened = false;
                return streams;
            }
        }
        // The C runtime keeps numbers of its own for the three, taken from the handles at start-up.
        if (!Holds(reinterpret_cast<HANDLE>(_get_osfhandle(stream)))) {
            const int null = _open("NUL", stream == 0 ? _O_RDONLY : _O_WRONLY);
            if (null < 0) {
                streams.opened = false;
                return streams;
            }
            const bool moved = null == stream || _dup2(null, stream) == 0;
            if (null != stream) {
                _close(null);
            }
            if (!moved) {
                streams.opened = false;
                return streams;
            }
        }
    }
    return streams;
}
