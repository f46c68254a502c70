/*
 * Checks the starting-day picker, from its date arithmetic up to its popup list. The first three
 * tests call the static helpers on fixed instants; the others put a picker over a document that is
 * loaded from a small log or still empty, directly or through the settings of a whole window. A
 * choice goes from the picker to the document's starting date, the document reloads, and the
 * picker is expected to show the new state. Loading runs in the background, so tests that cause a
 * reload note the array version first and pump events until it has changed.
 */
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QFile>
#include <QHBoxLayout>
#include <QToolButton>

#include "views/window/DataBridge.h"
#include "views/controls/DatePickerView.h"
#include "LogFixtures.h"
#include "views/window/MainLayout.h"
#include "views/style/Palette.h"
#include "ViewTestSupport.h"

namespace {

TEST(DatePicker, DaysAgoRoundsDown) {
    const double now = 1614859200;  // 2021-03-04 12:00 UTC
    EXPECT_EQ(DatePicker::daysAgo(EquatableDate{now}, now), 0);
    EXPECT_EQ(DatePicker::daysAgo(EquatableDate{now - 36 * 3600}, now), 1);
    EXPECT_EQ(DatePicker::daysAgo(EquatableDate{now - 47.9 * 3600}, now), 1);
    EXPECT_EQ(DatePicker::daysAgo(EquatableDate{now + 36 * 3600}, now), -2);
    // Tomorrow's midnight, twelve hours ahead, is one day "ago" in the future: its own row.
    EXPECT_EQ(DatePicker::daysAgo(EquatableDate{1614902400}, now), -1);
}

// Fractions of a second must round down too: half a second before midnight still belongs to the
// day that is ending.
TEST(DatePicker, DayTextIsTheUtcCalendarDay) {
    EXPECT_EQ(DatePicker::dateToString(1614816000), "2021-03-04");  // 00:00 UTC
    EXPECT_EQ(DatePicker::dateToString(1614816000 + 86399.5), "2021-03-04");
    EXPECT_EQ(DatePicker::dateToString(1614816000 - 0.5), "2021-03-03");
}

// A row's count covers its own day and the later ones, that is, what loading from that day would
// read. A day missing from the index shows 0 rather than the total of the days after it.
TEST(DatePicker, RowTexts) {
    const double day = 1614816000;  // 2021-03-04
    // The last list holds the running total before each day: 0 before the first, 12345 before the
    // second.
    const LoadingDatesData index({EquatableDate{day - 2 * 86400}, EquatableDate{day}}, {12345, 7},
                                 {0, 12345});
    const double now = day + 3600;
    // Row 2 is the older indexed day, so its count is 12345 + 7 = 12352.
    const std::string many = Data::getFormattedNumber(12352);
    EXPECT_EQ(DatePicker::pickerText(index, 0, now), "Today: 2021-03-04 | 7 logs");
    EXPECT_EQ(DatePicker::pickerText(index, 1, now), "2021-03-03: 0 logs") << "not an indexed day";
    EXPECT_EQ(DatePicker::pickerText(index, 2, now),
              "2021-03-02: " + QString::fromStdString(many) + " logs");
    EXPECT_NE(many, "12352") << "picker counts are written with digit grouping";
    EXPECT_EQ(DatePicker::pickerText(index, -1, now), "2021-03-05: 0 logs");
}

// A file with lines on the three UTC days ending today, parsed from today.
class Picker : public PipelineFixtureBase, public ::testing::Test {
  protected:
    // A failed ASSERT in here leaves only this helper; it marks the test as failed, but the
    // calling test goes on.
    void load(const QByteArray& text) {
        data->loadFile(writeFile(dir, "days.log", text));
        ASSERT_TRUE(waitUntilSettled());
        ASSERT_EQ(data->status(), Data::Status::loaded);
    }

    // Records each status change as the picker sees it, after the picker has handled it.
    void watch() {
        // Qt calls slots in the order they were connected, so watch() has to be called after the
        // picker is built for the picker to handle the signal first.
        QObject::connect(bridge.get(), &DataBridge::statusChanged, [this] {
            statuses.push_back(data->status());
            enabledAt.push_back(picker ? picker->isEnabled() : false);
        });
    }

