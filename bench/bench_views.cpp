// Speed of the window on huge lists, in the real window (content view, main layout, list)
// on an offscreen screen of 1920 x 1080, with the program's style and palette:
// - from the document model's `loaded` to the end of the list's first paint, for a list of
//   1,000,000 different records (a generated log of that many different ERROR messages,
//   parsed by the real parser);
// - from a keystroke in the search field to the end of the list's next paint, typing a word
//   letter by letter, on the whole-file load of a generated log and on the 1,000,000
//   records, with "Search traces" off and on;
// - the same for a word typed into the exclude field, and from each move of the pointer
//   dragging a time range on the histogram strip, a bucket at a time, to the end of the
//   list's next paint.
// Times are those of the event loop as the window runs it: the clock stops when the paint
// of the list's viewport, and with it the rows drawn in the same pass, has run.
//
// QUORVANE_BENCH_FILE names the log of the whole-file load (bench/compare hands over its
// 1 GB log); without it a 200 MB generated log is used. Generated logs are kept in
// QUORVANE_BENCH_CACHE (default ~/.cache/quorvane-bench). QUORVANE_BENCH_RUNS sets how many
// times each benchmark runs (default 5); QUORVANE_BENCH_SAMPLES=1 prints every sample to
// standard error. QUORVANE_BENCH_LOAD_FILE adds BM_LoadFile: one whole-file load of that
// log, run alone in a process for its peak memory.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QScrollBar>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BenchWindow.h"
#include "DistinctLog.h"
#include "LogGenerator.h"
#include "app/QtDispatcher.h"
#include "core/base/Diagnostics.h"
#include "core/document/Data.h"
#include "views/controls/HistogramStrip.h"
#include "views/list/FileLinesView.h"
#include "views/list/LogView.h"
#include "views/list/ShownRecords.h"
#include "views/style/Palette.h"
#include "views/window/MainLayout.h"

namespace {

// The words typed: one found in messages and traces, in more than one case (as in
// bench/compare), and one found nowhere, so that with "Search traces" on the keystroke that
// rules a record out has read every one of its traces.
constexpr std::string_view WORDS[] = {"timeout", "quorvane"};
constexpr int64_t DISTINCT_RECORDS = 1'000'000;
constexpr int FALLBACK_MB = 200;
const char* const FIXED_END_DAY = "2025-03-14";

// ---------- the logs ----------

// The offscreen platform warns on every size limit the window sets; nothing to act on.
QtMessageHandler defaultHandler = nullptr;
void quietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (!message.contains(QLatin1String("propagateSizeHints"))) {
        defaultHandler(type, context, message);
    }
}

const LogFile& distinctLog() {
    static const LogFile file = [] {
        // The name changes with the generator's output, and older ones are removed.
        const std::string name = "views-distinct-" + std::to_string(DISTINCT_RECORDS) + "-v1.log";
        const std::filesystem::path dir = cacheDir();
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(dir, ignored)) {
            const std::string other = entry.path().filename().string();
            if (other.rfind("views-distinct-", 0) == 0 && other != name) {
                std::filesystem::remove(entry.path(), ignored);
            }
        }
        const std::filesystem::path path = dir / name;
        writeOnce(path, [](const std::function<bool(std::string_view)>& sink) {
            DistinctLogOptions options;
            options.entries = DISTINCT_RECORDS;
            options.day = *parseDay(FIXED_END_DAY);
            return generateDistinctLog(options, sink);
        });
        return LogFile{path.string(), firstDayOf(path.string())};
    }();
    return file;
}

const LogFile& wholeFileLog() {
    static const LogFile file = [] {
        const char* given = std::getenv("QUORVANE_BENCH_FILE");
        if (given != nullptr && *given != '\0') {
            return LogFile{given, firstDayOf(given)};
        }
        const std::filesystem::path path =
            cacheDir() /
            ("views-log-" + std::to_string(FALLBACK_MB) + "mb-14d-" + FIXED_END_DAY + ".log");
        writeOnce(path, [](const std::function<bool(std::string_view)>& sink) {
            LogGeneratorOptions options;
            options.sizeBytes = static_cast<uint64_t>(FALLBACK_MB) * 1'000'000;
            options.days = 14;
            options.endDay = *parseDay(FIXED_END_DAY);
            bool ok = true;
            generateLog(options, [&](std::string_view block) { return ok = sink(block); });
            return ok;
        });
        return LogFile{path.string(), firstDayOf(path.string())};
    }();
    return file;
}

