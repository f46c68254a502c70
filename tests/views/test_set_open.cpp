// Opening several files in the window as one list from the open dialog, adding files to the
// list on view, and a log opened with the rotated files beside it.

#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QMimeData>
#include <QSettings>
#include <QTest>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>
#include <functional>

#include "ViewTestSupport.h"
#include "core/document/RecordList.h"
#include "tests/core/Archives.h"
#include "views/settings/RotatedFilesSetting.h"
#include "views/window/ContentView.h"
#include "views/list/LogView.h"
#include "views/window/LoadingView.h"
#include "views/window/MainLayout.h"
#include "views/window/MainWindow.h"
#include "views/window/RecentFiles.h"
#include "views/window/StatusLine.h"
#include "views/window/WindowMenu.h"

namespace {

using Status = Data::Status;
using Paths = std::vector<std::string>;

// One line a day at 10:00 from `first` on, each an ERROR naming `word` and its day.
QByteArray days(int first, int count, const QByteArray& word) {
    // Builds the text by appending, so a caller gets its lines in day order. For example, days(2,
    // 2, "beta") gives "beta failed on day 2" dated 2026-03-02 and then "beta failed on day 3"
    // dated 2026-03-03.
    QByteArray text;
    for (int day = first; day < first + count; ++day) {
        // The leading zero is part of the literal, so days must stay within 1 to 9; day 10 would
        // come out as 2026-03-010.
        text += "2026-03-0" + QByteArray::number(day) + " 10:00:00,000 [ERROR] [main] [Svc] - " +
                word + " failed on day " + QByteArray::number(day) + "\n";
    }
    return text;
}

// A plain substring search over the records now in the list. Tests pass a bare word to ask whether
// a file contributed anything, or the word with its day to ask which day's text is there.
bool anyRecordSays(const Data& data, std::string_view part) {
    const std::vector<Log>& logs = data.logArray();
    return std::any_of(logs.begin(), logs.end(), [&](const Log& log) {
        return log.text.find(part) != std::string_view::npos;
    });
}

// The window with its root view; the open dialogs are answered by `answers`, in turn, and the
// captions they were asked with are kept.
class SetOpenTest : public ::testing::Test, public PipelineFixtureBase {
  protected:
    void SetUp() override {
        // Window state saved by an earlier run must not shape this one.
        QSettings("Quorvane", "Quorvane").remove("Main Window");
        // Set before the content view is built, so each test starts with rotated files being read;
        // the rotation tests rely on that and switch it off themselves.
        RotatedFilesSetting::remember(true);
        // As the program runs the window.
        data->setFollowing(true);
        window = std::make_unique<MainWindow>();
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // The layout puts the view under the window, so the window owns it and `content` is a
        // plain pointer that dies with window.reset().
        content = new ContentView(*bridge, window.get(), window.get());
        content->setFileChooser([this](QWidget*, const QString& caption) {
            // The caption is recorded before the answers are looked at, so a dialog no test
            // planned for still shows up in `captions`. With no answer left, the chooser returns
            // an empty list of paths.
            captions << caption;
            if (answers.empty()) {
                return Paths{};
            }
            // Copied out before the erase, which would invalidate the reference to the front
            // element.
            Paths next = answers.front();
            answers.erase(answers.begin());
            return next;
        });
        layout->addWidget(content);
        window->show();
    }
    void TearDown() override {
        // Background work is finished while the window and its views still exist; only then is the
        // window destroyed.
        drainBackground();
        window.reset();
        // The setting is stored outside the test, so a value left by a toggle would carry over
        // into whatever reads it next.
        QSettings("Quorvane", "Quorvane").remove(QLatin1String(RotatedFilesSetting::KEY));
    }

