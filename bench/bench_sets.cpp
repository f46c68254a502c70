// The merge of a set of files by time against the parse of the same files: a generated log of
// QUORVANE_BENCH_MB (default 64) split at line boundaries into ten files, as a rotation leaves
// them (one after another in time), and into two that cover the same hours (two hosts), whose
// occurrences interleave line by line.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "LogGenerator.h"
#include "core/base/Diagnostics.h"
#include "core/document/SetLoad.h"
#include "core/input/File.h"
#include "core/records/EntryParser.h"

namespace {

class SetInput {
  public:
    // 0: ten rotated parts; 1: two interleaved hosts.
    static const SetInput& get(int shape) {
        static const SetInput rotated(0);
        static const SetInput hosts(1);
        return shape == 0 ? rotated : hosts;
    }
    const std::vector<std::shared_ptr<File>>& files() const { return files_; }

  private:
    explicit SetInput(int shape) {
        setDiagnosticSink([](std::string_view) {});
        LogGeneratorOptions options;
        const char* mb = std::getenv("QUORVANE_BENCH_MB");
        options.sizeBytes = static_cast<uint64_t>((mb != nullptr ? std::atof(mb) : 64.0) * 1e6);
        options.days = 14;
        options.endDay = *parseDay("2025-03-14");
        const std::string text = generateLogText(options);
        const auto dir = std::filesystem::temp_directory_path() /
                         ("quorvane-bench-set-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        std::vector<std::string> parts;
        if (shape == 0) {
            constexpr size_t PARTS = 10;
            size_t begin = 0;
            for (size_t k = 1; k <= PARTS; ++k) {
                size_t end = k == PARTS ? text.size() : text.find('\n', text.size() * k / PARTS);
                end = end == std::string::npos ? text.size() : std::min(text.size(), end + 1);
                parts.push_back(text.substr(begin, end - begin));
                begin = end;
            }
        } else {
            // Every other line to each host: both span every hour of the log.
            parts.resize(2);
            size_t begin = 0;
            for (size_t k = 0; begin < text.size(); ++k) {
                size_t end = text.find('\n', begin);
                end = end == std::string::npos ? text.size() : end + 1;
                parts[k % 2].append(text, begin, end - begin);
                begin = end;
            }
        }
        for (size_t k = 0; k < parts.size(); ++k) {
            const std::string path = (dir / ("part-" + std::to_string(k) + ".log")).string();
            std::ofstream(path, std::ios::binary) << parts[k];
            files_.push_back(File::open(path));
        }
        std::filesystem::remove_all(dir);
    }
    std::vector<std::shared_ptr<File>> files_;
};

std::vector<std::vector<Log>> parseAll(const std::vector<std::shared_ptr<File>>& files) {
    std::vector<std::vector<Log>> perFile;
    for (const std::shared_ptr<File>& file : files) {
        perFile.push_back(parseEntries(file, 0).logs);
    }
    return perFile;
}

// Each file of the set parsed from its first line, one after another, as a whole-set load
// parses them.
void BM_SetParse(benchmark::State& state) {
    const SetInput& input = SetInput::get(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(parseAll(input.files()).size());
    }
}
BENCHMARK(BM_SetParse)
    ->ArgName("hosts")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The merge by time of those parses into one list, timed alone: the parses it takes are made
// before the clock starts, and the merged records freed after it stops.
void BM_SetMerge(benchmark::State& state) {
    const SetInput& input = SetInput::get(static_cast<int>(state.range(0)));
    size_t occurrences = 0;
    for (auto _ : state) {
        std::vector<std::vector<Log>> perFile = parseAll(input.files());
        const auto start = std::chrono::steady_clock::now();
        SetMerge merged = mergeAcrossFiles(std::move(perFile), input.files());
        const auto stop = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
        occurrences = merged.origins.size();
    }
    state.counters["occurrences"] = static_cast<double>(occurrences);
}
BENCHMARK(BM_SetMerge)
    ->ArgName("hosts")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

}  // namespace
