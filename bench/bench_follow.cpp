// Following a growing log in the real window (content view, main layout, list) on an
// offscreen screen:
// - BM_FollowLatency/<MB>: from the write of one line to a log of that size until the
//   list on view holds it (the document model's new list taken by the views), one write
//   at a time with the window idle in between; reload_ms is the baseline of the same run,
//   a reload of the file (F5, from the same day) until its list is on view;
// - BM_EventLoopWhileAppending/<follow>: how late a 10 ms timer of the window's event loop
//   fires while a writer appends 10,000 lines a second to the open 100 MB log, with
//   following off (the baseline, same run) and on; distinct1M:1 does the same on a log of
//   1,000,000 different records of the writer's day. The iteration time is the mean
//   lateness; p99_ms and max_ms are counters;
// - BM_FollowUpdate/<log>: from the write of 300 lines to a big log until the list on view
//   holds them, and how long the window's event loop was kept from its events meanwhile
//   (main_ms, against idle_ms of a window left alone).
// - BM_FollowUpdate_1M: one line appended to that log of 1,000,000 records, all on view,
//   until the list on view holds it, one write at a time past the follow's least interval
//   between two looks: total_ms is the wall time, main_ms the main thread's CPU time in
//   that span (the event loop sleeps while it waits, so that is the model's and the views'
//   work on the update), each the median of the runs.
// - BM_FollowUpdate_1M_First: the same for the first line written after a load, in a fresh
//   window each run, written as soon as the list is painted: what a log written to all the
//   time meets first, before the follow has settled; paint_ms is the load's own figure, from
//   the document model's "loaded" to the end of the list's first paint.
// The logs span ten days, and the list shows the last one, as a fresh load does. They are
// written under QUORVANE_BENCH_CACHE (default ~/.cache/quorvane-bench) and appended to, so
// a copy is made for each case.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/QtDispatcher.h"
#include "BenchWindow.h"
#include "core/document/Data.h"
#include "core/base/Diagnostics.h"
#include "DistinctLog.h"
#include "ManyKindsLog.h"
#include "views/list/LogView.h"
#include "views/window/MainLayout.h"
#include "views/style/Palette.h"

