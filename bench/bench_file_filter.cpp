// The file filter of a set (each record narrowed to the occurrences of the files picked)
// against what the window already does to the same list on one action of the user: a time
// range trimmed stamp by stamp over the same share of the occurrences, and the timeline built
// over the whole list. A generated log of QUORVANE_BENCH_MB (default 64) of one day is dealt
// line by line to three hosts, so every record's occurrences interleave across the files.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "LogGenerator.h"
#include "core/base/Diagnostics.h"
#include "core/base/Parallel.h"
#include "core/document/SetLoad.h"
#include "core/query/RangeTrim.h"
#include "core/query/Timeline.h"

namespace {

struct ThreeHosts {
    SetLoadResult set;
    TimeRange third;

    // With every level parsed (INFO and DEBUG too: many more occurrences), or the default.
    static const ThreeHosts& get(bool allLevels) {
        static const ThreeHosts some(false);
        static const ThreeHosts every(true);
        return allLevels ? every : some;
    }

  private:
    explicit ThreeHosts(bool allLevels) {
        setDiagnosticSink([](std::string_view) {});
        LogGeneratorOptions options;
        const char* mb = std::getenv("QUORVANE_BENCH_MB");
        options.sizeBytes = static_cast<uint64_t>((mb != nullptr ? std::atof(mb) : 64.0) * 1e6);
        options.days = 1;
        options.endDay = *parseDay("2025-03-14");
        const std::string text = generateLogText(options);
        const auto dir = std::filesystem::temp_directory_path() /
                         ("quorvane-bench-files-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        std::vector<std::string> parts(3);
        size_t begin = 0;
        for (size_t k = 0; begin < text.size(); ++k) {
            size_t end = text.find('\n', begin);
            end = end == std::string::npos ? text.size() : end + 1;
            parts[k % 3].append(text, begin, end - begin);
            begin = end;
        }
        std::vector<std::string> paths;
        for (size_t k = 0; k < parts.size(); ++k) {
            paths.push_back((dir / ("host-" + std::to_string(k) + ".log")).string());
            std::ofstream(paths.back(), std::ios::binary) << parts[k];
        }
        LoadRequest request;
        request.allLevels = allLevels;
        set = runSetLoad(paths, request);
        std::filesystem::remove_all(dir);
        // The middle third of the day.
        const int64_t day = *parseDay("2025-03-14") * 86'400'000;
        third = {day + 28'800'000, day + 57'600'000};
    }
};

void BM_FileFilterOneOfThree(benchmark::State& state) {
    const ThreeHosts& hosts = ThreeHosts::get(state.range(0) != 0);
    const std::vector<SetOrigin>& origins = hosts.set.origins;
    // What the list does: a byte an occurrence from the origins, then the records narrowed.
    for (auto _ : state) {
        std::vector<uint8_t> kept(origins.size());
        const size_t blocks =
            std::max<size_t>(1, std::min(origins.size() >> 16, workerCount() * 4));
        parallelFor(blocks, [&](size_t b) {
            for (size_t k = origins.size() * b / blocks; k < origins.size() * (b + 1) / blocks;
                 ++k) {
                kept[k] = origins[k].file() == 0 ? 1 : 0;
            }
        });
        TrimmedLogs narrowed = keepOccurrencesOf(hosts.set.logs, kept);
        benchmark::DoNotOptimize(narrowed.logs.data());
    }
    state.counters["occurrences"] = static_cast<double>(origins.size());
    state.counters["records"] = static_cast<double>(hosts.set.logs.size());
}
BENCHMARK(BM_FileFilterOneOfThree)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RangeTrimOneThirdStampByStamp(benchmark::State& state) {
    const ThreeHosts& hosts = ThreeHosts::get(state.range(0) != 0);
    for (auto _ : state) {
        TrimmedLogs trimmed = trimToRange(hosts.set.logs, hosts.third);
        benchmark::DoNotOptimize(trimmed.logs.data());
    }
}
BENCHMARK(BM_RangeTrimOneThirdStampByStamp)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TimelineBuild(benchmark::State& state) {
    const ThreeHosts& hosts = ThreeHosts::get(state.range(0) != 0);
    for (auto _ : state) {
        Timeline timeline = Timeline::build(hosts.set.logs, 400, state.range(0) != 0);
        benchmark::DoNotOptimize(&timeline);
    }
}
BENCHMARK(BM_TimelineBuild)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
