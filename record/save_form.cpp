#include "record/save_form.h"

#include <cassert>

#ifndef ORVANE_NO_ZLIB
#include <zlib.h>
#endif

namespace {

#ifndef ORVANE_NO_ZLIB
// RetroArch compresses at this level; the same keeps a rewritten file like one it wrote.
constexpr int kCompressionLevel = 6;

std::uint64_t LittleEndian(std::string_view bytes) {
    std::uint64_t value = 0;
    for (std::size_t i = bytes.size(); i-- > 0;) {
        value = value << 8 | static_cast<std::uint8_t>(bytes[i]);
    }
    return value;
}

void AppendLittleEndian(std::string& out, std::uint64_t value, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        out += static_cast<char>(value >> (8 * i) & 0xFF);
    }
}

// Inflates one chunk's zlib stream, which must fill `out` (of the size it is to have) exactly and end.
bool Inflate(std::string_view stream, char* out, std::size_t size) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) {
        return false;
    }
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = reinterpret_cast<Bytef*>(out);
    z.avail_out = static_cast<uInt>(size);
    const int status = inflate(&z, Z_FINISH);
    const bool whole = status == Z_STREAM_END && z.avail_out == 0 && z.avail_in == 0;
    inflateEnd(&z);
    return whole;
}

// How much save memory a chunk's stream holds, read by inflating it into a buffer of the chunk size.
bool InflatedSize(std::string_view stream, std::string& buffer, std::size_t& size) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) {
        return false;
    }
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = reinterpret_cast<Bytef*>(buffer.data());
    z.avail_out = static_cast<uInt>(buffer.size());
    const int status = inflate(&z, Z_FINISH);
    size = buffer.size() - z.avail_out;
    const bool whole = status == Z_STREAM_END && z.avail_in == 0;
    inflateEnd(&z);
    return whole;
}
#endif

}  // namespace

int DamageCode(DamageFound found) {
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
        case Damage::NotInThisEdition:
            return "it is a RetroArch-compressed save, which this edition of the program cannot read";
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

#ifdef ORVANE_NO_ZLIB
DamageFound Decompress(std::string_view file, CompressedSave& save) {
    assert(HasCompressedMagic(file));
    (void)file;
    save = {};
    return {Damage::NotInThisEdition, 0};
}

std::string Compress(std::string_view, std::uint32_t) {
    assert(false && "never asked: no compressed save is read");
    return {};
}
#else
DamageFound Decompress(std::string_view file, CompressedSave& save) {
    assert(HasCompressedMagic(file));
    save = {};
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
    // A chunk's stream can be no longer than zlib makes of chunk-size bytes that do not compress.
    const std::uint64_t longestStream = compressBound(static_cast<uLong>(std::min<std::uint64_t>(
        chunkSize, kSaveMemoryLimit)));
    std::string memory;
    memory.reserve(static_cast<std::size_t>(size));
    std::string buffer;
    std::size_t at = kCompressedHeaderSize;
    std::uint32_t chunk = 0;
    while (at < file.size() || memory.size() < size) {
        ++chunk;
        if (file.size() - at < 4) {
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
        const std::size_t before = memory.size();
        memory.resize(before + expected);
        if (!Inflate(stream, memory.data() + before, expected)) {
            // Tell a stream that holds more than a chunk, or another size, from one that is damaged.
            buffer.resize(static_cast<std::size_t>(std::min<std::uint64_t>(chunkSize, kSaveMemoryLimit)) + 1);
            std::size_t held = 0;
            const bool whole = InflatedSize(stream, buffer, held);
            if (held > chunkSize) {
                return {Damage::ChunkTooLong, chunk};
            }
            return {whole ? Damage::SizeDiffers : Damage::ChunkDamaged, chunk};
        }
        at += static_cast<std::size_t>(length);
    }
    save.memory = std::move(memory);
    save.chunkSize = static_cast<std::uint32_t>(chunkSize);
    return {};
}

std::string Compress(std::string_view memory, std::uint32_t chunkSize) {
    assert(chunkSize > 0);
    std::string out(kCompressedMagic);
    AppendLittleEndian(out, chunkSize, 4);
    AppendLittleEndian(out, memory.size(), 8);
    for (std::size_t at = 0; at < memory.size(); at += chunkSize) {
        const std::string_view chunk = memory.substr(at, chunkSize);
        uLongf length = compressBound(static_cast<uLong>(chunk.size()));
        const std::size_t lengthAt = out.size();
        out.resize(lengthAt + 4 + length);
        const int status = compress2(reinterpret_cast<Bytef*>(out.data() + lengthAt + 4), &length,
                                     reinterpret_cast<const Bytef*>(chunk.data()),
                                     static_cast<uLong>(chunk.size()), kCompressionLevel);
        assert(status == Z_OK);
        (void)status;
        out.resize(lengthAt + 4 + length);
        std::string lengthBytes;
        AppendLittleEndian(lengthBytes, length, 4);
        out.replace(lengthAt, 4, lengthBytes);
    }
    return out;
}
#endif