namespace {

std::string stamp(int day, int64_t second) {
    char text[64];
    std::snprintf(text, sizeof text, "2026-01-%02d %02lld:%02lld:%02lld,%03lld ", day + 1,
                  static_cast<long long>(second / 3600 % 24),
                  static_cast<long long>(second / 60 % 60), static_cast<long long>(second % 60),
                  static_cast<long long>(second % 1000));
    return text;
}

std::string logLine(int day, int64_t n) {
    static const char* levels[] = {"INFO", "ERROR", "WARN", "DEBUG", "INFO"};
    return stamp(day, n) + "[" + levels[n % 5] + "] [worker-" + std::to_string(n % 8) +
           "] [Service" + std::to_string(n % 13) + "] - request " + std::to_string(n) +
           " failed with code " + std::to_string(n % 997) + " kind " +
           std::string(1, static_cast<char>('a' + n % 26)) +
           std::string(1, static_cast<char>('a' + n / 26 % 26)) + "\n";
}

// A log of about `mb` megabytes over ten days; a fresh copy for each case.
std::string logOf(int mb, const std::filesystem::path& scratch) {
    const std::filesystem::path kept = cacheDir() / ("follow-" + std::to_string(mb) + "mb.log");
    writeOnce(kept, [mb](const std::function<bool(std::string_view)>& sink) {
        const uint64_t target = static_cast<uint64_t>(mb) << 20;
        uint64_t written = 0;
        std::string block;
        for (int64_t n = 0; written < target; ++n) {
            block += logLine(static_cast<int>(written * 10 / target), n);
            if (n % 11 == 0) {
                block +=
                    "\tat com.example.Handler.run(Handler.java:" + std::to_string(n % 300) + ")\n";
            }
            if (block.size() > (1u << 20)) {
                written += block.size();
                if (!sink(block)) {
                    return false;
                }
                block.clear();
            }
        }
        return block.empty() || sink(block);
    });
    const std::filesystem::path copy = scratch / ("follow-" + std::to_string(mb) + ".log");
    std::filesystem::copy_file(kept, copy, std::filesystem::copy_options::overwrite_existing);
    return copy.string();
}

std::filesystem::path& scratchDir() {
    static std::filesystem::path dir;
    return dir;
}

// The last day, as a fresh load shows it.
void showLastDay(BenchWindow& window) {
    const uint64_t version = window.data().logArrayVersion();
    window.data().setStartingDate(EquatableDate{*readShortDate("2026-01-10")});
    window.data().loadLogs();
    pumpUntil([&] {
        return window.data().logArrayVersion() != version &&
               window.data().status() == Data::Status::loaded;
    });
    settle();
}

// A message of letters only, the n-th of its prefix: a record of its own, the last of the list.
std::string probeMessage(std::string message, int n) {
    for (int k = n; k > 0 || message.back() == ' '; k /= 26) {
        message += static_cast<char>('a' + k % 26);
    }
    return message;
}

void BM_FollowLatency(benchmark::State& state) {
    const std::string path = logOf(static_cast<int>(state.range(0)), scratchDir());
    BenchWindow window;
    window.data().setFollowing(true);
    if (!window.loadAndPaint(path, firstDayOf(path))) {
        state.SkipWithError("the list was never painted");
        return;
    }
    showLastDay(window);
    std::vector<double> samples;
    int n = 0;
    for (auto _ : state) {
        const std::string message = probeMessage("latency probe ", n++);
        const auto start = BenchClock::now();
        std::ofstream(path, std::ios::app)
            << stamp(9, 80000) << "[ERROR] [main] [Probe] - " << message << "\n";
        if (!pumpUntil([&] {
                const std::vector<Log>& records = window.data().logArray();
                return !records.empty() && records.back().text == message &&
                       window.layout()->logView()->rowCount() > 0 &&
                       window.layout()
                               ->logView()
                               ->recordAt(window.layout()->logView()->rowCount() - 1)
                               .text == message;
            })) {
            state.SkipWithError("the list never took the line");
            break;
        }
        const double ms = msBetween(start, BenchClock::now());
        state.SetIterationTime(ms / 1000);
        samples.push_back(ms);
        // Past the follow's least interval between two looks.
        settle();
        settle();
    }
    reportSamples(state, samples);
    state.counters["records"] = static_cast<double>(window.data().logArray().size());
    // The baseline, in the same run: what the same update costs as a reload of the file.
    const uint64_t version = window.data().logArrayVersion();
    const auto start = BenchClock::now();
    if (window.data().reload() && pumpUntil([&] {
            return window.data().status() == Data::Status::loaded &&
                   window.data().logArrayVersion() > version + 1;
        })) {
        state.counters["reload_ms"] = msBetween(start, BenchClock::now());
    }
}

// 1,000,000 different ERROR records on 2026-01-10, the day the writer writes.
std::string distinctOf(const std::filesystem::path& scratch) {
    const std::filesystem::path kept = cacheDir() / "follow-distinct-1m.log";
    writeOnce(kept, [](const std::function<bool(std::string_view)>& sink) {
        DistinctLogOptions options;
        options.day = 20463;
        return generateDistinctLog(options, sink);
    });
    const std::filesystem::path copy = scratch / "follow-distinct.log";
    std::filesystem::copy_file(kept, copy, std::filesystem::copy_options::overwrite_existing);
    return copy.string();
}

// 1 GB of many kinds of entries on 2026-01-10, the day the writer writes: about 100,000
// records, a few hot ones with hundreds of thousands of occurrences, traces.
std::string manyKindsOf(const std::filesystem::path& scratch) {
    const std::filesystem::path kept = cacheDir() / "follow-many-kinds-1g.log";
    writeOnce(kept, [](const std::function<bool(std::string_view)>& sink) {
        LogGeneratorOptions options;
        options.sizeBytes = uint64_t{1} << 30;
        options.endDay = 20463;
        return generateManyKindsLog(options, sink) > 0;
    });
    const std::filesystem::path copy = scratch / "follow-many-kinds.log";
    std::filesystem::copy_file(kept, copy, std::filesystem::copy_options::overwrite_existing);
    return copy.string();
}

// The time the main thread is kept from its event loop: a timer due every millisecond
// fires late by as long as the loop was busy (its own work, or work it waits on in the
// pool's threads); the sum of the lateness over a stretch of time, of the ticks more than
// 2 ms late.
class BusyClock {
  public:
    BusyClock() : last_(BenchClock::now()) {
        tick_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tick_, &QTimer::timeout, [this] {
            const auto now = BenchClock::now();
            // A tick a little late is the timer's own jitter, not work.
            const double gap = msBetween(last_, now);
            if (gap > 3) {
                busyMs_ += gap - 1;
            }
            last_ = now;
        });
        tick_.start(1);
    }
    double busyMs() const { return busyMs_; }

