// The window's list while its file grows: the real watcher and queue hops.

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QSettings>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

#include "views/style/Appearance.h"
#include "views/window/ContentView.h"
#include "core/document/Data.h"
#include "LogFixtures.h"
#include "views/list/LogView.h"
#include "views/window/MainLayout.h"
#include "views/window/MainWindow.h"
#include "views/window/RecentFiles.h"
#include "views/settings/TimeZoneMenu.h"
#include "views/window/StatusLine.h"
#include "ViewTestSupport.h"
#include "views/window/WindowMenu.h"

namespace {

// Starts each test with a followed file of 300 distinct errors, each with a trace line, loaded and
// shown in a layout. Tests then append to that file and wait for the change to arrive through the
// watcher.
class FollowWindow : public PipelineFixtureBase, public ::testing::Test {
  protected:
    void SetUp() override {
        QByteArray text;
        for (int i = 0; i < 300; ++i) {
            text += logLine(utcDay(0), i, "ERROR", "Storage", "item " + letters(i)) +
                    "\tat trace " + letters(i) + "\n";
        }
        path = writeFile(dir, "growing.log", text);
        // Set before loadFile(), so that lines added after the load are picked up without a
        // further call.
        data->setFollowing(true);
        data->loadFile(path);
        ASSERT_TRUE(waitUntilSettled());
        ASSERT_EQ(data->status(), Data::Status::loaded);
        layout = std::make_unique<MainLayout>(*bridge, nullptr);
        layout->resize(1200, 700);
        layout->show();
    }

    // The file is closed on return, which hands the bytes to the system before the caller starts
    // to wait. A failed open ends this helper but not the test.
    void append(const QByteArray& bytes) {
        QFile file(QString::fromStdString(path));
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(bytes);
    }

