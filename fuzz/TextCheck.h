#pragma once

// The check of the text fuzz target, also run by the regular tests on the saved inputs.
// Text search and decoding: indices() and ranges() against a search that compares at every
// position, the case-folding search and the trimming against plain loops, and the decoding
// against a decoder written from the table of well-formed UTF-8. The byte-to-unit map must
// be exact, since the window draws search hits found in bytes onto the decoded text.
//
// Input: the first byte's value modulo 8 is the pattern's length, the pattern follows, the
// rest is the text.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Reference.h"
#include "core/text/Text.h"

namespace fuzzcheck {

using ref::check;

void checkSearch(std::string_view text, std::string_view pattern) {
    const std::vector<int64_t> hits = indices(text, pattern);
    check(hits == ref::indices(text, pattern), "indices");
    const std::vector<TextRange> spans = ranges(text, pattern);
    check(spans.size() == hits.size(), "one range per index");
    for (size_t k = 0; k < hits.size(); ++k) {
        check(spans[k].lowerBound == hits[k] &&
                  spans[k].upperBound == hits[k] + static_cast<int64_t>(pattern.size()),
              "range bounds");
    }
    check(containsText(text, pattern, false) == ref::contains(text, pattern), "containsText");
    const std::string key = ref::lower(pattern);
    check(containsText(text, key, true) == ref::contains(ref::lower(text), key),
          "containsText ignoring case");
}

bool isAscii(std::string_view s) {
    for (char c : s) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

void checkDecoding(std::string_view bytes, std::string_view pattern) {
    const std::vector<ref::Char> chars = ref::decode(bytes);

    const std::string utf8 = decodeToUtf8(bytes);
    check(ref::validUtf8(utf8), "decodeToUtf8 gives valid UTF-8");
    const std::vector<ref::Char> again = ref::decode(utf8);
    check(again.size() == chars.size(), "decodeToUtf8 keeps every character");
    for (size_t k = 0; k < chars.size(); ++k) {
        check(again[k].code == chars[k].code, "decodeToUtf8 character");
    }
    if (ref::validUtf8(bytes)) {
        check(utf8 == bytes, "valid UTF-8 passes unchanged");
    }

    std::vector<uint32_t> map;
    const std::u16string utf16 = decodeToUtf16(bytes, &map);
    check(utf16 == ref::utf16(chars), "decodeToUtf16");
    check(decodeToUtf16(bytes) == utf16, "decodeToUtf16 without the map");
    check(map.size() == bytes.size() + 1, "one map entry per byte and one for the end");
    size_t at = 0;
    uint32_t unit = 0;
    for (const ref::Char& c : chars) {
        for (size_t k = 0; k < c.length; ++k) {
            check(map[at + k] == unit, "every byte of a character maps to its first unit");
        }
        at += c.length;
        unit += c.code >= 0x10000 ? 2 : 1;
    }
    check(map[at] == unit && unit == utf16.size(), "the end maps to the end");

    // A hit of an ASCII pattern covers exactly its own characters on the decoded text.
    for (const TextRange& r : ranges(bytes, pattern)) {
        const uint32_t from = map[static_cast<size_t>(r.lowerBound)];
        const uint32_t to = map[static_cast<size_t>(r.upperBound)];
        check(from <= to && to <= utf16.size(), "range on the decoded text");
        if (isAscii(pattern)) {
            check(to - from == pattern.size(), "an ASCII hit keeps its length");
            for (size_t k = 0; k < pattern.size(); ++k) {
                check(utf16[from + k] == static_cast<char16_t>(pattern[k]), "an ASCII hit");
            }
        }
    }
}

}  // namespace fuzzcheck

inline void checkText(std::string_view bytes) {
    using namespace fuzzcheck;
    const size_t size = bytes.size();
    const size_t patternLength =
        size == 0 ? 0 : std::min<size_t>(static_cast<unsigned char>(bytes[0]) % 8, size - 1);
    const std::string_view pattern = bytes.substr(size == 0 ? 0 : 1, patternLength);
    const std::string_view text = bytes.substr(std::min(size, 1 + patternLength));

    checkSearch(text, pattern);
    const std::string lowerText = asciiLower(text);
    check(lowerText == ref::lower(text), "asciiLower");
    checkSearch(lowerText, asciiLower(pattern));
    check(trimBlanks(text) == ref::trim(text, ref::isBlank), "trimBlanks");
    check(trimBlanksAndLineBreaks(text) == ref::trim(text, ref::isBlankOrBreak),
          "trimBlanksAndLineBreaks");
    checkDecoding(text, pattern);
    checkDecoding(bytes, pattern);
}
