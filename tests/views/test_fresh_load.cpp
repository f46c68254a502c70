/*
 * Drives the real window with key presses, a file dialog and dropped files, and checks that the
 * chosen file replaces the open one. SetUp builds the window around a ContentView on the fixture's
 * bridge and records each status change, together with which screen showed at that moment. A
 * typical test calls loadFirst, which opens a file and clears those records, then acts, waits in
 * loaded and compares the statuses with FRESH. The window must be active before a key is pressed,
 * and background work must be drained before the window is destroyed.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QSettings>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "views/style/Appearance.h"
#include "views/window/ContentView.h"
#include "views/controls/DatePickerView.h"
#include "core/base/Diagnostics.h"
#include "views/window/LoadingView.h"
#include "views/list/LogView.h"
#include "views/window/MainLayout.h"
#include "views/window/MainWindow.h"
#include "views/window/RecentFiles.h"
#include "ViewTestSupport.h"

namespace {

using Status = Data::Status;

// Two days of entries, each saying which file it comes from.
QByteArray twoDays(const char* first, const char* second, const QByteArray& word) {
    // Sixty lines, thirty a day, from 10:10 to 10:39: starting at 10 keeps the minutes at two
    // digits. Even numbers are WARN and odd ones ERROR, so request 0 is a warning and request 1 an
    // error. The word stands in each message, which is what allFrom looks for.
    QByteArray text;
    for (const char* day : {first, second}) {
        for (int i = 0; i < 30; ++i) {
            text += QByteArray(day) + " 10:" + QByteArray::number(10 + i) + ":00,000 [" +
                    (i % 2 ? "ERROR" : "WARN") + "] [main] [Svc] - " + word + " request " +
                    QByteArray::number(i) + " failed\n";
        }
    }
    return text;
}

// The real window with its root view, the recent files and the appearance in settings of
// the test's own.
class FreshLoadTest : public ::testing::Test, public PipelineFixtureBase {
  protected:
    void SetUp() override {
        // The window saves its geometry under this key, outside the test's own directory, so a
        // value left by an earlier run has to go before the window is built.
        QSettings("Quorvane", "Quorvane").remove("Main Window");
        // The lock lets a line arrive from another thread while count() reads the list.
        setDiagnosticSink([this](std::string_view line) {
            std::lock_guard lock(linesMutex);
            lines.emplace_back(line);
        });
        recent = std::make_unique<RecentFiles>(
            std::make_unique<QSettings>(dir.filePath("settings.ini"), QSettings::IniFormat));
        appearance = std::make_unique<AppearanceController>(
            std::make_unique<QSettings>(dir.filePath("settings.ini"), QSettings::IniFormat));
        window = std::make_unique<MainWindow>();
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // The view gets plain pointers to the recent files and the appearance, so both have to
        // outlive it. The window owns the view through the layout.
        content =
            new ContentView(*bridge, window.get(), window.get(), recent.get(), appearance.get());
        layout->addWidget(content);
        // Connected after the view is built: slots that the view connected to this signal in its
        // constructor run first, so the screen seen here is the one they left.
        QObject::connect(bridge.get(), &DataBridge::statusChanged, [this] {
            statuses.push_back(data->status());
            // isVisibleTo asks about visibility relative to the window, so the answer does not
            // depend on the window itself being shown. A main layout that exists but is hidden
            // still counts as the loading screen.
            const bool loadingScreen = content->loadingView() != nullptr &&
                                       content->loadingView()->isVisibleTo(window.get()) &&
                                       (content->mainLayout() == nullptr ||
                                        !content->mainLayout()->isVisibleTo(window.get()));
            // A fresh load passes four statuses before loaded, so it adds four entries here.
            if (data->status() != Status::loaded && data->status() != Status::reloading) {
                loadingScreenWhileLoading.push_back(loadingScreen);
            }
        });
        // The two files share no date, so a date on screen tells which file it comes from.
        first = writeFile(dir, "first.log", twoDays("2026-03-03", "2026-03-04", "first"));
        second = writeFile(dir, "second.log", twoDays("2025-01-10", "2025-01-11", "second"));
        window->show();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    void TearDown() override {
        // First of all, because a status change reads content and window, and a diagnostic line is
        // added to this fixture's list.
        drainBackground();
        setDiagnosticSink({});
        window.reset();
    }

    bool loaded(const std::string& path) {
        // The path is compared too, since the status is still loaded from the previous file when a
        // new load is asked for. For a reload of the same path this can hold at once, so those
        // tests first wait for the statuses to come in.
        return pumpUntil([&] {
                   return data->status() == Status::loaded && data->getFilePath() == path;
               }) &&
               waitUntilSettled();
    }
    bool loadFirst() {
        content->openAnotherFile(first);
        if (!loaded(first)) {
            return false;
        }
        // From here on the records hold just what the test itself causes.
        statuses.clear();
        loadingScreenWhileLoading.clear();
        return true;
    }
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(window.get(), static_cast<Qt::Key>(key), modifiers);
    }
    int count(const std::string& prefix) {
        std::lock_guard lock(linesMutex);
        return static_cast<int>(
            std::count_if(lines.begin(), lines.end(),
                          [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
    }
    bool allFrom(const char* word) {
        for (const Log& log : data->logArray()) {
            if (log.text.find(word) == std::string::npos) {
                return false;
            }
        }
        // An empty list gives false, so a load that brought no records cannot pass as one from the
        // right file.
        return !data->logArray().empty();
    }
    QString title(const std::string& path) { return QFile::decodeName(path.c_str()); }

    // The statuses of a load from the start, in order. It goes through waiting and not through
    // reloading, and F5 is held to the same series.
    const std::vector<Status> FRESH = {Status::waiting, Status::loading_file, Status::loading_dates,
                                       Status::loading_logs, Status::loaded};
    std::mutex linesMutex;
    std::vector<std::string> lines;
    std::unique_ptr<RecentFiles> recent;
    std::unique_ptr<AppearanceController> appearance;
    // Declared after recent and appearance, so it is destroyed before them even without TearDown.
    std::unique_ptr<MainWindow> window;
    ContentView* content = nullptr;
    std::string first;
    std::string second;
    std::vector<Status> statuses;
    std::vector<bool> loadingScreenWhileLoading;
};

TEST_F(FreshLoadTest, CtrlOOnTheListLoadsAnotherFileAndKeepsTheFilterAndSettings) {
    ASSERT_TRUE(loadFirst());
    MainLayout* main = content->mainLayout();
    main->searchField()->setText("request 1");
    main->gearButton()->click();
    window->resize(900, 700);
    // Counted before and after the second load: still one afterwards means the window was not set
    // up again.
    ASSERT_EQ(count("Setting window... "), 1);

    press(Qt::Key_O, Qt::ControlModifier);
    answerFileDialog(title(second));
    ASSERT_TRUE(loaded(second));

    EXPECT_EQ(statuses, FRESH);
    EXPECT_EQ(loadingScreenWhileLoading, std::vector<bool>(4, true));
    EXPECT_EQ(window->windowTitle(), title(second));
    EXPECT_TRUE(allFrom("second"));
    // The same main layout with the search and the settings as they were, the window as
    // the user left it, and a day picker that starts from the new file's day.
    EXPECT_EQ(content->mainLayout(), main);
    EXPECT_TRUE(main->isVisible());
    EXPECT_EQ(main->searchField()->text(), "request 1");
    EXPECT_TRUE(main->searchSettingsOn());
    ASSERT_NE(main->datePicker(), nullptr);
    // The last day of second.log; a picker kept from the first file would show a day of 2026.
    EXPECT_TRUE(main->datePicker()->currentText().startsWith("2025-01-11"))
        << main->datePicker()->currentText().toStdString();
    EXPECT_EQ(main->shownCount(), data->getNumFilteredLogs(main->filter()));
    // The kept search must still hide something in the new file, or the equal counts above would
    // prove little.
    EXPECT_LT(main->shownCount(), static_cast<int64_t>(data->logArray().size()));
    EXPECT_EQ(count("Setting window... "), 1);
    EXPECT_EQ(window->size(), QSize(900, 700));
}

// Ctrl+O works also while a first load is under way: the chosen file takes its place
// (the first may have ended while the dialog was open; either way the second replaces it).
TEST_F(FreshLoadTest, CtrlODuringALoadReplacesIt) {
    bool pressed = false;
    QObject::connect(bridge.get(), &DataBridge::statusChanged, [&] {
        // The second load passes loading_dates as well; without the flag it would press the keys
        // again and replace itself.
        if (data->status() == Status::loading_dates && !pressed) {
            pressed = true;
            press(Qt::Key_O, Qt::ControlModifier);
            answerFileDialog(title(second));
        }
    });
    // Not loadFirst, which would wait for the first load to end before anything could replace it.
    content->openAnotherFile(first);
    ASSERT_TRUE(loaded(second));
    EXPECT_TRUE(pressed);
    EXPECT_TRUE(allFrom("second"));
    EXPECT_EQ(window->windowTitle(), title(second));
}

// While waiting, Ctrl+O is the loading screen's "Select File...", which leaves the title.
TEST_F(FreshLoadTest, CtrlOWhileWaitingIsSelectFile) {
    press(Qt::Key_O, Qt::ControlModifier);
    answerFileDialog(title(first));
    ASSERT_TRUE(loaded(first));
    EXPECT_TRUE(window->windowTitle().isEmpty());
}

TEST_F(FreshLoadTest, AFileDroppedOnTheListIsLoadedInPlaceOfTheOpenOne) {
    ASSERT_TRUE(loadFirst());
    LogView* list = content->mainLayout()->logView();
    // The drop takes a point in the window's coordinates, so the list's centre is converted.
    const QPoint overList = list->mapTo(window.get(), list->rect().center());
    ASSERT_TRUE(dropFileOn(window.get(), second, overList));
    ASSERT_TRUE(loaded(second));
    EXPECT_EQ(statuses, FRESH);
    EXPECT_EQ(window->windowTitle(), title(second));
    EXPECT_TRUE(allFrom("second"));
    // Back on the loading screen the space beside the central column still takes nothing.
    data->reopen(first);
    // Checked without pumping events: reopen is back at waiting when it returns, and the refused
    // drop below has to be tried before the load moves on.
    ASSERT_EQ(data->status(), Status::waiting);
    ASSERT_NE(content->loadingView(), nullptr);
    EXPECT_FALSE(dropFileOn(window.get(), second, QPoint(3, window->height() / 2)));
    ASSERT_TRUE(loaded(first));
}

TEST_F(FreshLoadTest, F5ReadsTheFileAgain) {
    EXPECT_FALSE(content->reloadAction()->isEnabled()) << "nothing to reload yet";
    ASSERT_TRUE(loadFirst());
    EXPECT_TRUE(content->reloadAction()->isEnabled());
    // Same name, one more line. Its message was not in the first version, so finding it proves
    // that the file was read again.
    writeFile(dir, "first.log",
              twoDays("2026-03-03", "2026-03-04", "first") +
                  "2026-03-04 11:00:00,000 [ERROR] [main] [Svc] - first disk gone\n");
    press(Qt::Key_F5);
    // The status is still loaded and the path does not change, so loaded() alone could return
    // before the reload starts. Five is the length of FRESH.
    ASSERT_TRUE(pumpUntil([&] { return statuses.size() >= 5; }));
    ASSERT_TRUE(loaded(first));
    EXPECT_EQ(statuses, FRESH);
    const auto& logs = data->logArray();
    EXPECT_TRUE(std::any_of(logs.begin(), logs.end(),
                            [](const Log& log) { return log.text == "first disk gone"; }));
    EXPECT_EQ(window->windowTitle(), title(first));
}

TEST_F(FreshLoadTest, CtrlWClosesTheWindowAndCtrlQEveryWindow) {
    // A second top-level window tells the two keys apart: Ctrl+W must leave it open, Ctrl+Q must
    // close it.
    QWidget other;
    other.show();
    press(Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(other.isVisible());
    EXPECT_FALSE(QSettings("Quorvane", "Quorvane").value("Main Window").toByteArray().isEmpty())
        << "closed as the close button does, saving the geometry";

    // Removed again, so that the last check can be met only by what Ctrl+Q saves.
    QSettings("Quorvane", "Quorvane").remove("Main Window");
    window->show();
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    press(Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(other.isVisible());
    EXPECT_FALSE(QSettings("Quorvane", "Quorvane").value("Main Window").toByteArray().isEmpty());
}

// The keys reach the window whatever has the focus, on either screen.
TEST_F(FreshLoadTest, TheKeysWorkWithTheFocusInTheSearchField) {
    ASSERT_TRUE(loadFirst());
    content->mainLayout()->searchField()->setFocus();
    ASSERT_TRUE(pumpUntil([&] { return content->mainLayout()->searchField()->hasFocus(); }));
    press(Qt::Key_F5);
    ASSERT_TRUE(pumpUntil([&] { return statuses.size() >= 5; }));
    ASSERT_TRUE(loaded(first));
    EXPECT_EQ(statuses, FRESH);
    // The key acted on the window and left no text in the field.
    EXPECT_EQ(content->mainLayout()->searchField()->text(), "");
}

}  // namespace
