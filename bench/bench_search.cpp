// The list's message search over a million records, one per entry: the distinct-message log
// with a French word worked into some messages, in UTF-8 and in Latin-1 bytes, as logs
// written by several programs carry them. BM_MessageSearchBytesOnly is the baseline for the
// same run: the byte search with ASCII folding alone, on the same records in the same blocks.
// QUORVANE_BENCH_RECORDS sets the number of records (default 1,000,000); each set of a
// million takes about 3 GB while its benchmarks run.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "DistinctLog.h"
#include "core/records/EntryParser.h"
#include "core/input/File.h"
#include "core/query/Filter.h"
#include "LogGenerator.h"
#include "core/base/Parallel.h"
#include "core/text/Text.h"

namespace {

class MillionRecords {
  public:
    // Arg 0: one message in eight carries the word in UTF-8 and one in 64 in Latin-1 bytes;
    // arg 1: every message carries it, the worst case for the careful search.
    static const MillionRecords& get(int mix) {
        static const MillionRecords mixed(8, 64);
        static const MillionRecords everyMessage(1, 0);
        return mix == 0 ? mixed : everyMessage;
    }
    ~MillionRecords() {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    const std::vector<Log>& logs() const { return parsed_.logs; }

  private:
    MillionRecords(int utf8Every, int latin1Every) {
        DistinctLogOptions options;
        const char* count = std::getenv("QUORVANE_BENCH_RECORDS");
        options.entries = count != nullptr && std::atoll(count) > 0 ? std::atoll(count) : 1'000'000;
        options.day = *parseDay("2025-03-14");
        path_ = (std::filesystem::temp_directory_path() /
                 ("quorvane-bench-search-" + std::to_string(::getpid()) + "-" +
                  std::to_string(utf8Every) + ".log"))
                    .string();
        std::FILE* out = std::fopen(path_.c_str(), "wb");
        if (out == nullptr) {
            std::fprintf(stderr, "bench_core: cannot write %s\n", path_.c_str());
            std::exit(1);
        }
        int64_t entry = 0;
        std::string rewritten;
        generateDistinctLog(options, [&](std::string_view block) {
            rewritten.clear();
            size_t begin = 0;
            while (begin < block.size()) {
                const size_t end = block.find('\n', begin);
                std::string_view line = block.substr(begin, end - begin);
                rewritten.append(line);
                // Entry lines begin with the day; trace lines do not.
                if (line.starts_with("2025-")) {
                    if (entry % utf8Every == 0) {
                        rewritten +=
                            " \xe2\x80\x94 r\xc3\xa9"
                            "essai \xc3\xa9"
                            "chou\xc3\xa9";
                    } else if (latin1Every != 0 && entry % latin1Every == 1) {
                        rewritten +=
                            " \xe9"
                            "chec";
                    }
                    ++entry;
                }
                rewritten += '\n';
                begin = end + 1;
            }
            return std::fwrite(rewritten.data(), 1, rewritten.size(), out) == rewritten.size();
        });
        std::fclose(out);
        const std::shared_ptr<File> file = File::open(path_);
        if (!file) {
            std::fprintf(stderr, "bench_core: cannot read %s\n", path_.c_str());
            std::exit(1);
        }
        parsed_ = parseEntries(file, 0);
    }

    std::string path_;
    ParseOutput parsed_;
};

// The needles, ignoring case as the list does by default. The absent ASCII word holds an s,
// which the long s folds to, so texts with non-ASCII bytes take the careful search for it.
const char* const NEEDLES[] = {"quorvane-absent", "timeout",
                               "\xc3\x89"
                               "CHEC TOTAL",
                               "\xc3\xa9"
                               "chou\xc3\xa9"};

void counters(benchmark::State& state, const std::vector<Log>& logs, size_t passed) {
    state.counters["records"] = static_cast<double>(logs.size());
    state.counters["passed"] = static_cast<double>(passed);
}

// Args: the needle (index into NEEDLES), the mix of the records.
void BM_MessageSearch(benchmark::State& state) {
    const std::vector<Log>& logs = MillionRecords::get(static_cast<int>(state.range(1))).logs();
    Filter filter;
    filter.searchText = NEEDLES[state.range(0)];
    size_t passed = 0;
    for (auto _ : state) {
        const std::vector<int64_t> shown = filterLogs(logs, filter);
        passed = shown.size();
        benchmark::DoNotOptimize(shown.data());
    }
    counters(state, logs, passed);
}
BENCHMARK(BM_MessageSearch)
    ->ArgNames({"needle", "mix"})
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The search text as a regular expression over the same million records: a word as a
// pattern (needle 0 and 1 as above), an alternation of spellings that the mixed records hold
// in UTF-8 and in Latin-1 bytes, and a pattern with no literal to skip a text by.
void BM_MessageRegex(benchmark::State& state) {
    static const char* const PATTERNS[] = {"quorvane-absent", "timeout",
                                           "r\xc3\xa9"
                                           "essai|\xc3\xa9"
                                           "chec",
                                           "[a-z]+-absent\\d{3}"};
    const std::vector<Log>& logs = MillionRecords::get(static_cast<int>(state.range(1))).logs();
    Filter filter;
    filter.regex = true;
    filter.searchText = PATTERNS[state.range(0)];
    size_t passed = 0;
    for (auto _ : state) {
        const std::vector<int64_t> shown = filterLogs(logs, filter);
        passed = shown.size();
        benchmark::DoNotOptimize(shown.data());
    }
    counters(state, logs, passed);
}
BENCHMARK(BM_MessageRegex)
    ->ArgNames({"pattern", "mix"})
    ->ArgsProduct({{0, 1, 2, 3}, {0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The baseline: the byte search with ASCII folding, in the same blocks on the same threads.
void BM_MessageSearchBytesOnly(benchmark::State& state) {
    const std::vector<Log>& logs = MillionRecords::get(static_cast<int>(state.range(1))).logs();
    const std::string key = asciiLower(NEEDLES[state.range(0)]);
    size_t passed = 0;
    for (auto _ : state) {
        const size_t blocks = std::min(logs.size(), workerCount() * 16);
        std::vector<std::vector<int64_t>> parts(blocks);
        parallelFor(blocks, [&](size_t b) {
            for (size_t i = logs.size() * b / blocks; i < logs.size() * (b + 1) / blocks; ++i) {
                const Log& log = logs[i];
                if (containsText(log.process, key, true) || containsText(log.text, key, true)) {
                    parts[b].push_back(static_cast<int64_t>(i));
                }
            }
        });
        passed = 0;
        for (const auto& part : parts) {
            passed += part.size();
        }
        benchmark::DoNotOptimize(parts.data());
    }
    counters(state, logs, passed);
}
BENCHMARK(BM_MessageSearchBytesOnly)
    ->ArgNames({"needle", "mix"})
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
