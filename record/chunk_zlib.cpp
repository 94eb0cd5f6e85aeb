/*
 * Makes the two zlib calls a compressed save needs. InflateChunk inflates a whole stream in one
 * Z_FINISH call into a buffer one byte past the limit. DeflateChunk compresses with compress2 into
 * a buffer sized by compressBound, then trims it.
 */
#include <zlib.h>

#include <cassert>

#include "record/chunk_codec.h"

bool InflateChunk(std::string_view stream, std::size_t limit, std::string& out) {
    // The extra byte lets an oversized stream show itself: with limit 100, a stream inflating to
    // 500 bytes fills all 101 and stops, and 101 > 100 returns true.
    out.assign(limit + 1, '\0');
    z_stream z{};
    if (inflateInit(&z) != Z_OK) {
        return false;
    }
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int status = inflate(&z, Z_FINISH);
    out.resize(out.size() - z.avail_out);
    const bool whole = status == Z_STREAM_END && z.avail_in == 0;
    inflateEnd(&z);
    return whole || out.size() > limit;
}

std::string DeflateChunk(std::string_view data) {
    // RetroArch compresses at this level; the same keeps a rewritten file like one it wrote.
    constexpr int kLevel = 6;
    uLongf length = compressBound(static_cast<uLong>(data.size()));
    std::string out(length, '\0');
    const int status = compress2(reinterpret_cast<Bytef*>(out.data()), &length,
                                 reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()), kLevel);
    assert(status == Z_OK);
    (void)status;
    out.resize(length);
    return out;
}