    // Runs `act` and waits for a new list, or for the load to come to rest without one.
    bool settledAfter(const std::function<void()>& act) {
        // Read before `act` runs, so a list that arrives while `act` is still running counts as
        // new.
        const uint64_t before = data->logArrayVersion();
        act();
        return pumpUntil([&] {
            // Being settled is not enough, because the old list is settled too until the dialog
            // has been answered and the load has begun. So every queued answer must have been
            // asked for and taken, and then either a newer list or an alert must be there. An
            // alert left from an earlier step would satisfy the last part at once, so clear
            // `alerts` before calling this again.
            return static_cast<size_t>(captions.size()) >= asked && answers.empty() &&
                   isSettled() && (data->logArrayVersion() > before || !alerts->empty());
        });
    }
    // The queue and the counter must grow together: settledAfter compares `asked` with the number
    // of captions. Call this before the action that opens the dialog, or within it.
    void choose(const Paths& paths) {
        answers.push_back(paths);
        ++asked;
    }
    // settledAfter also returns true when the load ended in an alert, so the status is what tells
    // an opened file from a failed one.
    bool openOne(const std::string& path) {
        return settledAfter([&] { content->openAnotherFile(path); }) &&
               data->status() == Status::loaded;
    }
    QString statusText() const { return content->mainLayout()->statusLine()->text(); }
    // Back on the loading screen with nothing loading: a file that is gone, and its alert.
    bool backToWaiting() {
        data->reopen(dir.filePath("missing.log").toStdString());
        // Waits for the alert to have come and gone again. Clearing the list any earlier could let
        // this alert land in the caller's next step.
        const bool back = pumpUntil([&] {
            return !alerts->empty() && data->status() == Status::waiting && !data->alertShowing();
        });
        // Without this, the next settledAfter would take the old alert for its own result, and
        // checks for an empty alert list would fail.
        alerts->clear();
        return back && content->loadingView() != nullptr;
    }
    std::string file(const char* name, const QByteArray& text) {
        return writeFile(dir, name, text);
    }

    std::unique_ptr<MainWindow> window;
    ContentView* content = nullptr;
    // Taken from the front, one per dialog.
    std::vector<Paths> answers;
    QStringList captions;
    // Running total of the answers queued in a test. It is never reset, just as `captions` is
    // never cleared, so the two stay comparable: after two calls of choose, two captions are due.
    size_t asked = 0;
};

TEST_F(SetOpenTest, OpenFileTakesSeveralFilesAsOneListAndOneFileAsBefore) {
    // All three hold the last day, where the lists start.
    const std::string a = file("a.log", days(1, 3, "alpha"));
    const std::string b = file("b.log", days(2, 2, "beta"));
    const std::string c = file("c.log", days(3, 1, "gamma"));
    struct Case {
        const char* how;
        Paths chosen;
        Paths set;
        QString title;
        std::vector<bool> shown;  // alpha, beta, gamma
    };
    // Select File... on the loading screen first, then Ctrl+O over the list.
    const Case cases[] = {
        {"two on the loading screen", {a, b}, {a, b}, "2 files", {true, true, false}},
        {"one over a set", {c}, {}, QString::fromStdString(c), {false, false, true}},
        {"three over one file, one of them twice",
         {b, c, a, b},
         {b, c, a},
         "3 files",
         {true, true, true}},
    };
    // The cases build on each other: each one opens over what the case before left on view, so
    // their order matters.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.how);
        choose(k.chosen);
        ASSERT_TRUE(settledAfter([&] {
            if (content->loadingView() != nullptr) {
                content->loadingView()->selectFile();
            } else {
                content->openAction()->trigger();
            }
        }));
        ASSERT_EQ(data->status(), Status::loaded);
        EXPECT_EQ(captions.back(), QStringLiteral("Open File"));
        // A file chosen twice counts once, at its first place: b, c, a, b becomes b, c, a. A
        // single file leaves the set empty.
        EXPECT_EQ(data->setPaths(), k.set);
        if (k.set.empty()) {
            EXPECT_EQ(data->getFilePath(), k.chosen.front());
            EXPECT_TRUE(data->isFollowingFile());
        } else {
            EXPECT_EQ(window->windowTitle(), k.title);
            EXPECT_TRUE(statusText().startsWith(k.title)) << statusText().toStdString();
        }
        // Also shows that opening replaces the list: after c.log alone, neither alpha nor beta may
        // be left from the set before it.
        EXPECT_EQ((std::vector<bool>{anyRecordSays(*data, "alpha"), anyRecordSays(*data, "beta"),
                                     anyRecordSays(*data, "gamma")}),
                  k.shown);
        EXPECT_TRUE(alerts->empty());
    }
}

