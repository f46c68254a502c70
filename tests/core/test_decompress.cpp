#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <zlib.h>

#include "Archives.h"
#include "core/input/Decompress.h"
#include "core/base/Parallel.h"
#include "core/base/Tuning.h"

namespace {

using namespace std::string_literals;

using Outcome = Decoded::Outcome;

// Text that compresses poorly, so that its archives span several input blocks.
std::string noisyLog(size_t bytes) {
    static const char DIGITS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    // A line is 50 + 64 + 1 = 115 bytes and the loop may overshoot by up to 114, so 200 spare
    // bytes avoid a reallocation.
    text.reserve(bytes + 200);
    // A fixed seed gives the same text, and so the same archives, on each run.
    uint64_t seed = 42;
    while (text.size() < bytes) {
        text += "2026-03-04 10:00:00,000 [ERROR] [main] [Worker] - ";
        for (int k = 0; k < 64; ++k) {
            // A linear congruential step modulo 2^64; the unsigned overflow is intended. The low
            // bits of such a generator repeat quickly, so the top six are used: a shift by 58
            // leaves 0 to 63, one index for each of the 64 characters.
            seed = seed * 6364136223846793005u + 1442695040888963407u;
            text += DIGITS[seed >> 58];
        }
        text += '\n';
    }
    return text;
}

// Pairs an encoding with the function that packs text into it, so one loop can cover the
// compressed formats.
struct Format {
    Encoding encoding;
    std::function<std::string(std::string_view)> make;
};

const std::vector<Format>& formats();

// 1 MB of it, and its archive in each format, made once for all the tests.
const std::string& bigText() {
    static const std::string text = noisyLog(1u << 20);
    return text;
}
const std::string& bigArchive(Encoding encoding);

const std::vector<Format>& formats() {
    static const std::vector<Format> all = {
        {Encoding::gzip, [](std::string_view t) { return archive::gzip(t); }},
        {Encoding::zstd, [](std::string_view t) { return archive::zstd(t); }},
        {Encoding::xz, [](std::string_view t) { return archive::xz(t); }},
        {Encoding::bzip2, [](std::string_view t) { return archive::bzip2(t); }},
    };
    return all;
}

// Returns the kept archive of the large text, packing it on the first request for that format. The
// reference holds until another format is first requested, since growing the vector may move the
// strings; finish with it or copy it before then.
const std::string& bigArchive(Encoding encoding) {
    static std::vector<std::pair<Encoding, std::string>> made;
    for (const auto& [e, bytes] : made) {
        if (e == encoding) {
            return bytes;
        }
    }
    for (const Format& f : formats()) {
        if (f.encoding == encoding) {
            // The random characters carry 6 bits each, 48 bytes in every 115-byte line, so 1 MB
            // cannot shrink much below 437 KB. That is why the size check that follows can hold
            // for each format.
            made.emplace_back(encoding, f.make(bigText()));
            // At least two input blocks of the decoder.
            EXPECT_GT(made.back().second.size(), 256u << 10);
            return made.back().second;
        }
    }
    // Reached for an encoding that is not in the list, such as UTF-16; callers check for a
    // compressed encoding first.
    throw std::logic_error("no such format");
}

// Decodes with the progress it reports, which must only grow and stay within 0 to 1.
struct Decoding {
    Decoded decoded;
    std::vector<double> shares;
};
Decoding decode(Encoding encoding, std::string_view input, size_t limit = SIZE_MAX) {
    Decoding run;
    DecodeControl control;
    control.limit = limit;
    // Runs only during the decoding call, while the captured result is still alive. Equal shares
    // in a row are accepted, and the test for an empty list guards the look at the last one.
    control.progress = [&run](double share) {
        EXPECT_TRUE(share >= 0 && share <= 1) << share;
        EXPECT_TRUE(run.shares.empty() || share >= run.shares.back()) << share;
        run.shares.push_back(share);
    };
    run.decoded = isCompressed(encoding)
                      ? decompress(encoding, input, control)
                      : transcodeUtf16(input, encoding == Encoding::utf16be, control);
    return run;
}

}  // namespace

