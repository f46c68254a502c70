// The parse that runs while an archive is decompressed, against the parse of the whole file
// afterwards: the same records, numbers and diagnostics, whatever day the start turns out to
// be and however the lines arrive.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Archives.h"
#include "TestSupport.h"
#include "core/base/Tuning.h"
#include "core/document/Load.h"
#include "core/input/File.h"
#include "core/records/EntryParser.h"

namespace {

std::string entry(const std::string& day, const char* level, const std::string& message) {
    return day + " 10:00:00,000 [" + level + "] [main] [Worker] - " + message + "\n";
}

// Days in the order given, each with entries of several kinds, traces and quiet lines.
std::string logOfDays(const std::vector<std::string>& days, int perDay) {
    std::string text;
    unsigned seed = 11;
    for (const std::string& day : days) {
        for (int i = 0; i < perDay; ++i) {
            seed = seed * 1103515245u + 12345u;
            const unsigned pick = (seed >> 16) % 7;
            const char* level = pick < 3 ? "ERROR" : pick < 5 ? "WARN" : "INFO";
            text += entry(day, level,
                          "kind " + std::to_string(seed % 13) + " took " +
                              std::to_string(seed % 997) + " ms");
            if (pick == 1) {
                text += "\tat worker.Job.run(Job.java:" + std::to_string(seed % 50) + ")\n";
            }
        }
    }
    return text;
}

void expectSameOutput(const ParseOutput& got, const ParseOutput& expected,
                      const std::string& what) {
    EXPECT_EQ(got.logs, expected.logs) << what;
    EXPECT_EQ(got.discarded, expected.discarded) << what;
    EXPECT_EQ(got.unread, expected.unread) << what;
    EXPECT_EQ(got.startLine, expected.startLine) << what;
    EXPECT_EQ(got.lineCount, expected.lineCount) << what;
}

// Shows the lines of `file` to `soFar` a few at a time, as the split of an archive does.
void feed(const File& file, const std::vector<int64_t>& starts, LinesSoFar& soFar, size_t step,
          bool moveHalfway) {
    soFar.textAt(file.fileContent().data());
    soFar.startsAt(starts.data());
    const size_t count = starts.size();
    for (size_t shown = 1; shown < count; shown += step) {
        const size_t upTo = std::min(count, shown + step);
        soFar.grew(static_cast<size_t>(starts[upTo - 1]), upTo);
        if (moveHalfway && shown > count / 2) {
            static const char elsewhere[] = "x";
            soFar.textAt(elsewhere);
        }
        std::this_thread::yield();
    }
    soFar.grew(file.fileContent().size(), count);
    soFar.end(true);
}

}  // namespace

// Lines handed over a few at a time are parsed in the same waves as the whole file: the
// records and numbers are parseEntries', from any start; lines whose text moved away or that
// stop coming give nothing to use.
TEST(ParseBeside, LinesParsedAsTheyArriveGiveTheParseOfTheWholeFile) {
    DiagnosticCapture quiet;
    const TempFile temp(logOfDays({"2021-03-04", "2021-03-05", "2021-03-06"}, 60));
    for (const Tuning& t : {Tuning(), Tuning::tiny()}) {
        const ScopedTuning scoped(t);
        const std::shared_ptr<File> file = File::open(temp.path());
        ASSERT_NE(file, nullptr);
        std::vector<int64_t> starts;
        for (size_t i = 0; i < file->lines().size(); ++i) {
            starts.push_back(file->lines().offset(i));
        }
        const auto count = static_cast<int64_t>(starts.size());
        for (const int64_t start : {int64_t{0}, int64_t{1}, count / 2, count - 1, count}) {
            for (const size_t step : {size_t{1}, size_t{5}, size_t{1000}}) {
                for (const bool everyLevel : {false, true}) {
                    const std::string what = "start " + std::to_string(start) + ", step " +
                                             std::to_string(step) +
                                             (everyLevel ? ", all levels" : "") + ", waves of " +
                                             std::to_string(t.parseLinesPerWave);
                    LinesSoFar soFar;
                    StreamedParse parse(start, everyLevel);
                    std::thread producer([&] { feed(*file, starts, soFar, step, false); });
                    const bool complete = parse.run(soFar, {});
                    producer.join();
                    ASSERT_TRUE(complete) << what;
                    const std::optional<ParseOutput> got = parse.finish(file, Grouping::digits);
                    ASSERT_TRUE(got.has_value()) << what;
                    expectSameOutput(*got, parseEntries(file, start, {}, {}, everyLevel), what);
                }
            }
        }
        for (const bool moved : {false, true}) {
            // Moved halfway, or stopped by its caller: nothing of the parse is to be used.
            LinesSoFar soFar;
            StreamedParse parse(0, false);
            std::thread producer([&] { feed(*file, starts, soFar, 3, moved); });
            const bool complete = parse.run(soFar, [&] { return !moved; });
            producer.join();
            EXPECT_FALSE(complete) << (moved ? "moved" : "stopped");
            EXPECT_FALSE(parse.finish(file, Grouping::digits).has_value());
        }
    }
}

