/*
 * Drives the main window over log files that really go through loading. load() writes the text to
 * a file, waits until the data has settled and only then builds the layout on the bridge, so each
 * Layout test calls it before touching a widget. The tests then type, click and press keys, and
 * compare the count label, the filter and the list's rows with what the written lines should give.
 * Line numbers count from 0, and the number after the day in logLine() is the entry's second after
 * UTC midnight. The parser behind the go-to dialog is tested by itself, without a window.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QSettings>
#include <QLineEdit>
#include <QScrollBar>
#include <QTimer>
#include <QTest>
#include <QToolButton>

#include "views/window/DataBridge.h"
#include "views/window/GoToDialog.h"
#include "views/controls/DatePickerView.h"
#include "views/controls/HistogramStrip.h"
#include "views/style/Images.h"
#include "views/window/LoadingView.h"
#include "LogFixtures.h"
#include "views/window/MainLayout.h"
#include "views/style/Palette.h"
#include "ViewTestSupport.h"

namespace {

// Today's entries: one of each level, a trace with a continuation line, INFO noise.
QByteArray everyLevel() {
    const QByteArray day = utcDay(0);
    return logLine(day, 10, "INFO", "Storage", "Mounted volume") +
           logLine(day, 11, "ERROR", "Storage", "Disk full on volume") +
           "caused by quota exceeded\n" +
           logLine(day, 12, "WARN", "Gateway", "Slow response from upstream") +
           logLine(day, 13, "FATAL", "Core", "Out of memory") +
           logLine(day, 14, "NOTICE", "Core", "Something odd");
}

class Layout : public PipelineFixtureBase, public ::testing::Test {
  protected:
    // The ASSERT macros leave the function with a plain return, so this has to be void. Checking
    // the status before the layout is made keeps a failed load from looking like an empty list.
    void load(const QByteArray& text) {
        data->loadFile(writeFile(dir, "today.log", text));
        ASSERT_TRUE(waitUntilSettled());
        ASSERT_EQ(data->status(), Data::Status::loaded);
        layout = std::make_unique<MainLayout>(*bridge, nullptr);
        layout->resize(1400, 900);
        layout->show();
    }

    // Sends one key event per character, so the filter goes through every prefix as it does for a
    // user. An empty text just clears the field.
    void type(const QString& text) {
        layout->searchField()->clear();
        QTest::keyClicks(layout->searchField(), text);
    }

    // A member of the derived class is destroyed before its base classes, so the layout goes while
    // the bridge and data it works on are still there.
    std::unique_ptr<MainLayout> layout;
};

TEST_F(Layout, StartsWithTheFixedFilterAndTheSettingsHidden) {
    load(everyLevel());
    const Filter& filter = layout->filter();
    EXPECT_TRUE(filter.showErrors);
    EXPECT_TRUE(filter.showWarns);
    EXPECT_TRUE(filter.searchText.empty());
    EXPECT_FALSE(filter.includeTrace);
    EXPECT_TRUE(filter.ignoreCase);
    EXPECT_EQ(layout->searchField()->placeholderText(), "🔎 Search");
    EXPECT_FALSE(layout->settingsGroup()->isVisibleTo(layout.get()));
    // The picker exists only while the settings are open, unlike the settings group and its
    // toggles, which are there but hidden. Code that uses datePicker() has to open the settings
    // first or expect null.
    EXPECT_EQ(layout->datePicker(), nullptr);

    const auto gearShows = [&](const char* name) {
        QToolButton* gear = layout->gearButton();
        // The icon is compared pixel by pixel, drawn at the button's own icon size, so both images
        // have to come out at the same size to be equal.
        return gear->icon().pixmap(gear->iconSize()).toImage() == namedImage(name, gear).toImage();
    };
    EXPECT_TRUE(gearShows("GearOff"));
    layout->gearButton()->click();
    EXPECT_TRUE(gearShows("GearOn"));
    ASSERT_TRUE(layout->settingsGroup()->isVisibleTo(layout.get()));
    EXPECT_NE(layout->datePicker(), nullptr);
    EXPECT_EQ(visibleTexts(layout->settingsGroup()),
              (QStringList{"Search traces", "Ignore case", "ERROR", "WARN"}));
    EXPECT_FALSE(layout->traceToggle()->isChecked());
    EXPECT_TRUE(layout->ignoreCaseToggle()->isChecked());
    EXPECT_TRUE(layout->errorToggle()->isChecked());
    EXPECT_TRUE(layout->warnToggle()->isChecked());
    EXPECT_EQ(layout->errorToggle()->palette().color(QPalette::WindowText), Palette::uiOrange());
    EXPECT_EQ(layout->warnToggle()->palette().color(QPalette::WindowText), Palette::uiYellow());

    layout->gearButton()->click();
    EXPECT_TRUE(gearShows("GearOff"));
    EXPECT_FALSE(layout->settingsGroup()->isVisibleTo(layout.get()));
    EXPECT_EQ(layout->datePicker(), nullptr);
}

TEST_F(Layout, TheSearchFieldAndTogglesDriveTheListAndTheCount) {
    load(everyLevel());
    // Five entries give 3 logs: ERROR, WARN and FATAL. The INFO and NOTICE entries are left out,
    // and the continuation line belongs to the Storage entry above it instead of counting as a
    // record.
    EXPECT_EQ(layout->countLabel()->text(), "3 logs") << "MISSING never shows";
    EXPECT_TRUE(layout->countLabel()->font().bold());
    EXPECT_EQ(layout->countLabel()->palette().color(QPalette::WindowText), QColor(Qt::white));

    struct Case {
        const char* search;
        bool traces, ignoreCase, errors, warns;
        int count;
    };
    // Every case sets all four toggles and the text, so none depends on the case before it. The
    // "disk" cases turn on the capital in "Disk full on volume": with ignoreCase off, "disk" finds
    // 0 and "Disk" finds 1.
    const Case cases[] = {
        {"", false, true, false, true, 2},   // WARN and FATAL
        {"", false, true, false, false, 1},  // FATAL passes whatever the toggles say
        {"disk", false, true, true, true, 1},
        {"disk", false, false, true, true, 0},
        {"Disk", false, false, true, true, 1},
        {"quota", false, true, true, true, 0},  // only in a continuation line
        {"quota", true, true, true, true, 1},
        {"gateway", false, true, true, true, 1},  // the process is always searched
        {"gateway", true, true, true, true, 1},
        {"main", false, true, true, true, 0},  // the thread never is
    };
    // The settings stay hidden at first: the field filters without them.
    type("memory");
    EXPECT_EQ(layout->countLabel()->text(), "1 logs");
    layout->gearButton()->click();
    for (const Case& c : cases) {
        layout->traceToggle()->setChecked(c.traces);
        layout->ignoreCaseToggle()->setChecked(c.ignoreCase);
        layout->errorToggle()->setChecked(c.errors);
        layout->warnToggle()->setChecked(c.warns);
        type(c.search);
        EXPECT_EQ(layout->countLabel()->text(), QString::number(c.count) + " logs") << c.search;
        EXPECT_EQ(layout->shownCount(), c.count) << c.search;
    }
}

TEST_F(Layout, TypingOnNarrowsToExactlyWhatAFullFilterFinds) {
    QByteArray text;
    // The words part from "disk f" at different keys: "Dis" matches up to "dis" and fails at "k",
    // while "risk" has only the ending. The process "Disks" matches "disk" when case is ignored,
    // but no longer once the space is typed. Word, process and level repeat together after 7 * 2 *
    // 3 = 42 entries, so 70 entries cover every combination.
    const char* words[] = {"Disk", "disk", "DISK", "dISk", "Dis", "kid", "risk"};
    for (int i = 0; i < 70; ++i) {
        text += logLine(utcDay(0), i, i % 3 ? "ERROR" : "WARN", i % 2 ? "Store" : "Disks",
                        QByteArray(words[i % 7]) + " failure " + letters(i));
    }
    load(text);
    const auto shownMatchesFullFilter = [&] {
        // The right side filters all records anew with the layout's current filter. Whole vectors
        // are compared, so a wrong order fails as well as a missing or extra position.
        return layout->logView()->positions() == data->filterLogs(layout->filter());
    };
    for (bool ignoreCase : {true, false}) {
        layout->ignoreCaseToggle()->setChecked(ignoreCase);
        layout->searchField()->clear();
        for (QChar c : QString("disk f")) {
            QTest::keyClick(layout->searchField(), c.toLatin1());
            EXPECT_TRUE(shownMatchesFullFilter()) << layout->filter().searchText;
        }
        // Four of the six characters go, leaving "di". A shorter text can match records that the
        // longer one had dropped, so these steps have to bring rows back and not only remove them.
        for (int k = 0; k < 4; ++k) {
            QTest::keyClick(layout->searchField(), Qt::Key_Backspace);
            EXPECT_TRUE(shownMatchesFullFilter()) << layout->filter().searchText;
        }
        QTest::keyClick(layout->searchField(), Qt::Key_Home);
        QTest::keyClick(layout->searchField(), 's');  // "sdi": no longer a longer text
        EXPECT_TRUE(shownMatchesFullFilter()) << layout->filter().searchText;
    }
}

TEST_F(Layout, ALongListCountsWithoutGroupingWhileThePickerGroups) {
    QByteArray text;
    for (int i = 0; i < 1234; ++i) {
        // The letters keep the messages apart. Entries with the same level, process and message
        // would be merged into one record and the count would fall below 1234.
        text += logLine(utcDay(0), i, "ERROR", "Batch", "failure " + letters(i));
    }
    load(text);
    EXPECT_EQ(layout->countLabel()->text(), "1234 logs");
    layout->gearButton()->click();
    const QString row = layout->datePicker()->rows()->index(0).data().toString();
    EXPECT_TRUE(
        row.endsWith(" | " + QString::fromStdString(Data::getFormattedNumber(1234)) + " logs"))
        << row.toStdString();
}

TEST_F(Layout, ThePickerStartsAtTheWholeDaysSinceTheStartingDay) {
    load(everyLevel());
    // 36 hours are 1.5 days, of which one is whole; rounding to the nearest day would give 2. The
    // date is set before the settings open because the picker is created at that moment.
    data->setStartingDate(EquatableDate{currentInstant() - 36 * 3600});
    layout->gearButton()->click();
    EXPECT_EQ(layout->datePicker()->numberDaysToLoad(), 1);
}

TEST_F(Layout, OnlyANewListRefiltersAndTheOldOneStaysDuringTheReload) {
    load(everyLevel());
    const uint64_t before = layout->refilterCount();
    emit bridge->progressChanged(Data::Property::percentLogsLoaded);
    emit bridge->statusChanged();
    EXPECT_EQ(layout->refilterCount(), before);

    // Opening a row means the reload also meets a row with details, not just closed ones.
    layout->logView()->toggleRow(0);
    std::vector<size_t> shownWhileReloading;
    QObject::connect(bridge.get(), &DataBridge::progressChanged,
                     [&] { shownWhileReloading.push_back(layout->shownCount()); });
    // Read before loadLogs(), so that the wait below can tell the new list from the old one.
    const uint64_t version = data->logArrayVersion();
    data->loadLogs(false);
    ASSERT_TRUE(pumpUntil([&] { return data->logArrayVersion() != version; }));
    EXPECT_EQ(layout->refilterCount(), before + 1);
    // Without this the loop below would pass even if no progress had been reported during the
    // reload.
    EXPECT_FALSE(shownWhileReloading.empty());
    for (size_t shown : shownWhileReloading) {
        EXPECT_EQ(shown, 3u);
    }
    // The rows now show the new records.
    const std::vector<Log>& records = data->logArray();
    for (LineView* row : layout->logView()->builtRows()) {
        // A row points at its record, so a pointer inside the current array's range shows that the
        // row was moved to the new records. One still pointing at the old array would fall
        // outside.
        EXPECT_TRUE(row->log() >= records.data() && row->log() < records.data() + records.size());
    }
}

TEST_F(Layout, CtrlFFocusesTheSearchFieldAndEscapeClearsIt) {
    load(everyLevel());
    layout->activateWindow();
    // hasFocus() is true only in the active window, so the test waits for activation. Focus then
    // starts in the list, which makes the shortcut prove that it works from outside the field.
    ASSERT_TRUE(QTest::qWaitForWindowActive(layout.get()));
    layout->logView()->setFocus();
    QTest::keyClick(layout->logView(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(layout->searchField()->hasFocus());
    QTest::keyClicks(layout->searchField(), "disk");
    EXPECT_EQ(layout->countLabel()->text(), "1 logs");
    QTest::keyClick(layout->searchField(), Qt::Key_Escape);
    EXPECT_TRUE(layout->searchField()->text().isEmpty());
    EXPECT_EQ(layout->countLabel()->text(), "3 logs");
}

TEST_F(Layout, TheReloadBadgeSitsAtTheRowsTopRightCornerClearOfTheScrollBar) {
    load(everyLevel());
    layout->resize(1000, 110);  // short enough for a scroll bar
    QCoreApplication::processEvents();
    ASSERT_TRUE(layout->logView()->verticalScrollBar()->isVisible());
    HLoadingView* badge = layout->reloadBadge();
    const QWidget* rows = layout->logView()->viewport();
    // geometry() is relative to the badge's parent, so the viewport's corner is mapped into that
    // parent before the two are compared. The viewport leaves out the scroll bar, and so its right
    // edge is where the badge has to stop.
    const QPoint corner = rows->mapTo(badge->parentWidget(), rows->rect().topRight());
    EXPECT_EQ(badge->geometry().topRight(), corner);
}

// Tab walks the screen: the search row left to right, then the list, then an open row's
// details, whatever order the widgets were made in.
TEST_F(Layout, TabFollowsTheScreen) {
    load(everyLevel());
    auto* menu = new QToolButton;
    menu->setFocusPolicy(Qt::TabFocus);
    layout->addLeadingControl(menu);
    QAction follow("Follow");
    follow.setCheckable(true);
    layout->addSettingsToggle(&follow);
    layout->gearButton()->click();
    layout->activateWindow();
    QApplication::setActiveWindow(layout.get());
    QCoreApplication::processEvents();

    menu->setFocus(Qt::TabFocusReason);
    std::vector<QWidget*> walked{QApplication::focusWidget()};
    // Stops at the list, or after 16 Tabs if the focus chain never gets there, so that a broken
    // chain fails the checks below and does not loop forever.
    for (int i = 0; i < 16 && walked.back() != layout->logView(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        walked.push_back(QApplication::focusWidget());
    }
    std::vector<QWidget*> toggles;
    for (QCheckBox* box : layout->settingsGroup()->findChildren<QCheckBox*>()) {
        toggles.push_back(box);
    }
    ASSERT_GE(walked.size(), 4u);
    // Left to right on the screen, then the strip and the list under the row.
    ASSERT_GE(walked.size(), 3u);
    EXPECT_EQ(walked[walked.size() - 2], static_cast<QWidget*>(layout->histogramStrip()));
    // Checks neighbours in the search row only, leaving out the strip and the list at the end:
    // with 12 widgets walked, i runs from 1 to 9. Adding 2 to i avoids subtracting from an
    // unsigned size. The positions are mapped to the layout because widgets in nested groups have
    // x values relative to different parents.
    for (size_t i = 1; i + 2 < walked.size(); ++i) {
        const QWidget* a = walked[i - 1];
        const QWidget* b = walked[i];
        ASSERT_NE(b, nullptr);
        EXPECT_LT(a->mapTo(layout.get(), QPoint()).x(), b->mapTo(layout.get(), QPoint()).x())
            << a->metaObject()->className() << " before " << b->metaObject()->className();
    }
    EXPECT_EQ(walked[0], menu);
    EXPECT_EQ(walked[1], layout->searchField());
    EXPECT_EQ(walked[2], layout->excludeField());
    EXPECT_EQ(walked[3], layout->regexToggle());
    EXPECT_NE(std::find(walked.begin(), walked.end(), layout->datePicker()), walked.end());
    // Counted from the end, since the number of toggles and picker stops in the middle is not
    // fixed here: gear, sort button, strip, list.
    EXPECT_EQ(walked[walked.size() - 4], layout->gearButton());
    EXPECT_EQ(walked[walked.size() - 3], layout->sortButton());
    EXPECT_EQ(walked.back(), layout->logView());

    // An open row's details come next.
    layout->logView()->toggleRow(0);
    QCoreApplication::processEvents();
    QTest::keyClick(layout->logView(), Qt::Key_Tab);
    QWidget* next = QApplication::focusWidget();
    ASSERT_NE(next, nullptr);
    EXPECT_TRUE(layout->logView()->isAncestorOf(next))
        << next->metaObject()->className();
}

// The list's order comes from the sort button's menu (the window's menu holds the same
// actions), re-sorts what is shown and is remembered for the next window.
TEST_F(Layout, TheListCanBeSortedAndTheOrderIsRemembered) {
    const QByteArray day = utcDay(0);
    load(logLine(day, 10, "WARN", "Gateway", "Slow call") +
         logLine(day, 11, "ERROR", "Storage", "Disk full") +
         logLine(day, 12, "ERROR", "Storage", "Disk full") +
         logLine(day, 13, "FATAL", "Core", "Out of memory") +
         logLine(day, 14, "WARN", "Gateway", "Slow call") +
         logLine(day, 15, "ERROR", "Storage", "Disk full"));
    const auto shown = [&] {
        std::vector<std::string> texts;
        for (size_t row = 0; row < layout->logView()->rowCount(); ++row) {
            texts.emplace_back(layout->logView()->recordAt(row).text);
        }
        return texts;
    };
    EXPECT_EQ(layout->sortOrder(), SortOrder::first);
    EXPECT_EQ(layout->sortButton()->text(), "Sort: First seen");
    EXPECT_EQ(shown(), (std::vector<std::string>{"Slow call", "Disk full", "Out of memory"}));
    const auto choose = [&](const char* text) {
        for (QAction* action : layout->sortButton()->menu()->actions()) {
            if (action->text() == text) {
                action->trigger();
                // Returning here is what skips the FAIL() below, which is reached only when no
                // action has that text.
                return;
            }
        }
        FAIL() << text;
    };
    choose("Count");
    EXPECT_EQ(shown(), (std::vector<std::string>{"Disk full", "Slow call", "Out of memory"}));
    EXPECT_EQ(layout->sortButton()->text(), "Sort: Count");
    choose("Level");
    EXPECT_EQ(shown(), (std::vector<std::string>{"Out of memory", "Disk full", "Slow call"}));
    // Typing narrows the sorted list and keeps its order.
    type("y");
    // "Out of memory" matches by its text, "Slow call" only by its process, Gateway.
    EXPECT_EQ(shown(), (std::vector<std::string>{"Out of memory", "Slow call"}));
    type("");
    choose("Last seen");
    EXPECT_EQ(shown(), (std::vector<std::string>{"Disk full", "Slow call", "Out of memory"}));

    // The next window starts in the order chosen last.
    MainLayout again(*bridge, nullptr);
    EXPECT_EQ(again.sortOrder(), SortOrder::last);
    EXPECT_EQ(again.logView()->recordAt(0).text, "Disk full");
    // The order is stored outside the test, so it is removed again; otherwise a later window would
    // start with Last seen, and the check for SortOrder::first above would fail on the next run.
    QSettings("Quorvane", "Quorvane").remove(MainLayout::SORT_KEY);
}

TEST(GoTo, ALineOrATimeIsRead) {
    struct Case {
        const char* text;
        std::optional<int64_t> line;
        std::optional<double> instant;
    };
    // Each text fills either the line or the instant, and comparing the optionals also checks that
    // the other is empty. Instants are seconds since 1970 in UTC: 1614816000 is midnight, and
    // 10:00 adds 36000. The fraction .25 is exact in a double, so plain equality works, and both a
    // point and a comma may introduce it.
    const Case cases[] = {
        {"12345", 12345, std::nullopt},
        {" 0 ", 0, std::nullopt},
        {"2021-03-04", std::nullopt, 1614816000.0},
        {"2021-03-04 10:00", std::nullopt, 1614852000.0},
        {"2021-03-04T10:00:01.250", std::nullopt, 1614852001.25},
        {"2021-03-04 10:00:01,250", std::nullopt, 1614852001.25},
    };
    for (const Case& c : cases) {
        const std::optional<GoToTarget> target = parseGoTo(c.text);
        ASSERT_TRUE(target) << c.text;
        EXPECT_EQ(target->line, c.line) << c.text;
        EXPECT_EQ(target->instant, c.instant) << c.text;
    }
    // A sign, extra words and month 13 are all refused, so a text that merely resembles a line or
    // a date gives no target.
    for (const char* bad : {"", "-3", "line 5", "2021-13-01", "yesterday"}) {
        EXPECT_FALSE(parseGoTo(bad)) << bad;
    }
}

// Ctrl+L takes a line or a time; the list opens the record that occurs there first, with that
// occurrence selected.
TEST_F(Layout, CtrlLGoesToTheRecordAtALineOrATime) {
    const QByteArray day = utcDay(0);
    load(logLine(day, 10, "WARN", "Gateway", "Slow call") +
         logLine(day, 11, "ERROR", "Storage", "Disk full") +
         logLine(day, 12, "ERROR", "Storage", "Disk full") +
         logLine(day, 13, "FATAL", "Core", "Out of memory") +
         logLine(day, 14, "WARN", "Gateway", "Slow call") +
         logLine(day, 15, "ERROR", "Storage", "Disk full"));
    LogView* list = layout->logView();
    // Gives the text of the current record and its selected line, and expects that row to be open.
    // The pair {"none", -1} stands for no current row, so a missing one shows up as a plain
    // mismatch.
    const auto current = [&]() -> std::pair<std::string, int64_t> {
        const std::optional<size_t> row = list->currentRow();
        if (!row) {
            return {"none", -1};
        }
        const Log& log = list->recordAt(*row);
        EXPECT_TRUE(list->rowIsOpen(*row));
        return {std::string(log.text), list->selectedLineOf(log)};
    };
    // goTo() returns an error message; an empty one means that the target was found.
    EXPECT_TRUE(layout->goTo({3, std::nullopt}).isEmpty());
    EXPECT_EQ(current(), (std::pair<std::string, int64_t>{"Out of memory", 3}));
    EXPECT_TRUE(layout->goTo({4, std::nullopt}).isEmpty());
    EXPECT_EQ(current(), (std::pair<std::string, int64_t>{"Slow call", 4}));
    const double midnight = static_cast<double>(startOfUtcDay(0));
    EXPECT_TRUE(layout->goTo({std::nullopt, midnight + 14.5}).isEmpty());
    EXPECT_EQ(current(), (std::pair<std::string, int64_t>{"Disk full", 5}));
    EXPECT_FALSE(layout->goTo({99, std::nullopt}).isEmpty());
    EXPECT_FALSE(layout->goTo({std::nullopt, midnight + 16}).isEmpty());

    // Through the keys and the dialog.
    bool answered = false;
    // Queued before the key press because the dialog is modal: Ctrl+L does not return until it
    // closes, and meanwhile this runs from the dialog's own event loop. The flag proves that it
    // did run, as the checks inside would otherwise be skipped unnoticed.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<GoToDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        QTest::keyClicks(dialog->field(), "nonsense");
        QTest::keyClick(dialog->field(), Qt::Key_Return);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->errorLabel()->text(), "Not a line number or a time: nonsense");
        // setText() replaces the rejected text, whereas typing would add to it.
        dialog->field()->setText("1");
        QTest::keyClick(dialog->field(), Qt::Key_Return);
        answered = true;
    });
    layout->activateWindow();
    QApplication::setActiveWindow(layout.get());
    QTest::keyClick(layout->searchField(), Qt::Key_L, Qt::ControlModifier);
    EXPECT_TRUE(answered);
    EXPECT_EQ(current(), (std::pair<std::string, int64_t>{"Disk full", 1}));
}

}  // namespace