  private:
    QTimer tick_;
    BenchClock::time_point last_;
    double busyMs_ = 0;
};

// An update of 300 lines to the log of 1,000,000 different records (manyKinds1G:0) or to
// 1 GB of many kinds (1): occurrences of records the list holds, new records and traces,
// and a probe line of its own last. The iteration
// time is from the write until the list on view holds the probe; main_ms is how long the
// main thread (the event loop: the published list taken, filtered and painted, the charts
// built again) was kept from its events from the write until 400 ms after the list held
// it; the baseline of the same run is a window that is not following (idle_ms), whose
// loop only paints.
void BM_FollowUpdate(benchmark::State& state) {
    const std::string path =
        state.range(0) != 0 ? manyKindsOf(scratchDir()) : distinctOf(scratchDir());
    BenchWindow window;
    window.data().setFollowing(true);
    if (!window.loadAndPaint(path, firstDayOf(path))) {
        state.SkipWithError("the list was never painted");
        return;
    }
    settle();
    std::vector<double> samples;
    std::vector<double> mainMs;
    int n = 0;
    for (auto _ : state) {
        const std::string message = probeMessage("update probe ", n);
        std::string block;
        for (int i = 0; i < 299; ++i) {
            // Half of them the same records every time, the others new ones at first.
            block += logLine(9, i % 2 == 0 ? i : 1000000 + n * 300 + i);
            if (i % 11 == 0) {
                block += "\tat com.example.Handler.run(Handler.java:" + std::to_string(i) + ")\n";
            }
        }
        block += stamp(9, 80000) + "[ERROR] [main] [Probe] - " + message + "\n";
        ++n;
        std::optional<BusyClock> busy;
        busy.emplace();
        const auto start = BenchClock::now();
        std::ofstream(path, std::ios::app) << block;
        if (!pumpUntil([&] {
                const std::vector<Log>& records = window.data().logArray();
                return !records.empty() && records.back().text == message &&
                       window.layout()->logView()->rowCount() > 0 &&
                       window.layout()
                               ->logView()
                               ->recordAt(window.layout()->logView()->rowCount() - 1)
                               .text == message;
            })) {
            state.SkipWithError("the list never took the lines");
            break;
        }
        const double ms = msBetween(start, BenchClock::now());
        // And what the window does after it (the charts are built again 200 ms later),
        // waiting for events rather than spinning.
        const auto until = BenchClock::now() + std::chrono::milliseconds(400);
        pumpUntil([&] { return BenchClock::now() >= until; });
        mainMs.push_back(busy->busyMs());
        busy.reset();
        state.SetIterationTime(ms / 1000);
        samples.push_back(ms);
        settle();
    }
    reportSamples(state, samples);
    // The baseline: the same stretch of time with nothing written.
    std::vector<double> idle;
    for (int k = 0; k < 5; ++k) {
        BusyClock busy;
        const auto until = BenchClock::now() + std::chrono::milliseconds(400);
        pumpUntil([&] { return BenchClock::now() >= until; });
        idle.push_back(busy.busyMs());
    }
    state.counters["idle_ms"] = median(idle);
    state.counters["main_ms"] = median(mainMs);
    state.counters["main_max_ms"] =
        mainMs.empty() ? 0 : *std::max_element(mainMs.begin(), mainMs.end());
    state.counters["records"] = static_cast<double>(window.data().logArray().size());
}

