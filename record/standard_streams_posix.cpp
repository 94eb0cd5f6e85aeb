#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "record/standard_streams.h"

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