// One loaded window at a time, kept between the keystroke benchmarks of the same log.
std::unique_ptr<BenchWindow> loadedWindow;
std::string loadedPath;

BenchWindow* windowWith(const LogFile& log) {
    if (loadedWindow && loadedPath == log.path) {
        return loadedWindow.get();
    }
    loadedWindow.reset();
    loadedPath.clear();
    auto window = std::make_unique<BenchWindow>();
    if (!window->loadAndPaint(log.path, log.firstDay)) {
        return nullptr;
    }
    settle();
    loadedWindow = std::move(window);
    loadedPath = log.path;
    return loadedWindow.get();
}

// For the load benchmarks: where the time went, as medians.
struct LoadSplit {
    std::vector<double> reacted;
    std::vector<double> paintStarted;

    void add(const BenchWindow& window) {
        reacted.push_back(window.lastSplit().first);
        paintStarted.push_back(window.lastSplit().second);
    }
    void dropFirst() {
        reacted.erase(reacted.begin());
        paintStarted.erase(paintStarted.begin());
    }
    void report(benchmark::State& state) const;
};

void LoadSplit::report(benchmark::State& state) const {
    if (std::getenv("QUORVANE_BENCH_SAMPLES") != nullptr) {
        for (size_t i = 0; i < reacted.size(); ++i) {
            std::fprintf(stderr, " (%.1f %.1f)", reacted[i], paintStarted[i]);
        }
        std::fprintf(stderr, "\n");
    }
    state.counters["views_ms"] = median(reacted);
    state.counters["paint_begins_ms"] = median(paintStarted);
}

// ---------- benchmarks ----------

void BM_LoadedToFirstPaint_1M(benchmark::State& state) {
    const LogFile& log = distinctLog();
    loadedWindow.reset();
    std::vector<double> samples;
    LoadSplit split;
    const bool cold = !BenchWindow::loadedBefore();
    for (auto _ : state) {
        BenchWindow window;
        const std::optional<double> ms = window.loadAndPaint(log.path, log.firstDay);
        if (!ms) {
            state.SkipWithError("the list was never painted");
            break;
        }
        const auto records = static_cast<int64_t>(window.data().logArray().size());
        if (records != DISTINCT_RECORDS) {
            state.SkipWithError(("the log gave " + std::to_string(records) + " records").c_str());
            break;
        }
        state.SetIterationTime(*ms / 1000);
        samples.push_back(*ms);
        split.add(window);
        // The rows in view at that paint: the window had its full size by then.
        state.counters["rows"] =
            static_cast<double>(window.layout()->logView()->builtRows().size());
    }
    // The first load of the process apart, the median and max are those of the loads after it.
    if (cold && !samples.empty()) {
        state.counters["cold_ms"] = samples.front();
        if (samples.size() > 1) {
            samples.erase(samples.begin());
            split.dropFirst();
        }
    }
    reportSamples(state, samples);
    split.report(state);
}

// A new list of the same 1,000,000 records replacing the one on view (a reload).
void BM_ReloadedToPaint_1M(benchmark::State& state) {
    BenchWindow* window = windowWith(distinctLog());
    if (window == nullptr) {
        state.SkipWithError("the list was never painted");
        return;
    }
    std::vector<double> samples;
    LoadSplit split;
    for (auto _ : state) {
        const std::optional<double> ms = window->reloadAndPaint();
        if (!ms) {
            state.SkipWithError("the list was never painted");
            break;
        }
        state.SetIterationTime(*ms / 1000);
        samples.push_back(*ms);
        split.add(*window);
        settle();
    }
    reportSamples(state, samples);
    split.report(state);
}

