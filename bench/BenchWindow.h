#pragma once

#include <QObject>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/layout/Dates.h"

namespace benchmark {
class State;
}

class ContentView;
class Data;
class DataBridge;
class MainLayout;
class MainWindow;
class QLineEdit;
class QWidget;

// The window of the program, built as the program builds it, for timing: it knows when the
// document model said `loaded` and when the list and the search field were painted.
using BenchClock = std::chrono::steady_clock;

double msBetween(BenchClock::time_point from, BenchClock::time_point to);

// ---------- the generated logs ----------

struct LogFile {
    std::string path;
    EquatableDate firstDay;
};

[[noreturn]] void fail(const std::string& message);
// QUORVANE_BENCH_CACHE, or ~/.cache/quorvane-bench.
std::filesystem::path cacheDir();
// Writes the log once through `write`, which hands its blocks to the sink it is given; a
// half-written one never takes the real name.
void writeOnce(const std::filesystem::path& path,
               const std::function<bool(const std::function<bool(std::string_view)>&)>& write);
EquatableDate firstDayOf(const std::string& path);

// ---------- the figures ----------

double median(std::vector<double> values);
// median_ms and max_ms; every sample on standard error with QUORVANE_BENCH_SAMPLES=1.
void reportSamples(benchmark::State& state, const std::vector<double>& samples);
// The process's resident memory now, in MB.
double residentMb();

// Runs the event loop until `done` holds, waiting for events rather than spinning; false if
// it never did (only a broken build gets there).
bool pumpUntil(const std::function<bool()>& done);
// Lets the window finish whatever an untimed step set off.
void settle();

class PaintProbe : public QObject {
  public:
    uint64_t paints() const { return paints_; }
    BenchClock::time_point lastPaintStart() const { return lastStart_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    uint64_t paints_ = 0;
    BenchClock::time_point lastStart_;
};

// Document model, bridge, main window and content view.
class BenchWindow {
  public:
    BenchWindow();
    ~BenchWindow();

    // Whether this process has loaded a file into a window yet: its first load meets what a
    // freshly started program meets (plugins, fonts and the allocator in their first state).
    static bool loadedBefore();

    Data& data() { return *data_; }
    MainLayout* layout();

    // Milliseconds from `loaded` to the end of the list's next paint.
    std::optional<double> loadAndPaint(const std::string& path, EquatableDate firstDay);
    // The same for a new list replacing the one on view.
    std::optional<double> reloadAndPaint();
    // Of the last load: milliseconds from `loaded` until the views had taken the new list,
    // and until the list's paint began.
    std::pair<double, double> lastSplit() const { return lastSplit_; }

    // Milliseconds from a keystroke to the end of the list's next paint. A keystroke that
    // leaves the list empty as it was has nothing to repaint there; it ends with the paint
    // of the search field, which happens in the same pass as the list's would. `blank`
    // tells which it was.
    std::optional<double> untilKeystrokeShown(QLineEdit* field, char key, bool* blank);
    // Milliseconds from `act` (a keystroke, a move of the pointer) to the end of the list's
    // next paint; when it left the rows in view as they were, to the end of `widget`'s next
    // paint, and `blank` says so.
    std::optional<double> untilActShown(QWidget* widget, const std::function<void()>& act,
                                        bool* blank);

  private:
    std::optional<double> untilPaintAfterLoaded();

    std::unique_ptr<Data> data_;
    std::unique_ptr<DataBridge> bridge_;
    std::unique_ptr<MainWindow> window_;
    ContentView* content_ = nullptr;
    PaintProbe probe_;
    PaintProbe fieldProbe_;
    bool probed_ = false;
    std::optional<BenchClock::time_point> loadedAt_;
    BenchClock::time_point reactedAt_;
    uint64_t paintsAtLoaded_ = 0;
    std::pair<double, double> lastSplit_;
};

// The cases of bench_hostile.cpp, and the window they keep between runs.
void registerHostileBenchmarks(int runs);
void releaseHostileWindow();
