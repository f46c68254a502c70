// The day scan done while a file is read (StandardDayScan) against the scan of the lines
// afterwards (scanDays): the same index and the same progress, on every cut into slices and
// pieces.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Archives.h"
#include "TestSupport.h"
#include "core/base/Tuning.h"
#include "core/document/Load.h"
#include "core/input/File.h"
#include "core/layout/DayScan.h"

namespace {

// One text to scan, with the name that failure messages print.
struct ScanCase {
    const char* name;
    std::string content;
};

// Builds the same text for the same seed on every run, since the generator is plain unsigned
// arithmetic that wraps. Of the picks 0 to 10, 0 to 4 start with a day, 5 and 6 are trace lines,
// and 10 matches no branch and leaves an empty line.
std::string randomLog(unsigned seed, size_t lines) {
    std::string out;
    // 2021-03-04 stands twice, so it is drawn more often, and 2020-12-31 is earlier than the
    // others, so days also go backwards.
    const char* days[] = {"2021-03-04", "2021-03-05", "2020-12-31", "2021-03-04"};
    for (size_t i = 0; i < lines; ++i) {
        seed = seed * 1103515245u + 12345u;
        const unsigned pick = (seed >> 16) % 11;
        if (pick < 5) {
            out += days[(seed >> 8) % 4];
            // Pick 0 puts a tab straight after the day; the first blank comes only after "no".
            out += pick == 0 ? "\tno blank" : " 10:00:00,000 [ERROR] [t] [p] boom";
        } else if (pick < 7) {
            out += "    at trace.line(Here.java:1)";
        } else if (pick == 7) {
            out += days[(seed >> 4) % 4];  // ten characters and nothing else
        } else if (pick == 8) {
            // One to 40 x's and a blank go first, so the day starts at offset 2 to 41 and never at
            // the line's start.
            out += std::string(1 + (seed >> 4) % 40, 'x') + " 2021-03-04 in the middle";
        } else if (pick == 9) {
            out += "2021-03-06";
            // Up to 699 y's part the day from its first blank, and the line ends in CRLF.
            out += std::string((seed >> 4) % 700, 'y') + " late blank\r";
        }
        out += '\n';
    }
    return out;
}

// Hand-made texts for the edges, then twelve random ones. Both the plain and the UTF-16 test go
// through them, so a case added here is checked in each.
std::vector<ScanCase> cases() {
    std::vector<ScanCase> all = {
        {"empty", ""},
        {"four lines",
         "2021-03-04 10:00:00,000 [INFO] [t] [p] a\n   at x\n"
         "2021-03-05 10:00:00,000 [ERROR] [t] [p] b\n2021-03-05 c\n"},
        {"stamp without blank", "2021-03-04\n2021-03-04 x"},
        {"days out of order and back", "2021-03-05 a\n2021-03-04 b\n2021-03-05 c\n2021-03-04 d"},
        {"byte order mark",
         "\xEF\xBB\xBF"
         "2021-03-04 a\n2021-03-04 b\n"},
        {"CRLF", "2021-03-04 a\r\n2021-03-05 b\r\n\r\n"},
        {"only newlines", std::string(300, '\n')},
        {"a blank far after the stamp",
         "2021-03-04" + std::string(5000, 'z') + " x\n2021-03-04" + std::string(3000, 'z')},
    };
    // Seed 1 gives 77 lines and seed 12 gives 484.
    for (unsigned seed = 1; seed <= 12; ++seed) {
        all.push_back({"random", randomLog(seed, 40 + seed * 37)});
    }
    return all;
}

// The settings that decide where a text is cut: the defaults, the tiny ones, two workers with a
// minimum slice of 37 bytes, and a minimum of 4096. An ordinary entry of randomLog has 44 bytes
// before its newline, so slices of 37 can end inside one.
std::vector<Tuning> tunings() {
    Tuning many = Tuning::tiny();
    Tuning two = Tuning::tiny();
    two.workers = 2;
    two.minSplitSlice = 37;
    Tuning wide = Tuning::tiny();
    wide.minSplitSlice = 4096;
    return {Tuning(), many, two, wide};
}

}  // namespace

