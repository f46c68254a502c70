// The window on hostile records, in the real window as bench_views builds it:
// - opening a row whose trace has 1,000 (the baseline), 1,000,000 or 5,000,000 lines, or
//   whose message is one unbroken run of 1 KB (the baseline), 256 KB or 1 MB: from the
//   click to the end of the list's next paint, and the resident memory that the open row
//   adds;
// - typing a common word with such a row open (a 200 KB trace with 20,000 hits, a 7.9 MB
//   one-line entry): from each keystroke to the end of the list's next paint;
// - moving the pointer over the rows of a list with search hits in 4 KB messages;
// - the settings of a file whose days span 30 days (the baseline) or 0001 to 9999: from the
//   gear's click to its paint, and from opening the day picker to the paint of its list.
#include <benchmark/benchmark.h>

#include <QAbstractItemView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>
#include <QToolButton>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "BenchWindow.h"
#include "views/controls/DatePickerView.h"
#include "views/list/LineView.h"
#include "views/list/LogView.h"
#include "views/window/MainLayout.h"

namespace {

const char* const DAY = "2025-03-14";

std::string entry(const std::string& day, const std::string& level, const std::string& message) {
    return day + " 10:00:00,000 [" + level + "] [main] [Importer] - " + message + "\n";
}

// A log written once into the cache under `name`, made by `make` in blocks.
LogFile hostileLog(const std::string& name,
                   const std::function<bool(const std::function<bool(std::string_view)>&)>& make) {
    const std::filesystem::path path = cacheDir() / ("views-hostile-" + name + "-v1.log");
    writeOnce(path, make);
    return LogFile{path.string(), firstDayOf(path.string())};
}

// An ERROR entry whose trace has `lines` lines of about 56 bytes.
LogFile traceLog(int64_t lines) {
    return hostileLog("trace-" + std::to_string(lines), [lines](const auto& sink) {
        std::string block = entry(DAY, "ERROR", "Import failed with a long trace");
        char line[96];
        for (int64_t i = 0; i < lines; ++i) {
            std::snprintf(line, sizeof line,
                          "\tat com.example.importer.Stage%lld.run(Stage.java:%lld)\n",
                          static_cast<long long>(i % 1000), static_cast<long long>(i % 997));
            block += line;
            if (block.size() > (1 << 20)) {
                if (!sink(block)) {
                    return false;
                }
                block.clear();
            }
        }
        return sink(block);
    });
}

// An ERROR entry whose message is `bytes` letters with nothing to break a line at.
LogFile unbrokenLog(int64_t bytes) {
    return hostileLog("unbroken-" + std::to_string(bytes), [bytes](const auto& sink) {
        std::string message;
        message.reserve(static_cast<size_t>(bytes));
        for (int64_t i = 0; i < bytes; ++i) {
            message += static_cast<char>('a' + i % 26);
        }
        return sink(entry(DAY, "ERROR", message));
    });
}

// An ERROR entry whose message (and so its trace) holds `word` every few bytes.
LogFile wordyLog(const std::string& name, int64_t messageBytes, int64_t traceBytes) {
    return hostileLog(name, [=](const auto& sink) {
        const std::string piece = "GET /api/items?id=42 status=504 upstream timeout after 30s; ";
        std::string message = "Request timeout ";
        while (static_cast<int64_t>(message.size()) < messageBytes) {
            message += piece;
        }
        std::string text = entry(DAY, "ERROR", message);
        const std::string line = "\tretry timeout, timeout, timeout, timeout, timeout, timeout\n";
        for (int64_t written = 0; written < traceBytes; written += line.size()) {
            text += line;
        }
        return sink(text);
    });
}

// 40 records whose 4 KB messages hold the word searched for.
LogFile hoverLog() {
    return hostileLog("hover", [](const auto& sink) {
        std::string text;
        for (int k = 0; k < 40; ++k) {
            std::string message = "Request timeout in stage " + std::string(1, 'a' + k % 26) +
                                  std::string(1, 'a' + k / 26) + " ";
            while (message.size() < 4096) {
                message += "upstream timeout after retries; ";
            }
            text += entry(DAY, "ERROR", message);
        }
        return sink(text);
    });
}

// Two days: the first of `first` and the last of `last`.
LogFile spanLog(const std::string& first, const std::string& last) {
    return hostileLog("span-" + first + "-" + last, [=](const auto& sink) {
        return sink(entry(first, "ERROR", "oldest") + entry(last, "ERROR", "newest"));
    });
}

std::unique_ptr<BenchWindow> window;
std::string windowPath;

BenchWindow* windowWith(const LogFile& log) {
    if (window && windowPath == log.path) {
        return window.get();
    }
    window.reset();
    auto made = std::make_unique<BenchWindow>();
    if (!made->loadAndPaint(log.path, log.firstDay)) {
        return nullptr;
    }
    settle();
    window = std::move(made);
    windowPath = log.path;
    return window.get();
}

// Paints of one widget.
class Paints : public QObject {
  public:
    explicit Paints(QWidget* widget) { widget->installEventFilter(this); }
    uint64_t count = 0;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        count += event->type() == QEvent::Paint ? 1 : 0;
        return QObject::eventFilter(watched, event);
    }
};

