#include <gtest/gtest.h>

#include <QApplication>
#include <QDataStream>
#include <QWindow>
#include <QMessageBox>
#include <QMenu>
#include <QTest>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <atomic>
#include <thread>

#include "app/QtDispatcher.h"
#include "views/window/ContentView.h"
#include "core/base/Diagnostics.h"
#include "views/window/LoadingView.h"
#include "views/window/MainLayout.h"
#include "views/window/MainWindow.h"
#include "views/window/WindowMenu.h"
#include "ViewTestSupport.h"

namespace {

// Leaves out the space the desktop reserves for panels and docks, so a window filling this
// rectangle covers none of them.
QRect availableArea() {
    return QGuiApplication::primaryScreen()->availableGeometry();
}

class MainWindowTest : public ::testing::Test {
  protected:
    // The settings outlive the process. Clearing the entry on both sides keeps a geometry saved by
    // one test, or by an aborted run, from reaching the next.
    void SetUp() override { QSettings("Quorvane", "Quorvane").remove("Main Window"); }
    void TearDown() override { QSettings("Quorvane", "Quorvane").remove("Main Window"); }
};

void expectLaunchGeometry(const MainWindow& window) {
    EXPECT_EQ(window.size(), QSize(400, 400));
    // A fixed size shows as equal limits: both are 400 by 400 here, which leaves the user no room
    // to resize.
    EXPECT_EQ(window.minimumSize(), window.maximumSize()) << "resizable at start";
    // geometry() excludes the frame, so it is the inner area that has to be centred.
    EXPECT_EQ(window.geometry().center(), availableArea().center());
}

TEST_F(MainWindowTest, StartsFixedAt400By400CentredOnItsScreen) {
    MainWindow window;
    window.show();
    expectLaunchGeometry(window);
}

TEST_F(MainWindowTest, SavesItsGeometryUnderMainWindowWhenClosed) {
    MainWindow window;
    window.show();
    window.close();
    // A second QSettings object sees the value at once, because objects for the same organisation
    // and application share their state within a process.
    const QByteArray saved = QSettings("Quorvane", "Quorvane").value("Main Window").toByteArray();
    ASSERT_FALSE(saved.isEmpty());
    EXPECT_EQ(saved, window.saveGeometry());
    // Restoring into an unrelated widget proves that the bytes are a geometry Qt can read, which
    // the comparison of two byte arrays cannot show.
    QWidget probe;
    ASSERT_TRUE(probe.restoreGeometry(saved));
    EXPECT_EQ(probe.geometry(), window.geometry());
}

TEST_F(MainWindowTest, RestoresASavedGeometryWithoutLosingTheLaunchSize) {
    // A window that was enlarged and moved in an earlier run.
    QWidget earlier;
    // On an available area of 1920 by 1040 at (0, 0) this gives 1900 by 1000 at (10, 20), which
    // differs from the launch geometry in size.
    earlier.setGeometry(availableArea().adjusted(10, 20, -10, -20));
    QSettings("Quorvane", "Quorvane").setValue("Main Window", earlier.saveGeometry());
    {
        // The block destroys this window before the next value is stored, so nothing it saves can
        // replace that value.
        MainWindow window;
        window.show();
        expectLaunchGeometry(window);
    }
    // Bytes that cannot be parsed must leave the launch geometry as it was, just as a valid
    // geometry does.
    QSettings("Quorvane", "Quorvane").setValue("Main Window", QByteArray("not a geometry"));
    MainWindow window;
    window.show();
    expectLaunchGeometry(window);
}

// The frame as saveGeometry() wrote it.
QRect savedFrame(const QByteArray& saved) {
    QDataStream stream(saved);
    stream.setVersion(QDataStream::Qt_4_0);
    quint32 magic = 0;
    quint16 major = 0;
    quint16 minor = 0;
    QRect frame;
    stream >> magic >> major >> minor >> frame;
    return frame;
}

TEST_F(MainWindowTest, NeverSavesAFrameThatReachesOffTheScreen) {
    const QRect available = availableArea();
    struct Case {
        const char* name;
        QRect frame;
    };
    const Case cases[] = {
        {"title bar above the top", QRect(available.left(), available.top() - 20, 700, 500)},
        {"larger than the screen",
         QRect(available.left() - 10, available.top() - 20, available.width() + 40,
               available.height() + 60)},
        {"past the right edge", QRect(available.right() - 100, available.top() + 50, 600, 400)},
    };
    for (const Case& c : cases) {
        MainWindow window;
        window.setMinimumSize(0, 0);
        window.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        window.show();
        const QRect frame = window.frameGeometry();
        const QRect inner = window.geometry();
        window.setGeometry(c.frame.adjusted(inner.left() - frame.left(), inner.top() - frame.top(),
                                            inner.right() - frame.right(),
                                            inner.bottom() - frame.bottom()));
        ASSERT_FALSE(available.contains(window.frameGeometry())) << c.name;
        window.close();
        const QRect saved =
            savedFrame(QSettings("Quorvane", "Quorvane").value("Main Window").toByteArray());
        EXPECT_TRUE(available.contains(saved)) << c.name;
        EXPECT_EQ(saved.size(), c.frame.size().boundedTo(available.size())) << c.name;
    }
    // A frame inside the screen is saved as it is.
    EXPECT_EQ(frameOnScreen(available.adjusted(5, 5, -5, -5), available),
              available.adjusted(5, 5, -5, -5));
}

// Answers the next modal message box, after checking it.
void answerAlert(const QString& expectedText, bool* seen) {
    // Must be called before showAlert(), which returns after the box is answered: the timer then
    // fires inside the box's own event loop. It lives on the heap because this function has long
    // returned by then.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, expectedText, seen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // The box is not up yet, so the timer keeps running and looks again 10 ms later.
        if (box == nullptr) {
            return;
        }
        poll->stop();
        // This lambda belongs to the timer that is calling it, so the deletion has to wait until
        // control is back in the event loop.
        poll->deleteLater();
        *seen = true;
        EXPECT_EQ(box->icon(), QMessageBox::Warning);
        EXPECT_EQ(box->text(), expectedText);
        // Without this format Qt could take a file name holding tags for rich text and display it
        // altered.
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        const QList<QAbstractButton*> buttons = box->buttons();
        ASSERT_EQ(buttons.size(), 1);
        EXPECT_EQ(buttons.front()->text(), "OK");
        buttons.front()->click();
    });
    poll->start(10);
}