TEST(Detection, TellsEachEncodingByItsFirstBytes) {
    struct Case {
        const char* name;
        std::string head;
        Encoding expected;
    };
    // The skippable frame is built with an explicit length because its zero bytes would otherwise
    // end the string. An empty bzip2 archive has an end marker where others have a block marker,
    // so both must be recognised, while the four characters BZh9 alone are not enough.
    const Case cases[] = {
        {"gzip", archive::gzip("x"), Encoding::gzip},
        {"zstd", archive::zstd("x"), Encoding::zstd},
        {"zstd after a skippable frame", std::string("\x5e\x2a\x4d\x18\0\0\0\0", 8),
         Encoding::zstd},
        {"xz", archive::xz("x"), Encoding::xz},
        {"bzip2", archive::bzip2("x"), Encoding::bzip2},
        {"bzip2 of nothing", archive::bzip2(""), Encoding::bzip2},
        {"UTF-16LE", archive::utf16("x", false), Encoding::utf16le},
        {"UTF-16BE", archive::utf16("x", true), Encoding::utf16be},
        {"a log line", "2026-03-04 10:00:00,000 [ERROR] [main] [W] - x\n", Encoding::plain},
        {"text that opens like bzip2", "BZh9 is a line of text\n", Encoding::plain},
        {"half a gzip magic", "\x1f", Encoding::plain},
        {"UTF-8 byte-order mark",
         "\xef\xbb\xbf"
         "2026-03-04",
         Encoding::plain},
        {"nothing", "", Encoding::plain},
    };
    for (const Case& c : cases) {
        // Detection gets no more than the magic-size prefix, so it must decide from that alone; a
        // shorter head is passed whole.
        EXPECT_EQ(detectEncoding(std::string_view(c.head).substr(0, ENCODING_MAGIC_SIZE)),
                  c.expected)
            << c.name;
    }
}

TEST(Decompress, EachFormatGivesBackItsText) {
    const std::string texts[] = {"", "one line without newline",
                                 "2026-03-04 10:00:00,000 [ERROR] [main] [Worker] - a\r\n\n\0x\n"s,
                                 // An archive of several input blocks.
                                 bigText()};
    for (const Format& f : formats()) {
        for (const std::string& text : texts) {
            SCOPED_TRACE(std::string(encodingName(f.encoding)) + ", " +
                         std::to_string(text.size()) + " bytes");
            // The address tells the large text from the others, which lets the kept archive be
            // used instead of packing 1 MB again. It works because the loop variable is a
            // reference into the array.
            const std::string packed = &text == &texts[3] ? bigArchive(f.encoding) : f.make(text);
            ASSERT_EQ(detectEncoding(packed), f.encoding);
            const Decoding run = decode(f.encoding, packed);
            ASSERT_EQ(run.decoded.outcome, Outcome::ok) << run.decoded.reason;
            // Compared as a boolean so that a mismatch does not print a megabyte of text.
            EXPECT_TRUE(run.decoded.text.view() == text);
            ASSERT_FALSE(run.shares.empty());
            // Progress must end at exactly 1, also for the empty text.
            EXPECT_EQ(run.shares.back(), 1);
        }
    }
}

// What rotation and the tools leave: members one after another (gzip -c a >> b.gz, pbzip2,
// zstd and xz of several streams), and zero padding at the end.
TEST(Decompress, ConcatenatedMembersDecodeOneAfterAnother) {
    const std::string first = "2026-03-04 10:00:00,000 [ERROR] [main] [Worker] - first\n";
    for (const Format& f : formats()) {
        SCOPED_TRACE(std::string(encodingName(f.encoding)));
        // A small member, one of several input blocks and an empty one: the decoder must go on
        // after each end, and the last must add nothing and still succeed.
        const Decoding two =
            decode(f.encoding, f.make(first) + bigArchive(f.encoding) + f.make(""));
        ASSERT_EQ(two.decoded.outcome, Outcome::ok) << two.decoded.reason;
        EXPECT_TRUE(two.decoded.text.view() == first + bigText());
        // Eight zeros are two of xz's four-byte steps. zstd is left out of the padding check.
        if (f.encoding == Encoding::gzip || f.encoding == Encoding::bzip2 ||
            f.encoding == Encoding::xz) {
            // xz allows padding in steps of four bytes only.
            const Decoding padded = decode(f.encoding, f.make(first) + std::string(8, '\0'));
            ASSERT_EQ(padded.decoded.outcome, Outcome::ok) << padded.decoded.reason;
            EXPECT_EQ(padded.decoded.text.view(), first);
        }
    }
}

