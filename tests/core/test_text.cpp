/*
 * Checks the decoding of raw bytes to UTF-8 and UTF-16, the byte-wise searches and the trimming of
 * blanks. Expected results come from tables where the edge cases can be listed, and from a simpler
 * search where they cannot: the pivot search is held against containsText(), the block search
 * against a plain loop. Positions count bytes, and case folding concerns the ASCII letters alone.
 * The kernel of the block search is chosen by a scoped object that has to live while the searches
 * run.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/text/ByteSearch.h"
#include "core/text/Text.h"

namespace {

struct DecodeCase {
    const char* name;
    // A std::string, not a C string, so that a case can hold a NUL; such a case has to give its
    // length, as "a\0b" with 3 does.
    std::string bytes;
    std::string utf8;
    std::u16string utf16;
};

// A byte that is not part of a well-formed sequence is taken as the Latin-1 character of the same
// number, and decoding goes on with the next byte. So E2 82 z is not one error but three
// characters: U+00E2, U+0082 and z. The literals before "5" are split because a hex escape would
// otherwise swallow the digit.
const DecodeCase DECODE_CASES[] = {
    {"ascii", "plain text", "plain text", u"plain text"},
    {"nul passes", std::string("a\0b", 3), std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    {"two-byte", "caf\xC3\xA9", "caf\xC3\xA9", u"caf\u00E9"},
    {"three-byte",
     "\xE2\x82\xAC"
     "5",
     "\xE2\x82\xAC"
     "5",
     u"\u20AC"
     "5"},
    {"four-byte", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", u"\U0001F600"},
    {"highest code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
    {"lone Latin-1 byte", "caf\xE9", "caf\xC3\xA9", u"caf\u00E9"},
    {"byte 0xFF", "\xFF", "\xC3\xBF", u"\u00FF"},
    {"lone continuation", "\x80x", "\xC2\x80x", u"\u0080x"},
    {"truncated two-byte", "a\xC3", "a\xC3\x83", u"a\u00C3"},
    {"truncated three-byte", "\xE2\x82z", "\xC3\xA2\xC2\x82z", u"\u00E2\u0082z"},
    {"truncated four-byte", "\xF0\x9F\x98", "\xC3\xB0\xC2\x9F\xC2\x98", u"\u00F0\u009F\u0098"},
    {"overlong two-byte", "\xC0\xAF", "\xC3\x80\xC2\xAF", u"\u00C0\u00AF"},
    {"overlong three-byte", "\xE0\x80\xAF", "\xC3\xA0\xC2\x80\xC2\xAF", u"\u00E0\u0080\u00AF"},
    {"overlong four-byte", "\xF0\x8F\xBF\xBF", "\xC3\xB0\xC2\x8F\xC2\xBF\xC2\xBF",
     u"\u00F0\u008F\u00BF\u00BF"},
    {"surrogate", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80", u"\u00ED\u00A0\u0080"},
    {"above U+10FFFF", "\xF4\x90\x80\x80", "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80",
     u"\u00F4\u0090\u0080\u0080"},
    {"valid after invalid", "\xFF\xC3\xA9", "\xC3\xBF\xC3\xA9", u"\u00FF\u00E9"},
};

}  // namespace

TEST(Decode, BothEncodingsFollowTheTable) {
    for (const DecodeCase& c : DECODE_CASES) {
        EXPECT_EQ(decodeToUtf8(c.bytes), c.utf8) << c.name;
        EXPECT_EQ(decodeToUtf16(c.bytes), c.utf16) << c.name;
    }
}

// The map has one entry for each byte and one for the end, here 9 + 1. The four bytes of the emoji
// all map to unit 2, the first of its two units, so 3 never appears and ÿ starts at 4.
TEST(Decode, ByteToUnitMapsEveryByteToItsCharacterStart) {
    // a | é (2 bytes) | 😀 (4 bytes, 2 units) | Latin-1 ÿ | z
    const std::string bytes = "a\xC3\xA9\xF0\x9F\x98\x80\xFFz";
    std::vector<uint32_t> map;
    const std::u16string units = decodeToUtf16(bytes, &map);
    EXPECT_EQ(units, u"a\u00E9\U0001F600\u00FFz");
    EXPECT_EQ(map, (std::vector<uint32_t>{0, 1, 1, 2, 2, 2, 2, 4, 5, 6}));

    // The map filled above is handed in again: its old entries must go, and empty input leaves
    // just the entry for the end.
    decodeToUtf16("", &map);
    EXPECT_EQ(map, std::vector<uint32_t>{0});
}

// Hits do not overlap: after one the search goes on behind it, so "aa" is found in "aaaa" at 0 and
// 2, not at 1. An empty pattern has no hits, and case counts.
TEST(Search, IndicesAndRangesFollowTheTable) {
    struct Case {
        std::string_view text;
        std::string_view pattern;
        std::vector<int64_t> expected;
    };
    const Case cases[] = {
        {"aaaa", "aa", {0, 2}},
        {"aaa", "aa", {0}},
        {"abcabc", "bc", {1, 4}},
        {"abcabc", "abcabc", {0}},
        {"abc", "", {}},
        {"", "", {}},
        {"", "a", {}},
        {"ab", "abc", {}},
        {"Disk disk", "disk", {5}},
        {"x\xC3\xA9x\xC3\xA9", "\xC3\xA9", {1, 4}},  // byte offsets
    };
    for (const Case& c : cases) {
        EXPECT_EQ(indices(c.text, c.pattern), c.expected) << c.text << " / " << c.pattern;
        std::vector<TextRange> expectedRanges;
        for (int64_t k : c.expected) {
            // A range is half open: "bc" at 1 gives {1, 3}.
            expectedRanges.push_back({k, k + static_cast<int64_t>(c.pattern.size())});
        }
        EXPECT_EQ(ranges(c.text, c.pattern), expectedRanges) << c.text << " / " << c.pattern;
    }
}

// @ and `, [ and {, and the last bytes of É and é differ by 0x20 just as A and a do, so folding by
// that bit alone would wrongly match them. Unlike in indices(), an empty needle is found.
TEST(Search, ContainsTextFoldsAsciiOnly) {
    struct Case {
        std::string_view hay;
        std::string_view needle;
        bool ignoreCase;
        bool expected;
    };
    const Case cases[] = {
        {"Disk 3 full", "disk", false, false},
        {"Disk 3 full", "disk", true, true},
        {"Disk 3 full", "full", false, true},
        {"DISK", "disk", true, true},
        {"aAb", "ab", true, true},  // the lower-case candidate fails, the upper one hits
        {"Aab", "ab", true, true},
        {"axab", "ab", true, true},   // the second lower-case candidate hits
        {"AxAB", "ab", true, true},   // the second upper-case candidate hits
        {"xyzAB", "ab", true, true},  // hit at the last possible start
        {"xyzA", "ab", true, false},
        {"a[B", "[b", true, true},  // first byte is not a letter
        {"@", "`", true, false},    // neighbours of A-Z and a-z are not letters
        {"[", "{", true, false},
        {"\xC3\x89", "\xC3\xA9", true, false},  // É and é differ: no Unicode folding
        {"abc", "", false, true},
        {"ab", "abc", true, false},
        {"", "a", true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(containsText(c.hay, c.needle, c.ignoreCase), c.expected)
            << c.hay << " / " << c.needle << " ignoreCase=" << c.ignoreCase;
    }
}

// The folded search may look for any byte of the needle first: wherever it looks, it finds
// what the search from the first byte finds, hits at either end of the text included.
TEST(Search, FoldedSearchFromAnyByteOfTheNeedle) {
    const std::string_view hays[] = {"xyzAB", "ABxyz", "aAbB qzQ", "Disk FULL", "q", "", "zzzq"};
    const std::string_view needles[] = {"ab", "xyz", "bq", "k f", "full", "q", "zq", "aabbb"};
    for (const std::string_view hay : hays) {
        for (const std::string_view needle : needles) {
            // The pivot has to be an index into the needle. The needles in the table are in lower
            // case already.
            for (size_t pivot = 0; pivot < needle.size(); ++pivot) {
                EXPECT_EQ(containsFoldedAround(hay, needle, pivot), containsText(hay, needle, true))
                    << hay << " / " << needle << " from " << pivot;
            }
        }
    }
    // The result is an index, not a byte. For an empty needle it is 0, which indexes nothing.
    EXPECT_EQ(rarestByte("timeout"), 2u);  // m
    EXPECT_EQ(rarestByte("caf\xc3\xa9"), 3u);
    EXPECT_EQ(rarestByte(""), 0u);
}

TEST(Search, AsciiLowerLeavesOtherBytes) {
    EXPECT_EQ(asciiLower("ABC xyz @[`{ \xC3\x89"), "abc xyz @[`{ \xC3\x89");
    EXPECT_EQ(asciiLower('Q'), 'q');
    EXPECT_EQ(asciiLower('\xC9'), '\xC9');
}

TEST(Trim, BlanksAndLineBreaks) {
    struct Case {
        std::string_view input;
        // Only spaces and tabs go, and trimming stops at the first other byte: "\tmain\r" keeps
        // its \r. The next field also drops \r, \n, \v and \f.
        std::string_view blanks;
        std::string_view blanksAndBreaks;
    };
    const Case cases[] = {
        {"", "", ""},
        {" \t ", "", ""},
        {" ERROR\t", "ERROR", "ERROR"},
        {"a b", "a b", "a b"},
        {"\r\n x \n", "\r\n x \n", "x"},
        {"\v\fx\f", "\v\fx\f", "x"},
        {"\tmain\r", "main\r", "main"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(trimBlanks(c.input), c.blanks) << '[' << c.input << ']';
        EXPECT_EQ(trimBlanksAndLineBreaks(c.input), c.blanksAndBreaks) << '[' << c.input << ']';
    }
}

// The block searches, with either kernel, against a plain loop: random texts of bytes next to
// the letters (@ [ ` {), both cases, bytes of 0x80 on, of every length around the 16 and
// 32 bytes of a step, tried from every pair of needle positions.
TEST(Search, BlockSearchesAgreeWithAPlainLoop) {
    const std::string alphabet = "aAzZqQ@[`{ 0\xc3\xa9\xff";
    const auto plain = [](std::string_view hay, std::string_view needle, bool fold) {
        // Written as a sum because hay.size() - needle.size() would wrap around for a needle
        // longer than the text.
        for (size_t s = 0; s + needle.size() <= hay.size(); ++s) {
            bool same = true;
            for (size_t k = 0; k < needle.size() && same; ++k) {
                same = fold ? asciiLower(hay[s + k]) == asciiLower(needle[k])
                            : hay[s + k] == needle[k];
            }
            if (same) {
                return true;
            }
        }
        return false;
    };
    // The fixed seed makes a failure repeatable. The generator runs on into the second pass, so
    // the two kernels see different texts.
    std::mt19937 random(3);
    for (const bool baseline : {false, true}) {
        const ScopedBaselineByteSearch steps(baseline);
        for (int round = 0; round < 20000; ++round) {
            std::string hay(random() % 90, ' ');
            for (char& c : hay) {
                c = alphabet[random() % alphabet.size()];
            }
            std::string needle(1 + random() % 4, ' ');
            for (char& c : needle) {
                c = alphabet[random() % alphabet.size()];
            }
            // Often a needle that is there, cut from the text and with its cases changed.
            if (random() % 2 == 0 && hay.size() >= needle.size()) {
                // The + 1 lets the cut reach the very end of the text.
                const size_t at = random() % (hay.size() - needle.size() + 1);
                for (size_t k = 0; k < needle.size(); ++k) {
                    const char c = hay[at + k];
                    // Subtracting 32 turns q (113) into Q (81). Such a needle is still present
                    // when folding, but often absent when case counts.
                    needle[k] =
                        random() % 2 && c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
                }
            }
            // The two positions may be equal or in reverse order; a needle of one byte makes both
            // 0.
            const size_t first = random() % needle.size();
            const size_t second = random() % needle.size();
            for (const bool fold : {false, true}) {
                ASSERT_EQ(holdsNeedle(hay, needle, first, second, fold), plain(hay, needle, fold))
                    << "[" << hay << "] / [" << needle << "] " << first << "," << second << " fold "
                    << fold << " baseline " << baseline;
            }
        }
    }
}