TEST(OnePass, DaysScannedWhileReadingAreTheDayScansDays) {
    DiagnosticCapture quiet;
    for (const Tuning& t : tunings()) {
        const ScopedTuning scoped(t);
        for (const ScanCase& c : cases()) {
            const TempFile temp(c.content);
            OpenOptions options;
            // The test keeps its own pointer to the scan, to compare it with scannedBy() and to
            // take the index once the read is over.
            auto scan = std::make_shared<StandardDayScan>();
            options.scan = scan;
            const FileOrFailure read = File::read(temp.path(), options);
            ASSERT_TRUE(read) << c.name;
            EXPECT_EQ(read.file->scannedBy(), scan.get()) << c.name;
            // Asserted, not expected, because the index is dereferenced below.
            ASSERT_TRUE(scan->index().has_value()) << c.name;
            const LoadingDatesData expected = scanDays(read.file->lines());
            EXPECT_EQ(*scan->index(), expected)
                << c.name << ", slices of " << t.minSplitSlice << " bytes";
            // The load takes the days from the read.
            LoadRequest request;
            request.path = temp.path();
            // Goes through the load's own stage with the file already scanned; its index must be
            // the same as that of a separate scan.
            const ScanResult result = scanStage(*read.file, request, {});
            EXPECT_EQ(*result.index, expected) << c.name;
        }
    }
}

TEST(OnePass, ProgressOfDaysScannedWhileReadingIsTheDayScans) {
    // Holds the compared numbers of one progress call, so two runs can be compared as lists: the
    // number of calls, their order and their values.
    struct Step {
        int64_t line, lineCount, numDays;
        bool operator==(const Step&) const = default;
    };
    // Waves far smaller than the files, waves of 99 and 100 lines to meet the file sizes below at,
    // just under and just over a boundary, and one wave larger than any file here.
    for (const size_t wave : {size_t{5}, size_t{99}, size_t{100}, size_t{1} << 19}) {
        Tuning t = Tuning::tiny();
        t.scanLinesPerWave = wave;
        const ScopedTuning scoped(t);
        for (const size_t lines : {size_t{1}, size_t{98}, size_t{99}, size_t{100}, size_t{1000}}) {
            // Asks for one line less because each generated line ends in a newline: 99 gives 98
            // newlines, thus 99 stretches counting the empty one after the last. For 1 the file is
            // empty.
            const TempFile temp(randomLog(static_cast<unsigned>(lines), lines - 1));
            DiagnosticCapture quiet;
            const std::shared_ptr<File> file = File::open(temp.path());
            ASSERT_NE(file, nullptr);
            std::vector<Step> scanned, replayed;
            const LoadingDatesData index = scanDays(file->lines(), [&](const DayScanProgress& p) {
                scanned.push_back({p.line, p.lineCount, p.numDays});
            });
            // Gets only the finished index and the number of lines, not the text, so the steps
            // have to be worked out from those two.
            publishScanProgress(index, file->lines().size(), [&](const DayScanProgress& p) {
                replayed.push_back({p.line, p.lineCount, p.numDays});
            });
            EXPECT_EQ(replayed, scanned) << lines << " lines, waves of " << wave;
        }
    }
}