void BM_EventLoopWhileAppending(benchmark::State& state) {
    const bool follow = state.range(0) != 0;
    const std::string path =
        state.range(1) != 0 ? distinctOf(scratchDir()) : logOf(100, scratchDir());
    BenchWindow window;
    window.data().setFollowing(follow);
    if (!window.loadAndPaint(path, firstDayOf(path))) {
        state.SkipWithError("the list was never painted");
        return;
    }
    showLastDay(window);
    for (auto _ : state) {
        const uint64_t versionBefore = window.data().logArrayVersion();
        std::atomic<bool> stop{false};
        // 10,000 lines a second: 100 every 10 ms.
        std::thread writer([&] {
            std::ofstream out(path, std::ios::app);
            int64_t n = 2000000000;
            auto next = std::chrono::steady_clock::now();
            while (!stop.load()) {
                std::string block;
                for (int i = 0; i < 100; ++i) {
                    block += logLine(9, n++);
                }
                out << block << std::flush;
                next += std::chrono::milliseconds(10);
                std::this_thread::sleep_until(next);
            }
        });
        std::vector<double> late;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        auto last = BenchClock::now();
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const auto now = BenchClock::now();
            late.push_back(std::max(0.0, msBetween(last, now) - 10));
            last = now;
        });
        tick.start(10);
        const auto until = BenchClock::now() + std::chrono::seconds(3);
        pumpUntil([&] { return BenchClock::now() >= until; });
        tick.stop();
        stop.store(true);
        writer.join();
        std::sort(late.begin(), late.end());
        double sum = 0;
        for (double l : late) {
            sum += l;
        }
        state.SetIterationTime(sum / static_cast<double>(std::max<size_t>(late.size(), 1)) / 1000);
        state.counters["p99_ms"] = late.empty() ? 0 : late[late.size() * 99 / 100];
        state.counters["max_ms"] = late.empty() ? 0 : late.back();
        state.counters["updates"] =
            static_cast<double>(window.data().logArrayVersion() - versionBefore);
        settle();
    }
}

// CPU time of the calling thread, in milliseconds.
double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

void BM_FollowUpdate_1M(benchmark::State& state) {
    const std::string path = distinctOf(scratchDir());
    BenchWindow window;
    window.data().setFollowing(true);
    if (!window.loadAndPaint(path, firstDayOf(path))) {
        state.SkipWithError("the list was never painted");
        return;
    }
    showLastDay(window);
    std::vector<double> total;
    std::vector<double> main;
    int n = 0;
    for (auto _ : state) {
        const std::string message = probeMessage("follow probe ", n++);
        const auto start = BenchClock::now();
        const double cpuStart = threadCpuMs();
        std::ofstream(path, std::ios::app)
            << stamp(9, 80000) << "[ERROR] [main] [Probe] - " << message << "\n";
        if (!pumpUntil([&] {
                const std::vector<Log>& records = window.data().logArray();
                return !records.empty() && records.back().text == message &&
                       window.layout()->logView()->rowCount() > 0 &&
                       window.layout()
                               ->logView()
                               ->recordAt(window.layout()->logView()->rowCount() - 1)
                               .text == message;
            })) {
            state.SkipWithError("the list never took the line");
            break;
        }
        const double ms = msBetween(start, BenchClock::now());
        main.push_back(threadCpuMs() - cpuStart);
        total.push_back(ms);
        state.SetIterationTime(ms / 1000);
        // Past the follow's least interval between two looks, so that each write is an
        // update of its own.
        settle();
        settle();
    }
    reportSamples(state, total);
    state.counters["total_ms"] = median(total);
    state.counters["main_ms"] = median(main);
    state.counters["main_max_ms"] = main.empty() ? 0 : *std::max_element(main.begin(), main.end());
    state.counters["records"] = static_cast<double>(window.data().logArray().size());
}