// Types a word into the search field, a letter at a time; each iteration starts from an
// empty field. Arguments: "Search traces" off or on, the word found or found nowhere. The iteration
// time is the mean keystroke; the counters are over every keystroke of every iteration, and over
// the first letters (which filter the whole list).
void typeWord(benchmark::State& state, const LogFile& log) {
    BenchWindow* window = windowWith(log);
    if (window == nullptr) {
        state.SkipWithError("the list was never painted");
        return;
    }
    MainLayout* layout = window->layout();
    QLineEdit* field = layout->searchField();
    field->clear();
    layout->traceToggle()->setChecked(state.range(0) != 0);
    const std::string_view word = WORDS[state.range(1)];
    field->setFocus();
    settle();
    std::vector<double> samples;
    std::vector<double> firsts;
    int64_t blankKeys = 0;
    bool failed = false;
    for (auto _ : state) {
        double sum = 0;
        for (size_t i = 0; i < word.size() && !failed; ++i) {
            bool blank = false;
            const std::optional<double> ms = window->untilKeystrokeShown(field, word[i], &blank);
            blankKeys += blank ? 1 : 0;
            if (!ms) {
                failed = true;
                break;
            }
            sum += *ms;
            samples.push_back(*ms);
            if (i == 0) {
                firsts.push_back(*ms);
            }
        }
        if (failed) {
            state.SkipWithError("the list was not painted after a keystroke");
            break;
        }
        state.SetIterationTime(sum / static_cast<double>(word.size()) / 1000);
        state.counters["shown"] = static_cast<double>(layout->shownCount());
        field->clear();
        settle();
    }
    reportSamples(state, samples);
    state.counters["first_ms"] = median(firsts);
    // Keystrokes on a list that stayed empty, timed to the search field's paint.
    state.counters["blank_keys"] = static_cast<double>(blankKeys);
    state.counters["records"] = static_cast<double>(window->data().logArray().size());
    layout->traceToggle()->setChecked(false);
    settle();
}

void BM_Keystroke_WholeFile(benchmark::State& state) {
    typeWord(state, wholeFileLog());
}

void BM_Keystroke_1M(benchmark::State& state) {
    typeWord(state, distinctLog());
}

// The same words typed into the exclude field, each iteration from an empty field.
void excludeWord(benchmark::State& state, const LogFile& log) {
    BenchWindow* window = windowWith(log);
    if (window == nullptr) {
        state.SkipWithError("the list was never painted");
        return;
    }
    MainLayout* layout = window->layout();
    QLineEdit* field = layout->excludeField();
    field->clear();
    const std::string_view word = WORDS[state.range(0)];
    field->setFocus();
    settle();
    std::vector<double> samples;
    int64_t blankKeys = 0;
    for (auto _ : state) {
        double sum = 0;
        for (const char key : word) {
            bool blank = false;
            const std::optional<double> ms = window->untilActShown(
                field, [&] { QTest::keyClick(field, key); }, &blank);
            if (!ms) {
                state.SkipWithError("nothing was painted after a keystroke");
                return;
            }
            blankKeys += blank ? 1 : 0;
            sum += *ms;
            samples.push_back(*ms);
        }
        state.SetIterationTime(sum / static_cast<double>(word.size()) / 1000);
        state.counters["shown"] = static_cast<double>(layout->shownCount());
        field->clear();
        settle();
    }
    reportSamples(state, samples);
    state.counters["blank_keys"] = static_cast<double>(blankKeys);
    state.counters["records"] = static_cast<double>(window->data().logArray().size());
}

void BM_ExcludeKeystroke_WholeFile(benchmark::State& state) {
    excludeWord(state, wholeFileLog());
}

void BM_ExcludeKeystroke_1M(benchmark::State& state) {
    excludeWord(state, distinctLog());
}

// Drags a time range on the strip over a fifth of the loaded span, a bucket at a time. The
// iteration time is the mean move; the counters are over every move of every iteration.
void dragRange(benchmark::State& state, const LogFile& log) {
    BenchWindow* window = windowWith(log);
    if (window == nullptr) {
        state.SkipWithError("the list was never painted");
        return;
    }
    MainLayout* layout = window->layout();
    HistogramStrip* strip = layout->histogramStrip();
    const uint32_t count = layout->shownRecords().timeline().scale().count;
    const int y = strip->barsRect().center().y();
    const auto at = [&](uint32_t bucket) {
        return QPoint((strip->xOf(bucket) + strip->xOf(bucket + 1)) / 2, y);
    };
    const uint32_t from = count * 2 / 5;
    const uint32_t to = std::max(from + 1, count * 3 / 5);
    std::vector<double> samples;
    int64_t blankMoves = 0;
    for (auto _ : state) {
        QTest::mousePress(strip, Qt::LeftButton, {}, at(from));
        settle();
        double sum = 0;
        for (uint32_t bucket = from + 1; bucket <= to; ++bucket) {
            bool blank = false;
            const std::optional<double> ms = window->untilActShown(
                strip, [&] { QTest::mouseMove(strip, at(bucket)); }, &blank);
            if (!ms) {
                state.SkipWithError("nothing was painted after a move");
                return;
            }
            blankMoves += blank ? 1 : 0;
            sum += *ms;
            samples.push_back(*ms);
        }
        QTest::mouseRelease(strip, Qt::LeftButton, {}, at(to));
        state.SetIterationTime(sum / (to - from) / 1000);
        state.counters["shown"] = static_cast<double>(layout->shownCount());
        layout->setTimeRange(std::nullopt);
        settle();
    }
    reportSamples(state, samples);
    state.counters["moves"] = static_cast<double>(to - from);
    state.counters["buckets"] = static_cast<double>(count);
    state.counters["blank_moves"] = static_cast<double>(blankMoves);
    state.counters["records"] = static_cast<double>(window->data().logArray().size());
}