    std::string path;
    std::unique_ptr<MainLayout> layout;
};

TEST_F(FollowWindow, AppendedLinesComeInKeepingScrollSelectionOpenRowsAndFilter) {
    ASSERT_TRUE(data->isFollowingFile());
    LogView* list = layout->logView();
    QTest::keyClicks(layout->searchField(), "item");
    ASSERT_EQ(list->rowCount(), 300u);
    list->toggleRow(120);
    list->setCurrentRow(150);
    list->scrollToRow(140);
    const int scroll = list->verticalScrollBar()->value();
    const int64_t openId = list->recordAt(120).id();
    const int64_t currentId = list->recordAt(150).id();
    const uint64_t version = data->logArrayVersion();

    append(logLine(utcDay(0), 400, "ERROR", "Storage", "item " + letters(120)) +
           logLine(utcDay(0), 401, "ERROR", "Storage", "item new") +
           logLine(utcDay(0), 402, "WARN", "Storage", "not shown"));
    ASSERT_TRUE(pumpUntil([&] { return data->logArrayVersion() != version; }));

    EXPECT_EQ(list->rowCount(), 301u);
    EXPECT_EQ(layout->countLabel()->text(), "301 logs");
    EXPECT_EQ(list->verticalScrollBar()->value(), scroll);
    ASSERT_TRUE(list->currentRow());
    EXPECT_EQ(list->recordAt(*list->currentRow()).id(), currentId);
    EXPECT_EQ(list->recordAt(120).id(), openId);
    EXPECT_TRUE(list->rowIsOpen(120));
    EXPECT_EQ(list->recordAt(120).occurrenceCount(), 2u);
    EXPECT_EQ(list->recordAt(300).text, "item new");
    EXPECT_EQ(layout->searchField()->text(), "item");
}

// An update filters only the records it changed or added: a record from before whose new
// occurrence's trace holds the search text comes into view beside a new record that does,
// in list order, as a filter of the whole grown list shows them.
TEST_F(FollowWindow, AnUpdateFiltersTheRecordsItChangedOrAdded) {
    ASSERT_TRUE(data->isFollowingFile());
    LogView* list = layout->logView();
    layout->traceToggle()->setChecked(true);
    QTest::keyClicks(layout->searchField(), "needle");
    ASSERT_EQ(list->rowCount(), 0u);
    const uint64_t version = data->logArrayVersion();
    append(logLine(utcDay(0), 400, "ERROR", "Storage", "fresh needle") +
           logLine(utcDay(0), 401, "ERROR", "Storage", "item " + letters(7)) + "\tat needle\n" +
           logLine(utcDay(0), 402, "ERROR", "Storage", "fresh hay"));
    ASSERT_TRUE(pumpUntil([&] { return data->logArrayVersion() != version; }));
    ASSERT_EQ(data->logArray().size(), 302u);
    ASSERT_EQ(list->rowCount(), 2u);
    const std::string changed = ("item " + letters(7)).toStdString();
    EXPECT_EQ(list->recordAt(0).text, changed);
    EXPECT_EQ(list->recordAt(0).occurrenceCount(), 2u);
    EXPECT_EQ(list->recordAt(1).text, "fresh needle");
    EXPECT_EQ(layout->countLabel()->text(), "2 logs");
    // The same rows as filtering the whole list again.
    layout->traceToggle()->setChecked(false);
    layout->traceToggle()->setChecked(true);
    ASSERT_EQ(list->rowCount(), 2u);
    EXPECT_EQ(list->recordAt(0).text, changed);
    EXPECT_EQ(list->recordAt(1).text, "fresh needle");
}

// Over a run of updates, with a search and an exclude term, what an update shows is what a
// filter of the whole grown list shows: records before the update gain occurrences that let
// them in, keep them in or put them out, among new records that pass or not.
TEST_F(FollowWindow, UpdatesShowWhatAFilterOfTheWholeListShows) {
    LogView* list = layout->logView();
    layout->traceToggle()->setChecked(true);
    QTest::keyClicks(layout->searchField(), "needle");
    layout->excludeField()->setText("Noise");
    const auto item = [](int n) { return "item " + letters(n); };
    const QByteArray day = utcDay(0);
    const std::vector<QByteArray> updates = {
        // New: passes, excluded, fails; an old record comes in by its new trace.
        logLine(day, 400, "ERROR", "Storage", "fresh needle") +
            logLine(day, 401, "ERROR", "Noise", "noisy needle") +
            logLine(day, 402, "ERROR", "Storage", "fresh hay") +
            logLine(day, 403, "ERROR", "Storage", item(7)) + "\tat needle\n",
        // Old records on either side of it gain occurrences: on view, hidden, coming in.
        logLine(day, 404, "ERROR", "Storage", item(7)) + "\tat hay\n" +
            logLine(day, 405, "ERROR", "Storage", item(3)) + "\tat straw\n" +
            logLine(day, 406, "ERROR", "Storage", item(250)) + "\tat needle\n" +
            logLine(day, 407, "ERROR", "Storage", "fresh hay") + "\tat needle\n",
        // One on view goes out by an excluded word in its new trace; another comes in.
        logLine(day, 408, "ERROR", "Storage", item(7)) + "\tat Noise needle\n" +
            logLine(day, 409, "ERROR", "Storage", item(1)) + "\tat needle\n" +
            logLine(day, 410, "ERROR", "Storage", "late needle"),
        // Only occurrences of old records, none new.
        logLine(day, 411, "ERROR", "Storage", item(0)) + "\tat needle\n" +
            logLine(day, 412, "ERROR", "Storage", "fresh needle"),
    };
    for (size_t u = 0; u < updates.size(); ++u) {
        SCOPED_TRACE(u);
        const uint64_t version = data->logArrayVersion();
        append(updates[u]);
        ASSERT_TRUE(pumpUntil([&] { return data->logArrayVersion() != version; }));
        const std::vector<Log>& records = data->logArray();
        std::vector<int64_t> shown;
        for (size_t row = 0; row < list->rowCount(); ++row) {
            shown.push_back(list->recordAt(row).id());
        }
        std::vector<int64_t> whole;
        for (const int64_t p : filterLogs(records, layout->filter())) {
            whole.push_back(records[static_cast<size_t>(p)].id());
        }
        EXPECT_FALSE(whole.empty());
        EXPECT_EQ(shown, whole);
        EXPECT_EQ(layout->countLabel()->text(), QString::number(whole.size()) + " logs");
    }
}

// The window's menu holds the Follow toggle of the document model.
TEST_F(FollowWindow, TheMenuAndSettingsTogglesStartAndStopFollowingTogether) {
    // The settings go to an ini file in the fixture's folder instead of the user's own.
    RecentFiles recent(
        std::make_unique<QSettings>(dir.filePath("settings.ini"), QSettings::IniFormat));
    AppearanceController appearance(
        std::make_unique<QSettings>(dir.filePath("settings.ini"), QSettings::IniFormat));
    MainWindow window;
    // The window is the parent of the layout and the content and deletes them. The two settings
    // objects are declared before it, so they are destroyed after it and their pointers stay
    // valid.
    auto* column = new QVBoxLayout(&window);
    auto* content = new ContentView(*bridge, &window, &window, &recent, &appearance);
    column->addWidget(content);
    content->openAnotherFile(path);
    // The main layout appears while events run, not within openAnotherFile(), so the test waits
    // for it before using it.
    ASSERT_TRUE(pumpUntil([&] { return content->mainLayout() != nullptr; }));
    ASSERT_TRUE(waitUntilSettled());
    QAction* toggle = content->followAction();
    ASSERT_NE(content->windowMenu(), nullptr);
    EXPECT_TRUE(content->windowMenu()->menu()->actions().contains(toggle));
    EXPECT_TRUE(toggle->isCheckable());
    EXPECT_TRUE(toggle->isChecked());
    ASSERT_TRUE(data->isFollowingFile());
    // Triggering a checkable action flips it. Both the setting and the actual following of the
    // open file have to stop.
    toggle->trigger();
    EXPECT_FALSE(data->following());
    EXPECT_FALSE(data->isFollowingFile());
    toggle->trigger();
    EXPECT_TRUE(data->isFollowingFile());

    // The same command as a box in the search settings, kept in step with the menu's.
    QCheckBox* box = nullptr;
    // The box is found by its label, as the group holds its check boxes without named access here.
    for (QCheckBox* candidate : content->mainLayout()->settingsGroup()->findChildren<QCheckBox*>()) {
        if (candidate->text() == "Follow") {
            box = candidate;
        }
    }
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isChecked());
    // Goes from the box to the menu first, then from the menu to the box, as each direction could
    // break separately.
    box->click();
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_FALSE(data->isFollowingFile());
    toggle->trigger();
    EXPECT_TRUE(box->isChecked());
    EXPECT_TRUE(data->isFollowingFile());

