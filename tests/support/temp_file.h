#pragma once

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// A file in a fresh temporary folder, removed with the folder when the object goes.
class TempFile {
  public:
    explicit TempFile(const Bytes& contents, const std::string& name = "save.sav");
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    const std::string& path() const { return path_; }
    const std::string& folder() const { return folder_; }
    Bytes Read() const;
    void Write(const Bytes& contents) const;

  private:
    std::string folder_;
    std::string path_;
};

// `size` bytes, each different from its neighbours and none zero, so a stray write shows.
Bytes PatternBytes(std::size_t size);

// The save images several suites start from, over PatternBytes: four owned skills from 0x60 up with 0xD3 and
// 0x05 equipped (cut to `size` bytes); and Dragon and Ore Bop (0x11, 0x05) owned with Rush 1 (0x2A) in slot
// 1, 200 bytes long.
Bytes FourOwnedImage(std::size_t size);
Bytes DragonAndOreBopImage();

// `memory` in RetroArch's compressed form, in chunks of `chunkSize` bytes; and a compressed file's save memory
// (empty when it cannot be read), for comparing an edit through the compression with the same edit made on
// the plain file.
Bytes Compressed(const Bytes& memory, std::uint32_t chunkSize = 64);
Bytes SaveMemoryOf(const Bytes& file);
