/*
 * Builds test input in memory: the compressors turn a whole text into one gzip, zstd, xz or bzip2
 * stream, and utf16 re-encodes UTF-8 text. Each compressor sizes its output for the worst case,
 * compresses in a single call and then shrinks the string to the bytes written. A failed
 * compression becomes a std::runtime_error naming the library call. The functions share no state
 * and can be called in any order.
 */
#pragma once

// Archives made in the test with the same libraries the program decodes them with, and
// UTF-16 text, so every fixture is a few lines of code instead of a binary file.

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace archive {

inline std::string gzip(std::string_view text, int level = 6) {
    z_stream s{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
    if (deflateInit2(&s, level, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2");
    }
    std::string out(deflateBound(&s, text.size()) + 64, '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    s.avail_in = static_cast<uInt>(text.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = static_cast<uInt>(out.size());
    // One call has to finish the stream, so even Z_OK, which means that output space ran out,
    // counts as a failure.
    if (deflate(&s, Z_FINISH) != Z_STREAM_END) {
        throw std::runtime_error("deflate");
    }
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

// With a checksum, as the zstd tool writes by default.
inline std::string zstd(std::string_view text, int level = 3) {
    ZSTD_CCtx* context = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, level);
    ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, 1);
    std::string out(ZSTD_compressBound(text.size()), '\0');
    const size_t n = ZSTD_compress2(context, out.data(), out.size(), text.data(), text.size());
    // Freed before the check, so that the throw below cannot leak the context.
    ZSTD_freeCCtx(context);
    if (ZSTD_isError(n)) {
        throw std::runtime_error("ZSTD_compress2");
    }
    out.resize(n);
    return out;
}

inline std::string xz(std::string_view text, uint32_t preset = 1) {
    std::string out(lzma_stream_buffer_bound(text.size()), '\0');
    size_t n = 0;
    if (lzma_easy_buffer_encode(
            preset, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const uint8_t*>(text.data()),
            text.size(), reinterpret_cast<uint8_t*>(out.data()), &n, out.size()) != LZMA_OK) {
        throw std::runtime_error("lzma_easy_buffer_encode");
    }
    out.resize(n);
    return out;
}

inline std::string bzip2(std::string_view text, int blockSize = 9) {
    // Room for 1 percent growth plus 600 bytes: 10,000 bytes of text get 10,700. The call reads
    // size as the capacity and leaves the written length in it.
    auto size = static_cast<unsigned>(text.size() + text.size() / 100 + 600);
    std::string out(size, '\0');
    if (BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(text.data()),
                                 static_cast<unsigned>(text.size()), blockSize, 0, 0) != BZ_OK) {
        throw std::runtime_error("BZ2_bzBuffToBuffCompress");
    }
    out.resize(size);
    return out;
}

// UTF-8 text (well formed) as UTF-16 with its byte-order mark.
inline std::string utf16(std::string_view utf8, bool bigEndian) {
    std::string out = bigEndian ? "\xfe\xff" : "\xff\xfe";
    auto unit = [&](uint32_t u) {
        const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    };
    for (size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        const int length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        uint32_t code = length == 1   ? c
                        : length == 2 ? c & 0x1F
                        : length == 3 ? c & 0x0F
                                      : c & 0x07;
        for (int k = 1; k < length; ++k) {
            // Each following byte adds six bits: for C3 A9 the code starts as 3 and becomes 3 << 6
            // | 0x29, which is 0xE9.
            code =
                code << 6 | (static_cast<unsigned char>(utf8[i + static_cast<size_t>(k)]) & 0x3F);
        }
        i += static_cast<size_t>(length);
        if (code >= 0x10000) {
            // Codes past 16 bits become a surrogate pair: U+1F600 less 0x10000 is 0xF600, which
            // splits into 0xD83D and 0xDE00.
            unit(0xD800 + ((code - 0x10000) >> 10));
            unit(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            unit(code);
        }
    }
    return out;
}

}  // namespace archive
