/*
 * Opens the program's window on a live document model and times how long a load, a keystroke or
 * another act takes to reach the screen. One observer on the model notes when the list was loaded,
 * and a second notes when the views had reacted. The timed methods remember a paint count, set off
 * their act and run the event loop until a probe counts a newer paint. The free functions prepare
 * the generated logs in a cache directory and turn the samples into counters.
 */
#include "BenchWindow.h"

#include <benchmark/benchmark.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdlib>

#include "core/records/Templates.h"
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "views/window/ContentView.h"
#include "core/document/Data.h"
#include "views/window/DataBridge.h"
#include "views/list/LogView.h"
#include "views/window/MainLayout.h"
#include "views/window/MainWindow.h"

namespace {

// Only keeps a broken build from hanging; no figure depends on it.
constexpr int HANG_GUARD_MS = 120'000;

// Set by the first loadAndPaint of the process, even one that timed out, and not cleared by a new
// window.
bool anyLoad = false;

double msSince(BenchClock::time_point start) {
    return msBetween(start, BenchClock::now());
}

}  // namespace

double msBetween(BenchClock::time_point from, BenchClock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

void fail(const std::string& message) {
    std::fprintf(stderr, "bench_views: %s\n", message.c_str());
    std::exit(1);
}

std::filesystem::path cacheDir() {
    const char* given = std::getenv("QUORVANE_BENCH_CACHE");
    if (given != nullptr && *given != '\0') {
        return given;
    }
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home != nullptr ? home : "/tmp") / ".cache" / "quorvane-bench";
}

void writeOnce(const std::filesystem::path& path,
               const std::function<bool(const std::function<bool(std::string_view)>&)>& write) {
    // An empty file counts as missing and is generated again.
    if (std::filesystem::exists(path) && std::filesystem::file_size(path) > 0) {
        return;
    }
    // An error here is dropped because fopen below fails in turn when the directory is not there,
    // and that failure is reported.
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    std::fprintf(stderr, "Generating %s ...\n", path.c_str());
    // The partial file lies beside the final one, so the rename stays within one file system and
    // replaces the name in a single step.
    const std::filesystem::path partial = path.string() + ".tmp";
    std::FILE* out = std::fopen(partial.c_str(), "wb");
    bool ok = out != nullptr && write([out](std::string_view block) {
                  return std::fwrite(block.data(), 1, block.size(), out) == block.size();
              });
    // The close comes before the test of ok, so the file is closed even after a failed write.
    // Buffered bytes that cannot be flushed at the close count as a failure too.
    ok = out != nullptr && std::fclose(out) == 0 && ok;
    if (!ok) {
        std::filesystem::remove(partial, ignored);
        fail("cannot write " + partial.string());
    }
    std::filesystem::rename(partial, path);
}

EquatableDate firstDayOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file shorter than ten bytes leaves zero bytes at the end, and these go to readShortDate
    // with the rest.
    char day[10] = {};
    in.read(day, sizeof day);
    const std::optional<double> date = readShortDate(std::string_view(day, sizeof day));
    if (!date) {
        fail(path + " does not start with a day");
    }
    return EquatableDate{*date};
}

// Takes a copy because it sorts. An even count averages the middle pair: 4, 1, 3, 2 gives (2 + 3)
// / 2 = 2.5.
double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void reportSamples(benchmark::State& state, const std::vector<double>& samples) {
    if (std::getenv("QUORVANE_BENCH_SAMPLES") != nullptr) {
        for (double v : samples)
            std::fprintf(stderr, " %.1f", v);
        std::fprintf(stderr, "\n");
    }
    state.counters["median_ms"] = median(samples);
    state.counters["max_ms"] =
        samples.empty() ? 0 : *std::max_element(samples.begin(), samples.end());
}

// The second field of statm is the resident size in pages. If it cannot be read, the result is 0.
double residentMb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1e6;
}

bool pumpUntil(const std::function<bool()>& done) {
    const QDeadlineTimer deadline(HANG_GUARD_MS);
    QTimer wake;
    // WaitForMoreEvents blocks while nothing happens; this timer wakes it every 20 ms so that the
    // deadline is still checked.
    wake.start(20);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void settle() {
    const QDeadlineTimer deadline(100);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

// A filter runs before the widget handles the event, so this time is the start of the paint. The
// waiting code looks at the count only after processEvents returns, when the paint is over.
bool PaintProbe::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Paint) {
        ++paints_;
        lastStart_ = BenchClock::now();
    }
    return QObject::eventFilter(watched, event);
}

