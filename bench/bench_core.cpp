// Throughput of the loading and filtering stages on a generated log.
// QUORVANE_BENCH_MB sets the size of the log (default 64); it spans 14 days ending on a fixed
// day, so runs on different days and machines see the same bytes. QUORVANE_BENCH_FILE names
// an existing log to use instead (bench/compare hands over the log it times the report on).
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/document/Load.h"
#include "core/layout/Dates.h"
#include "core/layout/DayScan.h"
#include "core/base/Diagnostics.h"
#include "core/records/EntryParser.h"
#include "core/input/File.h"
#include "core/query/Filter.h"
#include "LogGenerator.h"
#include "core/query/RangeTrim.h"
#include "core/text/Text.h"
#include "core/query/Timeline.h"

namespace {

// A word that the generated traces and messages hold in both cases, and one they never hold,
// so a search scans every text to its end.
constexpr std::string_view PRESENT_WORD = "timeout";
constexpr std::string_view ABSENT_WORD = "quorvane-absent";

class Input {
  public:
    static const Input& get() {
        static const Input instance;
        return instance;
    }
    ~Input() {
        if (generated_) {
            std::error_code ignored;
            std::filesystem::remove(path_, ignored);
        }
    }

    const std::string& path() const { return path_; }
    const File& file() const { return *file_; }
    const std::shared_ptr<File>& sharedFile() const { return file_; }
    int64_t size() const { return static_cast<int64_t>(file_->fileContent().size()); }
    const LoadingDatesData& index() const { return index_; }
    // Every record of a parse from the first line, as after a whole-file load.
    const std::vector<Log>& logs() const { return parse_.logs; }

  private:
    Input() {
        // Diagnostics would print a line per opened file and parse into the results table.
        setDiagnosticSink([](std::string_view) {});
        const char* given = std::getenv("QUORVANE_BENCH_FILE");
        if (given != nullptr && *given != '\0') {
            path_ = given;
        } else {
            generate();
        }
        file_ = File::open(path_);
        if (!file_) {
            std::fprintf(stderr, "bench_core: cannot read %s\n", path_.c_str());
            std::exit(1);
        }
        index_ = scanDays(file_->lines());
        parse_ = parseEntries(file_, 0);
    }

    void generate() {
        LogGeneratorOptions options;
        const char* mb = std::getenv("QUORVANE_BENCH_MB");
        options.sizeBytes = static_cast<uint64_t>((mb != nullptr ? std::atof(mb) : 64.0) * 1e6);
        if (options.sizeBytes == 0) {
            options.sizeBytes = 64000000;
        }
        options.days = 14;
        options.endDay = *parseDay("2025-03-14");
        path_ = (std::filesystem::temp_directory_path() /
                 ("quorvane-bench-" + std::to_string(::getpid()) + ".log"))
                    .string();
        std::FILE* out = std::fopen(path_.c_str(), "wb");
        bool ok = out != nullptr;
        generated_ = ok;
        if (ok) {
            generateLog(options, [out, &ok](std::string_view block) {
                ok = std::fwrite(block.data(), 1, block.size(), out) == block.size();
                return ok;
            });
            ok = std::fclose(out) == 0 && ok;
        }
        if (!ok) {
            std::fprintf(stderr, "bench_core: cannot write %s\n", path_.c_str());
            std::exit(1);
        }
    }