TEST(Alert, IsAModalWarningWithTheTextAndOneOkButton) {
    MainWindow window;
    window.show();
    bool seen = false;
    // The tags and the entity would both change on screen if they were interpreted, while the line
    // break has to survive.
    const QString text = "Failed to open file:\n/tmp/<b>odd</b> &amp; name.log";
    answerAlert(text, &seen);
    showAlert(&window, text);
    EXPECT_TRUE(seen);
}

class ContentViewTest : public ::testing::Test, public PipelineFixtureBase {
  protected:
    void SetUp() override {
        QSettings("Quorvane", "Quorvane").remove("Main Window");
        // Set before the window is built, so that lines printed during construction are recorded
        // too.
        setDiagnosticSink([this](std::string_view line) {
            std::lock_guard lock(linesMutex);
            lines.emplace_back(line);
        });
        window = std::make_unique<MainWindow>();
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // The window is passed both as the one to set up and as the parent. It therefore owns the
        // view, and this pointer is valid until the window is reset.
        content = new ContentView(*bridge, window.get(), window.get());
        layout->addWidget(content);
    }
    void TearDown() override {
        // Background work ends first, since it could still print. The sink goes next because it
        // writes to members of this fixture, and the window goes while the bridge its view refers
        // to still exists.
        drainBackground();
        setDiagnosticSink({});
        window.reset();
    }

