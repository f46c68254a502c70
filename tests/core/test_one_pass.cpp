// The day scan done while a file is read (StandardDayScan) against the scan of the lines
// afterwards (scanDays): the same index and the same progress, on every cut into slices and
// pieces.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "core/base/Tuning.h"
#include "core/document/Load.h"
#include "core/input/File.h"
#include "core/layout/DayScan.h"

namespace {

struct ScanCase {
    const char* name;
    std::string content;
};

std::string randomLog(unsigned seed, size_t lines) {
    std::string out;
    const char* days[] = {"2021-03-04", "2021-03-05", "2020-12-31", "2021-03-04"};
    for (size_t i = 0; i < lines; ++i) {
        seed = seed * 1103515245u + 12345u;
        const unsigned pick = (seed >> 16) % 11;
        if (pick < 5) {
            out += days[(seed >> 8) % 4];
            out += pick == 0 ? "\tno blank" : " 10:00:00,000 [ERROR] [t] [p] boom";
        } else if (pick < 7) {
            out += "    at trace.line(Here.java:1)";
        } else if (pick == 7) {
            out += days[(seed >> 4) % 4];  // ten characters and nothing else
        } else if (pick == 8) {
            out += std::string(1 + (seed >> 4) % 40, 'x') + " 2021-03-04 in the middle";
        } else if (pick == 9) {
            out += "2021-03-06";
            out += std::string((seed >> 4) % 700, 'y') + " late blank\r";
        }
        out += '\n';
    }
    return out;
}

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
    for (unsigned seed = 1; seed <= 12; ++seed) {
        all.push_back({"random", randomLog(seed, 40 + seed * 37)});
    }
    return all;
}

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
            auto scan = std::make_shared<StandardDayScan>();
            options.scan = scan;
            const FileOrFailure read = File::read(temp.path(), options);
            ASSERT_TRUE(read) << c.name;
            EXPECT_EQ(read.file->scannedBy(), scan.get()) << c.name;
            ASSERT_TRUE(scan->index().has_value()) << c.name;
            const LoadingDatesData expected = scanDays(read.file->lines());
            EXPECT_EQ(*scan->index(), expected)
                << c.name << ", slices of " << t.minSplitSlice << " bytes";
            // The load takes the days from the read.
            LoadRequest request;
            request.path = temp.path();
            const ScanResult result = scanStage(*read.file, request, {});
            EXPECT_EQ(*result.index, expected) << c.name;
        }
    }
}

TEST(OnePass, ProgressOfDaysScannedWhileReadingIsTheDayScans) {
    struct Step {
        int64_t line, lineCount, numDays;
        bool operator==(const Step&) const = default;
    };
    for (const size_t wave : {size_t{5}, size_t{99}, size_t{100}, size_t{1} << 19}) {
        Tuning t = Tuning::tiny();
        t.scanLinesPerWave = wave;
        const ScopedTuning scoped(t);
        for (const size_t lines : {size_t{1}, size_t{98}, size_t{99}, size_t{100}, size_t{1000}}) {
            const TempFile temp(randomLog(static_cast<unsigned>(lines), lines - 1));
            DiagnosticCapture quiet;
            const std::shared_ptr<File> file = File::open(temp.path());
            ASSERT_NE(file, nullptr);
            std::vector<Step> scanned, replayed;
            const LoadingDatesData index = scanDays(file->lines(), [&](const DayScanProgress& p) {
                scanned.push_back({p.line, p.lineCount, p.numDays});
            });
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
    const TempFile temp(
        "\x1b[31m2021-03-04 10:00:00,000 [ERROR] [t] [p] red\x1b[0m\n"
        "2021-03-05 10:00:00,000 [ERROR] [t] [p] plain\n");
    OpenOptions options;
    options.scan = std::make_shared<StandardDayScan>();
    const FileOrFailure read = File::read(temp.path(), options);
    ASSERT_TRUE(read);
    EXPECT_TRUE(read.file->unwrapped());
    EXPECT_EQ(read.file->scannedBy(), nullptr);
    LoadRequest request;
    request.path = temp.path();
    const ScanResult result = scanStage(*read.file, request, {});
    EXPECT_EQ(result.days(), 2);
    EXPECT_EQ(*result.index, scanDays(read.file->lines()));
}