    std::string path_;
    bool generated_ = false;
    std::shared_ptr<File> file_;
    LoadingDatesData index_;
    ParseOutput parse_;
};

template <typename Texts>
int64_t byteSum(const Texts& texts) {
    int64_t sum = 0;
    for (const std::string_view t : texts) {
        sum += static_cast<int64_t>(t.size());
    }
    return sum;
}

// The prefixes the date readers see on every line: ten characters for the day scan, the
// text before the level bracket for the entry parser.
std::vector<std::string_view> linePrefixes(bool longDate) {
    const Lines& lines = Input::get().file().lines();
    std::vector<std::string_view> out;
    out.reserve(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        out.push_back(longDate ? line.substr(0, line.find('[')) : line.substr(0, 10));
    }
    return out;
}

void BM_FileOpenAndSplit(benchmark::State& state) {
    const Input& input = Input::get();
    for (auto _ : state) {
        std::shared_ptr<File> file = File::open(input.path());
        benchmark::DoNotOptimize(file->lines().size());
    }
    state.SetBytesProcessed(state.iterations() * input.size());
}
BENCHMARK(BM_FileOpenAndSplit)->Unit(benchmark::kMillisecond)->UseRealTime();

// The load's first two stages as the report runs them: the file read and split, its layout
// found and its days indexed.
void BM_OpenAndScanDays(benchmark::State& state) {
    const Input& input = Input::get();
    LoadRequest request;
    request.path = input.path();
    int64_t days = 0;
    for (auto _ : state) {
        FileOrFailure opened = openStage(request, {}, {});
        const ScanResult scan = scanStage(*opened.file, request, {});
        days = scan.days();
    }
    state.SetBytesProcessed(state.iterations() * input.size());
    state.counters["days"] = static_cast<double>(days);
}
BENCHMARK(BM_OpenAndScanDays)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadShortDate(benchmark::State& state) {
    const std::vector<std::string_view> prefixes = linePrefixes(false);
    for (auto _ : state) {
        int64_t dated = 0;
        for (const std::string_view p : prefixes) {
            dated += readShortDate(p).has_value();
        }
        benchmark::DoNotOptimize(dated);
    }
    state.SetBytesProcessed(state.iterations() * byteSum(prefixes));
    state.counters["lines"] = static_cast<double>(prefixes.size());
}
BENCHMARK(BM_ReadShortDate)->Unit(benchmark::kMillisecond);

void BM_ReadLongDate(benchmark::State& state) {
    const std::vector<std::string_view> prefixes = linePrefixes(true);
    for (auto _ : state) {
        double sum = 0;
        for (const std::string_view p : prefixes) {
            sum += readLongDate(p).value_or(0);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * byteSum(prefixes));
    state.counters["lines"] = static_cast<double>(prefixes.size());
}
BENCHMARK(BM_ReadLongDate)->Unit(benchmark::kMillisecond);

// containsText over the whole buffer with a word it never finds; arg 1 ignores case.
void BM_ContainsTextWholeFile(benchmark::State& state) {
    const std::string_view content = Input::get().file().fileContent();
    const bool ignoreCase = state.range(0) != 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(containsText(content, ABSENT_WORD, ignoreCase));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(content.size()));
}
BENCHMARK(BM_ContainsTextWholeFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The highlighter's search: every occurrence of a common word in the whole buffer.
void BM_IndicesWholeFile(benchmark::State& state) {
    const std::string_view content = Input::get().file().fileContent();
    size_t found = 0;
    for (auto _ : state) {
        const std::vector<int64_t> hits = indices(content, PRESENT_WORD);
        found = hits.size();
        benchmark::DoNotOptimize(hits.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(content.size()));
    state.counters["hits"] = static_cast<double>(found);
}
BENCHMARK(BM_IndicesWholeFile)->Unit(benchmark::kMillisecond);

void BM_DayScan(benchmark::State& state) {
    const Input& input = Input::get();
    size_t days = 0;
    for (auto _ : state) {
        const LoadingDatesData index = scanDays(input.file().lines());
        days = index.shortDatesList.size();
    }
    state.SetBytesProcessed(state.iterations() * input.size());
    state.counters["days"] = static_cast<double>(days);
}
BENCHMARK(BM_DayScan)->Unit(benchmark::kMillisecond)->UseRealTime();

// The grammar alone, one thread, every line of the file.
void BM_ClassifyLines(benchmark::State& state) {
    const Input& input = Input::get();
    const Lines& lines = input.file().lines();
    int64_t entries = 0;
    for (auto _ : state) {
        EntryFields fields;
        entries = 0;
        for (size_t i = 0; i < lines.size(); ++i) {
            entries += classifyLine(lines[i], fields) == LineKind::entry;
        }
        benchmark::DoNotOptimize(entries);
    }
    state.SetBytesProcessed(state.iterations() * input.size());
    state.counters["entries"] = static_cast<double>(entries);
}
BENCHMARK(BM_ClassifyLines)->Unit(benchmark::kMillisecond);

// The entry parser from the first line (arg 0, a whole-file load) or from the first line of
// the last day (arg 1, the default load).
void BM_ParseEntries(benchmark::State& state) {
    const Input& input = Input::get();
    const int64_t lineCount = static_cast<int64_t>(input.file().lines().size());
    int64_t startLine = 0;
    if (state.range(0) == 1) {
        startLine = findStartLine(input.index(), input.index().shortDatesList.back(), lineCount);
    }
    size_t records = 0;
    for (auto _ : state) {
        const ParseOutput out = parseEntries(input.sharedFile(), startLine);
        records = out.logs.size();
    }
    const int64_t startByte =
        startLine < lineCount ? input.file().lines().offset(startLine) : input.size();
    state.SetBytesProcessed(state.iterations() * (input.size() - startByte));
    state.counters["records"] = static_cast<double>(records);
}
BENCHMARK(BM_ParseEntries)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The list filter over every record of a whole-file load, ignoring case. Arg 0 searches the
// messages, arg 1 the traces of every occurrence. The bytes are those of the texts in scope;
// a record stops being searched at its first hit, so with the present word fewer are read.
void filterBenchmark(benchmark::State& state, std::string_view word) {
    const std::vector<Log>& logs = Input::get().logs();
    Filter filter;
    filter.searchText = std::string(word);
    filter.includeTrace = state.range(0) == 1;
    int64_t bytes = 0;
    int64_t occurrences = 0;
    for (const Log& log : logs) {
        bytes += static_cast<int64_t>(log.process.size());
        occurrences += static_cast<int64_t>(log.occurrenceCount());
        if (filter.includeTrace) {
            bytes += byteSum(log.traceAtLine);
        } else {
            bytes += static_cast<int64_t>(log.text.size());
        }
    }
    size_t passed = 0;
    for (auto _ : state) {
        const std::vector<int64_t> shown = filterLogs(logs, filter);
        passed = shown.size();
        benchmark::DoNotOptimize(shown.data());
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["records"] = static_cast<double>(logs.size());
    state.counters["occurrences"] = static_cast<double>(occurrences);
    state.counters["passed"] = static_cast<double>(passed);
}

void BM_FilterPresentWord(benchmark::State& state) {
    filterBenchmark(state, PRESENT_WORD);
}
void BM_FilterAbsentWord(benchmark::State& state) {
    filterBenchmark(state, ABSENT_WORD);
}
BENCHMARK(BM_FilterPresentWord)->ArgName("traces")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FilterAbsentWord)->ArgName("traces")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The same filter with the search text read as a regular expression: one that the messages
// hold in several spellings, and one found nowhere that still needs the expression run over
// every text (no literal of its own to skip a text by).
void BM_FilterRegex(benchmark::State& state) {
    static constexpr std::string_view PATTERNS[] = {"time[ds]? ?out|refused",
                                                    "[a-z]+-absent\\d{3}"};
    Filter filter;
    filter.regex = true;
    filter.searchText = std::string(PATTERNS[state.range(1)]);
    filter.includeTrace = state.range(0) == 1;
    const std::vector<Log>& logs = Input::get().logs();
    size_t passed = 0;
    for (auto _ : state) {
        const std::vector<int64_t> shown = filterLogs(logs, filter);
        passed = shown.size();
        benchmark::DoNotOptimize(shown.data());
    }
    state.counters["records"] = static_cast<double>(logs.size());
    state.counters["passed"] = static_cast<double>(passed);
}
BENCHMARK(BM_FilterRegex)
    ->ArgNames({"traces", "absent"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// The per-record buckets of a whole-file load, as the window builds them for each new list,
// for a strip 1,800 pixels wide. Compare with the load: BM_FileOpenAndSplit + BM_DayScan +
// BM_ParseEntries/0 of the same run.
void BM_TimelineBuild(benchmark::State& state) {
    const std::vector<Log>& logs = Input::get().logs();
    uint32_t buckets = 0;
    size_t occurrences = 0;
    for (const Log& log : logs) {
        occurrences += log.occurrenceCount();
    }
    for (auto _ : state) {
        const Timeline timeline = Timeline::build(logs, 450);
        buckets = timeline.scale().count;
        benchmark::DoNotOptimize(timeline.entries(0).data());
    }
    state.counters["records"] = static_cast<double>(logs.size());
    state.counters["occurrences"] = static_cast<double>(occurrences);
    state.counters["buckets"] = static_cast<double>(buckets);
}
BENCHMARK(BM_TimelineBuild)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every record of a whole-file load trimmed to a time range: the middle fifth of the span
// (arg 0) or all of it (arg 1), with the timeline's order as the window has it.
void BM_TrimToRange(benchmark::State& state) {
    const std::vector<Log>& logs = Input::get().logs();
    const Timeline timeline = Timeline::build(logs, 450);
    const int64_t span = timeline.lastMs() - timeline.firstMs() + 1;
    const TimeRange range =
        state.range(0) == 0
            ? TimeRange{timeline.firstMs() + span * 2 / 5, timeline.firstMs() + span * 3 / 5}
            : TimeRange{timeline.firstMs(), timeline.lastMs() + 1};
    size_t kept = 0;
    for (auto _ : state) {
        const TrimmedLogs trimmed =
            trimToRange(logs, range, [&](size_t p) { return timeline.ascending(p); });
        kept = trimmed.logs.size();
        benchmark::DoNotOptimize(trimmed.logs.data());
    }
    state.counters["records"] = static_cast<double>(logs.size());
    state.counters["kept"] = static_cast<double>(kept);
}
BENCHMARK(BM_TrimToRange)
    ->ArgName("whole")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