// A load of an archive gives what the load of its plain copy gives, also when the days seen
// later move the start the parse beside the decompression began from: days out of order, a
// day asked for that first appears late, a last day without entries, another layout, and
// a text that moves while it grows.
TEST(ParseBeside, AnArchiveLoadsAsItsPlainCopyWhereverTheStartTurnsOutToBe) {
    std::vector<std::string> inOrder;
    for (int d = 1; d <= 9; ++d) {
        inOrder.push_back("2021-03-0" + std::to_string(d));
    }
    struct Case {
        const char* name;
        std::string text;
        std::optional<const char*> firstDay;
    };
    const std::string json = R"({"ts":"2021-03-04T10:00:00Z","level":"ERROR","msg":"json 1"})"
                             "\n"
                             R"({"ts":"2021-03-05T10:00:00Z","level":"ERROR","msg":"json 2"})"
                             "\n";
    for (const Tuning& t : {Tuning(), Tuning::tiny()}) {
        const ScopedTuning scoped(t);
        // Enough lines for many blocks of decompression, or for many waves of tiny ones.
        const int n = t.parseLinesPerWave < 100 ? 40 : 4000;
        const Case cases[] = {
            {"days in order, the last day", logOfDays(inOrder, n), std::nullopt},
            {"days in order, the first day", logOfDays(inOrder, n), "2021-03-01"},
            {"a day before the first", logOfDays(inOrder, n), "2020-01-01"},
            {"the day asked for comes late",
             logOfDays({"2021-03-05", "2021-03-06", "2021-03-04", "2021-03-05"}, 2 * n),
             "2021-03-04"},
            {"a day between days, one before it comes late",
             logOfDays({"2021-03-06", "2021-03-02", "2021-03-07"}, 2 * n), "2021-03-03"},
            {"the last day without entries",
             logOfDays({"2021-03-04", "2021-03-05"}, 2 * n) + entry("2021-03-06", "INFO", "quiet"),
             std::nullopt},
            {"lines of another layout", json + logOfDays({"2021-03-06"}, 50), std::nullopt},
        };
        for (const Case& c : cases) {
            const TempFile plain(c.text);
            LoadRequest request;
            request.path = plain.path();
            if (c.firstDay) {
                request.firstDay = EquatableDate{*readShortDate(*c.firstDay)};
            }
            DiagnosticCapture diagnostics;
            const LoadResult expected = runLoad(request);
            std::vector<std::string> expectedLines = diagnostics.lines();
            ASSERT_EQ(expected.outcome, LoadResult::Outcome::loaded) << c.name;
            const std::pair<const char*, std::string> archives[] = {
                {"zstd", archive::zstd(c.text)},
                {"gzip", archive::gzip(c.text)},
                // Its last member tells too small a size: the text grows, and may move, as
                // it is decoded.
                {"gzip of two members", archive::gzip(c.text.substr(0, c.text.size() - 100)) +
                                            archive::gzip(c.text.substr(c.text.size() - 100))},
                {"xz", archive::xz(c.text)},
            };
            for (const auto& [kind, bytes] : archives) {
                const std::string what = std::string(c.name) + ", " + kind + ", waves of " +
                                         std::to_string(t.parseLinesPerWave);
                const TempFile packed(bytes, "app.log.1");
                request.path = packed.path();
                diagnostics.clear();
                const LoadResult got = runLoad(request);
                std::vector<std::string> lines = diagnostics.lines();
                ASSERT_EQ(got.outcome, LoadResult::Outcome::loaded) << what;
                EXPECT_EQ(got.logs, expected.logs) << what;
                EXPECT_EQ(got.startingDay, expected.startingDay) << what;
                EXPECT_EQ(got.lines, expected.lines) << what;
                EXPECT_EQ(got.discarded, expected.discarded) << what;
                // The same lines but for the path.
                ASSERT_EQ(lines.size(), expectedLines.size()) << what;
                for (size_t i = 0; i < lines.size(); ++i) {
                    if (lines[i].find(packed.path()) == std::string::npos) {
                        EXPECT_EQ(lines[i], expectedLines[i]) << what;
                    }
                }
            }
        }
    }
}
