/*
 * Compares TextSearch with three independent expectations: a table of worked cases, a slow search
 * over random texts, and long texts whose hits are computed while the text is built. A search is
 * constructed from a needle and an ignore-case flag, then asked for the byte ranges of its hits
 * and for a plain yes or no, and both answers have to agree. The slow search goes through the
 * display decoder, so matching is defined on the characters a reader sees, while the results are
 * still offsets into the raw bytes.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/Text.h"
#include "core/text/TextSearch.h"

namespace {

// UTF-8 of the characters the cases use.
#define E_ACUTE "\xc3\xa9"         // é
// These are macros so that they join neighbouring literals at compile time. Escapes are converted
// before the literals are joined, so E_ACUTE_UP "CHEC" keeps its C; inside a single literal, \x89C
// would be read as one longer hex escape.
#define E_ACUTE_UP "\xc3\x89"      // É
#define KELVIN "\xe2\x84\xaa"      // K, folds to k
#define LONG_S "\xc5\xbf"          // ſ, folds to s
#define SHARP_S "\xc3\x9f"         // ß
#define SHARP_S_UP "\xe1\xba\x9e"  // ẞ, folds to ß
#define EMOJI "\xf0\x9f\x98\x80"   // four bytes, two UTF-16 units

// One row of the table. The expected ranges are half-open and count bytes, not characters: "caf"
// plus a raw \xe9 is {0, 4}, while the same word in UTF-8 is {0, 5}.
struct SearchCase {
    const char* name;
    std::string hay;
    std::string needle;
    bool ignoreCase;
    std::vector<TextRange> expected;  // byte ranges of the hay
};

TEST(TextSearch, FindsWhatIsShown) {
    const SearchCase cases[] = {
        {"an undecodable byte shows as its Latin-1 letter",
         "caf\xe9 noir",
         "caf" E_ACUTE,
         false,
         {{0, 4}}},
        {"and is found ignoring case too", "CAF\xc9 noir", "caf" E_ACUTE, true, {{0, 4}}},
        {"a search text of such bytes finds the UTF-8 letter",
         "caf" E_ACUTE,
         "caf\xe9",
         false,
         {{0, 5}}},
        {"a non-ASCII capital folds", E_ACUTE_UP "CHEC", E_ACUTE "chec", true, {{0, 6}}},
        {"but not with case kept", E_ACUTE_UP "CHEC", E_ACUTE "chec", false, {}},
        {"a capital search text finds small letters",
         "caf" E_ACUTE " noir",
         "CAF" E_ACUTE_UP " NOIR",
         true,
         {{0, 10}}},
        {"the Kelvin sign folds to k", "5 " KELVIN " max", "k max", true, {{2, 9}}},
        {"an ASCII capital finds the Kelvin sign", KELVIN "elvin", "K", true, {{0, 3}}},
        {"the Kelvin sign finds k", "ok", KELVIN, true, {{1, 2}}},
        {"the Kelvin sign is not K with case kept", KELVIN, "K", false, {}},
        {"the long s folds to s", "Ha" LONG_S "e", "hase", true, {{0, 5}}},
        {"simple folding keeps the sharp s one letter", "Stra" SHARP_S "e", "STRASSE", true, {}},
        {"the capital sharp s folds to the sharp s",
         "Stra" SHARP_S "e",
         "STRA" SHARP_S_UP "E",
         true,
         {{0, 7}}},
        {"the micro sign folds to the Greek mu", "5\xb5s", "\xce\xbcs", true, {{1, 3}}},
        {"valid and undecodable letters mixed",
         "\xe9t" E_ACUTE " " E_ACUTE,
         E_ACUTE,
         false,
         {{0, 1}, {2, 4}, {5, 7}}},
        {"the same ignoring case",
         "\xc9t" E_ACUTE " " E_ACUTE_UP,
         E_ACUTE,
         true,
         {{0, 1}, {2, 4}, {5, 7}}},
        {"a hit right after an undecodable byte",
         "\xff"
         "error",
         "error",
         false,
         {{1, 6}}},
        {"a hit right after a cut sequence", "\xc3" E_ACUTE, E_ACUTE, false, {{1, 3}}},
        {"a cut sequence shows as its letters",
         "\xe2\x82"
         "\xe2\x82\xac",
         "\xc3\xa2\xc2\x82",
         false,
         {{0, 2}}},
        {"a lone byte of a sequence is not found inside it", E_ACUTE, "\xa9", false, {}},
        {"but shows as itself alone", "\xa9 and \xc2\xa9", "\xa9", false, {{0, 1}, {6, 8}}},
        {"hits never overlap", "aaaa", "aa", false, {{0, 2}, {2, 4}}},
        {"nor do folded ones", E_ACUTE_UP E_ACUTE E_ACUTE_UP, E_ACUTE E_ACUTE, true, {{0, 4}}},
        {"four-byte characters", EMOJI " fail " EMOJI, EMOJI, false, {{0, 4}, {10, 14}}},
        {"an ASCII search of a non-ASCII text",
         E_ACUTE "DISK d" E_ACUTE "sk",
         "disk",
         true,
         {{2, 6}}},
        {"an empty search finds nothing to mark", "text", "", true, {}},
    };
    // The checks do not abort, so one failing row still lets the later rows run, and the row's
    // name identifies it in the output.
    for (const SearchCase& c : cases) {
        const TextSearch search(c.needle, c.ignoreCase);
        EXPECT_EQ(search.rangesIn(c.hay), c.expected) << c.name;
        // An empty needle is where the two answers part: rangesIn has nothing to mark, yet foundIn
        // says true.
        EXPECT_EQ(search.foundIn(c.hay), !c.expected.empty() || c.needle.empty()) << c.name;
    }
}

// The decoded characters of a text, each with its bytes, from the display decoder.
struct ShownChar {
    // The whole code point, with a surrogate pair already joined, so that one character is one
    // element whatever its length in UTF-8 or UTF-16.
    char32_t code;
    size_t begin;
    size_t end;
};

// Groups bytes into characters by the UTF-16 index the decoder reports for each byte: neighbouring
// bytes with the same index belong to one character. For EMOJI followed by "a", the first four
// bytes share index 0 and the "a" has index 2, which gives the byte ranges {0, 4} and {4, 5}.
std::vector<ShownChar> shownChars(std::string_view bytes) {
    std::vector<uint32_t> unitAt;
    const std::u16string units = decodeToUtf16(bytes, &unitAt);
    std::vector<ShownChar> out;
    size_t b = 0;
    while (b < bytes.size()) {
        size_t e = b + 1;
        // The size test has to come first, since it keeps unitAt[e] from being read past the last
        // byte.
        while (e < bytes.size() && unitAt[e] == unitAt[b]) {
            ++e;
        }
        char32_t c = units[unitAt[b]];
        // A high surrogate is joined with the unit after it; the read relies on the decoder
        // writing both halves. For D83D DE00 this is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (c >= 0xD800 && c < 0xDC00) {
            c = 0x10000 + ((c - 0xD800) << 10) + (units[unitAt[b] + 1] - 0xDC00);
        }
        out.push_back({c, b, e});
        b = e;
    }
    return out;
}

// Simple case folding of every character the pieces below can make.
char32_t fold(char32_t c) {
    // Both ranges lie 32 below their small letters, as in 0xC9 to 0xE9. 0xD7 is the multiplication
    // sign, which would otherwise turn into the division sign.
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) {
        return c + 32;
    }
    // Letters whose folded form is not 32 away. Several map to one target, so the micro sign and
    // the capital mu meet at 0x3BC, and the capital and final sigma at 0x3C3. A new piece with
    // another cased letter needs its folding added here.
    switch (c) {
        case 0x212A:
            return 'k';
        case 0x017F:
            return 's';
        case 0x1E9E:
            return 0xDF;
        case 0xB5:
        case 0x39C:
            return 0x3BC;
        case 0x3A3:
        case 0x3C2:
            return 0x3C3;
        default:
            return c;
    }
}

// Character by character at every position, as the shown text reads.
std::vector<TextRange> naiveRanges(std::string_view hay, std::string_view needle, bool ignoreCase) {
    // Both texts are decoded first, so a raw \xe9 and a UTF-8 é compare equal although their bytes
    // differ.
    const std::vector<ShownChar> h = shownChars(hay);
    const std::vector<ShownChar> n = shownChars(needle);
    const auto same = [&](char32_t a, char32_t b) {
        return ignoreCase ? fold(a) == fold(b) : a == b;
    };
    std::vector<TextRange> hits;
    // Without this return an empty needle would match at every position and advance by zero, so
    // the loop below would never end.
    if (n.empty()) {
        return hits;
    }
    size_t k = 0;
    // Written as a sum because h.size() - n.size() would wrap round for a needle longer than the
    // hay.
    while (k + n.size() <= h.size()) {
        bool match = true;
        for (size_t j = 0; j < n.size() && match; ++j) {
            match = same(h[k + j].code, n[j].code);
        }
        if (match) {
            // The range runs from the first byte of the first matched character to the end of the
            // last one, so its length can differ from the needle's.
            hits.push_back(
                {static_cast<int64_t>(h[k].begin), static_cast<int64_t>(h[k + n.size() - 1].end)});
            // Jumping over the whole hit keeps hits apart: "aa" in "aaaa" gives {0, 2} and {2, 4},
            // not {1, 3}.
            k += n.size();
        } else {
            ++k;
        }
    }
    return hits;
}

// Texts and search texts pieced together from ASCII, valid UTF-8, undecodable and cut
// sequences, and the letters whose folding is special, against the search at every
// position: every fast path must give what the careful one gives.
TEST(TextSearch, AgreesWithACharacterByCharacterSearch) {
    // Cut pieces may complete each other when joined: "\xc3" followed by "\xa9" becomes a valid é,
    // and "\xc3" followed by "\x82" a capital Â. The expected ranges therefore come from decoding
    // the joined text, not from the pieces.
    const std::vector<std::string> pieces = {
        "a",
        "k",
        "s",
        "K",
        "S",
        "e",
        "E",
        " ",
        "ab",
        E_ACUTE,
        E_ACUTE_UP,
        "\xe9",
        "\xc9",
        KELVIN,
        LONG_S,
        "ss",
        SHARP_S,
        SHARP_S_UP,
        "\xdf",
        "\xb5",
        "\xce\xbc",
        "\xce\x9c",
        "\xcf\x82",
        "\xce\xa3",
        "\xcf\x83",
        EMOJI,
        "\xf0\x9f\x98",
        "\xc3",
        "\xa9",
        "\xe2\x82",
        "\xe2\x82\xac",
        "\xff",
        "\x82",
        // Runs of ASCII long enough to be folded eight bytes at a time, with the characters
        // around the capitals.
        "Disk FULL on /var",
        "@[`{ AZaz",
        "XXXXXXXXXXXXXXXX",
    };
    // The seed is fixed and the standard defines this generator's output, so a failure comes back
    // on the next run. Adding a piece or another draw changes all the texts that follow.
    std::mt19937 random(20261221);
    const auto piece = [&] { return pieces[random() % pieces.size()]; };
    for (int round = 0; round < 20000; ++round) {
        std::string hay;
        // Zero to nine pieces, so the hay may be empty. The count is drawn once, in the loop's
        // initializer.
        for (unsigned k = random() % 10; k > 0; --k) {
            hay += piece();
        }
        std::string needle;
        // At least one piece, and no piece is empty, so foundIn needs no exception for an empty
        // needle below.
        for (unsigned k = 1 + random() % 3; k > 0; --k) {
            needle += piece();
        }
        for (const bool ignoreCase : {false, true}) {
            const TextSearch search(needle, ignoreCase);
            const std::vector<TextRange> expected = naiveRanges(hay, needle, ignoreCase);
            // Stops at the first disagreement rather than reporting thousands; the message shows
            // both texts.
            ASSERT_EQ(search.rangesIn(hay), expected)
                << "[" << hay << "] / [" << needle << "] ignoring case " << ignoreCase;
            ASSERT_EQ(search.foundIn(hay), !expected.empty())
                << "[" << hay << "] / [" << needle << "] ignoring case " << ignoreCase;
        }
    }
}

// Long texts are decoded a block at a time: hits across the seams, wherever they fall, and
// at the very end.
TEST(TextSearch, HitsAcrossTheBlocksOfALongText) {
    // The needle takes seven bytes in UTF-8, while its hits in the hay take six, because their
    // first letter is a single undecodable byte.
    const TextSearch search(E_ACUTE_UP "CH" E_ACUTE_UP "C", true);
    // A hit and its dot repeat every seven bytes, so shifts 0 to 7 put each byte of that pattern
    // at any given offset of the text.
    for (size_t shift = 0; shift < 8; ++shift) {
        std::string hay(shift, '.');
        std::vector<TextRange> expected;
        while (hay.size() < (size_t{3} << 16)) {
            const auto at = static_cast<int64_t>(hay.size());
            hay +=
                "\xc9"
                "ch" E_ACUTE_UP "C";  // an undecodable É, then UTF-8
            // With shift 0 the ranges are {0, 6}, {7, 13} and so on.
            expected.push_back({at, static_cast<int64_t>(hay.size())});
            hay += ".";
        }
        EXPECT_EQ(search.rangesIn(hay), expected) << shift;
        EXPECT_TRUE(search.foundIn(hay));
        EXPECT_FALSE(TextSearch("absent", true).foundIn(hay));
        // The one match is in the last four bytes, after all the blocks before it have given
        // nothing.
        EXPECT_TRUE(TextSearch(E_ACUTE "end", true)
                        .foundIn(hay + "\xc9"
                                       "END"));
        // One letter short of a match: the search must not accept a needle that runs past the end
        // of the text.
        EXPECT_FALSE(TextSearch(E_ACUTE "end", true)
                         .foundIn(hay + "\xc9"
                                        "EN"));

        // Hits that end right at a seam do not overlap the next one.
        std::string letters = std::string(shift, '.') + "\xe9" + std::string(size_t{3} << 16, 'S');
        std::vector<TextRange> pairs;
        // The run of S starts after the dots and the one undecodable byte, at shift + 1. Its
        // length is even, so the pairs use it up exactly, 98304 of them.
        for (auto at = static_cast<int64_t>(shift + 1);
             at + 2 <= static_cast<int64_t>(letters.size()); at += 2) {
            pairs.push_back({at, at + 2});
        }
        // A search that stepped back one letter at a seam would shift all later pairs by one,
        // which the exact comparison shows.
        EXPECT_EQ(TextSearch("ss", true).rangesIn(letters), pairs) << shift;
    }
}

}  // namespace