// Cut short, damaged, or followed by something else: refused with the decoder's reason,
// and nothing of what decoded before the fault comes out.
TEST(Decompress, TruncatedOrCorruptArchivesAreRefusedWithTheReason) {
    for (const Format& f : formats()) {
        const std::string name(encodingName(f.encoding));
        const std::string& packed = bigArchive(f.encoding);
        std::string flipped = packed;
        // XOR with a nonzero mask is certain to change the byte.
        flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x5A);
        // The last byte of a gzip file belongs to the length in its trailer, so the text has been
        // decoded completely when the cut is noticed, and it must still be withheld.
        const std::pair<const char*, std::string> cases[] = {
            {"cut in half", packed.substr(0, packed.size() / 2)},
            {"last byte missing", packed.substr(0, packed.size() - 1)},
            {"header only", packed.substr(0, 10)},
            {"a byte changed", flipped},
            {"followed by text", packed + "trailing text\n"},
        };
        for (const auto& [what, bytes] : cases) {
            SCOPED_TRACE(name + ", " + what);
            const Decoding run = decode(f.encoding, bytes);
            EXPECT_EQ(run.decoded.outcome, Outcome::corrupt);
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test. The next check wants some words after the colon and space.
            EXPECT_EQ(run.decoded.reason.rfind(name + ": ", 0), 0u) << run.decoded.reason;
            EXPECT_GT(run.decoded.reason.size(), name.size() + 2);
            EXPECT_EQ(run.decoded.text.size(), 0u);
        }
    }
    EXPECT_EQ(decode(Encoding::gzip, bigArchive(Encoding::gzip).substr(0, 5000)).decoded.reason,
              "gzip: unexpected end of file");
}

