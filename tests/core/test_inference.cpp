#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "InferenceFixtures.h"
#include "TestSupport.h"
#include "core/layout/Dates.h"
#include "core/layout/Inference.h"
#include "core/layout/Layout.h"
#include "core/layout/Timestamp.h"
#include "core/records/EntryParser.h"

namespace {

// The file's last change: year-less times are of 2026, or of 2025 when later than this.
const double REFERENCE = *readShortDate("2026-12-31") + 12 * 3600;

std::shared_ptr<File> openText(const TempFile& temp) {
    auto file = File::open(temp.path());
    EXPECT_TRUE(file);
    return file;
}

TEST(LayoutInference, EachToolsDefaultOutputReadsWithoutAFlag) {
    for (const inferfixture::Fixture& fixture : inferfixture::fixtures()) {
        SCOPED_TRACE(fixture.name);
        TempFile temp(fixture.text);
        const auto file = openText(temp);
        ASSERT_TRUE(file);
        const Layout layout = detectLayout(file->lines(), REFERENCE);
        SCOPED_TRACE("Layout: " + layout.name());
        TextArena arena;
        ASSERT_GE(file->lines().size(), fixture.lines.size());
        for (size_t i = 0; i < fixture.lines.size(); ++i) {
            SCOPED_TRACE("line " + std::to_string(i));
            const inferfixture::Line& want = fixture.lines[i];
            EntryFields f;
            const LineKind kind = layout.classify(file->lines()[i], f, arena);
            const char got = kind == LineKind::entry       ? 'E'
                             : kind == LineKind::discarded ? 'D'
                                                           : 'C';
            EXPECT_EQ(got, want.kind);
            if (want.kind == 'C' || got != want.kind) {
                continue;
            }
            EXPECT_EQ(f.level, want.level);
            EXPECT_EQ(f.thread, want.thread);
            EXPECT_EQ(f.process, want.process);
            EXPECT_EQ(f.message, want.message);
            const auto time = readIsoTimestamp(want.time);
            ASSERT_TRUE(time) << want.time;
            EXPECT_DOUBLE_EQ(f.time, *time);
            // The day scan dates the line on the day of its time.
            EXPECT_EQ(layout.dayOf(file->lines()[i]), utcDayOf(*time));
        }
    }
}

}  // namespace
