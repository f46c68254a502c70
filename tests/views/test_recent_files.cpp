/*
 * Tests the list of recently opened files, first alone and then inside a window. The plain tests
 * add paths to a RecentFiles and read them back through a second one on the same INI file, which
 * shows that the list is stored and not just held in memory. The window tests build a ContentView
 * over the pipeline fixture, choose a file from the loading screen or the menu, and run the event
 * loop until that file is loaded. They then check the title and the new order of the list.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QListView>
#include <QMenu>
#include <QSettings>
#include <QTest>
#include <QVBoxLayout>

#include "views/style/Appearance.h"
#include "views/window/ContentView.h"
#include "views/window/LoadingView.h"
#include "views/window/MainLayout.h"
#include "views/window/RecentFiles.h"
#include "views/window/RecentFilesList.h"
#include "ViewTestSupport.h"
#include "views/window/WindowMenu.h"

namespace {

// Each call makes a separate QSettings on the path, and the caller owns it. Two objects on the
// same path share their contents, which lets a second RecentFiles stand for another window.
std::unique_ptr<QSettings> settingsAt(const QString& path) {
    return std::make_unique<QSettings>(path, QSettings::IniFormat);
}

class RecentFilesTest : public ::testing::Test {
  protected:
    QString ini() const { return dir.filePath("settings.ini"); }
    QTemporaryDir dir;
};

TEST_F(RecentFilesTest, MostRecentFirstWithoutRepeatsAndAtMostTen) {
    RecentFiles recent(settingsAt(ini()));
    EXPECT_TRUE(recent.paths().empty());
    // Adds twelve paths, a to l. With room for ten, a and b fall off the end, and adding e again
    // moves it from the middle to the front without pushing out c.
    for (char c = 'a'; c <= 'l'; ++c) {
        recent.add(std::string("/logs/") + c + ".log");
    }
    recent.add("/logs/e.log");  // again: moves to the front
    recent.add("-");            // standard input cannot be opened again
    recent.add("");
    const std::vector<std::string> expected = {
        "/logs/e.log", "/logs/l.log", "/logs/k.log", "/logs/j.log", "/logs/i.log",
        "/logs/h.log", "/logs/g.log", "/logs/f.log", "/logs/d.log", "/logs/c.log"};
    EXPECT_EQ(recent.paths(), expected);
    // Another window, or the next run, sees the same list.
    EXPECT_EQ(RecentFiles(settingsAt(ini())).paths(), expected);
    recent.clear();
    EXPECT_TRUE(RecentFiles(settingsAt(ini())).paths().empty());
}

TEST_F(RecentFilesTest, PathsKeepTheirBytes) {
    // Latin-1 é and a stray byte are not UTF-8; "&" and "," mean things to menus and to the
    // settings format.
    const std::vector<std::string> paths = {"/logs/caf\xe9.log", "/logs/\xff\xfe raw.log",
                                            "/logs/a & b, c.log", "/logs/\xe6\x97\xa5.log"};
    {
        // The inner scope destroys this object before the list is read again, so the result comes
        // from the settings.
        RecentFiles recent(settingsAt(ini()));
        // Each add goes to the front, so adding in reverse leaves the list in the order of paths.
        for (auto it = paths.rbegin(); it != paths.rend(); ++it) {
            recent.add(*it);
        }
    }
    EXPECT_EQ(RecentFiles(settingsAt(ini())).paths(), paths);
    // The lone byte e9 is not valid UTF-8, so the name shows U+FFFD (bytes ef bf bd) in its place,
    // while paths() still returns the original byte.
    EXPECT_EQ(RecentFiles::fileName(paths[0]), QString::fromUtf8("caf\xef\xbf\xbd.log"))
        << "shown with a stand-in for the byte, opened by its bytes";
    EXPECT_EQ(RecentFiles::folder(paths[2]), "/logs");
}

TEST_F(RecentFilesTest, WhatIsStoredOddlyIsReadAsFarAsItGoes) {
    // Of the seven entries only two survive: the number, the empty entry, the repeat of /a.log,
    // the "-" and the path with a NUL inside are all dropped. A QString entry is accepted like a
    // QByteArray.
    QSettings(ini(), QSettings::IniFormat)
        .setValue(RecentFiles::KEY,
                  QVariantList{QByteArray("/a.log"), 42, QString("/b.log"), QByteArray(),
                               QByteArray("/a.log"), QByteArray("-"), QByteArray("/c\0d", 4)});
    EXPECT_EQ(RecentFiles(settingsAt(ini())).paths(),
              (std::vector<std::string>{"/a.log", "/b.log"}));
    // A value of the wrong type reads as an empty list.
    QSettings(ini(), QSettings::IniFormat).setValue(RecentFiles::KEY, "not a list");
    EXPECT_TRUE(RecentFiles(settingsAt(ini())).paths().empty());
}

TEST_F(RecentFilesTest, OnlyARegularFileThatIsThereCanBeOpenedAgain) {
    EXPECT_TRUE(RecentFiles::isAvailable(writeFile(dir, "here.log", "x")));
    EXPECT_FALSE(
        RecentFiles::isAvailable(QFile::encodeName(dir.filePath("gone.log")).toStdString()));
    // The folder exists, but it is not a regular file.
    EXPECT_FALSE(RecentFiles::isAvailable(QFile::encodeName(dir.path()).toStdString()));
}

// The window with recent files of its own.
class RecentInWindowTest : public ::testing::Test, public PipelineFixtureBase {
  protected:
    // The two objects use the same INI file through separate QSettings. Nothing creates
    // missing.log, so that path stays unavailable for the whole test.
    void SetUp() override {
        recent = std::make_unique<RecentFiles>(settingsAt(dir.filePath("settings.ini")));
        appearance =
            std::make_unique<AppearanceController>(settingsAt(dir.filePath("settings.ini")));
        first = writeSampleLog(dir, "first.log");
        second = writeSampleLog(dir, "second.log");
        missing = QFile::encodeName(dir.filePath("missing.log")).toStdString();
    }
    // The content widget belongs to the window, so its pointer is only cleared, never deleted. The
    // window goes while recent and appearance still exist, because ContentView was given plain
    // pointers to both.
    void TearDown() override {
        drainBackground();
        content = nullptr;
        window.reset();
    }
    // Called by each test after it has filled the list, or without filling it, so that a test
    // controls what the loading screen finds when it is built.
    void showWindow() {
        window = std::make_unique<QWidget>();
        window->resize(800, 600);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        content =
            new ContentView(*bridge, window.get(), window.get(), recent.get(), appearance.get());
        layout->addWidget(content);
        window->show();
        QApplication::processEvents();
    }
    // The path is compared as well as the status, because a file loaded earlier in the same test
    // would already satisfy the status alone.
    bool loaded(const std::string& path) {
        return pumpUntil(
            [&] { return data->status() == Data::Status::loaded && data->getFilePath() == path; });
    }
    // Refills the menu first, so the entries reflect the list as it is now. Entries are matched by
    // tooltip, which holds the full path, and null means that the path is not listed.
    QAction* menuEntry(const std::string& path) {
        WindowMenu* menu = content->windowMenu();
        menu->fillRecentMenu();
        for (QAction* action : menu->recentMenu()->actions()) {
            if (action->toolTip() == QFile::decodeName(path.c_str())) {
                return action;
            }
        }
        return nullptr;
    }

    std::unique_ptr<RecentFiles> recent;
    std::unique_ptr<AppearanceController> appearance;
    std::unique_ptr<QWidget> window;
    ContentView* content = nullptr;
    std::string first;
    std::string second;
    std::string missing;
};

TEST_F(RecentInWindowTest, TheLoadingScreenListsThemAndLoadsTheChosenOne) {
    // Added last to first, so first.log ends up on top.
    recent->add(missing);
    recent->add(second);
    recent->add(first);
    showWindow();
    RecentFilesList* list = content->loadingView()->recentFilesList();
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->isVisible());
    QAbstractItemModel* model = list->list()->model();
    ASSERT_EQ(model->rowCount(), 3);
    QStringList names;
    for (int row = 0; row < 3; ++row) {
        names << model->index(row, 0).data().toString();
    }
    EXPECT_EQ(names, QStringList({"first.log", "second.log", "missing.log"}));
    EXPECT_TRUE(model->index(1, 0).flags().testFlag(Qt::ItemIsEnabled));
    EXPECT_FALSE(model->index(2, 0).flags().testFlag(Qt::ItemIsEnabled)) << "the file is gone";

    // Item views take mouse events on their viewport, and visualRect gives viewport coordinates,
    // so the click is sent there.
    auto click = [&](int row) {
        const QRect rect = list->list()->visualRect(model->index(row, 0));
        QTest::mouseClick(list->list()->viewport(), Qt::LeftButton, {}, rect.center());
        QApplication::processEvents();
    };
    // A click on the disabled row must start no load, so the status stays waiting.
    click(2);
    EXPECT_EQ(data->status(), Data::Status::waiting);
    click(1);
    ASSERT_TRUE(loaded(second));
    EXPECT_EQ(window->windowTitle(), QFile::decodeName(second.c_str()));
    // The chosen file moves from second place to the front, and the others keep their order.
    EXPECT_EQ(recent->paths(), (std::vector<std::string>{second, first, missing}));
}

TEST_F(RecentInWindowTest, EmptyListShowsNothingAndReturnChoosesTooWithKeyboard) {
    showWindow();
    RecentFilesList* list = content->loadingView()->recentFilesList();
    ASSERT_NE(list, nullptr);
    EXPECT_FALSE(list->isVisible());
    // The path is added after the window is shown, so the list has to follow changes while it is
    // on screen.
    recent->add(first);
    ASSERT_EQ(list->rowCount(), 1);
    list->list()->setCurrentIndex(list->list()->model()->index(0, 0));
    QTest::keyClick(list->list(), Qt::Key_Return);
    ASSERT_TRUE(loaded(first));
}

TEST_F(RecentInWindowTest, TheMenuOpensOneInPlaceOfTheLoadedFile) {
    recent->add(missing);
    recent->add(second);
    showWindow();
    content->openAnotherFile(first);
    ASSERT_TRUE(loaded(first));
    // The file was opened directly and not picked from the list, so it is the load that added it.
    EXPECT_EQ(recent->paths().front(), first) << "a loaded file is remembered";

    QAction* gone = menuEntry(missing);
    ASSERT_NE(gone, nullptr);
    EXPECT_FALSE(gone->isEnabled());
    QAction* other = menuEntry(second);
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(other->isEnabled());
    other->trigger();
    // Checked straight after trigger(), before the event loop runs again: the old file's loaded
    // status must already be gone, or the wait below could end too early.
    EXPECT_EQ(data->status(), Data::Status::waiting) << "a fresh load";
    ASSERT_TRUE(loaded(second));
    EXPECT_EQ(window->windowTitle(), QFile::decodeName(second.c_str()));
    EXPECT_EQ(recent->paths(), (std::vector<std::string>{second, first, missing}));

    // Clearing empties the list, in the settings too.
    WindowMenu* menu = content->windowMenu();
    menu->fillRecentMenu();
    // The clearing entry comes last, after the paths.
    QAction* clear = menu->recentMenu()->actions().back();
    ASSERT_EQ(clear->text(), "Clear recent files");
    clear->trigger();
    EXPECT_TRUE(RecentFiles(settingsAt(dir.filePath("settings.ini"))).paths().empty());
    menu->fillRecentMenu();
    // An empty list leaves a single disabled entry, so the menu is never blank.
    ASSERT_EQ(menu->recentMenu()->actions().size(), 1);
    EXPECT_FALSE(menu->recentMenu()->actions().front()->isEnabled());
}

}  // namespace