// zlib's own word on damaged gzip data, from inflating it alone: "" when it finds no fault.
std::string zlibReason(const std::string& bytes) {
    z_stream s{};
    inflateInit2(&s, 16 + MAX_WBITS);
    std::string out(1 << 16, '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    s.avail_in = static_cast<uInt>(bytes.size());
    int ret = Z_OK;
    while (ret == Z_OK) {
        s.next_out = reinterpret_cast<Bytef*>(out.data());
        s.avail_out = static_cast<uInt>(out.size());
        ret = inflate(&s, Z_NO_FLUSH);
    }
    std::string reason = ret == Z_DATA_ERROR && s.msg != nullptr ? s.msg : "";
    inflateEnd(&s);
    return reason;
}

// Damage the fast gzip decoder meets first is still reported in zlib's words, wherever it
// lies: in a block, in the trailer's checksum or in its length.
TEST(Decompress, DamagedGzipGivesZlibsReason) {
    const std::string& packed = bigArchive(Encoding::gzip);
    int damaged = 0;
    for (const size_t at : {size_t{10}, size_t{40}, packed.size() / 3, packed.size() / 2,
                            packed.size() - 8, packed.size() - 3}) {
        std::string bytes = packed;
        bytes[at] = static_cast<char>(bytes[at] ^ 0x5A);
        const std::string reason = zlibReason(bytes);
        SCOPED_TRACE("byte " + std::to_string(at) + ": " + reason);
        if (reason.empty()) {
            continue;
        }
        ++damaged;
        const Decoding run = decode(Encoding::gzip, bytes);
        EXPECT_EQ(run.decoded.outcome, Outcome::corrupt);
        EXPECT_EQ(run.decoded.reason, "gzip: " + reason);
    }
    EXPECT_GE(damaged, 4);
}

// A zstd frame of raw-run blocks: 4 bytes for every 128 KiB of output, so a few megabytes
// claim 100 GB, and no size is declared that could give it away early.
std::string zstdBomb(uint64_t outputBytes) {
    // Magic number, descriptor and window byte; the explicit length keeps the zero byte. The top
    // five bits of 0x38 are 7, which means a window of 2^(10 + 7) bytes.
    std::string frame("\x28\xb5\x2f\xfd\x00\x38", 6);  // no content size; a 128 KiB window
    // Rounds down to whole blocks, so at least 128 KiB must be asked for to get a last block. 100
    // GB gives 762939 blocks, a frame of 3,051,762 bytes.
    const uint64_t blocks = outputBytes / (128u << 10);
    frame.reserve(frame.size() + blocks * 4);
    for (uint64_t k = 0; k < blocks; ++k) {
        // Bit 0 marks the last block, bits 1 and 2 hold type 1, a repeated byte, and the size
        // starts at bit 3. That gives 0x100002, or 0x100003 for the last block, written low byte
        // first as 02 00 10 and followed by the byte to repeat.
        const uint32_t header = (k + 1 == blocks ? 1u : 0u) | 1u << 1 | (128u << 10) << 3;
        frame += static_cast<char>(header & 0xFF);
        frame += static_cast<char>(header >> 8 & 0xFF);
        frame += static_cast<char>(header >> 16 & 0xFF);
        frame += '0';
    }
    return frame;
}

TEST(Decompress, OutputBeyondTheLimitIsStoppedEarly) {
    constexpr size_t LIMIT = 1u << 20;
    const std::string zeros(8u << 20, '\0');
    for (const Format& f : formats()) {
        SCOPED_TRACE(std::string(encodingName(f.encoding)));
        const Decoding run = decode(f.encoding, f.make(zeros), LIMIT);
        EXPECT_EQ(run.decoded.outcome, Outcome::tooLarge);
        EXPECT_EQ(run.decoded.text.size(), 0u);
    }
    // 100 GB from 3 MB: stopped after a few kilobytes of it were read, long before memory
    // could fill.
    const std::string bomb = zstdBomb(100'000'000'000u);
    ASSERT_EQ(detectEncoding(bomb), Encoding::zstd);
    const Decoding run = decode(Encoding::zstd, bomb, 64u << 20);
    EXPECT_EQ(run.decoded.outcome, Outcome::tooLarge);
    ASSERT_FALSE(run.shares.empty());
    // 512 blocks, about 2 KB of input, already reach the 64 MiB limit, while a hundredth of the
    // frame is about 30 KB.
    EXPECT_LT(run.shares.back(), 0.01);
    // The same frame, small enough, decodes: the bomb is a well-formed archive.
    const Decoding small = decode(Encoding::zstd, zstdBomb(4u << 20));
    ASSERT_EQ(small.decoded.outcome, Outcome::ok) << small.decoded.reason;
    EXPECT_EQ(small.decoded.text.view(), std::string(4u << 20, '0'));
    // A frame that declares a size beyond the limit is refused without decoding it.
    const Decoding declared =
        decode(Encoding::zstd, archive::zstd(std::string(8u << 20, 'x')), LIMIT);
    EXPECT_EQ(declared.decoded.outcome, Outcome::tooLarge);
    // No share was reported, so the refusal came before any progress, unlike the frame above that
    // hides its size.
    EXPECT_TRUE(declared.shares.empty());
}

TEST(Decompress, CancellationStopsTheWork) {
    for (Encoding encoding :
         {Encoding::gzip, Encoding::zstd, Encoding::xz, Encoding::bzip2, Encoding::utf16le}) {
        SCOPED_TRACE(std::string(encodingName(encoding)));
        // UTF-16 is decoded a slice per CPU at a time.
        const std::string input =
            isCompressed(encoding)
                ? bigArchive(encoding)
                : archive::utf16(std::string((workerCount() + 1) * tuning().utf16SliceUnits, 'u'),
                                 false);
        int asked = 0;
        DecodeControl control;
        // Says no to the first question and yes to the second, so the input must last for a second
        // round. The large archives have at least two blocks, and the UTF-16 text has one slice
        // more than there are workers. A final count of 2 shows that the decoder did not ask again
        // after the yes.
        control.cancelled = [&asked] { return ++asked > 1; };
        const Decoded d = isCompressed(encoding) ? decompress(encoding, input, control)
                                                 : transcodeUtf16(input, false, control);
        EXPECT_EQ(d.outcome, Outcome::cancelled);
        EXPECT_EQ(d.text.size(), 0u);
        EXPECT_EQ(asked, 2);
    }
}

// UTF-16 code units (big-endian bytes here) with the mark in front.
std::string units(std::initializer_list<uint16_t> list, bool bigEndian) {
    std::string out = bigEndian ? "\xfe\xff" : "\xff\xfe";
    for (uint16_t u : list) {
        // 0xD83D becomes D8 3D in big-endian order and 3D D8 in little-endian. Units are written
        // as given, so a test can leave a surrogate unpaired.
        const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    }
    return out;
}

TEST(Utf16, DecodesToUtf8WithItsLinesInPlace) {
    struct Case {
        const char* name;
        std::function<std::string(bool bigEndian)> input;
        std::string expected;
    };
    const std::string mixed = "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x94\x8e\r\n\n\0end"s;
    // A surrogate pair across the first boundary of the slices decoded side by side, and
    // an unpaired low surrogate at the next one.
    const size_t slice = tuning().utf16SliceUnits;
    // With slice - 1 letters in front, the high surrogate is the last unit of the first slice and
    // the low one opens the second.
    const std::string before(slice - 1, 'a');
    // Each unpaired surrogate or leftover byte must become one U+FFFD, the bytes EF BF BD, without
    // swallowing its neighbour. Some expected strings are split in two because a hex escape would
    // take a following b or c as another digit.
    const Case cases[] = {
        {"empty after the mark", [](bool be) { return units({}, be); }, ""},
        {"ASCII, CRLF and empty lines", [](bool be) { return archive::utf16("a\r\n\nb\n", be); },
         "a\r\n\nb\n"},
        {"two- three- and four-byte characters, NUL",
         [&](bool be) { return archive::utf16(mixed, be); }, mixed},
        {"a high surrogate at the end",
         [](bool be) {
             return units({'a', 0xD83D}, be);
         },
         "a\xef\xbf\xbd"},
        {"a low surrogate alone",
         [](bool be) {
             return units({0xDC00, 'b'}, be);
         },
         "\xef\xbf\xbd"
         "b"},
        {"a high surrogate before a letter",
         [](bool be) {
             return units({0xD800, 'c'}, be);
         },
         "\xef\xbf\xbd"
         "c"},
        {"an odd last byte", [](bool be) { return units({'d'}, be) + "x"; }, "d\xef\xbf\xbd"},
        {"a pair across a slice boundary",
         [&](bool be) { return archive::utf16(before + "\xf0\x9f\x94\x8e" + before, be); },
         before + "\xf0\x9f\x94\x8e" + before},
        {"a low surrogate alone at a slice boundary",
         [&](bool be) {
             // The letters and the x fill one slice exactly, so 0xDC01 opens the next. Cutting two
             // bytes drops the second byte-order mark, which would otherwise land inside the text.
             return archive::utf16(before + "x", be) + units({0xDC01, 'y'}, be).substr(2);
         },
         before + "x\xef\xbf\xbdy"},
    };
    for (const Case& c : cases) {
        for (bool bigEndian : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (bigEndian ? " BE" : " LE"));
            const std::string input = c.input(bigEndian);
            ASSERT_EQ(detectEncoding(input), bigEndian ? Encoding::utf16be : Encoding::utf16le);
            const Decoding run = decode(bigEndian ? Encoding::utf16be : Encoding::utf16le, input);
            ASSERT_EQ(run.decoded.outcome, Outcome::ok);
            EXPECT_TRUE(run.decoded.text.view() == c.expected);
        }
    }
    // Eight ASCII characters decode to eight bytes, one more than the limit of 7.
    EXPECT_EQ(decode(Encoding::utf16le, archive::utf16("too long", false), 7).decoded.outcome,
              Outcome::tooLarge);
}
