#pragma once

// A program started with standard input, output or error closed would hand the first file it opens the
// number of the closed stream, and every message written "to standard error" would then land in that file:
// in the save file, for an editor. So each program calls this first, before it opens anything.

struct StandardStreams {
    bool opened = true;      // false: one of them could be neither found open nor opened
    bool wasClosed[3] = {};  // input, output, error: found closed, and now on the null device
};

// Opens each of the three standard streams that is not open on the null device (/dev/null, NUL), so that
// no file this process opens later can take its place. When `opened` comes back false, the program must
// open nothing.
StandardStreams OpenStandardStreams();