BenchWindow::BenchWindow() : data_(std::make_unique<Data>()) {
    // Before the bridge, so the clock starts before any view hears of the new list.
    data_->addObserver([this](Data::Property property) {
        if (property == Data::Property::status && data_->status() == Data::Status::loaded) {
            loadedAt_ = BenchClock::now();
            paintsAtLoaded_ = probe_.paints();
        }
    });
    bridge_ = std::make_unique<DataBridge>(*data_);
    window_ = std::make_unique<MainWindow>();
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    // The parent window owns the view, so content_ must not be used once window_ is gone.
    content_ = new ContentView(*bridge_, window_.get(), window_.get());
    layout->addWidget(content_);
    // After the bridge: the content view has made the main layout by now.
    data_->addObserver([this](Data::Property property) {
        if (property == Data::Property::status && data_->status() == Data::Status::loaded) {
            reactedAt_ = BenchClock::now();
        }
        // Runs for any property, as the main layout may come with any of them; probed_ limits the
        // installation to one time.
        if (!probed_ && content_->mainLayout() != nullptr) {
            probed_ = true;
            content_->mainLayout()->logView()->viewport()->installEventFilter(&probe_);
            content_->mainLayout()->searchField()->installEventFilter(&fieldProbe_);
        }
    });
    window_->show();
    window_->activateWindow();
    settle();
}

// The views hold the bridge and the bridge holds the model, so they go in that order. Resetting
// the window here also keeps the probes, declared after it, alive while their widgets are
// destroyed.
BenchWindow::~BenchWindow() {
    window_.reset();
    bridge_.reset();
    data_.reset();
}

bool BenchWindow::loadedBefore() {
    return anyLoad;
}

MainLayout* BenchWindow::layout() {
    return content_->mainLayout();
}

std::optional<double> BenchWindow::loadAndPaint(const std::string& path, EquatableDate firstDay) {
    // With the time of an earlier load still set, the wait below could end at once on an old
    // paint.
    loadedAt_.reset();
    // QUORVANE_BENCH_GROUPING=templates measures the records grouped by template.
    if (const char* grouping = std::getenv("QUORVANE_BENCH_GROUPING")) {
        // An unknown name falls back to digits.
        data_->setGrouping(groupingFromName(grouping).value_or(Grouping::digits));
    }
    data_->loadFile(path, firstDay);
    const std::optional<double> ms = untilPaintAfterLoaded();
    anyLoad = true;
    return ms;
}

std::optional<double> BenchWindow::reloadAndPaint() {
    loadedAt_.reset();
    data_->loadLogs();
    return untilPaintAfterLoaded();
}

std::optional<double> BenchWindow::untilKeystrokeShown(QLineEdit* field, char key, bool* blank) {
    LogView* list = layout()->logView();
    const bool wasEmpty = list->rowCount() == 0;
    // Both counts are read before the key is sent, so a paint set off during its delivery is not
    // missed.
    const uint64_t before = probe_.paints();
    const uint64_t fieldBefore = fieldProbe_.paints();
    const BenchClock::time_point start = BenchClock::now();
    QTest::keyClick(field, key);
    *blank = wasEmpty && list->rowCount() == 0;
    if (!pumpUntil([&] {
            return *blank ? fieldProbe_.paints() > fieldBefore : probe_.paints() > before;
        })) {
        return std::nullopt;
    }
    return msSince(start);
}

std::optional<double> BenchWindow::untilActShown(QWidget* widget, const std::function<void()>& act,
                                                 bool* blank) {
    LogView* list = layout()->logView();
    PaintProbe widgetProbe;
    widget->installEventFilter(&widgetProbe);
    // What the list shows: the records of the rows in view, where they stand.
    const auto inView = [list] {
        std::vector<std::pair<int, const Log*>> rows;
        for (LineView* row : list->builtRows()) {
            rows.emplace_back(row->y(), row->log());
        }
        // Sorted by position, so the order in which the list keeps its row widgets does not pass
        // for a change.
        std::sort(rows.begin(), rows.end());
        return rows;
    };
    const auto before = inView();
    const uint64_t paintsBefore = probe_.paints();
    const BenchClock::time_point start = BenchClock::now();
    act();
    *blank = inView() == before;
    const bool painted = pumpUntil(
        [&] { return *blank ? widgetProbe.paints() > 0 : probe_.paints() > paintsBefore; });
    // The probe lives on this stack frame, so it is taken off before either return.
    widget->removeEventFilter(&widgetProbe);
    if (!painted) {
        return std::nullopt;
    }
    return msSince(start);
}

std::optional<double> BenchWindow::untilPaintAfterLoaded() {
    if (!pumpUntil([&] { return loadedAt_ && probe_.paints() > paintsAtLoaded_; })) {
        return std::nullopt;
    }
    const double total = msSince(*loadedAt_);
    // After a timeout this is not reached, and lastSplit_ keeps the figures of the load before.
    lastSplit_ = {msBetween(*loadedAt_, reactedAt_),
                  msBetween(*loadedAt_, probe_.lastPaintStart())};
    return total;
}
