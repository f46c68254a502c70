// A load nobody waits for any more (the window closed, another file opened) stops in the
// stage it is in, the reading and the day scan as well as the parse, instead of running to
// the end of a file of gigabytes first.

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "TestSupport.h"
#include "core/base/Tuning.h"
#include "core/document/Load.h"
#include "core/input/File.h"
#include "core/layout/DayScan.h"
#include "core/layout/Layout.h"

namespace {

// Lines over ten days, a few megabytes: several pieces to read and many waves to scan.
std::string manyLines() {
    std::string text;
    for (int k = 0; k < 60000; ++k) {
        text += "2026-12-" + std::to_string(10 + k / 6000) +
                " 10:00:00,000 [ERROR] [main] [Worker] - Disk " + std::to_string(k) +
                " full, padding the line out to a realistic length\n";
    }
    return text;
}

TEST(LoadCancel, AReadThatIsCancelledStopsAndGivesNoFile) {
    DiagnosticCapture quiet;
    const TempFile temp(manyLines());
    OpenOptions options;
    std::atomic<int> asked{0};
    options.cancelled = [&] { return asked.fetch_add(1) >= 1; };
    const FileOrFailure read = File::read(temp.path(), options);
    EXPECT_FALSE(read);
    EXPECT_TRUE(read.failure.cancelled);
    EXPECT_GE(asked.load(), 2);
    // Not cancelled, the same file is read whole.
    options.cancelled = [] { return false; };
    const FileOrFailure whole = File::read(temp.path(), options);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole.file->fileContent().size(), manyLines().size());
}

TEST(LoadCancel, ADayScanThatIsCancelledStopsAtTheNextWave) {
    DiagnosticCapture quiet;
    Tuning small = tuning();
    small.scanLinesPerWave = 1000;
    const ScopedTuning tuned(small);
    const TempFile temp(manyLines());
    const std::shared_ptr<File> file = File::open(temp.path());
    ASSERT_NE(file, nullptr);

    int waves = 0;
    const LoadingDatesData whole =
        scanDays(file->lines(), Layout(), [&](const DayScanProgress&) { ++waves; });
    EXPECT_EQ(whole.shortDatesList.size(), 10U);
    ASSERT_GE(waves, 50);

    // Cancelled after the first wave: no other wave is scanned.
    int scanned = 0;
    scanDays(
        file->lines(), Layout(), [&](const DayScanProgress&) { ++scanned; },
        [&] { return scanned > 0; });
    EXPECT_EQ(scanned, 1);

    // The load's own stage passes its cancellation on, and the load ends with nothing.
    LoadRequest request;
    request.path = temp.path();
    int published = 0;
    // Asked from the load's reading threads too.
    std::atomic<bool> stop = false;
    LoadProgress progress;
    progress.days = [&](const DayScanProgress&) {
        ++published;
        stop = true;
    };
    const LoadResult result = runLoad(
        request, [&] { return stop.load(); }, progress);
    EXPECT_EQ(result.outcome, LoadResult::Outcome::cancelled);
    EXPECT_TRUE(result.logs.empty());
    EXPECT_LE(published, 2);
}

}  // namespace
