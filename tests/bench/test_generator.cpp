// The log generators feed every benchmark: the default log must stay byte for byte what
// the cached logs and earlier figures were made of, and the many-kinds and distinct-records
// logs must hold what their figures claim (records per GB, hot records, traces, levels),
// read by the real parser.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench/LogGenerator.h"
#include "bench/ManyKindsLog.h"
#include "bench/MissingJoins.h"
#include "core/base/Diagnostics.h"
#include "core/records/EntryParser.h"
#include "core/input/File.h"
#include "core/text/Text.h"

namespace {

// The 64-bit FNV-1a hash: each byte is XORed in before the multiplication, so the order of the
// bytes counts as well as their values. The cast to unsigned char matters where char is signed: a
// byte above 0x7f would otherwise widen to a negative number and flip the upper bits too, and the
// hash would depend on the platform.
uint64_t fnv1a(std::string_view bytes) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (const char c : bytes) {
        h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
    }
    return h;
}

// Sizes are in decimal megabytes, so 0.5 asks for 500,000 bytes. The end day is the last day of
// the log, not the day after it. It is dereferenced unchecked, so it must be a date that parseDay
// accepts.
LogGeneratorOptions options(double mb, int days, const char* end, uint64_t seed) {
    LogGeneratorOptions o;
    o.sizeBytes = static_cast<uint64_t>(mb * 1e6);
    o.days = days;
    o.endDay = *parseDay(end);
    o.seed = seed;
    return o;
}

// Joins the blocks in the order the generator hands them over, so that a test can compare or parse
// the whole log as one string.
std::string manyKindsText(const LogGeneratorOptions& o) {
    std::string text;
    generateManyKindsLog(o, [&](std::string_view block) {
        text.append(block);
        return true;
    });
    return text;
}

std::string distinctText(int64_t records, const LogGeneratorOptions& o) {
    std::string text;
    generateDistinctRecordsLog(records, o, [&](std::string_view block) {
        text.append(block);
        return true;
    });
    return text;
}

