#pragma once

// Process hygiene, written once above platform_posix.cpp and platform_win32.cpp: what a program must set up
// before it opens anything, and what holds back the requests that would end it halfway through a save.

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

// A write past the process's file-size limit ends the process (SIGXFSZ on POSIX) in the middle of a save,
// with part of the new skills written and nothing put back. Called by each program at its start, after
// OpenStandardStreams: from then on such a write fails instead (FileError::SizeLimit), and the save puts the
// old bytes back and says so. Nothing to do on Windows, which ends no process for that.
void FailWritesPastTheSizeLimit();

// While an object lives, the requests that would end the process (SIGINT, SIGTERM, SIGHUP and SIGQUIT; on
// Windows the console's control events: Ctrl+C, Ctrl+Break, its window closed, logoff, shutdown) are held
// back, and when it goes they are acted on as they would have been: so a save, once it has begun writing,
// ends whole or put back, and its history with it, before the process ends. A signal that the process
// ignores stays ignored. Objects may nest; the outermost one decides.
class TerminationHold {
  public:
    TerminationHold();
    ~TerminationHold();
    TerminationHold(const TerminationHold&) = delete;
    TerminationHold& operator=(const TerminationHold&) = delete;
};