// Lines that are unwrapped are not the lines the read saw: they are scanned again.
TEST(OnePass, UnwrappedLinesAreScannedAfterTheRead) {
    DiagnosticCapture quiet;
    const ScopedTuning scoped(Tuning::tiny());
    // The first line begins with an escape sequence, so its day is at the line's start only after
    // unwrapping. The second has none.
    const TempFile temp(
        "\x1b[31m2021-03-04 10:00:00,000 [ERROR] [t] [p] red\x1b[0m\n"
        "2021-03-05 10:00:00,000 [ERROR] [t] [p] plain\n");
    OpenOptions options;
    options.scan = std::make_shared<StandardDayScan>();
    const FileOrFailure read = File::read(temp.path(), options);
    ASSERT_TRUE(read);
    EXPECT_TRUE(read.file->unwrapped());
    // The scan was offered in the options, yet the file does not name it, which tells the stage
    // below not to take its days.
    EXPECT_EQ(read.file->scannedBy(), nullptr);
    LoadRequest request;
    request.path = temp.path();
    const ScanResult result = scanStage(*read.file, request, {});
    // Two days means that 2021-03-04, behind the escape sequence, was found as well.
    EXPECT_EQ(result.days(), 2);
    EXPECT_EQ(*result.index, scanDays(read.file->lines()));
}

// An archive is split while it is decompressed, a block at a time: lines that cross blocks
// (CRLF, UTF-8 sequences, a line longer than several blocks) come out as from the plain file,
// and so do the days. Text that does not compress well makes many blocks.
TEST(OnePass, AnArchiveSplitWhileDecompressedGivesThePlainFilesLinesAndDays) {
    DiagnosticCapture quiet;
    std::string text;
    unsigned seed = 7;
    // The seed is captured by reference, so each call carries on where the last stopped and no
    // stretch repeats another by design. n counts characters, not bytes: values 0 and 1 of 64 give
    // a two-byte sequence, 2 gives a four-byte one, the rest one ASCII character from '3' to 'o'.
    // No blank or newline can come out.
    const auto noise = [&seed](size_t n) {
        std::string out;
        for (size_t i = 0; i < n; ++i) {
            seed = seed * 1103515245u + 12345u;
            const unsigned c = (seed >> 16) % 64;
            out += c < 2   ? std::string("\xC3\xA9")
                   : c < 3 ? std::string("\xF0\x9F\x98\x80")
                           : std::string(1, static_cast<char>('0' + c));
        }
        return out;
    };
    // Every third line carries a day, from 2021-03-04 to 2021-03-08 and not in order: i = 0, 3, 6
    // give the 4th, 7th and 5th. Line ends alternate between CRLF and LF.
    for (int i = 0; text.size() < (6u << 20); ++i) {
        text += (i % 3 == 0 ? "2021-03-0" + std::to_string(4 + i % 5) + " 10:00:00,000 [ERROR] "
                            : "  at ");
        text += noise(20 + (i * 37) % 300);
        text += i % 2 == 0 ? "\r\n" : "\n";
        // Reached well before the size limit, as 500 lines of at most 319 noise characters stay
        // far below 6 MB. The line itself has over three million characters.
        if (i == 500) {
            text += "2021-03-09 long " + noise(3u << 20) + "\n";
        }
    }
    const TempFile plainFile(text);
    const std::shared_ptr<File> plain = File::open(plainFile.path());
    ASSERT_NE(plain, nullptr);
    const LoadingDatesData days = scanDays(plain->lines());
    ASSERT_GE(days.shortDatesList.size(), 5u);
    // Every archive must give back the same UTF-8 text, so one plain file serves as the reference
    // for all. The last one has to be decompressed and decoded as well.
    const std::pair<const char*, std::string> archives[] = {
        {"gzip", archive::gzip(text)},
        {"zstd", archive::zstd(text)},
        {"xz", archive::xz(text)},
        {"bzip2", archive::bzip2(text)},
        {"gzip of UTF-16", archive::gzip(archive::utf16(text, false))},
    };
    for (const Tuning& t : {Tuning(), Tuning::tiny()}) {
        const ScopedTuning scoped(t);
        for (const auto& [name, bytes] : archives) {
            const TempFile temp(bytes);
            OpenOptions options;
            auto scan = std::make_shared<StandardDayScan>();
            options.scan = scan;
            const FileOrFailure read = File::read(temp.path(), options);
            ASSERT_TRUE(read) << name;
            ASSERT_EQ(read.file->fileContent(), text) << name;
            const Lines& lines = read.file->lines();
            // The counts must agree before the loop, which indexes both files. With the contents
            // already equal, comparing where each line starts is enough.
            ASSERT_EQ(lines.size(), plain->lines().size()) << name;
            for (size_t i = 0; i < lines.size(); ++i) {
                ASSERT_EQ(lines.offset(i), plain->lines().offset(i)) << name << " line " << i;
            }
            ASSERT_EQ(read.file->scannedBy(), scan.get()) << name;
            EXPECT_EQ(*scan->index(), days) << name;
        }
    }
}

