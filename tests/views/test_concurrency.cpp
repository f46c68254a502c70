// Overlapping work on the real Qt queue hops: runs that overtake each other, drops that come
// while something else is under way, and a window closed in the middle of a load.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>

#include "app/QtDispatcher.h"
#include "views/window/ContentView.h"
#include "views/controls/DatePickerView.h"
#include "core/base/Diagnostics.h"
#include "core/document/Dispatch.h"
#include "core/records/EntryParser.h"
#include "views/window/LoadingView.h"
#include "LogFixtures.h"
#include "views/list/LogView.h"
#include "views/window/MainLayout.h"
#include "views/window/MainWindow.h"
#include "ViewTestSupport.h"

namespace {

// Aborts the test program when a step does not end in time: a hang becomes a failure
// with a message instead of a stalled suite. Not a timing assertion: the limit is far
// beyond any normal run.
class Watchdog {
  public:
    Watchdog(const char* what, std::chrono::seconds limit)
        : thread_([this, what, limit] {
              std::unique_lock lock(mutex_);
              if (!done_signal_.wait_for(lock, limit, [this] { return done_; })) {
                  std::fprintf(stderr, "hang: %s did not end within %lld s\n", what,
                               static_cast<long long>(limit.count()));
                  std::abort();
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        done_signal_.notify_all();
        thread_.join();
    }

  private:
    std::mutex mutex_;
    std::condition_variable done_signal_;
    bool done_ = false;
    std::thread thread_;
};

// `days` UTC days ending today, so the day picker offers them: INFO lines, errors with a
// trace, warnings, with numbers that merge per day and letters that do not.
std::string writeDaysLog(const QTemporaryDir& dir, const QString& name, int days, int linesPerDay) {
    QByteArray text;
    for (int d = days - 1; d >= 0; --d) {
        const QByteArray day = utcDay(d);
        for (int i = 0; i < linesPerDay; ++i) {
            if (i % 10 == 3) {
                text +=
                    logLine(day, i % 86400, "ERROR", "Worker",
                            "request " + QByteArray::number(i) + " failed in " + letters(i % 50));
                text += "java.lang.IllegalStateException: state " + QByteArray::number(i) + "\n";
            } else if (i % 10 == 7) {
                text += logLine(day, i % 86400, "WARN", "Gateway", "slow reply " + letters(d));
            } else {
                text +=
                    logLine(day, i % 86400, "INFO", "Worker", "handled " + QByteArray::number(i));
            }
        }
    }
    return writeFile(dir, name, text);
}

// A window like the program's around the fixture's document model.
class WindowTest : public ::testing::Test, public PipelineFixtureBase {
  protected:
    void SetUp() override {
        window = std::make_unique<MainWindow>();
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        content = new ContentView(*bridge, window.get(), window.get());
        layout->addWidget(content);
        window->show();
        QObject::connect(bridge.get(), &DataBridge::statusChanged,
                         [this] { statuses.push_back(data->status()); });
    }
    void TearDown() override {
        drainBackground();
        window.reset();
    }

    // A new document model and window, as at the start of the program.
    void restart() {
        TearDown();
        bridge.reset();
        data = std::make_unique<Data>();
        bridge = std::make_unique<DataBridge>(*data);
        statuses.clear();
        SetUp();
    }

    static QMimeData* fileDrop(const std::string& path) {
        auto* mime = new QMimeData;
        mime->setUrls({QUrl::fromLocalFile(QFile::decodeName(path.c_str()))});
        return mime;
    }

    // Delivers a drag and a drop at `pos` of the window as Qt routes them: to the widget
    // there or its nearest ancestor that takes drops. Returns whether the drop was taken.
    bool dropOnWindow(QMimeData* mime, QPoint pos) {
        std::unique_ptr<QMimeData> owned(mime);
        QWidget* target = window->childAt(pos);
        while (target != nullptr && !target->acceptDrops()) {
            target = target->parentWidget();
        }
        if (target == nullptr) {
            return false;
        }
        const QPoint at = target->mapFrom(window.get(), pos);
        QDragEnterEvent enter(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        if (!enter.isAccepted()) {
            return false;
        }
        QDropEvent drop(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        return drop.isAccepted();
    }

    QPoint center() const { return window->rect().center(); }

    int count(Data::Status status) const {
        return static_cast<int>(std::count(statuses.begin(), statuses.end(), status));
    }

    bool loadFirst(const std::string& path) {
        if (!dropOnWindow(fileDrop(path), center())) {
            return false;
        }
        return waitUntilSettled() && data->status() == Data::Status::loaded;
    }

    std::unique_ptr<MainWindow> window;
    ContentView* content = nullptr;
    std::vector<Data::Status> statuses;
};

// The records of one parse from `day`, made directly by the parser.
std::vector<Log> parsedFrom(const std::string& path, const Data& data, EquatableDate day) {
    setDiagnosticSink([](std::string_view) {});
    const std::shared_ptr<File> file = File::open(path);
    const auto lineCount = static_cast<int64_t>(file->lines().size());
    std::vector<Log> logs =
        parseEntries(file, findStartLine(data.loadingDatesData(), day, lineCount), {}, {}).logs;
    setDiagnosticSink({});
    return logs;
}

using Concurrency = WindowTest;

TEST_F(Concurrency, StartingDaysChosenInQuickSuccessionEndWithTheLastChoice) {
    const std::string path = writeDaysLog(dir, "days.log", 14, 12000);
    ASSERT_TRUE(loadFirst(path));
    const std::vector<EquatableDate> days = data->loadingDatesData().shortDatesList;
    ASSERT_EQ(days.size(), 14u);

    // Every list that arrives belongs to the starting day of that moment.
    const auto lineCount = static_cast<int64_t>(File::open(path)->lines().size());
    std::vector<std::string> mismatches;
    QObject::connect(bridge.get(), &DataBridge::statusChanged, [&] {
        if (data->status() != Data::Status::loaded) {
            return;
        }
        const int64_t start =
            findStartLine(data->loadingDatesData(), data->startingDate(), lineCount);
        if (data->loadResult().lines != lineCount - start) {
            mismatches.push_back("lines " + std::to_string(data->loadResult().lines) +
                                 " for a range of " + std::to_string(lineCount - start));
        }
    });

    // Runs start at every phase of the ones before them: some before the previous run's
    // first step, some while it reloads.
    const int order[] = {0, 13, 5, 9, 2, 11, 7, 1, 12, 3, 6, 10, 4, 8, 0, 13, 2};
    for (size_t k = 0; k < std::size(order); ++k) {
        data->setStartingDate(days[static_cast<size_t>(order[k])]);
        data->loadLogs(false);
        if (k % 3 == 1) {
            QCoreApplication::processEvents();
        } else if (k % 3 == 2) {
            pumpUntil([&] { return data->status() == Data::Status::reloading; });
        }
    }
    const EquatableDate last = days[static_cast<size_t>(order[std::size(order) - 1])];
    drainBackground();
    ASSERT_TRUE(pumpUntil([&] { return data->status() == Data::Status::loaded; }));

    EXPECT_EQ(data->startingDate(), last);
    EXPECT_TRUE(data->logArray() == parsedFrom(path, *data, last));
    EXPECT_EQ(mismatches, std::vector<std::string>{});
    ASSERT_NE(content->mainLayout(), nullptr);
    EXPECT_EQ(content->mainLayout()->logView()->rowCount(),
              static_cast<size_t>(data->getNumFilteredLogs(content->mainLayout()->filter())));
    // Once loaded, the window only ever reloads and shows a list again.
    const auto firstLoaded = std::find(statuses.begin(), statuses.end(), Data::Status::loaded);
    for (auto it = firstLoaded; it != statuses.end(); ++it) {
        EXPECT_TRUE(*it == Data::Status::loaded || *it == Data::Status::reloading)
            << Data::rawValue(*it);
    }
}

TEST_F(Concurrency, DaysPickedOneAfterAnotherInThePickerEndWithTheLastPick) {
    const std::string path = writeDaysLog(dir, "days.log", 10, 8000);
    ASSERT_TRUE(loadFirst(path));
    MainLayout* main = content->mainLayout();
    ASSERT_NE(main, nullptr);
    main->gearButton()->click();
    DatePickerView* picker = main->datePicker();
    ASSERT_NE(picker, nullptr);
    // Picks made before the first reload's status step has run: all of them start runs.
    for (int64_t daysBack : {9, 3, 7, 1, 8, 5}) {
        picker->choose(daysBack);
    }
    drainBackground();
    ASSERT_TRUE(pumpUntil([&] { return data->status() == Data::Status::loaded; }));
    const auto fiveDaysBack = EquatableDate{startOfUtcDay(5)};
    EXPECT_EQ(data->startingDate(), fiveDaysBack);
    EXPECT_TRUE(data->logArray() == parsedFrom(path, *data, fiveDaysBack));
    EXPECT_EQ(picker->numberDaysToLoad(), 5);
}

TEST_F(Concurrency, AFileDroppedDuringALoadChangesNothing) {
    const std::string first = writeDaysLog(dir, "first.log", 6, 20000);
    const std::string second = writeDaysLog(dir, "second.log", 2, 100);
    for (const Data::Status during :
         {Data::Status::loading_file, Data::Status::loading_dates, Data::Status::loading_logs}) {
        SCOPED_TRACE(std::string(Data::rawValue(during)));
        restart();
        bool dropped = false;
        QObject::connect(bridge.get(), &DataBridge::statusChanged, [&] {
            if (!dropped && data->status() == during) {
                dropped = true;
                // Taken by the loading screen, then ignored: a load is under way.
                EXPECT_TRUE(dropOnWindow(fileDrop(second), center()));
            }
        });
        ASSERT_TRUE(loadFirst(first));
        drainBackground();
        EXPECT_TRUE(dropped);
        EXPECT_EQ(data->getFilePath(), first);
        EXPECT_EQ(window->windowTitle(), QFile::decodeName(first.c_str()));
        EXPECT_EQ(count(Data::Status::loading_file), 1);
    }
}

TEST_F(Concurrency, AFileDroppedDuringAReloadChangesNothing) {
    const std::string first = writeDaysLog(dir, "first.log", 6, 20000);
    const std::string second = writeDaysLog(dir, "second.log", 2, 100);
    ASSERT_TRUE(loadFirst(first));
    const std::vector<Log> before =
        parsedFrom(first, *data, data->loadingDatesData().shortDatesList.front());
    bool refused = false;
    QObject::connect(bridge.get(), &DataBridge::statusChanged, [&] {
        if (data->status() == Data::Status::reloading && !refused) {
            // Over the list, over the search row, anywhere: no part of the main layout
            // takes a file.
            refused = !dropOnWindow(fileDrop(second), center()) &&
                      !dropOnWindow(fileDrop(second), QPoint(20, window->height() - 20));
            // File managers offer the path as text too; the search field takes text.
            QMimeData* withText = fileDrop(second);
            withText->setText(QFile::decodeName(second.c_str()));
            QLineEdit* search = content->mainLayout()->searchField();
            const QPoint overSearch = search->mapTo(window.get(), search->rect().center());
            dropOnWindow(withText, overSearch);
        }
    });
    data->setStartingDate(data->loadingDatesData().shortDatesList.front());
    data->loadLogs(false);
    drainBackground();
    ASSERT_TRUE(pumpUntil([&] { return data->status() == Data::Status::loaded; }));
    drainBackground();
    EXPECT_TRUE(refused);
    EXPECT_EQ(data->getFilePath(), first);
    EXPECT_EQ(window->windowTitle(), QFile::decodeName(first.c_str()));
    EXPECT_EQ(count(Data::Status::loading_file), 1);
    EXPECT_TRUE(data->logArray() == before);
    EXPECT_EQ(content->mainLayout()->searchField()->text(), "");
}

TEST_F(Concurrency, AFileDroppedWhileTheAlertIsUpChangesNothing) {
    // The window's own alert: a modal message box with its own event loop.
    QPointer<MainWindow> owner(window.get());
    alertWith = [owner](const std::string& message) {
        showAlert(owner, QString::fromStdString(message));
    };
    const std::string missing = QFile::encodeName(dir.filePath("missing.log")).toStdString();
    const std::string good = writeDaysLog(dir, "good.log", 2, 100);
    bool alertSeen = false;
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [&, poll] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            return;
        }
        poll->stop();
        poll->deleteLater();
        alertSeen = true;
        EXPECT_EQ(box->text().toStdString(), "Failed to open file:\n" + missing);
        dropOnWindow(fileDrop(good), center());
        // Whatever the drop queued runs while the alert is still up.
        for (int k = 0; k < 20; ++k) {
            QCoreApplication::processEvents();
        }
        box->buttons().front()->click();
    });
    poll->start(10);
    ASSERT_TRUE(dropOnWindow(fileDrop(missing), center()));
    ASSERT_TRUE(
        pumpUntil([&] { return alertSeen && QApplication::activeModalWidget() == nullptr; }));
    drainBackground();
    for (int k = 0; k < 20; ++k) {
        QCoreApplication::processEvents();
    }
    drainBackground();
    EXPECT_EQ(data->status(), Data::Status::waiting);
    EXPECT_EQ(count(Data::Status::loading_file), 1);
    EXPECT_EQ(window->windowTitle(), QFile::decodeName(missing.c_str()));
}

// Days of a log of about 200 MB: a load takes long enough to close the window in the middle
// of each of its phases.
std::string writeLargeLog(const QTemporaryDir& dir) {
    std::ofstream out(QFile::encodeName(dir.filePath("large.log")).toStdString(), std::ios::binary);
    for (int d = 13; d >= 0; --d) {
        const QByteArray day = utcDay(d);
        QByteArray block;
        for (int i = 0; i < 200000; ++i) {
            block += logLine(day, i % 86400, i % 10 == 3 ? "ERROR" : "INFO", "Worker",
                             "request " + QByteArray::number(i) + " handled");
        }
        out.write(block.constData(), block.size());
    }
    return QFile::encodeName(dir.filePath("large.log")).toStdString();
}

// The program's shell as AppDelegate puts it together: its own queue hops, the document
// model, the window with its root view, and the window's alert. Torn down in AppDelegate's
// order: the queue hops stop, the window goes, the document model waits for its tasks, the
// pool drains. (test_views does not link app/AppDelegate.cpp, so the shell is built here.)
class Shell {
  public:
    Shell() : before_(installedDispatcher()) {
        dispatcher_ = std::make_unique<QtDispatcher>();
        installDispatcher(dispatcher_.get());
        auto alertWindow = std::make_shared<QPointer<MainWindow>>();
        Services services;
        services.dispatcher = dispatcher_.get();
        services.alert = [alertWindow](const std::string& message) {
            showAlert(*alertWindow, QString::fromStdString(message));
        };
        data_ = std::make_unique<Data>(std::move(services));
        bridge_ = std::make_unique<DataBridge>(*data_);
        window_ = std::make_unique<MainWindow>();
        auto* layout = new QVBoxLayout(window_.get());
        layout->setContentsMargins(0, 0, 0, 0);
        content_ = new ContentView(*bridge_, window_.get(), window_.get());
        layout->addWidget(content_);
        *alertWindow = window_.get();
        window_->show();
    }
    ~Shell() {
        dispatcher_->shutDown();
        window_.reset();
        bridge_.reset();
        data_.reset();
        QtDispatcher::waitForBackground();
        installDispatcher(before_);
    }
    // As the program opens a file named on its command line: a drop on the loading screen.
    void openFile(const std::string& path) {
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(QFile::decodeName(path.c_str()))});
        content_->loadingView()->performDrop(&mime);
    }
    MainWindow* window() const { return window_.get(); }