// Until the list on view ends with `message`, the probe line just written.
bool untilShown(BenchWindow& window, const std::string& message) {
    return pumpUntil([&] {
        const std::vector<Log>& records = window.data().logArray();
        return !records.empty() && records.back().text == message &&
               window.layout()->logView()->rowCount() > 0 &&
               window.layout()
                       ->logView()
                       ->recordAt(window.layout()->logView()->rowCount() - 1)
                       .text == message;
    });
}

void BM_FollowUpdate_1M_First(benchmark::State& state) {
    const std::string path = distinctOf(scratchDir());
    std::vector<double> total;
    std::vector<double> main;
    std::vector<double> paint;
    int n = 0;
    for (auto _ : state) {
        BenchWindow window;
        window.data().setFollowing(true);
        const std::optional<double> painted = window.loadAndPaint(path, firstDayOf(path));
        if (!painted) {
            state.SkipWithError("the list was never painted");
            break;
        }
        paint.push_back(*painted);
        const std::string message = probeMessage("first probe ", n++);
        const auto start = BenchClock::now();
        const double cpuStart = threadCpuMs();
        std::ofstream(path, std::ios::app)
            << stamp(9, 80000) << "[ERROR] [main] [Probe] - " << message << "\n";
        if (!untilShown(window, message)) {
            state.SkipWithError("the list never took the line");
            break;
        }
        const double ms = msBetween(start, BenchClock::now());
        main.push_back(threadCpuMs() - cpuStart);
        total.push_back(ms);
        state.SetIterationTime(ms / 1000);
        settle();
    }
    reportSamples(state, total);
    state.counters["total_ms"] = median(total);
    state.counters["total_max_ms"] =
        total.empty() ? 0 : *std::max_element(total.begin(), total.end());
    state.counters["main_ms"] = median(main);
    state.counters["main_max_ms"] = main.empty() ? 0 : *std::max_element(main.begin(), main.end());
    state.counters["paint_ms"] = median(paint);
}

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir scratch;
    if (!scratch.isValid()) {
        fail("no temporary directory");
    }
    scratchDir() = scratch.path().toStdString();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Quorvane"));
    QApplication::setApplicationName(QStringLiteral("Quorvane"));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, scratch.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, scratch.path());
    QApplication::setStyle(QStringLiteral("Fusion"));
    Palette::load();
    QApplication::setPalette(Palette::applicationPalette());
    setDiagnosticSink([](std::string_view) {});

    QtDispatcher dispatcher;
    installDispatcher(&dispatcher);
    benchmark::RegisterBenchmark("BM_FollowLatency", BM_FollowLatency)
        ->ArgName("mb")
        ->Arg(10)
        ->Arg(100)
        ->Arg(1000)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(10);
    benchmark::RegisterBenchmark("BM_FollowUpdate", BM_FollowUpdate)
        ->ArgName("manyKinds1G")
        ->Arg(0)
        ->Arg(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(10);
    benchmark::RegisterBenchmark("BM_EventLoopWhileAppending", BM_EventLoopWhileAppending)
        ->ArgNames({"follow", "distinct1M"})
        ->ArgsProduct({{0, 1}, {0, 1}})
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    benchmark::RegisterBenchmark("BM_FollowUpdate_1M", BM_FollowUpdate_1M)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(10);
    benchmark::RegisterBenchmark("BM_FollowUpdate_1M_First", BM_FollowUpdate_1M_First)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(10);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    dispatcher.shutDown();
    QtDispatcher::waitForBackground();
    installDispatcher(nullptr);
    return 0;
}