// UTF-16 text is split a slice at a time as it is decoded: on every cut into slices, with
// pairs of surrogates, CRLF and lines that cross slices, and an odd last byte, the lines and
// days are those of a read of the decoded text.
TEST(OnePass, Utf16SplitWhileDecodedGivesTheLinesAndDaysOfItsText) {
    DiagnosticCapture quiet;
    std::vector<Tuning> all = tunings();
    // Slices of 1000 units are added to the shared settings, so that cuts also fall at a larger
    // spacing than the tiny one.
    Tuning wide = Tuning::tiny();
    wide.utf16SliceUnits = 1000;
    all.push_back(wide);
    std::vector<ScanCase> texts = cases();
    // Each emoji takes two UTF-16 units and four UTF-8 bytes, the euro sign one unit and three
    // bytes, an accented letter one unit and two bytes. Line starts counted in units would
    // therefore drift from the byte offsets of the decoded text.
    texts.push_back({"surrogate pairs and accents",
                     "2021-03-04 \xF0\x9F\x98\x80\xF0\x9F\x98\x80 [ERROR] \xC3\xA9t\xC3\xA9\r\n"
                     "\xF0\x9F\x98\x80\n2021-03-05 \xE2\x82\xAC x\n"});
    for (const Tuning& t : all) {
        const ScopedTuning scoped(t);
        for (const ScanCase& c : texts) {
            for (const bool bigEndian : {false, true}) {
                for (const bool oddByte : {false, true}) {
                    const std::string what = std::string(c.name) + (bigEndian ? ", BE" : ", LE") +
                                             (oddByte ? ", odd byte" : "") + ", slices of " +
                                             std::to_string(t.utf16SliceUnits);
                    // A single byte after the last whole unit cannot form a character.
                    const TempFile temp(archive::utf16(c.content, bigEndian) +
                                        (oddByte ? "x" : ""));
                    OpenOptions options;
                    auto scan = std::make_shared<StandardDayScan>();
                    options.scan = scan;
                    const FileOrFailure read = File::read(temp.path(), options);
                    ASSERT_TRUE(read) << what;
                    // The leftover byte is expected as one replacement character, U+FFFD, three
                    // bytes in UTF-8.
                    const std::string text = c.content + (oddByte ? "\xEF\xBF\xBD" : "");
                    ASSERT_EQ(read.file->fileContent(), text) << what;
                    // The reference is a plain file of the expected text, replacement character
                    // included, so the last line is compared too.
                    const TempFile plainFile(text);
                    const std::shared_ptr<File> plain = File::open(plainFile.path());
                    ASSERT_NE(plain, nullptr);
                    const Lines& lines = read.file->lines();
                    ASSERT_EQ(lines.size(), plain->lines().size()) << what;
                    for (size_t i = 0; i < lines.size(); ++i) {
                        ASSERT_EQ(lines[i], plain->lines()[i]) << what << " line " << i;
                    }
                    ASSERT_EQ(read.file->scannedBy(), scan.get()) << what;
                    // The days gathered during decoding against a scan of the plain file's lines,
                    // which never went through UTF-16.
                    EXPECT_EQ(*scan->index(), scanDays(plain->lines())) << what;
                }
            }
        }
    }
}
