#pragma once

// The two calls a compressed save makes of zlib, one chunk's stream at a time: record/chunk_zlib.cpp makes
// them with the library itself; the browser edition, which has no zlib built for it, with the browser's own
// streams (backends/web/web_chunk_codec.cpp).

#include <cstddef>
#include <string>
#include <string_view>

// Inflates one chunk's zlib stream into `out`. True when the stream is whole and nothing follows it, or when
// it inflates to more than `limit` bytes: `out` then holds `limit` + 1 of them, enough to tell so. False when
// it is damaged.
bool InflateChunk(std::string_view stream, std::size_t limit, std::string& out);

// `data` as one zlib stream, at RetroArch's level.
std::string DeflateChunk(std::string_view data);