  private:
    Dispatcher* before_;
    std::unique_ptr<QtDispatcher> dispatcher_;
    std::unique_ptr<Data> data_;
    std::unique_ptr<DataBridge> bridge_;
    std::unique_ptr<MainWindow> window_;
    ContentView* content_ = nullptr;
};

TEST(ConcurrencyShell, ClosingTheWindowDuringALoadEndsCleanly) {
    QTemporaryDir dir;
    const std::string path = writeLargeLog(dir);
    for (const char* phase : {"Opening path: ", "Called loadDates()", "Called loadLogs()"}) {
        SCOPED_TRACE(phase);
        auto seen = std::make_shared<std::atomic<bool>>(false);
        setDiagnosticSink([seen, phase](std::string_view line) {
            if (line.rfind(phase, 0) == 0) {
                seen->store(true);
            }
        });
        {
            const Watchdog watchdog("closing the window during a load", std::chrono::seconds(120));
            auto shell = std::make_unique<Shell>();
            shell->openFile(path);
            ASSERT_TRUE(pumpUntil([&] { return seen->load(); }));
            shell->window()->close();
            QCoreApplication::processEvents();
            // What main() does once the event loop has returned.
            shell.reset();
            QCoreApplication::processEvents();
        }
        EXPECT_EQ(QThreadPool::globalInstance()->activeThreadCount(), 0);
        setDiagnosticSink({});
    }
}

}  // namespace
