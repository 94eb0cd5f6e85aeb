/*
 * Makes test files, each in a folder of its own, and builds the save images the suites share. A
 * TempFile picks a fresh random folder and writes its file there. When it goes, it makes every
 * entry owner-writable and then removes the folder. The ScopedStateFolder defined at file scope
 * keeps saves out of the real history for the program's whole run. The image builders set skill
 * fields over PatternBytes. Compressed and SaveMemoryOf convert between a save's memory and its
 * compressed form, one direction each.
 */
#include "support/temp_file.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "record/save_form.h"
#include "record/skill_record.h"
#include "support/state_folder.h"

namespace fs = std::filesystem;

TempFile::TempFile(const Bytes& contents, const std::string& name) {
    std::random_device random;
    // Up to 100 random names are tried. create_directory returns false when a name is already
    // taken, so a clash just moves on to the next draw.
    for (int attempt = 0; attempt < 100 && folder_.empty(); ++attempt) {
        const fs::path candidate = fs::temp_directory_path() / ("orvane-test-" + std::to_string(random()));
        if (fs::create_directory(candidate)) {
            folder_ = candidate.string();
        }
    }
    if (folder_.empty()) {
        throw std::runtime_error("cannot make a temporary folder");
    }
    path_ = (fs::path(folder_) / name).string();
    Write(contents);
}

TempFile::~TempFile() {
    std::error_code ignored;
    // A test may have made the file read-only; make everything writable again so that it can go.
    for (const auto& entry : fs::recursive_directory_iterator(folder_, ignored)) {
        fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(folder_, ignored);
}

Bytes TempFile::Read() const {
    std::ifstream in(path_, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void TempFile::Write(const Bytes& contents) const {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(contents.data()), static_cast<std::streamsize>(contents.size()));
}

// Saves made by a test program record themselves in the history of saves; this keeps it in a temporary folder
// for the whole run. It lives here since every program that saves makes its files with TempFile.
const ScopedStateFolder processStateFolder;

Bytes PatternBytes(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        // The high bit keeps every byte nonzero, and the low seven bits step by 7: byte 0 is 0x83,
        // byte 1 is 0x8A.
        bytes[i] = static_cast<std::uint8_t>(0x80 | ((i * 7 + 3) & 0x7F));
    }
    return bytes;
}

Bytes FourOwnedImage(std::size_t size) {
    Bytes bytes = PatternBytes(size);
    // Offsets at or past size are skipped, so a cut-down image keeps only the fields it still
    // reaches.
    const auto set = [&](std::uint32_t offset, std::uint8_t value) {
        if (offset < size) {
            bytes[offset] = value;
        }
    };
    set(kEquippedOffset, 0xD3);
    set(kEquippedOffset + 1, 0x05);
    set(kCountOffset, 4);
    for (int i = 0; i < kOwnedCapacity; ++i) {
        set(kOwnedOffset + i, i < 4 ? static_cast<std::uint8_t>(0x60 + i) : 0);
    }
    return bytes;
}

Bytes DragonAndOreBopImage() {
    Bytes bytes = PatternBytes(200);
    bytes[kEquippedOffset] = 0x2A;
    bytes[kEquippedOffset + 1] = 0;
    bytes[kCountOffset] = 2;
    // The whole owned list is zeroed before the two skills go in, so every slot past the count
    // holds zero.
    for (int i = 0; i < kOwnedCapacity; ++i) {
        bytes[kOwnedOffset + i] = 0;
    }
    bytes[kOwnedOffset] = 0x11;
    bytes[kOwnedOffset + 1] = 0x05;
    return bytes;
}

Bytes Compressed(const Bytes& memory, std::uint32_t chunkSize) {
    const std::string file =
        Compress(std::string_view(reinterpret_cast<const char*>(memory.data()), memory.size()), chunkSize);
    return Bytes(file.begin(), file.end());
}

Bytes SaveMemoryOf(const Bytes& file) {
    const std::string_view text(reinterpret_cast<const char*>(file.data()), file.size());
    CompressedSave save;
    // Any damage reported by Decompress gives the same empty result as a missing magic.
    if (!HasCompressedMagic(text) || Decompress(text, save).damage != Damage::None) {
        return {};
    }
    return Bytes(save.memory.begin(), save.memory.end());
}
