// A follow update of a set against that of one file holding the same text: a generated log
// of QUORVANE_BENCH_MB (default 64) over fourteen days, split at line boundaries into ten
// rotated files, and the same text as one file. Each iteration appends one line to the newest
// file (the one file) and times the document model from the look to the grown list on view,
// all of it run on the benchmark's thread; main_ms is the part of it spent in main-queue
// steps. /0: the list from the last day, as a fresh load shows it; /1: from the first day,
// every record of the log on view.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "LogGenerator.h"
#include "core/base/Diagnostics.h"
#include "core/document/Data.h"
#include "core/document/Dispatch.h"
#include "core/document/RecordList.h"

namespace {

using Clock = std::chrono::steady_clock;

// Every hop on the benchmark's thread: main-queue steps first, then background tasks; the
// time spent in main-queue steps is counted.
class TimedDispatcher : public Dispatcher {
  public:
    void postMain(Task task) override { main_.push_back(std::move(task)); }
    void postBackground(Task task) override { background_.push_back(std::move(task)); }
    void runMainAndWait(Task task) override { task(); }
    void drain() {
        for (;;) {
            if (!main_.empty()) {
                Task t = std::move(main_.front());
                main_.pop_front();
                const auto start = Clock::now();
                t();
                mainSeconds += std::chrono::duration<double>(Clock::now() - start).count();
            } else if (!background_.empty()) {
                Task t = std::move(background_.front());
                background_.pop_front();
                t();
            } else {
                return;
            }
        }
    }
    double mainSeconds = 0;

  private:
    std::deque<Task> main_;
    std::deque<Task> background_;
};

struct Input {
    Input() = default;
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;
    ~Input() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::filesystem::path dir;
    std::vector<std::string> parts;
    std::string whole;
};

const Input& input() {
    static Input in;
    static const bool made = [] {
        setDiagnosticSink([](std::string_view) {});
        LogGeneratorOptions options;
        const char* mb = std::getenv("QUORVANE_BENCH_MB");
        options.sizeBytes = static_cast<uint64_t>((mb != nullptr ? std::atof(mb) : 64.0) * 1e6);
        options.days = 14;
        options.endDay = *parseDay("2025-03-14");
        const std::string text = generateLogText(options);
        in.dir = std::filesystem::temp_directory_path() /
                 ("quorvane-bench-setfollow-" + std::to_string(::getpid()));
        std::filesystem::create_directories(in.dir);
        constexpr size_t PARTS = 10;
        size_t begin = 0;
        for (size_t k = 1; k <= PARTS; ++k) {
            size_t end = k == PARTS ? text.size() : text.find('\n', text.size() * k / PARTS);
            end = end == std::string::npos ? text.size() : std::min(text.size(), end + 1);
            // Oldest first, as a rotated set is named.
            const std::string path = (in.dir / ("app.log." + std::to_string(PARTS - k))).string();
            std::ofstream(path, std::ios::binary) << text.substr(begin, end - begin);
            in.parts.push_back(path);
            begin = end;
        }
        in.whole = (in.dir / "whole.log").string();
        std::ofstream(in.whole, std::ios::binary) << text;
        return true;
    }();
    (void)made;
    return in;
}

void followUpdate(benchmark::State& state, bool set) {
    const Input& in = input();
    // A copy of each file, which the appends grow.
    const std::filesystem::path dir = in.dir / (set ? "set" : "one");
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::vector<std::string> paths;
    for (const std::string& path : set ? in.parts : std::vector<std::string>{in.whole}) {
        const std::filesystem::path copy = dir / std::filesystem::path(path).filename();
        std::filesystem::copy_file(path, copy);
        paths.push_back(copy.string());
    }
    TimedDispatcher dispatcher;
    Services services;
    services.dispatcher = &dispatcher;
    services.followWatcher = false;
    services.followInterval = std::chrono::milliseconds(0);
    {
        Data data(services);
        data.setFollowing(true);
        if (set) {
            data.loadSet(paths);
        } else {
            data.loadFile(paths.front());
        }
        dispatcher.drain();
        if (state.range(0) == 1) {
            data.setStartingDate(data.loadingDatesData().shortDatesList.front());
            data.loadLogs();
            dispatcher.drain();
        }
        if (data.status() != Data::Status::loaded || !data.isFollowingFile()) {
            state.SkipWithError("not loaded and followed");
            return;
        }
        int n = 0;
        double mainSeconds = 0;
        for (auto _ : state) {
            std::ofstream(paths.back(), std::ios::app)
                << "2025-03-14 23:59:59,000 [ERROR] [main] [Probe] - probe " << n++ << " failed\n";
            const uint64_t version = data.logArrayVersion();
            dispatcher.mainSeconds = 0;
            data.followCheck();
            dispatcher.drain();
            mainSeconds += dispatcher.mainSeconds;
            if (data.logArrayVersion() == version) {
                state.SkipWithError("the line never came");
                break;
            }
        }
        state.counters["records"] = static_cast<double>(data.logArray().size());
        state.counters["main_ms"] = benchmark::Counter(
            mainSeconds * 1000 / static_cast<double>(std::max<int64_t>(1, state.iterations())));
    }
    std::filesystem::remove_all(dir);
}

void BM_FollowUpdateOneFile(benchmark::State& state) {
    followUpdate(state, false);
}
void BM_FollowUpdateSet(benchmark::State& state) {
    followUpdate(state, true);
}
BENCHMARK(BM_FollowUpdateOneFile)
    ->ArgName("whole")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_FollowUpdateSet)
    ->ArgName("whole")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
