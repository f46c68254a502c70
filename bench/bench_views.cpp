// Speed of the window on huge lists, in the real window (content view, main layout, list)
// on an offscreen screen of 1920 x 1080, with the program's style and palette:
// - from the document model's `loaded` to the end of the list's first paint, for a list of
//   1,000,000 different records (a generated log of that many different ERROR messages,
//   parsed by the real parser);
// - from a keystroke in the search field to the end of the list's next paint, typing a word
//   letter by letter, on the whole-file load of a generated log and on the 1,000,000
//   records, with "Search traces" off and on.
// Times are those of the event loop as the window runs it: the clock stops when the paint
// of the list's viewport, and with it the rows drawn in the same pass, has run.
//
// QUORVANE_BENCH_FILE names the log of the whole-file load (bench/compare hands over its
// 1 GB log); without it a 200 MB generated log is used. Generated logs are kept in
// QUORVANE_BENCH_CACHE (default ~/.cache/quorvane-bench).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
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

#include "../app/QtDispatcher.h"
#include "ContentView.h"
#include "Data.h"
#include "DataBridge.h"
#include "Diagnostics.h"
#include "DistinctLog.h"
#include "LogGenerator.h"
#include "LogView.h"
#include "MainLayout.h"
#include "MainWindow.h"
#include "Palette.h"

namespace {

using Clock = std::chrono::steady_clock;

// Found in messages and traces, in more than one case, as in bench/compare.
constexpr std::string_view WORD = "timeout";
constexpr int64_t DISTINCT_RECORDS = 1'000'000;
constexpr int FALLBACK_MB = 200;
const char* const FIXED_END_DAY = "2025-03-14";
// Only keeps a broken build from hanging; no figure depends on it.
constexpr int HANG_GUARD_MS = 300'000;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Runs the event loop until `done` holds, waiting for events rather than spinning.
bool pumpUntil(const std::function<bool()>& done) {
    const QDeadlineTimer deadline(HANG_GUARD_MS);
    QTimer wake;
    wake.start(20);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Lets the window finish whatever an untimed step set off.
void settle() {
    const QDeadlineTimer deadline(100);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

class PaintProbe : public QObject {
  public:
    uint64_t paints() const { return paints_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints_;
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    uint64_t paints_ = 0;
};

// The window as the program builds it: document model, bridge, main window, content view.
class BenchWindow {
  public:
    BenchWindow() : data_(std::make_unique<Data>()) {
        // Before the bridge, so the clock starts before any view hears of the new list.
        data_->addObserver([this](Data::Property property) {
            if (property == Data::Property::status && data_->status() == Data::Status::loaded) {
                loadedAt_ = Clock::now();
                paintsAtLoaded_ = probe_.paints();
            }
        });
        bridge_ = std::make_unique<DataBridge>(*data_);
        window_ = std::make_unique<MainWindow>();
        auto* layout = new QVBoxLayout(window_.get());
        layout->setContentsMargins(0, 0, 0, 0);
        content_ = new ContentView(*bridge_, window_.get(), window_.get());
        layout->addWidget(content_);
        // After the bridge: the content view has made the main layout by now.
        data_->addObserver([this](Data::Property) {
            if (!probed_ && content_->mainLayout() != nullptr) {
                probed_ = true;
                content_->mainLayout()->logView()->viewport()->installEventFilter(&probe_);
            }
        });
        window_->show();
        window_->activateWindow();
        settle();
    }

    ~BenchWindow() {
        window_.reset();
        bridge_.reset();
        data_.reset();
    }

    Data& data() { return *data_; }
    MainLayout* layout() { return content_->mainLayout(); }

    // Milliseconds from `loaded` to the end of the list's next paint.
    std::optional<double> loadAndPaint(const std::string& path, EquatableDate firstDay) {
        loadedAt_.reset();
        data_->loadFile(path, firstDay);
        return untilPaintAfterLoaded();
    }
    // The same for a new list replacing the one on view.
    std::optional<double> reloadAndPaint() {
        loadedAt_.reset();
        data_->loadLogs();
        return untilPaintAfterLoaded();
    }

    // Milliseconds from the start of `action` to the end of the list's next paint.
    std::optional<double> untilRepaint(const std::function<void()>& action) {
        const uint64_t before = probe_.paints();
        const Clock::time_point start = Clock::now();
        action();
        if (!pumpUntil([&] { return probe_.paints() > before; })) {
            return std::nullopt;
        }
        return msSince(start);
    }

  private:
    std::optional<double> untilPaintAfterLoaded() {
        if (!pumpUntil([&] { return loadedAt_ && probe_.paints() > paintsAtLoaded_; })) {
            return std::nullopt;
        }
        return msSince(*loadedAt_);
    }

    std::unique_ptr<Data> data_;
    std::unique_ptr<DataBridge> bridge_;
    std::unique_ptr<MainWindow> window_;
    ContentView* content_ = nullptr;
    PaintProbe probe_;
    bool probed_ = false;
    std::optional<Clock::time_point> loadedAt_;
    uint64_t paintsAtLoaded_ = 0;
};

// ---------- the logs ----------

struct LogFile {
    std::string path;
    EquatableDate firstDay;
};

std::filesystem::path cacheDir() {
    const char* given = std::getenv("QUORVANE_BENCH_CACHE");
    if (given != nullptr && *given != '\0') {
        return given;
    }
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home != nullptr ? home : "/tmp") / ".cache" / "quorvane-bench";
}

// The offscreen platform warns on every size limit the window sets; nothing to act on.
QtMessageHandler defaultHandler = nullptr;
void quietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (!message.contains(QLatin1String("propagateSizeHints"))) {
        defaultHandler(type, context, message);
    }
}

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "bench_views: %s\n", message.c_str());
    std::exit(1);
}

