#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A log is bytes. For display, valid UTF-8 sequences are decoded as such and every other
// byte stands for the Latin-1 character of its value, so any file shows without loss.
std::string decodeToUtf8(std::string_view bytes);
// The same decoding into UTF-16. When byteToUnit is given it receives bytes.size() + 1
// entries: the UTF-16 index at which each byte's character starts (bytes inside a
// multi-byte sequence map to the start of their character), so byte ranges found by the
// search functions can be drawn on the decoded text.
std::u16string decodeToUtf16(std::string_view bytes, std::vector<uint32_t>* byteToUnit = nullptr);

// Half-open range of byte offsets.
struct TextRange {
    int64_t lowerBound = 0;
    int64_t upperBound = 0;
    bool operator==(const TextRange&) const = default;
};

// Offsets of the non-overlapping occurrences of pattern in text, left to right.
// An empty pattern is never found.
std::vector<int64_t> indices(std::string_view text, std::string_view pattern);
std::vector<TextRange> ranges(std::string_view text, std::string_view pattern);

// Byte searches: case folding here is ASCII only, and other bytes compare exactly. What the
// user searches for is matched against the shown text by TextSearch (TextSearch.h).
std::string asciiLower(std::string_view text);
char asciiLower(char c);
// Whether hay contains needle, where needle is already lower-cased when ignoreCase is set.
bool containsText(std::string_view hay, std::string_view needle, bool ignoreCase);
// containsText ignoring case, with memchr looking for needle[pivot]: rarestByte(needle)
// makes the folded comparison run at fewer places than the first byte would.
bool containsFoldedAround(std::string_view hay, std::string_view needle, size_t pivot);
// The position of the byte least common in log text (non-ASCII bytes, then rare letters).
size_t rarestByte(std::string_view text);

// Blank = space and tab; line break adds \n \v \f \r.
std::string_view trimBlanks(std::string_view s);
// The text after a UTF-8 byte order mark at its start, or the whole text.
inline std::string_view withoutByteOrderMark(std::string_view s) {
    return s.substr(0, 3) == "\xEF\xBB\xBF" ? s.substr(3) : s;
}
std::string_view trimBlanksAndLineBreaks(std::string_view s);