// Milliseconds from `act` to the end of the next paint of `widget`.
std::optional<double> untilPainted(QWidget* widget, const std::function<void()>& act) {
    Paints paints(widget);
    const BenchClock::time_point start = BenchClock::now();
    act();
    if (!pumpUntil([&] { return paints.count > 0; })) {
        return std::nullopt;
    }
    return msBetween(start, BenchClock::now());
}

void BM_OpenRow(benchmark::State& state, const LogFile& log) {
    BenchWindow* bench = windowWith(log);
    if (bench == nullptr || bench->layout()->logView()->rowCount() != 1) {
        state.SkipWithError("the log did not load as one record");
        return;
    }
    LogView* list = bench->layout()->logView();
    std::vector<double> samples;
    std::vector<double> added;
    std::vector<double> toggles;
    for (auto _ : state) {
        const double before = residentMb();
        const std::optional<double> ms = untilPainted(list->viewport(), [&] {
            const BenchClock::time_point start = BenchClock::now();
            list->toggleRow(0);
            toggles.push_back(msBetween(start, BenchClock::now()));
        });
        if (!ms) {
            state.SkipWithError("the open row was never painted");
            break;
        }
        state.SetIterationTime(*ms / 1000);
        samples.push_back(*ms);
        added.push_back(residentMb() - before);
        list->toggleRow(0);
        settle();
    }
    reportSamples(state, samples);
    state.counters["added_mb"] = median(added);
    // Of the time, how much the list's own work on the click took before any painting.
    state.counters["toggle_ms"] = median(toggles);
}

void BM_KeystrokeOpenRow(benchmark::State& state, const LogFile& log) {
    BenchWindow* bench = windowWith(log);
    if (bench == nullptr || bench->layout()->logView()->rowCount() != 1) {
        state.SkipWithError("the log did not load as one record");
        return;
    }
    MainLayout* layout = bench->layout();
    QLineEdit* field = layout->searchField();
    field->clear();
    if (!layout->logView()->rowIsOpen(0)) {
        layout->logView()->toggleRow(0);
    }
    field->setFocus();
    settle();
    const std::string word = "timeout";
    std::vector<double> samples;
    for (auto _ : state) {
        double sum = 0;
        for (char key : word) {
            bool blank = false;
            const std::optional<double> ms = bench->untilKeystrokeShown(field, key, &blank);
            if (!ms) {
                state.SkipWithError("the list was not painted after a keystroke");
                return;
            }
            samples.push_back(*ms);
            sum += *ms;
        }
        state.SetIterationTime(sum / static_cast<double>(word.size()) / 1000);
        field->clear();
        settle();
    }
    reportSamples(state, samples);
}