    // By day, oldest first, this makes 10001, 2 and 1 lines. INFO lines add to the picker's counts
    // but yield no record in the array, which leaves three records: two errors and a warning.
    static QByteArray threeDays() {
        QByteArray text;
        for (int i = 0; i < 10000; ++i) {
            text += logLine(utcDay(2), i % 86400, "INFO", "Batch", "step " + QByteArray::number(i));
        }
        text += logLine(utcDay(2), 80000, "ERROR", "Batch", "old failure");
        text += logLine(utcDay(1), 100, "ERROR", "Batch", "recent failure");
        text += logLine(utcDay(1), 200, "INFO", "Batch", "fine");
        text += logLine(utcDay(0), 1, "WARN", "Batch", "today warning");
        return text;
    }

    QString text(int row) const { return picker->rows()->index(row).data().toString(); }
    // A row without a colour of its own gives an invalid QVariant, which is how the tests tell
    // that it is not the current day.
    QVariant color(int row) const { return picker->rows()->index(row).data(Qt::ForegroundRole); }

    // As a member of the derived fixture it is destroyed before the bridge and data of the base,
    // which it refers to.
    std::unique_ptr<DatePickerView> picker;
    // Filled in step with enabledAt: the same position in both belongs to the same signal.
    std::vector<Data::Status> statuses;
    std::vector<bool> enabledAt;
};

TEST_F(Picker, RowsRunFromTheNewestDayToTheOldestWithTheirCountsAndTheCurrentDayGreen) {
    load(threeDays());
    picker = std::make_unique<DatePickerView>(*bridge, 0);
    ASSERT_EQ(picker->count(), 3);
    EXPECT_EQ(text(0), "Today: " + utcDay(0) + " | 1 logs");
    EXPECT_EQ(text(1), utcDay(1) + ": 3 logs");
    // 10001 + 2 + 1 = 10004, since the oldest row counts all three days.
    EXPECT_EQ(text(2),
              utcDay(2) + ": " + QString::fromStdString(Data::getFormattedNumber(10004)) + " logs");
    EXPECT_EQ(color(0), QVariant(Palette::uiGreen()));
    EXPECT_FALSE(color(1).isValid());
    EXPECT_FALSE(color(2).isValid());
    EXPECT_EQ(picker->currentIndex(), 0);
    EXPECT_TRUE(picker->isEnabled());
}

TEST_F(Picker, ChoosingAnotherDayReloadsFromItAndThePickerWaitsMeanwhile) {
    load(threeDays());
    picker = std::make_unique<DatePickerView>(*bridge, 0);
    watch();
    // Taken before the choice: the status alone could still be the loaded state of the earlier
    // read.
    const uint64_t version = data->logArrayVersion();
    picker->choose(2);
    // The starting date moves within choose() itself; only the records come later.
    EXPECT_EQ(data->startingDate().d, startOfUtcDay(2));
    ASSERT_TRUE(pumpUntil([&] {
        return data->logArrayVersion() != version && data->status() == Data::Status::loaded;
    }));
    EXPECT_EQ(statuses, (std::vector<Data::Status>{Data::Status::reloading, Data::Status::loaded}));
    EXPECT_EQ(enabledAt, (std::vector<bool>{false, true}));
    EXPECT_EQ(data->logArray().size(), 3u);
    EXPECT_EQ(color(2), QVariant(Palette::uiGreen()));
    EXPECT_FALSE(color(0).isValid());

    // The day already loaded does not reload.
    statuses.clear();
    picker->choose(2);
    // Lets background work finish first, so an empty list means that no reload began, not that
    // none has reported yet.
    drainBackground();
    EXPECT_TRUE(statuses.empty());
    EXPECT_EQ(data->startingDate().d, startOfUtcDay(2));
}

TEST_F(Picker, FollowsAStartingDayThatALayoutChangeMovedAndWidensWithItsText) {
    load(threeDays());
    QWidget row;
    auto* layout = new QHBoxLayout(&row);
    picker = std::make_unique<DatePickerView>(*bridge, 0);
    // This makes row the picker's parent, and a QWidget deletes its children. The picker is
    // therefore detached at the end of the test, before row goes out of scope.
    layout->addWidget(picker.get());
    // The stretch takes up the spare width, so the picker's width follows its size hint instead of
    // filling the row.
    layout->addStretch(1);
    row.show();
    const uint64_t version = data->logArrayVersion();
    picker->choose(2);
    ASSERT_TRUE(pumpUntil([&] {
        return data->logArrayVersion() != version && data->status() == Data::Status::loaded;
    }));
    EXPECT_EQ(picker->currentIndex(), 2);

    // Read again with another layout: parsed from the last day, as the picker must say.
    const uint64_t before = data->logArrayVersion();
    // No choose() here: the document moves its own starting day back to the newest one, and the
    // picker has to take that over from it.
    data->reloadWithLayout(Layout::preset("default"));
    ASSERT_TRUE(pumpUntil([&] {
        return data->logArrayVersion() != before && data->status() == Data::Status::loaded;
    }));
    EXPECT_EQ(data->startingDate().d, startOfUtcDay(0));
    EXPECT_EQ(picker->currentIndex(), 0);
    EXPECT_EQ(picker->numberDaysToLoad(), 0);
    EXPECT_EQ(color(0), QVariant(Palette::uiGreen()));

    // Today's count grows from one digit to five as lines are appended.
    QFile file(QString::fromStdString(data->getFilePath()));
    ASSERT_TRUE(file.open(QIODevice::Append));
    QByteArray more;
    for (int i = 0; i < 12000; ++i) {
        // The seconds run from 2 to 12001, so the new lines follow today's first line and stay
        // within the day. The count becomes 1 + 12000 = 12001.
        more += logLine(utcDay(0), 2 + i % 80000, "INFO", "Batch", "more");
    }
    file.write(more);
    // Closing flushes QFile's buffer, so the whole text is in the file before the follow check
    // reads it.
    file.close();
    data->setFollowing(true);
    const uint64_t followed = data->logArrayVersion();
    data->followCheck();
    ASSERT_TRUE(pumpUntil([&] { return data->logArrayVersion() != followed; }));
    EXPECT_TRUE(picker->currentText().endsWith("| 12,001 logs"))
        << picker->currentText().toStdString();
    // Layouts apply a changed size hint through posted events; without this the width read next
    // could be the old one.
    QCoreApplication::processEvents();
    EXPECT_GE(picker->width(), picker->sizeHint().width()) << picker->currentText().toStdString();
    // The fixture owns the picker.
    picker->setParent(nullptr);
}

// The newer line comes first in the file. The rows still span both ends, 0 to 3 days ago,
// including the two days between that have no lines.
TEST_F(Picker, DaysOutOfOrderStillListTheRangeBetweenThem) {
    load(logLine(utcDay(0), 5, "ERROR", "P", "new") + logLine(utcDay(3), 5, "ERROR", "P", "old"));
    picker = std::make_unique<DatePickerView>(*bridge, 3);
    ASSERT_EQ(picker->count(), 4);
    EXPECT_TRUE(text(0).startsWith("Today: "));
    EXPECT_TRUE(text(3).startsWith(utcDay(3)));
}

// Before 1970 each row names and counts its own day: an instant of 1969-12-31 is not taken
// for the following midnight.
TEST_F(Picker, DaysBefore1970AreTheirOwnDays) {
    // An hour into 1969-12-30 is -169200 seconds, or -1.96 days. Rounding down gives day -2, as it
    // should; truncating toward zero would give -1, the following day.
    constexpr double DAY = SECONDS_PER_DAY;
    load(logLine("1969-12-30", 3600, "ERROR", "P", "older") +
         logLine("1969-12-31", 7200, "ERROR", "P", "newer") +
         logLine("1969-12-31", 9000, "WARN", "P", "newest"));
    const LoadingDatesData& index = data->loadingDatesData();
    EXPECT_EQ(index.shortDatesList, (std::vector<EquatableDate>{{-2 * DAY}, {-DAY}}));
    EXPECT_EQ(index.occurancesList, (std::vector<int64_t>{1, 2}));
    EXPECT_EQ(data->startingDate().d, -DAY);
    EXPECT_EQ(data->logArray().size(), 2u);

    // The picker is given days before now, not a row number. Here row 0 lies many thousands of
    // days back, so the row below it is newest + 1.
    const int64_t newest = DatePicker::daysAgo(EquatableDate{-DAY}, currentInstant());
    picker = std::make_unique<DatePickerView>(*bridge, newest);
    ASSERT_EQ(picker->count(), 2);
    EXPECT_EQ(text(0), "1969-12-31: 2 logs");
    EXPECT_EQ(text(1), "1969-12-30: 3 logs");
    EXPECT_EQ(color(0), QVariant(Palette::uiGreen()));
    EXPECT_FALSE(color(1).isValid());
    EXPECT_EQ(picker->currentIndex(), 0);

    const uint64_t version = data->logArrayVersion();
    picker->choose(newest + 1);
    EXPECT_EQ(data->startingDate().d, -2 * DAY);
    ASSERT_TRUE(pumpUntil([&] {
        return data->logArrayVersion() != version && data->status() == Data::Status::loaded;
    }));
    // Starting one day earlier adds the single record of 1969-12-30 to the two already loaded.
    EXPECT_EQ(data->logArray().size(), 3u);
    EXPECT_EQ(color(1), QVariant(Palette::uiGreen()));
    EXPECT_FALSE(color(0).isValid());
}

// A log stamped ahead of this clock (written in a zone east of UTC, say) ends on tomorrow:
// that day has a row of its own, the current one, and the settings open on it.
TEST_F(Picker, TomorrowHasARowOfItsOwn) {
    load(logLine(utcDay(0), 5, "ERROR", "P", "today") +
         logLine(utcDay(-1), 5, "ERROR", "P", "tomorrow"));
    EXPECT_EQ(data->startingDate().d, startOfUtcDay(-1));
    MainLayout layout(*bridge, nullptr);
    layout.resize(1400, 900);
    layout.show();
    // The picker is reached through the settings, which this button opens.
    layout.gearButton()->click();
    QCoreApplication::processEvents();
    DatePickerView* shown = layout.datePicker();
    ASSERT_NE(shown, nullptr);
    ASSERT_EQ(shown->count(), 2);
    EXPECT_EQ(shown->itemText(0), utcDay(-1) + ": 1 logs");
    // The "Today: " prefix belongs to the day zero days ago, not to the first row; here that day
    // is in row 1.
    EXPECT_TRUE(shown->itemText(1).startsWith("Today: "));
    EXPECT_EQ(shown->currentIndex(), 0);
    EXPECT_EQ(shown->itemData(0, Qt::ForegroundRole), QVariant(Palette::uiGreen()));
}

// With no file loaded there are no days to list, and the day asked for in the constructor adds no
// row.
TEST_F(Picker, IsDisabledUnlessLoaded) {
    picker = std::make_unique<DatePickerView>(*bridge, 0);
    EXPECT_FALSE(picker->isEnabled());
    EXPECT_EQ(picker->count(), 0);
}

TEST_F(Picker, ADayRangeOfMillionsOfRowsMakesOnlyTheRowTextsInView) {
    load(logLine("0001-01-01", 5, "ERROR", "P", "oldest") +
         logLine("9999-12-31", 5, "ERROR", "P", "newest"));
    MainLayout layout(*bridge, nullptr);
    layout.resize(1400, 900);
    layout.show();
    layout.gearButton()->click();
    QCoreApplication::processEvents();
    DatePickerView* shown = layout.datePicker();
    ASSERT_NE(shown, nullptr);
    // Both years included, the range has 3,652,059 days, each with a row although only two have
    // lines.
    ASSERT_GT(shown->count(), 3'000'000);
    // The model counts the texts it makes, so a low count shows that neither filling the box nor
    // sizing it walked through all the rows.
    EXPECT_LT(shown->rows()->textsMade(), 100u);

    shown->showPopup();
    QCoreApplication::processEvents();
    EXPECT_TRUE(shown->view()->isVisible());
    EXPECT_LT(shown->rows()->textsMade(), 1000u);
    EXPECT_EQ(shown->view()->currentIndex().row(), shown->currentIndex());
    shown->hidePopup();

    // The closed box is wide enough for the longest texts, those of the first and last rows.
    const QFontMetrics metrics = shown->fontMetrics();
    for (int row : {0, shown->count() - 1}) {
        EXPECT_GT(shown->width(), metrics.horizontalAdvance(shown->itemText(row))) << row;
    }
    EXPECT_TRUE(shown->itemText(shown->count() - 1).startsWith("0001-01-01"));
}

TEST_F(Picker, AChosenDayFarDownAMillionRowsIsInViewWhenTheListOpens) {
    load(logLine("0001-01-01", 5, "ERROR", "P", "oldest") +
         logLine(utcDay(0), 5, "ERROR", "P", "newest"));
    // 700,000 days is roughly 1,916 years, well inside the range. The newest line is from today,
    // so days ago and row number are the same here.
    picker = std::make_unique<DatePickerView>(*bridge, 700'000);
    picker->resize(300, 30);
    picker->show();
    ASSERT_EQ(picker->currentIndex(), 700'000);
    picker->showPopup();
    QAbstractItemView* list = picker->view();
    // The whole row must lie inside the viewport, not just part of it. An empty rectangle means
    // that the view has no place for the row yet, hence the pumping below.
    const auto inView = [&] {
        const QRect rect = list->visualRect(list->currentIndex());
        return !rect.isEmpty() && list->viewport()->rect().contains(rect);
    };
    EXPECT_TRUE(pumpUntil(inView));
    EXPECT_EQ(list->currentIndex().row(), 700'000);
    EXPECT_LT(picker->rows()->textsMade(), 1000u);
    picker->hidePopup();
}

}  // namespace
