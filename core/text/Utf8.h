#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// How the program reads the bytes of a log as characters, shared by the decoders and the
// search so that what is found is what is shown.
namespace utf8 {

struct Decoded {
    char32_t codePoint;
    size_t length;
};

inline bool isContinuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

// One character at bytes[i]: a well-formed UTF-8 sequence (no overlong forms, no
// surrogates, nothing above U+10FFFF), or else the single byte read as Latin-1.
inline Decoded decodeAt(std::string_view bytes, size_t i) {
    const auto at = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
    const unsigned char b0 = at(i);
    const size_t left = bytes.size() - i;
    if (b0 < 0x80) {
        return {b0, 1};
    }
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        if (left >= 2 && isContinuation(at(i + 1))) {
            return {static_cast<char32_t>(((b0 & 0x1F) << 6) | (at(i + 1) & 0x3F)), 2};
        }
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        if (left >= 3) {
            const unsigned char b1 = at(i + 1);
            // E0 would be overlong below A0; ED at A0 and above encodes a surrogate.
            const unsigned char low = b0 == 0xE0 ? 0xA0 : 0x80;
            const unsigned char high = b0 == 0xED ? 0x9F : 0xBF;
            if (b1 >= low && b1 <= high && isContinuation(at(i + 2))) {
                return {static_cast<char32_t>(((b0 & 0x0F) << 12) | ((b1 & 0x3F) << 6) |
                                              (at(i + 2) & 0x3F)),
                        3};
            }
        }
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        if (left >= 4) {
            const unsigned char b1 = at(i + 1);
            // F0 would be overlong below 90; F4 at 90 and above passes U+10FFFF.
            const unsigned char low = b0 == 0xF0 ? 0x90 : 0x80;
            const unsigned char high = b0 == 0xF4 ? 0x8F : 0xBF;
            if (b1 >= low && b1 <= high && isContinuation(at(i + 2)) && isContinuation(at(i + 3))) {
                return {static_cast<char32_t>(((b0 & 0x07) << 18) | ((b1 & 0x3F) << 12) |
                                              ((at(i + 2) & 0x3F) << 6) | (at(i + 3) & 0x3F)),
                        4};
            }
        }
    }
    return {b0, 1};
}

inline void append(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Characters that draw nothing yet change how the text around them is shown: bidirectional
// embeddings, overrides and isolates (a message can display reversed), zero-width and
// joining marks, line and paragraph separators, the byte order mark, interlinear
// annotations and the tag characters (text hidden in plain sight). Output meant for a
// terminal or another program shows them as escapes, as it does the C0 and C1 controls.
inline bool isInvisibleFormat(char32_t c) {
    return c == 0x00AD || c == 0x061C || c == 0x180E || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x2064) ||
           (c >= 0x2066 && c <= 0x206F) || c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB) ||
           (c >= 0xE0000 && c <= 0xE007F);
}

// Whether the bytes are UTF-8 throughout; a byte of 0x80 or more that does not start a
// well-formed sequence is shown alone, as its Latin-1 character. Eight ASCII bytes a step.
inline bool valid(std::string_view bytes) {
    constexpr uint64_t HIGH_BITS = 0x8080808080808080ULL;
    size_t i = 0;
    while (i < bytes.size()) {
        if (i + 8 <= bytes.size()) {
            uint64_t word;
            std::memcpy(&word, bytes.data() + i, 8);
            if ((word & HIGH_BITS) == 0) {
                i += 8;
                continue;
            }
        }
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        const Decoded d = decodeAt(bytes, i);
        if (d.length == 1) {
            return false;
        }
        i += d.length;
    }
    return true;
}

}  // namespace utf8