void BM_DragRange_WholeFile(benchmark::State& state) {
    dragRange(state, wholeFileLog());
}

void BM_DragRange_1M(benchmark::State& state) {
    dragRange(state, distinctLog());
}
// The log view of the whole-file load: from the command that shows it (F6) to the end of its
// first paint, at the top of the file and, scrolled there while hidden, at its last page; and
// one page down (the Page Down key) to the end of the paint that shows it, page after page
// through the file. view_mb is what the process's resident memory grew by while the view was
// shown and scrolled: the view's own memory, the file's text and its line index being held
// by the document model before.
FileLinesView* shownLogView(BenchWindow& window, bool shown) {
    MainLayout* layout = window.layout();
    if (layout == nullptr) {
        return nullptr;
    }
    if (layout->logViewAction()->isChecked() != shown) {
        layout->logViewAction()->trigger();
    }
    return layout->logPane()->lines();
}

void logViewFirstPaint(benchmark::State& state, bool atEnd) {
    BenchWindow* window = windowWith(wholeFileLog());
    if (window == nullptr) {
        state.SkipWithError("the list was never painted");
        return;
    }
    std::vector<double> samples;
    const double before = residentMb();
    for (auto _ : state) {
        FileLinesView* lines = shownLogView(*window, false);
        settle();
        lines->verticalScrollBar()->setValue(atEnd ? lines->verticalScrollBar()->maximum() : 0);
        const BenchClock::time_point start = BenchClock::now();
        shownLogView(*window, true);
        QCoreApplication::sendPostedEvents();
        lines->viewport()->repaint();
        const double ms = msBetween(start, BenchClock::now());
        state.SetIterationTime(ms / 1000);
        samples.push_back(ms);
    }
    reportSamples(state, samples);
    state.counters["lines"] = static_cast<double>(window->data().fileLineCount());
    state.counters["view_mb"] = residentMb() - before;
}

void BM_LogViewFirstPaint_WholeFile(benchmark::State& state) {
    logViewFirstPaint(state, state.range(0) != 0);
}

void BM_LogViewPageDown_WholeFile(benchmark::State& state) {
    BenchWindow* window = windowWith(wholeFileLog());
    if (window == nullptr) {
        state.SkipWithError("the list was never painted");
        return;
    }
    FileLinesView* lines = shownLogView(*window, true);
    settle();
    lines->setFocus();
    lines->showLine(0);
    const double before = residentMb();
    std::vector<double> samples;
    constexpr int PAGES = 500;
    for (auto _ : state) {
        double total = 0;
        for (int page = 0; page < PAGES; ++page) {
            const BenchClock::time_point start = BenchClock::now();
            QTest::keyClick(lines, Qt::Key_PageDown);
            lines->viewport()->repaint();
            const double ms = msBetween(start, BenchClock::now());
            samples.push_back(ms);
            total += ms;
        }
        state.SetIterationTime(total / PAGES / 1000);
    }
    reportSamples(state, samples);
    state.counters["top_line"] = static_cast<double>(lines->topLine());
    state.counters["view_mb"] = residentMb() - before;
}

