#pragma once

// The forms a save file comes in. Most emulators keep the game's save memory as it is, perhaps followed by a
// trailer of their own (DeSmuME's footer, mGBA's clock), which an edit in place keeps. RetroArch can keep it
// compressed instead, in chunks of zlib streams behind a small header; such a file is read through its
// compression and written again whole in the same form, never as if it were the save memory itself.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

enum class SaveForm : std::uint8_t {
    Plain,       // the save memory as it is, edited in place
    Compressed,  // RetroArch's compressed form, rewritten whole
};

// A compressed save begins with these 8 bytes, then the chunk size (little-endian uint32) and the save
// memory's size (little-endian uint64); each chunk follows as its compressed length (little-endian uint32)
// and a zlib stream of at most chunk-size bytes of save memory.
inline constexpr std::string_view kCompressedMagic{"#RZIPv\x01#", 8};
inline constexpr std::size_t kCompressedHeaderSize = 20;

// The most save memory read out of a compressed save, and the longest compressed file read to get it: far
// beyond any console's save memory, and small enough to hold whole (with its journal) in memory.
inline constexpr std::uint64_t kSaveMemoryLimit = 64u << 20;
inline constexpr std::uint64_t kCompressedFileLimit = 16u << 20;

// DeSmuME ends its saves with a footer of this many bytes, whose last bytes are kDesmumeFooterEnd.
inline constexpr std::size_t kDesmumeFooterSize = 122;
inline constexpr std::string_view kDesmumeFooterEnd = "|-DESMUME SAVE-|";

// Why a file cannot be read as save memory; FileError::NotSaveMemory carries it, with the chunk concerned.
enum class Damage : std::uint8_t {
    None,
    Header,         // a compressed save's header is cut short or gives a chunk size of 0
    ChunkTooLong,   // a chunk is longer than its chunk size allows, compressed or not
    PastEnd,        // a chunk's length runs past the end of the file
    ChunkDamaged,   // a chunk's zlib stream does not decompress
    SizeDiffers,    // the chunks do not hold the size the header gives
    TooLarge,       // more save memory than kSaveMemoryLimit, or a file longer than kCompressedFileLimit
    ShortBeforeFooter,  // a plain save whose memory before DeSmuME's footer cannot hold the skills
};

struct DamageFound {
    Damage damage = Damage::None;
    std::uint32_t chunk = 0;  // from 1, for the chunk's damages
};

// FileResult's systemCode for NotSaveMemory: the damage and its chunk, in one number, and back.
int DamageCode(DamageFound found);
DamageFound DamageOf(int code);

// The words for a damage: "it is a RetroArch-compressed save that cannot be read: chunk 2 is damaged".
std::string DescribeDamage(DamageFound found);

bool HasCompressedMagic(std::string_view start);

// A compressed save read through: its save memory and the chunk size it is to be written again with.
struct CompressedSave {
    std::string memory;
    std::uint32_t chunkSize = 0;
};

// Reads `file` (which begins with kCompressedMagic) into `save`, or says what is damaged.
DamageFound Decompress(std::string_view file, CompressedSave& save);

// `memory` in the compressed form, in chunks of `chunkSize` bytes compressed at RetroArch's level.
std::string Compress(std::string_view memory, std::uint32_t chunkSize);