    // The flags alone do not show that following resumed; a line appended after the last toggle
    // has to arrive.
    const uint64_t version = data->logArrayVersion();
    append(logLine(utcDay(0), 500, "ERROR", "Storage", "after the toggle"));
    ASSERT_TRUE(pumpUntil([&] { return data->logArrayVersion() != version; }));
    EXPECT_EQ(data->logArray().back().text, "after the toggle");
    // Lets background work finish while the window and the settings objects still exist.
    drainBackground();
}

}  // namespace

namespace {

// The bottom line says what is on view, and the list says so when a search leaves nothing.
TEST_F(FollowWindow, TheStatusLineSaysWhatIsOnViewAndWhetherTheFileIsFollowed) {
    StatusLine* status = layout->statusLine();
    ASSERT_NE(status, nullptr);
    const QString name = QFileInfo(QString::fromStdString(path)).fileName();
    const QString day = QString::fromLatin1(utcDay(0));
    EXPECT_EQ(status->text(), name + "  \u00b7  " + StatusLine::sizeText(data->fileTextBytes()) +
                                  "  \u00b7  600 lines  \u00b7  " + day +
                                  "  \u00b7  300 of 300 records  \u00b7  times in UTC  \u00b7  "
                                  "following");
    EXPECT_FALSE(layout->emptyListLabel()->isVisible());

    QTest::keyClicks(layout->searchField(), "no such text");
    EXPECT_TRUE(status->text().contains("  \u00b7  0 of 300 records  \u00b7  "));
    EXPECT_TRUE(layout->emptyListLabel()->isVisible());
    EXPECT_EQ(layout->emptyListLabel()->text(), "No record matches the search");
    layout->searchField()->clear();
    EXPECT_FALSE(layout->emptyListLabel()->isVisible());

    {
        QSettings settings(QString::fromStdString(path) + ".ini", QSettings::IniFormat);
        ASSERT_TRUE(TimeZoneSetting::choose(settings, "Asia/Tokyo"));
        EXPECT_TRUE(status->text().contains("  \u00b7  times in Asia/Tokyo  \u00b7  "));
        ASSERT_TRUE(TimeZoneSetting::choose(settings, "UTC"));
        QFile::remove(QString::fromStdString(path) + ".ini");
    }

    data->setFollowing(false);
    status->refresh();
    EXPECT_TRUE(status->text().endsWith("  \u00b7  paused"));
    data->setFollowing(true);
    ASSERT_TRUE(QFile::remove(QString::fromStdString(path)));
    status->refresh();
    EXPECT_TRUE(status->text().endsWith("  \u00b7  file gone")) << status->text().toStdString();

    EXPECT_EQ(StatusLine::sizeText(999), "999 B");
    EXPECT_EQ(StatusLine::sizeText(1000), "1.0 KB");
    EXPECT_EQ(StatusLine::sizeText(1'000'000'697), "1.0 GB");
    EXPECT_EQ(StatusLine::sizeText(10'737'418'240), "10.7 GB");
}

// A set on view is followed through one watcher of its files: lines added to either come in,
// a rotation of the newest file names its lines anew and takes in the file made in its place,
// and a file that went is named in the status line while the others go on.
TEST(FollowWindowSet, EveryFileIsFollowedThroughRotationsAndTheOnesGoneAreNamed) {
    PipelineFixtureBase fixture;
    Data& data = *fixture.data;
    QByteArray older;
    QByteArray newest;
    for (int i = 0; i < 20; ++i) {
        older += logLine(utcDay(0), i, "ERROR", "Storage", "item " + letters(i));
        newest += logLine(utcDay(0), 100 + i, "ERROR", "Web", "request " + letters(i));
    }
    const std::string other = writeFile(fixture.dir, "db.log", older);
    const std::string live = writeFile(fixture.dir, "app.log", newest);
    data.setFollowing(true);
    data.loadSet({other, live});
    ASSERT_TRUE(fixture.waitUntilSettled());
    ASSERT_EQ(data.logArray().size(), 40u);
    MainLayout layout(*fixture.bridge, nullptr);
    layout.resize(1200, 700);
    layout.show();
    StatusLine* status = layout.statusLine();
    ASSERT_TRUE(data.isFollowingFile());
    EXPECT_TRUE(status->text().endsWith("  \u00b7  following")) << status->text().toStdString();

    const auto appendTo = [](const std::string& path, const QByteArray& bytes) {
        QFile file(QString::fromStdString(path));
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(bytes);
    };
    appendTo(other, logLine(utcDay(0), 200, "ERROR", "Storage", "item new"));
    ASSERT_TRUE(pumpUntil([&] { return data.logArray().size() == 41u; }));
    EXPECT_EQ(layout.logView()->rowCount(), 41u);

    const QString dir = fixture.dir.path() + "/";
    ASSERT_TRUE(QFile::rename(QString::fromStdString(live), dir + "app.log.1"));
    writeFile(fixture.dir, "app.log", logLine(utcDay(0), 300, "WARN", "Web", "after rotation"));
    ASSERT_TRUE(pumpUntil([&] { return data.setPaths().size() == 3u; }));
    EXPECT_EQ(data.setPaths()[1], (dir + "app.log.1").toStdString());
    EXPECT_EQ(data.setPaths()[2], live);
    EXPECT_EQ(data.logArray().size(), 42u);
    EXPECT_EQ(data.logArray().back().text, "after rotation");

    ASSERT_TRUE(QFile::remove(QString::fromStdString(other)));
    appendTo(live, logLine(utcDay(0), 301, "ERROR", "Web", "still followed"));
    ASSERT_TRUE(pumpUntil([&] { return data.logArray().size() == 43u; }));
    status->refresh();
    EXPECT_TRUE(status->text().endsWith("  \u00b7  following  \u00b7  file gone: db.log"))
        << status->text().toStdString();
    EXPECT_TRUE(fixture.alerts->empty());
}

}  // namespace