    int count(const std::string& prefix) {
        std::lock_guard lock(linesMutex);
        // rfind with position 0 matches at the start of a line alone, so "Setting window... "
        // counts a line whatever rectangle follows it.
        return static_cast<int>(
            std::count_if(lines.begin(), lines.end(),
                          [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
    }

    std::mutex linesMutex;
    std::vector<std::string> lines;
    std::unique_ptr<MainWindow> window;
    ContentView* content = nullptr;
};

TEST_F(ContentViewTest, ShowsTheLoadingScreenUntilLoadedThenTheMainLayoutForGood) {
    EXPECT_EQ(count("ContentView loaded"), 0);
    window->show();
    EXPECT_EQ(count("ContentView loaded"), 1);
    ASSERT_NE(content->loadingView(), nullptr);
    EXPECT_EQ(content->mainLayout(), nullptr);

    std::vector<bool> loadingScreenWhileLoading;
    QObject::connect(bridge.get(), &DataBridge::statusChanged, [&] {
        const Data::Status status = data->status();
        if (status != Data::Status::loaded && status != Data::Status::reloading) {
            loadingScreenWhileLoading.push_back(content->loadingView() != nullptr &&
                                                content->mainLayout() == nullptr);
        }
    });
    data->loadFile(writeSampleLog(dir, "days.log", 3, 200));
    ASSERT_TRUE(waitUntilSettled());
    ASSERT_EQ(data->status(), Data::Status::loaded);
    EXPECT_EQ(loadingScreenWhileLoading, std::vector<bool>(3, true));
    // Once the window is on screen.
    ASSERT_TRUE(pumpUntil([&] { return count("Setting window... ") == 1; }));

    ASSERT_NE(content->mainLayout(), nullptr);
    EXPECT_TRUE(content->mainLayout()->isVisible());
    EXPECT_EQ(content->loadingView(), nullptr);
    // The window now fills its screen's available area and can be resized.
    EXPECT_EQ(window->frameGeometry(), availableArea());
    EXPECT_NE(window->minimumSize(), window->maximumSize());
    const std::string line = "Setting window... (" + std::to_string(availableArea().x()) + ", " +
                             std::to_string(availableArea().y()) + ", " +
                             std::to_string(availableArea().width()) + ", " +
                             std::to_string(availableArea().height()) + ")";
    EXPECT_EQ(count(line), 1);

    // A reload keeps the main layout and does not set the window up again.
    MainLayout* main = content->mainLayout();
    window->resize(700, 500);
    int changes = 0;
    QObject::connect(bridge.get(), &DataBridge::statusChanged, [&] { ++changes; });
    data->setStartingDate(data->loadingDatesData().shortDatesList.front());
    data->loadLogs(false);
    ASSERT_TRUE(pumpUntil([&] { return changes >= 2 && data->status() == Data::Status::loaded; }));
    EXPECT_EQ(content->mainLayout(), main);
    EXPECT_EQ(count("Setting window... "), 1);
    EXPECT_EQ(window->size(), QSize(700, 500));
    EXPECT_EQ(count("ContentView loaded"), 1);
}

TEST_F(ContentViewTest, WindowSetUpWaitsUntilTheListIsShown) {
    data->loadFile(writeSampleLog(dir, "days.log"));
    ASSERT_TRUE(waitUntilSettled());
    ASSERT_NE(content->mainLayout(), nullptr);
    EXPECT_EQ(count("Setting window... "), 0);
    EXPECT_EQ(window->size(), QSize(400, 400));
    window->show();
    ASSERT_TRUE(pumpUntil([&] { return count("Setting window... ") == 1; }));
    EXPECT_EQ(window->frameGeometry(), availableArea());
}

// Stands in for a window manager, which places a window where it likes when it maps it.
class PlacesWhenMapped : public QObject {
  public:
    explicit PlacesWhenMapped(QWidget* window) : window_(window) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Expose && !placed) {
            placed = true;
            window_->setGeometry(QRect(QPoint(600, 300), QSize(684, 400)));
        }
        return false;
    }
    bool placed = false;

  private:
    QWidget* window_;
};

TEST_F(ContentViewTest, WindowIsSetUpOnlyOnceTheWindowManagerHasPlacedIt) {
    data->loadFile(writeSampleLog(dir, "days.log"));
    ASSERT_TRUE(waitUntilSettled());
    window->winId();
    PlacesWhenMapped manager(window.get());
    window->windowHandle()->installEventFilter(&manager);
    window->show();
    ASSERT_TRUE(pumpUntil([&] { return manager.placed && count("Setting window... ") == 1; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(window->frameGeometry(), availableArea());
}

TEST_F(ContentViewTest, F10OpensTheWindowsMenu) {
    window->show();
    data->loadFile(writeSampleLog(dir, "days.log"));
    ASSERT_TRUE(waitUntilSettled());
    ASSERT_NE(content->windowMenu(), nullptr);
    window->activateWindow();
    QApplication::setActiveWindow(window.get());
    bool shown = false;
    QTimer::singleShot(0, [&] {
        QMenu* menu = content->windowMenu()->menu();
        shown = menu->isVisible();
        menu->close();
    });
    QTest::keyClick(window.get(), Qt::Key_F10);
    EXPECT_TRUE(shown);
}

TEST(QtDispatcher, MainQueueStepsRunInOrderOnTheMainThread) {
    QtDispatcher dispatcher;
    std::vector<int> order;
    std::atomic<bool> offMain{false};
    std::thread poster([&] {
        for (int i = 0; i < 50; ++i) {
            dispatcher.postMain([&order, &offMain, i] {
                // Once true it stays true, so a single step on the wrong thread is enough to fail
                // the test.
                offMain = offMain || QThread::currentThread() != qApp->thread();
                order.push_back(i);
            });
        }
    });
    // Posting does not wait for the step to run, so the thread can be joined before the main queue
    // is pumped. The vector needs no lock while the steps stay on the main thread.
    poster.join();
    ASSERT_TRUE(pumpUntil([&] { return order.size() == 50; }));
    EXPECT_FALSE(offMain);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(order[static_cast<size_t>(i)], i);
    }
}

TEST(QtDispatcher, WaitingStepRunsOnTheMainThreadBeforeTheCallerGoesOn) {
    QtDispatcher dispatcher;
    std::atomic<bool> ranOnMain{false};
    std::atomic<bool> callerDone{false};
    bool ranBeforeReturn = false;
    dispatcher.postBackground([&] {
        dispatcher.runMainAndWait([&] { ranOnMain = QThread::currentThread() == qApp->thread(); });
        // Read straight after the call: had it returned early, the flag would still be false here.
        ranBeforeReturn = ranOnMain;
        callerDone = true;
    });
    ASSERT_TRUE(pumpUntil([&] { return callerDone.load(); }));
    // callerDone turns true inside the step, before it has returned. Draining lets it end while
    // the locals it refers to exist.
    drainBackground();
    EXPECT_TRUE(ranOnMain);
    EXPECT_TRUE(ranBeforeReturn);
    // Called on the main thread it runs at once instead of waiting for itself.
    bool direct = false;
    dispatcher.runMainAndWait([&] { direct = true; });
    EXPECT_TRUE(direct);
}

TEST(QtDispatcher, AfterShutDownNothingRunsAndAWaitingCallerIsReleased) {
    QtDispatcher dispatcher;
    std::atomic<bool> ran{false};
    std::atomic<bool> released{false};
    // The main thread does not run its queue here, as when the application is quitting.
    std::thread waiter([&] {
        dispatcher.runMainAndWait([&] { ran = true; });
        released = true;
    });
    dispatcher.postMain([&] { ran = true; });
    // The waiter may reach its call before or after this line, and both orders must release it;
    // otherwise the join below would never end.
    dispatcher.shutDown();
    waiter.join();
    EXPECT_TRUE(released);
    dispatcher.postMain([&] { ran = true; });
    // On the main thread this would normally run at once, so shutting down has to stop the direct
    // path as well as the queue.
    dispatcher.runMainAndWait([&] { ran = true; });
    // Gives a step still left in the queue its chance to run and be noticed.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
}

}  // namespace
