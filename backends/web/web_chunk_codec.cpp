// A compressed save's chunks in the browser edition (record/chunk_codec.h), over the browser's own
// DecompressionStream and CompressionStream in their "deflate" form, which is zlib's: no zlib is built for
// the page. Both wait for the browser's streams through Asyncify, as the dialogs' modal loops do.

#include <emscripten.h>

#include <cstdlib>

#include "record/chunk_codec.h"

// clang-format off
// Inflates `length` bytes at `data`, stopping once more than `limit` bytes came out; the bytes out (at most
// limit + 1) go to a buffer of malloc's, whose address and size are written to `out` and `outSize`.
// Answers 0 when the stream is damaged or is followed by anything.
EM_ASYNC_JS(int, PageInflate, (const char* data, int length, int limit, char** out, int* outSize), {
    const input = HEAPU8.slice(data, data + length);
    const parts = [];
    let total = 0;
    let whole = true;
    try {
        const reader = new Blob([input]).stream().pipeThrough(new DecompressionStream('deflate')).getReader();
        for (;;) {
            const {done, value} = await reader.read();
            if (done) {
                break;
            }
            parts.push(value);
            total += value.length;
            if (total > limit) {
                await reader.cancel();
                break;
            }
        }
    } catch (error) {
        whole = false;
    }
    const size = Math.min(total, limit + 1);
    const buffer = _malloc(Math.max(size, 1));
    let at = 0;
    for (const part of parts) {
        const taken = Math.min(part.length, size - at);
        HEAPU8.set(part.subarray(0, taken), buffer + at);
        at += taken;
    }
    HEAP32[out >> 2] = buffer;
    HEAP32[outSize >> 2] = size;
    return whole || total > limit ? 1 : 0;
});

// Deflates `length` bytes at `data` into one zlib stream, in a buffer of malloc's as above.
EM_ASYNC_JS(void, PageDeflate, (const char* data, int length, char** out, int* outSize), {
    const input = HEAPU8.slice(data, data + length);
    const stream = new Blob([input]).stream().pipeThrough(new CompressionStream('deflate'));
    const bytes = new Uint8Array(await new Response(stream).arrayBuffer());
    const buffer = _malloc(Math.max(bytes.length, 1));
    HEAPU8.set(bytes, buffer);
    HEAP32[out >> 2] = buffer;
    HEAP32[outSize >> 2] = bytes.length;
});
// clang-format on

bool InflateChunk(std::string_view stream, std::size_t limit, std::string& out) {
    char* bytes = nullptr;
    int size = 0;
    const bool answered = PageInflate(stream.data(), static_cast<int>(stream.size()), static_cast<int>(limit),
                                      &bytes, &size) != 0;
    out.assign(bytes, static_cast<std::size_t>(size));
    std::free(bytes);
    return answered;
}

std::string DeflateChunk(std::string_view data) {
    char* bytes = nullptr;
    int size = 0;
    PageDeflate(data.data(), static_cast<int>(data.size()), &bytes, &size);
    std::string out(bytes, static_cast<std::size_t>(size));
    std::free(bytes);
    return out;
}
