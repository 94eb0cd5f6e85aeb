/*
 * Converts between RetroArch's chunked compressed save form and plain save memory, and packs a
 * damage report into one int. Decompress checks the header, then walks the length-prefixed chunks,
 * inflating each through InflateChunk and appending it to the memory. Any inconsistency stops it
 * with the damage and the chunk's number from 1, and `save` stays cleared. Compress writes the
 * same layout through DeflateChunk, so its output reads back through Decompress.
 */
#include "record/save_form.h"

#include <cassert>

#include "record/chunk_codec.h"

namespace {

// Bytes are taken from last to first, so the first byte ends up lowest: {0x34, 0x12} gives 0x1234.
// At most 8 bytes fit.
std::uint64_t LittleEndian(std::string_view bytes) {
    std::uint64_t value = 0;
    for (std::size_t i = bytes.size(); i-- > 0;) {
        value = value << 8 | static_cast<std::uint8_t>(bytes[i]);
    }
    return value;
}

// Lowest byte first, exactly `size` bytes; bits of `value` above them are dropped.
void AppendLittleEndian(std::string& out, std::uint64_t value, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        out += static_cast<char>(value >> (8 * i) & 0xFF);
    }
}

// The longest stream zlib makes of `size` bytes that do not compress (its compressBound): a chunk's stream
// can be no longer.
std::uint64_t LongestStream(std::uint64_t size) {
    // For 65536 bytes: 65536 + 16 + 4 + 0 + 13 = 65569.
    return size + (size >> 12) + (size >> 14) + (size >> 25) + 13;
}

}  // namespace

int DamageCode(DamageFound found) {
    // Damage in the low 8 bits, chunk above them. ChunkDamaged (4) in chunk 2 gives 4 | 512 = 516,
    // and DamageOf(516) gives both back. This holds for chunks below 2^24.
    return static_cast<int>(found.damage) | static_cast<int>(found.chunk << 8);
}

DamageFound DamageOf(int code) {
    return {static_cast<Damage>(code & 0xFF), static_cast<std::uint32_t>(code) >> 8};
}

std::string DescribeDamage(DamageFound found) {
    const std::string chunk = "chunk " + std::to_string(found.chunk);
    std::string why;
    switch (found.damage) {
        case Damage::None:
            return "no damage";
        case Damage::ShortBeforeFooter:
            return "it is a DeSmuME save whose save memory before its footer is too short to hold the skills";
        case Damage::Header:
            why = "its header is damaged";
            break;
        case Damage::ChunkTooLong:
            why = chunk + " is longer than its chunk size allows";
            break;
        case Damage::PastEnd:
            why = chunk + " runs past the end of the file";
            break;
        case Damage::ChunkDamaged:
            why = chunk + " is damaged";
            break;
        case Damage::SizeDiffers:
            why = "its chunks do not hold the size its header gives";
            break;
        case Damage::TooLarge:
            why = "it holds more save memory than this program reads (64 MiB)";
            break;
    }
    return "it is a RetroArch-compressed save that cannot be read: " + why;
}

bool HasCompressedMagic(std::string_view start) {
    return start.substr(0, kCompressedMagic.size()) == kCompressedMagic;
}

DamageFound Decompress(std::string_view file, CompressedSave& save) {
    assert(HasCompressedMagic(file));
    save = {};
    // The file's length is checked before anything is read, and the memory size before the
    // reserve, so no more than kSaveMemoryLimit is ever reserved.
    if (file.size() > kCompressedFileLimit) {
        return {Damage::TooLarge, 0};
    }
    if (file.size() < kCompressedHeaderSize) {
        return {Damage::Header, 0};
    }
    const std::uint64_t chunkSize = LittleEndian(file.substr(8, 4));
    const std::uint64_t size = LittleEndian(file.substr(12, 8));
    if (chunkSize == 0) {
        return {Damage::Header, 0};
    }
    if (size > kSaveMemoryLimit) {
        return {Damage::TooLarge, 0};
    }
    // The chunk size is clamped to kSaveMemoryLimit first, so a huge chunk size in the header
    // cannot raise the bound past the stream of a 64 MiB chunk.
    const std::uint64_t longestStream = LongestStream(std::min<std::uint64_t>(chunkSize, kSaveMemoryLimit));
    std::string memory;
    memory.reserve(static_cast<std::size_t>(size));
    std::string inflated;
    std::size_t at = kCompressedHeaderSize;
    std::uint32_t chunk = 0;
    // Goes on until the file is used up and the size is reached. A header giving size 0 with no
    // chunks after it yields empty memory.
    while (at < file.size() || memory.size() < size) {
        ++chunk;
        if (file.size() - at < 4) {
            // With fewer than 4 bytes left, memory still short means the chunks ran out; otherwise
            // 1 to 3 stray bytes trail the last chunk.
            return {memory.size() < size ? Damage::PastEnd : Damage::SizeDiffers, chunk};
        }
        const std::uint64_t length = LittleEndian(file.substr(at, 4));
        at += 4;
        if (length > longestStream) {
            return {Damage::ChunkTooLong, chunk};
        }
        if (length > file.size() - at) {
            return {Damage::PastEnd, chunk};
        }
        if (memory.size() >= size) {
            return {Damage::SizeDiffers, chunk};  // a chunk more than the size needs
        }
        // Each chunk but the last is a whole chunk size, the last what is left.
        const std::size_t expected =
            static_cast<std::size_t>(std::min<std::uint64_t>(chunkSize, size - memory.size()));
        const std::string_view stream = file.substr(at, static_cast<std::size_t>(length));
        // With size 100000 and chunk size 65536, chunk 1 must inflate to 65536 bytes and chunk 2
        // to 34464.
        if (!InflateChunk(stream, expected, inflated)) {
            return {Damage::ChunkDamaged, chunk};
        }
        if (inflated.size() > expected) {
            // More than the chunk size, or more than the last chunk's share of the size.
            return {expected == chunkSize ? Damage::ChunkTooLong : Damage::SizeDiffers, chunk};
        }
        if (inflated.size() != expected) {
            return {Damage::SizeDiffers, chunk};
        }
        memory += inflated;
        at += static_cast<std::size_t>(length);
    }
    // Only a read that got through every chunk fills `save`.
    save.memory = std::move(memory);
    save.chunkSize = static_cast<std::uint32_t>(chunkSize);
    return {};
}

std::string Compress(std::string_view memory, std::uint32_t chunkSize) {
    assert(chunkSize > 0);
    std::string out(kCompressedMagic);
    AppendLittleEndian(out, chunkSize, 4);
    AppendLittleEndian(out, memory.size(), 8);
    // Every chunk holds chunkSize bytes except possibly the last. Empty memory writes only the
    // 20-byte header, which Decompress accepts.
    for (std::size_t at = 0; at < memory.size(); at += chunkSize) {
        const std::string stream = DeflateChunk(memory.substr(at, chunkSize));
        AppendLittleEndian(out, stream.size(), 4);
        out += stream;
    }
    return out;
}
