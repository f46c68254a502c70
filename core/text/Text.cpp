#include "core/text/Text.h"

#include <array>
#include <cstring>
#include <string_view>

#include "core/text/ByteSearch.h"
#include "core/text/Utf8.h"

namespace {

using utf8::decodeAt;
using utf8::Decoded;

// containsText folds the ASCII letters A-Z only and compares every other byte exactly; the
// search of what is shown (TextSearch.h) builds on it where that gives the same answer.
constexpr std::array<unsigned char, 256> makeFoldTable() {
    std::array<unsigned char, 256> table{};
    for (int c = 0; c < 256; ++c) {
        table[c] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return table;
}
constexpr std::array<unsigned char, 256> FOLD = makeFoldTable();

unsigned char fold(char c) {
    return FOLD[static_cast<unsigned char>(c)];
}

// How often a byte turns up in log text, from rare (0) to common: letters in either case
// by their frequency in English, then digits, punctuation and the blank, which logs are
// full of; bytes from 0x80 on are rare.
constexpr std::array<unsigned char, 256> makeCommonness() {
    std::array<unsigned char, 256> table{};
    constexpr std::string_view LETTERS = "zqxjkvbpygfwmucldrhsnioate";  // rare first
    constexpr std::string_view PUNCTUATION = ".:-_/[],=()'\"";
    for (int c = 0; c < 0x80; ++c) {
        table[c] = 12;
    }
    for (size_t k = 0; k < LETTERS.size(); ++k) {
        table[static_cast<unsigned char>(LETTERS[k])] = static_cast<unsigned char>(1 + k);
        table[static_cast<unsigned char>(LETTERS[k] - 'a' + 'A')] =
            static_cast<unsigned char>(1 + k);
    }
    for (const char c : PUNCTUATION) {
        table[static_cast<unsigned char>(c)] = 27;
    }
    for (int c = '0'; c <= '9'; ++c) {
        table[c] = 28;
    }
    table[' '] = 30;
    return table;
}
constexpr std::array<unsigned char, 256> COMMONNESS = makeCommonness();

// Candidates are the places where the needle's byte at `pivot` and its last byte (its first
// when the pivot is the last) both match in either case, looked for a block at a time, so the
// folded comparison runs only where a hit can lie.
bool containsFolded(std::string_view hay, std::string_view needle, size_t pivot) {
    const size_t other = pivot + 1 == needle.size() ? 0 : needle.size() - 1;
    return holdsNeedle(hay, needle, pivot, other, true);
}

int64_t findFrom(std::string_view text, std::string_view pattern, size_t from) {
    const void* hit =
        memmem(text.data() + from, text.size() - from, pattern.data(), pattern.size());
    return hit ? static_cast<const char*>(hit) - text.data() : -1;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}
bool isBlankOrLineBreak(char c) {
    return isBlank(c) || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

template <typename Predicate>
std::string_view trimWith(std::string_view s, Predicate drop) {
    size_t begin = 0;
    size_t end = s.size();
    while (begin < end && drop(s[begin])) {
        ++begin;
    }
    while (end > begin && drop(s[end - 1])) {
        --end;
    }
    return s.substr(begin, end - begin);
}

}  // namespace

std::string decodeToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        const Decoded d = decodeAt(bytes, i);
        if (d.length > 1) {
            // A valid sequence is already its own UTF-8.
            out.append(bytes.data() + i, d.length);
        } else {
            utf8::append(out, d.codePoint);
        }
        i += d.length;
    }
    return out;
}

std::u16string decodeToUtf16(std::string_view bytes, std::vector<uint32_t>* byteToUnit) {
    std::u16string out;
    out.reserve(bytes.size());
    if (byteToUnit) {
        byteToUnit->clear();
        byteToUnit->reserve(bytes.size() + 1);
    }
    size_t i = 0;
    while (i < bytes.size()) {
        const Decoded d = decodeAt(bytes, i);
        if (byteToUnit) {
            byteToUnit->insert(byteToUnit->end(), d.length, static_cast<uint32_t>(out.size()));
        }
        if (d.codePoint < 0x10000) {
            out.push_back(static_cast<char16_t>(d.codePoint));
        } else {
            const char32_t v = d.codePoint - 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        }
        i += d.length;
    }
    if (byteToUnit) {
        byteToUnit->push_back(static_cast<uint32_t>(out.size()));
    }
    return out;
}

std::vector<int64_t> indices(std::string_view text, std::string_view pattern) {
    std::vector<int64_t> result;
    if (pattern.empty()) {
        return result;
    }
    size_t from = 0;
    while (from + pattern.size() <= text.size()) {
        const int64_t hit = findFrom(text, pattern, from);
        if (hit < 0) {
            break;
        }
        result.push_back(hit);
        // Resume right after the hit, so hits never overlap.
        from = static_cast<size_t>(hit) + pattern.size();
    }
    return result;
}

std::vector<TextRange> ranges(std::string_view text, std::string_view pattern) {
    const std::vector<int64_t> starts = indices(text, pattern);
    std::vector<TextRange> result;
    result.reserve(starts.size());
    const auto n = static_cast<int64_t>(pattern.size());
    for (const int64_t k : starts) {
        result.push_back({k, k + n});
    }
    return result;
}

std::string asciiLower(std::string_view text) {
    std::string out(text.size(), '\0');
    for (size_t i = 0; i < text.size(); ++i) {
        out[i] = static_cast<char>(fold(text[i]));
    }
    return out;
}

char asciiLower(char c) {
    return static_cast<char>(fold(c));
}

bool containsText(std::string_view hay, std::string_view needle, bool ignoreCase) {
    // Every text contains the empty text; callers that treat an empty search as "no
    // condition" test for it before calling.
    if (needle.empty()) {
        return true;
    }
    if (needle.size() > hay.size()) {
        return false;
    }
    if (ignoreCase) {
        return containsFolded(hay, needle, 0);
    }
    return memmem(hay.data(), hay.size(), needle.data(), needle.size()) != nullptr;
}

bool containsFoldedAround(std::string_view hay, std::string_view needle, size_t pivot) {
    if (needle.empty()) {
        return true;
    }
    if (needle.size() > hay.size()) {
        return false;
    }
    return containsFolded(hay, needle, pivot);
}

size_t rarestByte(std::string_view text) {
    size_t pivot = 0;
    for (size_t k = 1; k < text.size(); ++k) {
        if (COMMONNESS[static_cast<unsigned char>(text[k])] <
            COMMONNESS[static_cast<unsigned char>(text[pivot])]) {
            pivot = k;
        }
    }
    return pivot;
}

std::string_view trimBlanks(std::string_view s) {
    return trimWith(s, isBlank);
}

std::string_view trimBlanksAndLineBreaks(std::string_view s) {
    return trimWith(s, isBlankOrLineBreak);
}