// A generated log on disk, parsed whole by the real parser.
class Parsed {
  public:
    // Writes, opens and parses in that order. The process id in the name keeps test processes that
    // run at the same time from overwriting each other's log.
    explicit Parsed(const std::string& text) {
        setDiagnosticSink([](std::string_view) {});
        path_ = std::filesystem::temp_directory_path() /
                ("quorvane-generator-" + std::to_string(::getpid()) + ".log");
        // The stream is a temporary, destroyed at the end of this statement. That flushes and
        // closes the file before File::open reads it; a named stream could still hold the last
        // bytes in its buffer.
        std::ofstream(path_, std::ios::binary) << text;
        file_ = File::open(path_.string());
        out_ = parseEntries(file_, 0);
    }
    ~Parsed() {
        setDiagnosticSink({});
        // With an error code, remove reports a failure instead of throwing, and an exception
        // leaving a destructor would end the whole test program.
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    const File& file() const { return *file_; }
    const ParseOutput& out() const { return out_; }

  private:
    std::filesystem::path path_;
    // Members are destroyed in reverse order, so out_ goes before file_. Keep it so: the traces in
    // out_ are string_views, which keep no text alive themselves.
    std::shared_ptr<File> file_;
    ParseOutput out_;
};

// The size alone would miss a change of equal length, which the hash catches. The generator may
// run a little past the size asked for: 2,000,000 bytes become 2,000,024, and 500,000 become
// 500,723.
TEST(DefaultLog, StaysByteForByteTheSame) {
    struct Case {
        LogGeneratorOptions options;
        size_t size;
        uint64_t hash;
    };
    const Case cases[] = {
        {options(2, 3, "2025-03-14", 1), 2000024, 0x83bd01eda44cc8c7ull},
        {options(0.5, 1, "2024-02-29", 7), 500723, 0xa4f3b94291328f53ull},
    };
    for (const Case& c : cases) {
        const std::string text = generateLogText(c.options);
        EXPECT_EQ(text.size(), c.size);
        EXPECT_EQ(fnv1a(text), c.hash) << "seed " << c.options.seed;
    }
}

TEST(ManyKindsLog, SameOptionsSameBytesAndTheSeedChangesThem) {
    const LogGeneratorOptions o = options(2, 2, "2025-03-14", 3);
    const std::string first = manyKindsText(o);
    EXPECT_EQ(first, manyKindsText(o));
    EXPECT_NE(first, manyKindsText(options(2, 2, "2025-03-14", 4)));
    EXPECT_GE(first.size(), o.sizeBytes);
    // The log may pass the size asked for by less than 64 KiB: here it must end below 2,065,536
    // bytes.
    EXPECT_LT(first.size(), o.sizeBytes + (64u << 10));
    EXPECT_EQ(first.back(), '\n');
}

// What the benchmarks on this log rely on, on 20 MB of it.
TEST(ManyKindsLog, HoldsManyRecordsHotOnesTracesAndARealLevelMix) {
    const LogGeneratorOptions o = options(20, 3, "2025-03-14", 1);
    const Parsed parsed(manyKindsText(o));
    const Lines& lines = parsed.file().lines();
    const std::vector<Log>& logs = parsed.out().logs;

    // About 100,000 records per GB, so about 2,000 here.
    EXPECT_GT(logs.size(), 1700u);
    // The bounds lie 15 percent either side of the expected 2,000: 20 MB is a fiftieth of a GB,
    // and 100,000 / 50 = 2,000.
    EXPECT_LT(logs.size(), 2300u);

    std::map<std::string_view, int64_t> levels;
    int64_t entries = 0;
    double lastTime = 0;
    bool ascending = true;
    std::string_view firstEntry, lastEntry;
    EntryFields fields;
    for (size_t i = 0; i < lines.size(); ++i) {
        // Every line that isn't a continuation counts as an entry here, whatever its kind, but the
        // time is read from the fields only when the kind is LineKind::entry.
        const LineKind kind = classifyLine(lines[i], fields);
        if (kind == LineKind::continuation) {
            continue;
        }
        ++entries;
        firstEntry = firstEntry.empty() ? lines[i] : firstEntry;
        lastEntry = lines[i];
        // The level starts at column 25, after 10 characters of date, a space, 12 of time, a space
        // and the opening bracket. For "[ERROR]" the closing bracket is at column 30, which leaves
        // 5 characters.
        levels[lines[i].substr(25, lines[i].find(']') - 25)]++;
        if (kind == LineKind::entry) {
            // Equal times are allowed, since several entries can share one timestamp; only a step
            // back clears the flag, and it then stays cleared.
            ascending = ascending && fields.time >= lastTime;
            lastTime = fields.time;
        }
    }
    EXPECT_TRUE(ascending);
    EXPECT_EQ(firstEntry.substr(0, 10), "2025-03-12");
    EXPECT_EQ(lastEntry.substr(0, 10), "2025-03-14");
    // Looking up a level with [] adds it with a count of zero if the log has none. The five levels
    // are all looked up before the size of the map is checked, so that check fails only when a
    // sixth level turns up.
    const auto share = [&](std::string_view level) {
        return static_cast<double>(levels[level]) / static_cast<double>(entries);
    };
    EXPECT_GT(share("INFO") + share("DEBUG"), 0.8);
    EXPECT_GT(share("WARN"), 0.03);
    EXPECT_LT(share("WARN"), 0.12);
    EXPECT_GT(share("ERROR"), 0.02);
    EXPECT_LT(share("ERROR"), 0.08);
    EXPECT_GT(levels["FATAL"], 0);
    EXPECT_LT(share("FATAL"), 0.001);
    EXPECT_EQ(levels.size(), 5u) << "only the five levels";

    // A few hot records carry a large share of the warnings and errors: at 1 GB, hundreds
    // of thousands of occurrences.
    std::vector<size_t> counts;
    size_t occurrences = 0;
    for (const Log& log : logs) {
        counts.push_back(log.occurrenceCount());
        occurrences += log.occurrenceCount();
    }
    // Sorting through reverse iterators puts the largest counts first, so counts[0] and counts[1]
    // are the two hottest records.
    std::sort(counts.rbegin(), counts.rend());
    EXPECT_GT(counts[0], occurrences / 5);
    EXPECT_GT(counts[1], occurrences / 10);
    EXPECT_GT(std::count(counts.begin(), counts.end(), 1u), static_cast<long>(logs.size() / 10))
        << "a long tail of records seen once";

    // Traces of both styles, from none to dozens of lines.
    size_t longest = 0, untraced = 0, java = 0, python = 0;
    for (const Log& log : logs) {
        for (const std::string_view trace : log.traceAtLine) {
            // A trace's length is its number of newlines, so an entry without a trace counts as
            // zero lines.
            const size_t traceLines =
                static_cast<size_t>(std::count(trace.begin(), trace.end(), '\n'));
            longest = std::max(longest, traceLines);
            untraced += traceLines == 0;
            // Adds one for each trace that holds a Java frame, however many frames it has, so the
            // sum can be compared with the number of occurrences.
            java += trace.find("\n\tat ") != std::string_view::npos;
            python +=
                trace.find("\nTraceback (most recent call last):\n") != std::string_view::npos;
        }
    }
    EXPECT_GT(untraced, occurrences / 3);
    EXPECT_GE(longest, 40u);
    EXPECT_GT(java, occurrences / 20);
    EXPECT_GT(python, occurrences / 50);

    // The word the trace-search benchmarks type must be found nowhere.
    EXPECT_FALSE(containsText(parsed.file().fileContent(), "quorvane", true));
}

// The size passed in the options is 0, yet 30,000 records are expected: the record count alone
// decides how long this log is.
TEST(DistinctRecordsLog, EveryEntryIsARecordOfItsOwn) {
    const int64_t records = 30000;
    const std::string text = distinctText(records, options(0, 2, "2025-03-14", 1));
    const Parsed parsed(text);
    ASSERT_EQ(parsed.out().logs.size(), static_cast<size_t>(records));
    for (const Log& log : parsed.out().logs) {
        // ASSERT stops at the first bad record, where EXPECT could print 30,000 failures.
        ASSERT_EQ(log.occurrenceCount(), 1u);
    }
    EXPECT_EQ(parsed.out().discarded, 0);
    // About 81 bytes a record, as in the 3,000,000-record figure's 243 MB.
    const double perRecord = static_cast<double>(text.size()) / static_cast<double>(records);
    EXPECT_GT(perRecord, 76);
    EXPECT_LT(perRecord, 86);
    EXPECT_EQ(text.substr(0, 10), "2025-03-13");
    // The text ends in a newline, so the search starts one character before it and finds the
    // newline that ends the line before the last. One past that is the start of the last line,
    // whose first 10 characters are its date.
    EXPECT_EQ(text.substr(text.rfind('\n', text.size() - 2) + 1, 10), "2025-03-14");
}

// Numbering starts at 0, so five letters cover 0 to 26^5 - 1, which is 11,881,376 names. One
// record more needs a sixth letter, and one more than 26^6 a seventh.
TEST(DistinctRecordsLog, NamesWidenOnlyPastWhatFiveLettersHold) {
    constexpr int64_t FIVE = 26 * 26 * 26 * 26 * 26;
    struct Case {
        int64_t records;
        int width;
    };
    for (const Case c : {Case{1, 5}, Case{3'000'000, 5}, Case{FIVE, 5}, Case{FIVE + 1, 6},
                         Case{FIVE * 26, 6}, Case{FIVE * 26 + 1, 7}}) {
        EXPECT_EQ(recordNameWidth(c.records), c.width) << c.records;
    }
    EXPECT_EQ(recordName(0, 5), "aaaaa");
    EXPECT_EQ(recordName(FIVE - 1, 5), "zzzzz");
    // The names read as base-26 numbers with "a" as zero: 26^5 is a one followed by five zeros,
    // hence "baaaaa".
    EXPECT_EQ(recordName(FIVE, 6), "baaaaa");
    EXPECT_NE(recordName(26, 5), recordName(1, 5));
}

// The figure of the MISSING joins counts on every "error" line being a record and every
// "MISSING" line joining all of them; the lines put in between another log do the same.
TEST(MissingJoinsLog, EveryMissingLineJoinsEveryRecord) {
    std::string text;
    generateMissingJoins(30, 60, *parseDay("2025-03-14"), [&](std::string_view block) {
        text.append(block);
        return true;
    });
    const Parsed joins(text);
    ASSERT_EQ(joins.out().logs.size(), 30u);
    for (const Log& log : joins.out().logs) {
        EXPECT_EQ(log.title, Log::Title::MISSING);
        // One occurrence from the record's own "error" line and 60 from the "MISSING" lines, so 90
        // lines make 30 * 61 = 1,830 occurrences.
        EXPECT_EQ(log.occurrenceCount(), 61u);
    }

    std::string mixed;
    MissingJoinInserter inserter(10, [&](std::string_view block) {
        mixed.append(block);
        return true;
    });
    const std::string base = generateLogText(options(0.2, 1, "2025-03-14", 1));
    // The cut falls at a third of the bytes, wherever that is in a line, so the inserter has to
    // cope with blocks that end mid-line. finish() comes after the last block and before the
    // result is read.
    inserter.put(base.substr(0, base.size() / 3));
    inserter.put(base.substr(base.size() / 3));
    inserter.finish();
    const Parsed plain(base), withJoins(mixed);
    auto count = [&](std::string_view word) {
        int64_t n = 0;
        for (size_t at = mixed.find(word); at != std::string::npos; at = mixed.find(word, at + 1)) {
            ++n;
        }
        return n;
    };
    // A discarded entry belongs to no record but still stands in the log, so it counts towards the
    // inserter's one line in ten.
    int64_t entries = plain.out().discarded;
    for (const Log& log : plain.out().logs) {
        entries += static_cast<int64_t>(log.occurrenceCount());
    }
    const int64_t errors = count("[error]");
    EXPECT_EQ(errors + count("[MISSING]"), entries / 10);
    EXPECT_GT(count("[MISSING]"), errors);
    // The first line put in is an "error" line, so every "MISSING" line joins: one record
    // more per "error" line, and the log's own records as they were.
    EXPECT_EQ(withJoins.out().logs.size(), plain.out().logs.size() + static_cast<size_t>(errors));
    EXPECT_EQ(withJoins.out().discarded, plain.out().discarded);
}

// generate_log's options, run as a user would.
int runGenerator(const std::vector<std::string>& args, std::string* output) {
    std::string command = GENERATE_LOG;
    for (const std::string& a : args) {
        command += " '" + a + "'";
    }
    // Error and usage messages go to the same pipe as the log, so one string serves both the
    // rejected and the accepted cases.
    command += " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return -1;
    }
    char buffer[4096];
    size_t n;
    // Reads to the end before pclose, so the generator can write everything it has and finish with
    // its own exit code.
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output->append(buffer, n);
    }
    const int status = ::pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(GenerateLogOptions, RejectsWhatMakesNoSenseAndWritesTheRest) {
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* says;
    };
    // Rejected options exit with 2 and a message. The "-" sends the log to standard output, where
    // the accepted cases look for its text.
    const Case cases[] = {
        {{"--size-mb", "1", "--days", "2", "--kinds", "medium", "-"}, 2, "bad kinds"},
        {{"--size-mb", "1", "--days", "2", "-", "--kinds"}, 2, "--kinds needs a value"},
        {{"--records", "0", "-"}, 2, "bad number of records"},
        {{"--records", "5", "--size-mb", "1", "-"}, 2, "neither --size-mb nor --kinds"},
        {{"--records", "5", "--kinds", "high", "-"}, 2, "neither --size-mb nor --kinds"},
        {{"--kinds", "high", "--days", "2", "-"}, 2, "usage:"},
        {{"--records", "7", "--end", "2025-03-14", "-"}, 0, "2025-03-14 00:00:00,000 ["},
        {{"--kinds", "high", "--size-mb", "0.01", "--days", "1", "--end", "2025-03-14", "-"},
         0,
         "2025-03-14 00:00:00,000 ["},
        {{"--missing-joins", "3", "-"}, 2, "bad counts"},
        {{"--missing-joins", "3,2", "--size-mb", "1", "-"}, 2, "takes only --end"},
        {{"--records", "5", "--missing-every", "3", "-"}, 2, "no --missing-every"},
        {{"--missing-joins", "3,2", "--end", "2025-03-14", "-"}, 0, "[MISSING] [wd-"},
        {{"--size-mb", "0.01", "--days", "1", "--missing-every", "5", "--end", "2025-03-14", "-"},
         0,
         "[error] [wd-0] [Cluster]"},
    };
    for (const Case& c : cases) {
        std::string output;
        EXPECT_EQ(runGenerator(c.args, &output), c.code) << testing::PrintToString(c.args);
        EXPECT_THAT(output, testing::HasSubstr(c.says)) << testing::PrintToString(c.args);
    }
    std::string seven;
    runGenerator({"--records", "7", "--end", "2025-03-14", "-"}, &seven);
    // The captured text includes standard error, so exactly seven newlines also means that no
    // message was printed beside the seven records.
    EXPECT_EQ(std::count(seven.begin(), seven.end(), '\n'), 7);
}

}  // namespace