// Walks one window through a growing set: a.log holds days 1 to 3, b.log days 2 to 4 and c.log day
// 5. Day 2 is chosen as the start early on and must survive each addition. Each step starts from
// the set the step before left.
TEST_F(SetOpenTest, AddFileMakesOneFileASetAndASetGainsFilesKeepingTheDayOnView) {
    const std::string a = file("a.log", days(1, 3, "alpha"));
    const std::string b = file("b.log", days(2, 3, "beta"));
    const std::string c = file("c.log", days(5, 1, "gamma"));
    const std::string alias = dir.filePath("alias.log").toStdString();
    std::filesystem::create_symlink(a, alias);
    // Nothing is on view yet, so there is no list to add to.
    EXPECT_FALSE(content->addAction()->isEnabled());

    ASSERT_TRUE(openOne(a));
    ASSERT_TRUE(content->addAction()->isEnabled());
    EXPECT_EQ(content->addAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    const QList<QAction*> menu = content->windowMenu()->menu()->actions();
    ASSERT_GE(menu.size(), 2);
    EXPECT_EQ(menu.at(0), content->openAction());
    EXPECT_EQ(menu.at(1), content->addAction());
    EXPECT_EQ(content->addAction()->text(), QStringLiteral("Add file..."));
    // A day other than the last, as the day picker chooses it.
    const EquatableDate second = data->loadingDatesData().shortDatesList.at(1);
    ASSERT_TRUE(settledAfter([&] {
        data->setStartingDate(second);
        data->loadLogs(false);
    }));

    choose({b});
    // Qt matches a window's shortcuts only while that window is active, so the key press below
    // would do nothing without this.
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    ASSERT_TRUE(settledAfter([&] {
        QTest::keyClick(window.get(), Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    }));
    EXPECT_EQ(captions.back(), QStringLiteral("Add file"));
    ASSERT_EQ(data->status(), Status::loaded);
    EXPECT_EQ(data->setPaths(), (Paths{a, b}));
    EXPECT_EQ(data->startingDate(), second);
    EXPECT_TRUE(anyRecordSays(*data, "alpha failed on day 2"));
    EXPECT_TRUE(anyRecordSays(*data, "beta failed on day 2"));
    // The list begins at the kept day 2, so day 1 of a.log stays out although the file is in the
    // set.
    EXPECT_FALSE(anyRecordSays(*data, "alpha failed on day 1"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("2 files"));
    EXPECT_TRUE(statusText().startsWith(QStringLiteral("2 files"))) << statusText().toStdString();

    // Files already in the set, by another name too, add nothing and read nothing again.
    const uint64_t version = data->logArrayVersion();
    choose({alias, b, a});
    content->addAction()->trigger();
    // settledAfter cannot be used here, since neither a new list nor an alert is expected. The
    // wait ends once the dialog has taken its answer, and draining the background work gives a
    // mistaken reload the chance to show as a changed version.
    ASSERT_TRUE(pumpUntil([&] { return answers.empty(); }));
    drainBackground();
    EXPECT_EQ(data->status(), Status::loaded);
    EXPECT_EQ(data->logArrayVersion(), version);
    EXPECT_EQ(data->setPaths(), (Paths{a, b}));

    // A file that cannot be read is named in one alert; the one beside it is added. The kept
    // day lies outside c.log, whose day the set still reaches.
    const std::string gone = dir.filePath("gone.log").toStdString();
    choose({gone, c});
    ASSERT_TRUE(settledAfter([&] { content->addAction()->trigger(); }));
    // settledAfter may have returned on the new list alone, so the alert gets its own wait.
    ASSERT_TRUE(pumpUntil([&] { return !alerts->empty(); }));
    ASSERT_EQ(alerts->size(), 1U);
    EXPECT_NE(alerts->front().find("gone.log"), std::string::npos) << alerts->front();
    EXPECT_EQ(data->setPaths(), (Paths{a, b, c}));
    EXPECT_EQ(data->startingDate(), second);
    EXPECT_TRUE(anyRecordSays(*data, "gamma"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("3 files"));
}

TEST_F(SetOpenTest, AddingOnlyFilesThatCannotBeLoadedLeavesOneFileAsItWas) {
    const std::string a = file("a.log", days(1, 2, "alpha"));
    // This file exists and can be opened but holds no dated line, while gone.log does not exist.
    // Both kinds of failure must be named in the one alert.
    const std::string notes = file("notes.txt", "no dates in here\n");
    ASSERT_TRUE(openOne(a));
    ASSERT_TRUE(data->isFollowingFile());
    // Kept to compare with at the end: the same list must still be there, not one read again.
    const Records before = data->records();
    choose({dir.filePath("gone.log").toStdString(), notes});
    content->addAction()->trigger();
    ASSERT_TRUE(pumpUntil([&] { return !alerts->empty() && isSettled(); }));
    drainBackground();
    ASSERT_EQ(alerts->size(), 1U);
    EXPECT_NE(alerts->front().find("gone.log"), std::string::npos) << alerts->front();
    EXPECT_NE(alerts->front().find("notes.txt"), std::string::npos) << alerts->front();
    EXPECT_EQ(data->status(), Status::loaded);
    EXPECT_EQ(data->records(), before);
    EXPECT_TRUE(data->setPaths().empty());
    EXPECT_TRUE(data->isFollowingFile());
    EXPECT_EQ(window->windowTitle(), QString::fromStdString(a));
}

// app.log with app.log.1 and app.log.2.gz beside it, a day each.
struct Rotation {
    std::string live;
    Paths set;
};
Rotation writeRotation(const QTemporaryDir& dir) {
    const std::string older = archive::gzip(days(2, 1, "disk").toStdString());
    // The size is passed explicitly because gzip data can contain NUL bytes, at which a plain C
    // string would end.
    const std::string oldest = writeFile(
        dir, "app.log.2.gz", QByteArray(older.data(), static_cast<qsizetype>(older.size())));
    const std::string old = writeFile(dir, "app.log.1", days(3, 1, "disk"));
    const std::string live = writeFile(dir, "app.log", days(4, 1, "disk"));
    // Oldest first, with the live file last: day 2, day 3, day 4. Tests compare this with
    // setPaths() element by element, so the order counts.
    return {live, {oldest, old, live}};
}

// Runs each way of opening a log with the setting on and then off. On, the set has three files and
// three days; off, there is app.log with its single day.
TEST_F(SetOpenTest, OneLogOpensWithItsRotatedFilesUnlessTheSettingIsOff) {
    const Rotation rotation = writeRotation(dir);
    const QString path = QString::fromStdString(rotation.live);
    using Open = std::function<void()>;
    // The names are more than labels: the loop picks the starting screen by the ending "loading
    // screen" and compares one name in full for the title check. Renaming an entry changes what is
    // tested.
    const std::pair<const char*, Open> ways[] = {
        {"drop on the loading screen",
         [&] {
             QMimeData mime;
             mime.setUrls({QUrl::fromLocalFile(path)});
             ASSERT_NE(content->loadingView(), nullptr);
             ASSERT_TRUE(content->loadingView()->performDrop(&mime));
         }},
        {"drop on the list",
         [&] {
             LogView* list = content->mainLayout()->logView();
             // The drop position is given in the window's coordinates, so the middle of the list
             // is mapped to them first.
             ASSERT_TRUE(dropFileOn(window.get(), rotation.live,
                                    list->mapTo(window.get(), list->rect().center())));
         }},
        {"open dialog on the loading screen",
         [&] {
             // Queued inside the step, not before the loop's preparation: openOne waits for
             // `answers` to be empty and would time out on an answer meant for later.
             choose({rotation.live});
             ASSERT_NE(content->loadingView(), nullptr);
             content->loadingView()->selectFile();
         }},
        {"open dialog over the list",
         [&] {
             choose({rotation.live});
             content->openAction()->trigger();
         }},
        {"recent file", [&] { content->openAnotherFile(rotation.live); }},
    };
    const std::string other = file("other.log", days(1, 1, "other"));
    for (const bool on : {true, false}) {
        for (const auto& [how, open] : ways) {
            SCOPED_TRACE(std::string(how) + (on ? ", on" : ", off"));
            // Another file on view first, or nothing for the loading screen, which takes the
            // command line's file as a drop.
            if (std::string_view(how).ends_with("loading screen")) {
                ASSERT_TRUE(backToWaiting());
            } else {
                ASSERT_TRUE(openOne(other));
            }
            // Switched while other.log or nothing is on view, so the toggle itself has no rotated
            // files to bring in and the list checked below comes from `open`.
            content->rotatedAction()->setChecked(on);
            EXPECT_EQ(RotatedFilesSetting::remembered(), on);
            // A marker title, to tell a way of opening that sets the title from one that leaves it
            // alone.
            window->setWindowTitle(QStringLiteral("before"));
            ASSERT_TRUE(settledAfter(open));
            ASSERT_EQ(data->status(), Status::loaded);
            EXPECT_TRUE(alerts->empty());
            EXPECT_EQ(data->setPaths(), on ? rotation.set : Paths{});
            EXPECT_EQ(data->loadingDatesData().shortDatesList.size(), on ? 3U : 1U);
            // With or without the rotated files, the document's path is the live file, and so is
            // the newest recent file below.
            EXPECT_EQ(data->getFilePath(), rotation.live);
            if (on) {
                EXPECT_EQ(window->windowTitle(), QStringLiteral("app.log and 2 rotated files"));
                EXPECT_TRUE(statusText().startsWith(QStringLiteral("app.log and 2 rotated files")))
                    << statusText().toStdString();
            } else {
                // "Select File..." leaves the title of one file as it was.
                EXPECT_EQ(window->windowTitle(),
                          std::string_view(how) == "open dialog on the loading screen"
                              ? QStringLiteral("before")
                              : path);
                EXPECT_TRUE(data->isFollowingFile());
            }
            EXPECT_EQ(content->recentFiles().paths().front(), rotation.live);
        }
    }
}

TEST_F(SetOpenTest, TheMenuEntryReadsTheLogOnViewAgainWithItsRotatedFilesOrAlone) {
    const Rotation rotation = writeRotation(dir);
    ASSERT_TRUE(openOne(file("other.log", days(1, 1, "other"))));
    QAction* toggle = content->rotatedAction();
    ASSERT_NE(content->windowMenu(), nullptr);
    EXPECT_TRUE(content->windowMenu()->menu()->actions().contains(toggle));
    // A log without rotated files: turning it off and on reads nothing again.
    ASSERT_TRUE(toggle->isCheckable());
    // Two triggers bring the setting back to on, which the opening of app.log below depends on.
    toggle->trigger();
    toggle->trigger();
    EXPECT_TRUE(data->setPaths().empty());
    EXPECT_EQ(data->status(), Status::loaded);

    ASSERT_TRUE(openOne(rotation.live));
    ASSERT_EQ(data->setPaths(), rotation.set);
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_EQ(toggle->text(), QStringLiteral("Read rotated files"));
    // The day of app.log.1, which the log alone does not hold.
    const EquatableDate old = data->loadingDatesData().shortDatesList.at(1);
    ASSERT_TRUE(settledAfter([&] {
        data->setStartingDate(old);
        data->loadLogs(false);
    }));

    // The chosen day 3 disappears along with app.log.1, as app.log alone holds day 4. The reload
    // must still end with a loaded list instead of failing on a day the file lacks.
    ASSERT_TRUE(settledAfter([&] { toggle->trigger(); }));
    ASSERT_EQ(data->status(), Status::loaded);
    EXPECT_FALSE(RotatedFilesSetting::remembered());
    EXPECT_TRUE(data->setPaths().empty());
    EXPECT_EQ(data->getFilePath(), rotation.live);
    EXPECT_EQ(window->windowTitle(), QString::fromStdString(rotation.live));
    EXPECT_TRUE(data->isFollowingFile());
    EXPECT_FALSE(toggle->isChecked());

    // Turning it on again has to find the rotated files anew from app.log alone, because the set
    // was emptied by the step before.
    ASSERT_TRUE(settledAfter([&] { toggle->trigger(); }));
    ASSERT_EQ(data->status(), Status::loaded);
    EXPECT_TRUE(RotatedFilesSetting::remembered());
    EXPECT_EQ(data->setPaths(), rotation.set);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("app.log and 2 rotated files"));
    EXPECT_TRUE(alerts->empty());
}

}  // namespace