// Writes the log once; a half-written one never takes the real name.
void writeOnce(const std::filesystem::path& path,
               const std::function<bool(const std::function<bool(std::string_view)>&)>& write) {
    if (std::filesystem::exists(path) && std::filesystem::file_size(path) > 0) {
        return;
    }
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    std::fprintf(stderr, "Generating %s ...\n", path.c_str());
    const std::filesystem::path partial = path.string() + ".tmp";
    std::FILE* out = std::fopen(partial.c_str(), "wb");
    bool ok = out != nullptr && write([out](std::string_view block) {
                  return std::fwrite(block.data(), 1, block.size(), out) == block.size();
              });
    ok = out != nullptr && std::fclose(out) == 0 && ok;
    if (!ok) {
        std::filesystem::remove(partial, ignored);
        fail("cannot write " + partial.string());
    }
    std::filesystem::rename(partial, path);
}

EquatableDate firstDayOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char day[10] = {};
    in.read(day, sizeof day);
    const std::optional<double> date = readShortDate(std::string_view(day, sizeof day));
    if (!date) {
        fail(path + " does not start with a day");
    }
    return EquatableDate{*date};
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

double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void reportSamples(benchmark::State& state, const std::vector<double>& samples) {
    state.counters["median_ms"] = median(samples);
    state.counters["max_ms"] =
        samples.empty() ? 0 : *std::max_element(samples.begin(), samples.end());
}

// ---------- benchmarks ----------

void BM_LoadedToFirstPaint_1M(benchmark::State& state) {
    const LogFile& log = distinctLog();
    loadedWindow.reset();
    std::vector<double> samples;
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
    }
    reportSamples(state, samples);
}
BENCHMARK(BM_LoadedToFirstPaint_1M)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// A new list of the same 1,000,000 records replacing the one on view (a reload).
void BM_ReloadedToPaint_1M(benchmark::State& state) {
    BenchWindow* window = windowWith(distinctLog());
    if (window == nullptr) {
        state.SkipWithError("the list was never painted");
        return;
    }
    std::vector<double> samples;
    for (auto _ : state) {
        const std::optional<double> ms = window->reloadAndPaint();
        if (!ms) {
            state.SkipWithError("the list was never painted");
            break;
        }
        state.SetIterationTime(*ms / 1000);
        samples.push_back(*ms);
        settle();
    }
    reportSamples(state, samples);
}
BENCHMARK(BM_ReloadedToPaint_1M)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Types WORD into the search field, a letter at a time; each iteration starts from an
// empty field. The iteration time is the mean keystroke; the counters are over every
// keystroke of every iteration, and over the first letters (which filter the whole list).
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
    field->setFocus();
    settle();
    std::vector<double> samples;
    std::vector<double> firsts;
    bool failed = false;
    for (auto _ : state) {
        double sum = 0;
        for (size_t i = 0; i < WORD.size() && !failed; ++i) {
            const std::optional<double> ms =
                window->untilRepaint([&] { QTest::keyClick(field, WORD[i]); });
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
        state.SetIterationTime(sum / static_cast<double>(WORD.size()) / 1000);
        state.counters["shown"] = static_cast<double>(layout->shownCount());
        field->clear();
        settle();
    }
    reportSamples(state, samples);
    state.counters["first_ms"] = median(firsts);
    state.counters["records"] = static_cast<double>(window->data().logArray().size());
    layout->traceToggle()->setChecked(false);
    settle();
}

void BM_Keystroke_WholeFile(benchmark::State& state) {
    typeWord(state, wholeFileLog());
}
BENCHMARK(BM_Keystroke_WholeFile)
    ->ArgName("traces")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

void BM_Keystroke_1M(benchmark::State& state) {
    typeWord(state, distinctLog());
}
BENCHMARK(BM_Keystroke_1M)
    ->ArgName("traces")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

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
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    loadedWindow.reset();
    dispatcher.shutDown();
    QtDispatcher::waitForBackground();
    installDispatcher(nullptr);
    return 0;
}