void BM_HeaderHover(benchmark::State& state) {
    BenchWindow* bench = windowWith(hoverLog());
    if (bench == nullptr) {
        state.SkipWithError("the log did not load");
        return;
    }
    MainLayout* layout = bench->layout();
    layout->searchField()->setText("timeout");
    settle();
    std::vector<LineView*> rows = layout->logView()->builtRows();
    constexpr int MOVES = 200;
    std::vector<double> samples;
    for (auto _ : state) {
        const BenchClock::time_point start = BenchClock::now();
        for (int i = 0; i < MOVES; ++i) {
            LineView* row = rows[static_cast<size_t>(i) % rows.size()];
            QMouseEvent move(QEvent::MouseMove, QPointF(20 + i % 600, 12), QPointF(), Qt::NoButton,
                             Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(row, &move);
        }
        const double ms = msBetween(start, BenchClock::now()) / MOVES;
        state.SetIterationTime(ms / 1000);
        samples.push_back(ms);
    }
    reportSamples(state, samples);
    layout->searchField()->clear();
}

void BM_Settings(benchmark::State& state, const LogFile& log) {
    BenchWindow* bench = windowWith(log);
    if (bench == nullptr) {
        state.SkipWithError("the log did not load");
        return;
    }
    MainLayout* layout = bench->layout();
    std::vector<double> gear;
    std::vector<double> popup;
    for (auto _ : state) {
        const std::optional<double> opened =
            untilPainted(layout->gearButton(), [&] { layout->gearButton()->click(); });
        DatePickerView* picker = layout->datePicker();
        if (!opened || picker == nullptr) {
            state.SkipWithError("the settings never showed");
            break;
        }
        const std::optional<double> listed =
            untilPainted(picker->view()->viewport(), [&] { picker->showPopup(); });
        if (!listed) {
            state.SkipWithError("the picker's list never showed");
            break;
        }
        gear.push_back(*opened);
        popup.push_back(*listed);
        state.SetIterationTime((*opened + *listed) / 1000);
        state.counters["rows"] = picker->count();
        picker->hidePopup();
        layout->gearButton()->click();
        settle();
    }
    reportSamples(state, gear);
    state.counters["gear_ms"] = median(gear);
    state.counters["picker_ms"] = median(popup);
}

}  // namespace

void registerHostileBenchmarks(int runs) {
    const auto timed = [runs](benchmark::internal::Benchmark* b) {
        b->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(runs);
    };
    const std::pair<const char*, std::function<LogFile()>> opened[] = {
        {"BM_OpenRow/trace_1k", [] { return traceLog(1000); }},
        {"BM_OpenRow/trace_1M", [] { return traceLog(1'000'000); }},
        {"BM_OpenRow/trace_5M", [] { return traceLog(5'000'000); }},
        {"BM_OpenRow/unbroken_1KB", [] { return unbrokenLog(1000); }},
        {"BM_OpenRow/unbroken_256KB", [] { return unbrokenLog(256'000); }},
        {"BM_OpenRow/unbroken_1MB", [] { return unbrokenLog(1'000'000); }},
        {"BM_OpenRow/line_7.9MB", [] { return wordyLog("line-7.9mb", 7'900'000, 0); }},
    };
    for (const auto& [name, make] : opened) {
        timed(benchmark::RegisterBenchmark(name,
                                           [make](benchmark::State& s) { BM_OpenRow(s, make()); }));
    }
    const std::pair<const char*, std::function<LogFile()>> typed[] = {
        {"BM_KeystrokeOpenRow/trace_200KB_20k_hits",
         [] { return wordyLog("hits-200kb", 100, 200'000); }},
        {"BM_KeystrokeOpenRow/line_7.9MB", [] { return wordyLog("line-7.9mb", 7'900'000, 0); }},
    };
    for (const auto& [name, make] : typed) {
        timed(benchmark::RegisterBenchmark(
            name, [make](benchmark::State& s) { BM_KeystrokeOpenRow(s, make()); }));
    }
    timed(benchmark::RegisterBenchmark("BM_HeaderHover", BM_HeaderHover));
    const std::pair<const char*, std::function<LogFile()>> spans[] = {
        {"BM_Settings/days_30", [] { return spanLog("2025-02-13", DAY); }},
        {"BM_Settings/days_0001_9999", [] { return spanLog("0001-01-01", "9999-12-31"); }},
    };
    for (const auto& [name, make] : spans) {
        timed(benchmark::RegisterBenchmark(
            name, [make](benchmark::State& s) { BM_Settings(s, make()); }));
    }
}

void releaseHostileWindow() {
    window.reset();
}