// The whole of one log loaded into the window and painted once. bench/compare runs it alone
// in a process and reads that process's peak memory; the counter is the same figure from
// inside.
void BM_LoadFile(benchmark::State& state, const std::string& path) {
    const LogFile log{path, firstDayOf(path)};
    for (auto _ : state) {
        BenchWindow window;
        const std::optional<double> ms = window.loadAndPaint(log.path, log.firstDay);
        if (!ms) {
            state.SkipWithError("the list was never painted");
            break;
        }
        state.SetIterationTime(*ms / 1000);
        state.counters["records"] = static_cast<double>(window.data().logArray().size());
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        state.counters["peak_mb"] = static_cast<double>(usage.ru_maxrss) / 1024;
    }
}

// Each benchmark runs a fixed number of times (QUORVANE_BENCH_RUNS, default 5): a run is a
// whole load or a whole word, far too slow for the library to pick a count.
void registerBenchmarks() {
    const char* given = std::getenv("QUORVANE_BENCH_RUNS");
    const int runs = given != nullptr && std::atoi(given) > 0 ? std::atoi(given) : 5;
    const auto timed = [runs](benchmark::internal::Benchmark* b) {
        b->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(runs);
    };
    timed(benchmark::RegisterBenchmark("BM_LoadedToFirstPaint_1M", BM_LoadedToFirstPaint_1M));
    timed(benchmark::RegisterBenchmark("BM_ReloadedToPaint_1M", BM_ReloadedToPaint_1M));
    using Function = void (*)(benchmark::State&);
    const std::pair<const char*, Function> typing[] = {
        {"BM_Keystroke_WholeFile", BM_Keystroke_WholeFile}, {"BM_Keystroke_1M", BM_Keystroke_1M}};
    for (const auto& [name, fn] : typing) {
        benchmark::internal::Benchmark* b = benchmark::RegisterBenchmark(name, fn);
        b->ArgNames({"traces", "absent"})->ArgsProduct({{0, 1}, {0, 1}});
        timed(b);
    }
    for (const auto& [name, fn] : {std::pair<const char*, Function>{"BM_ExcludeKeystroke_WholeFile",
                                                                    BM_ExcludeKeystroke_WholeFile},
                                   {"BM_ExcludeKeystroke_1M", BM_ExcludeKeystroke_1M}}) {
        timed(benchmark::RegisterBenchmark(name, fn)->ArgName("absent")->Arg(0)->Arg(1));
    }
    timed(benchmark::RegisterBenchmark("BM_DragRange_WholeFile", BM_DragRange_WholeFile));
    timed(benchmark::RegisterBenchmark("BM_DragRange_1M", BM_DragRange_1M));
    timed(benchmark::RegisterBenchmark("BM_LogViewFirstPaint_WholeFile",
                                       BM_LogViewFirstPaint_WholeFile)
              ->ArgName("at_end")
              ->Arg(0)
              ->Arg(1));
    timed(
        benchmark::RegisterBenchmark("BM_LogViewPageDown_WholeFile", BM_LogViewPageDown_WholeFile));
    const char* loadFile = std::getenv("QUORVANE_BENCH_LOAD_FILE");
    if (loadFile != nullptr && *loadFile != '\0') {
        benchmark::RegisterBenchmark("BM_LoadFile", BM_LoadFile, std::string(loadFile))
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    }
    registerHostileBenchmarks(runs);
}

}  // namespace

int main(int argc, char** argv) {
    // A screen the size of a common monitor, so the list shows as many rows as it would there.
    QTemporaryDir scratch;
    if (!scratch.isValid()) {
        fail("no temporary directory");
    }
    const QString screens = scratch.filePath("screens.json");
    {
        std::ofstream out(screens.toStdString());
        out << R"({"screens": [{"name": "bench", "x": 0, "y": 0, "width": 1920, "height": 1080,)"
               R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
    }
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screens).toLocal8Bit());
    defaultHandler = qInstallMessageHandler(quietHandler);
    // The window's saved geometry stays out of the user's settings.
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Quorvane"));
    QApplication::setApplicationName(QStringLiteral("Quorvane"));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, scratch.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, scratch.path());
    QApplication::setStyle(QStringLiteral("Fusion"));
    Palette::load();
    QApplication::setPalette(Palette::applicationPalette());
    // The model's diagnostic lines would land in the middle of the results table.
    setDiagnosticSink([](std::string_view) {});

    QtDispatcher dispatcher;
    installDispatcher(&dispatcher);
    registerBenchmarks();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    loadedWindow.reset();
    releaseHostileWindow();
    dispatcher.shutDown();
    QtDispatcher::waitForBackground();
    installDispatcher(nullptr);
    return 0;
}
