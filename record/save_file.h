#pragma once

// The one piece of the record that differs per operating system: save_file_posix.cpp and
// save_file_win32.cpp each implement this, and everything above it is written once.

#include <cstddef>
#include <cstdint>
#include <string>

#include "record/skill_record.h"

class SaveFile {
  public:
    SaveFile() = default;
    ~SaveFile();
    SaveFile(const SaveFile&) = delete;
    SaveFile& operator=(const SaveFile&) = delete;

    // Opens an existing file for reading and writing, with no other opener allowed while it stays open.
    FileResult OpenExclusive(const char* name);

    // Reads up to `length` bytes at `offset`; fewer only where the file ends, and the rest of `buffer` is
    // left alone.
    FileResult ReadAt(std::uint32_t offset, void* buffer, std::size_t length);

    // Writes all `length` bytes at `offset`, or reports why not.
    FileResult WriteAt(std::uint32_t offset, const void* data, std::size_t length);

    // Closes the file; a failure here can still mean the written data did not reach the disk.
    FileResult Close();

  private:
    std::intptr_t handle_ = -1;
};

// The non-exclusive check behind CanOpenForUpdate.
bool ProbeOpenForUpdate(const char* name);

// The system's own words for an error code (errno, or GetLastError() on Windows).
std::string SystemErrorText(int code);
