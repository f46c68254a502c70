// The window's triage tools through the real main layout: the histogram strip and the rows'
// charts, a time range dragged on the strip, the exclude field with the rows' menu and its
// memory per file, and the regex toggle.

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QSet>
#include <QTest>
#include <QToolButton>
#include <numeric>

#include "views/window/DataBridge.h"
#include "views/controls/DatePickerView.h"
#include "core/text/Formatters.h"
#include "views/controls/HistogramStrip.h"
#include "views/list/LineDetails.h"
#include "LogFixtures.h"
#include "views/window/MainLayout.h"
#include "views/style/Palette.h"
#include "views/controls/RangeChip.h"
#include "views/list/RowText.h"
#include "views/list/ShownRecords.h"
#include "ViewTestSupport.h"

namespace {

constexpr int64_t S = MS_PER_SECOND;
constexpr int64_t H = 3600 * S;

// Today's entries at known times: Disk at 1:00, 1:00:30 and 5:00; Slow at 2:00 and 3:00; Out
// of memory at 4:00; Token at 6:00.
QByteArray timedLog() {
    const QByteArray day = utcDay(0);
    return logLine(day, 3600, "ERROR", "Storage", "Disk 3 full") +
           logLine(day, 3630, "ERROR", "Storage", "Disk 12 full") +
           logLine(day, 3631, "INFO", "Storage", "Mounted") +
           logLine(day, 7200, "WARN", "Gateway", "Slow response") + "caused by a timeout\n" +
           logLine(day, 10800, "WARN", "Gateway", "Slow response") +
           logLine(day, 14400, "FATAL", "Core", "Out of memory") +
           logLine(day, 18000, "ERROR", "Storage", "Disk 4 full") +
           logLine(day, 21600, "ERROR", "Auth", "Token expired for 7 users");
}

int64_t todayAt(int64_t ms) {
    return static_cast<int64_t>(startOfUtcDay(0)) * S + ms;
}

class Triage : public PipelineFixtureBase, public ::testing::Test {
  protected:
    void load(const QByteArray& text, const QString& name = "today.log") {
        loadPath(writeFile(dir, name, text));
    }
    // In a window of its own, as when the program is started again.
    void loadPath(const std::string& file) {
        path = file;
        if (data->status() != Data::Status::waiting) {
            layout.reset();
            drainBackground();
            bridge.reset();
            data = std::make_unique<Data>();
            bridge = std::make_unique<DataBridge>(*data);
        }
        data->loadFile(path);
        ASSERT_TRUE(waitUntilSettled());
        ASSERT_EQ(data->status(), Data::Status::loaded);
        open();
    }
    void open() {
        layout = std::make_unique<MainLayout>(*bridge, nullptr);
        layout->resize(1400, 900);
        layout->show();
        // The strip asks for buckets of its own width once it is laid out.
        ASSERT_TRUE(pumpUntil([&] {
            const Timeline& t = timeline();
            return !t.empty() && BucketScale::forSpan(t.firstMs(), t.lastMs(),
                                                      strip()->targetBuckets()) == t.scale();
        }));
    }

    HistogramStrip* strip() const { return layout->histogramStrip(); }
    const Timeline& timeline() const { return layout->shownRecords().timeline(); }
    LogView* list() const { return layout->logView(); }

    // The rows on view, as "count level process message | time range".
    std::vector<std::string> rows() const {
        std::vector<std::string> texts;
        for (size_t r = 0; r < list()->rowCount(); ++r) {
            const Log& log = list()->recordAt(r);
            texts.push_back((RowText::countText(log) + " " +
                             QString::fromLatin1(Log::rawValue(log.title).data()) + " " +
                             RowText::decode(log.process) + " " + RowText::decode(log.text))
                                .toStdString());
        }
        return texts;
    }

    QPoint atBucketOf(int64_t ms) const {
        const uint32_t b = timeline().scale().bucketOf(ms);
        return QPoint((strip()->xOf(b) + strip()->xOf(b + 1)) / 2,
                      strip()->barsRect().center().y());
    }

    void drag(int64_t fromMs, int64_t toMs) {
        QTest::mousePress(strip(), Qt::LeftButton, {}, atBucketOf(fromMs));
        QTest::mouseMove(strip(), atBucketOf((fromMs + toMs) / 2));
        QTest::mouseMove(strip(), atBucketOf(toMs));
        QTest::mouseRelease(strip(), Qt::LeftButton, {}, atBucketOf(toMs));
    }

    std::string path;
    std::unique_ptr<MainLayout> layout;
};

uint64_t level(const Timeline::Totals& totals, size_t k) {
    return std::accumulate(totals.begin(), totals.end(), uint64_t{0},
                           [&](uint64_t sum, const auto& bucket) { return sum + bucket[k]; });
}

TEST_F(Triage, TheStripCountsTheShownRecordsByLevelAndEachRowHasItsChart) {
    load(timedLog());
    ASSERT_EQ(list()->rowCount(), 4u);
    EXPECT_EQ(timeline().firstMs(), todayAt(1 * H));
    EXPECT_EQ(timeline().lastMs(), todayAt(6 * H));
    // About one bucket per four pixels of the strip.
    EXPECT_LE(timeline().scale().count, strip()->targetBuckets());
    EXPECT_GE(timeline().scale().count * 3, strip()->targetBuckets());
    const Timeline::Totals& totals = strip()->totals();
    ASSERT_EQ(totals.size(), timeline().scale().count);
    EXPECT_EQ(level(totals, 0), 1u);  // FATAL
    EXPECT_EQ(level(totals, 1), 4u);  // ERROR: Disk three times, Token
    EXPECT_EQ(level(totals, 2), 2u);  // WARN
    EXPECT_FALSE(strip()->labels().isEmpty());

    // Hovering a bucket tells its time and its counts.
    const uint32_t fatal = timeline().scale().bucketOf(todayAt(4 * H));
    const QString hover = strip()->describeBucket(fatal);
    EXPECT_TRUE(hover.startsWith(
        RangeChip::describe({timeline().scale().startOf(fatal), timeline().scale().endOf(fatal)})))
        << hover.toStdString();
    EXPECT_TRUE(hover.endsWith("FATAL 1   ERROR 0   WARN 0")) << hover.toStdString();

    // Each row's chart holds its record's occurrences, all rows in the same place.
    std::optional<QRect> first;
    for (LineView* row : list()->builtRows()) {
        const QRect rect = row->sparklineRect();
        ASSERT_FALSE(rect.isEmpty());
        EXPECT_EQ(rect.size(), QSize(SparklineChart::WIDTH, SparklineChart::HEIGHT));
        if (first) {
            EXPECT_EQ(rect.left(), first->left());
        }
        first = rect;
        const std::vector<uint32_t>& columns = row->sparkline().columns;
        EXPECT_EQ(std::accumulate(columns.begin(), columns.end(), uint64_t{0}),
                  row->log()->occurrenceCount());
        EXPECT_LT(row->textGroupRect().right(), rect.left());
        EXPECT_LT(rect.right(), row->timeRangeRect().left());
    }

    // The strip counts what the list shows.
    QTest::keyClicks(layout->searchField(), "slow");
    EXPECT_EQ(level(strip()->totals(), 1), 0u);
    EXPECT_EQ(level(strip()->totals(), 2), 2u);
}

TEST_F(Triage, TheStripsLabelsOfALogSpanningASecondAreNotRepeated) {
    const QByteArray day = utcDay(0);
    load(logLine(day, 7200, "ERROR", "Rotated", "after rotation 1") +
         logLine(day, 7201, "WARN", "Rotated", "second after rotation 2"));
    const QStringList labels = strip()->labels();
    EXPECT_EQ(labels.size(), QSet<QString>(labels.begin(), labels.end()).size())
        << labels.join(" | ").toStdString();
}

TEST_F(Triage, DraggingOnTheStripNarrowsTheListToTheRangeAndEscapeClearsIt) {
    load(timedLog());
    drag(todayAt(2 * H), todayAt(4 * H));
    const BucketScale& scale = timeline().scale();
    const TimeRange chosen{scale.startOf(scale.bucketOf(todayAt(2 * H))),
                           scale.endOf(scale.bucketOf(todayAt(4 * H)))};
    ASSERT_EQ(layout->shownRecords().range(), chosen);
    EXPECT_EQ(strip()->range(), chosen);
    EXPECT_EQ(rows(), (std::vector<std::string>{"2x WARN Gateway Slow response",
                                                "1x FATAL Core Out of memory"}));
    EXPECT_EQ(layout->countLabel()->text(), "2 logs");
    EXPECT_TRUE(layout->rangeChip()->isVisibleTo(layout.get()));
    EXPECT_EQ(layout->rangeChip()->text(), RangeChip::describe(chosen));
    // The strip still shows the whole span, and every shown record's occurrences.
    EXPECT_EQ(timeline().scale(), scale);
    EXPECT_EQ(level(strip()->totals(), 1), 4u);

    strip()->setFocus();
    QTest::keyClick(strip(), Qt::Key_Escape);
    EXPECT_FALSE(layout->shownRecords().range());
    EXPECT_FALSE(strip()->range());
    EXPECT_FALSE(layout->rangeChip()->isVisibleTo(layout.get()));
    EXPECT_EQ(list()->rowCount(), 4u);

    // Dragging from right to left chooses the same buckets.
    drag(todayAt(4 * H), todayAt(2 * H));
    EXPECT_EQ(layout->shownRecords().range(), chosen);
    layout->rangeChip()->clearButton()->click();
    EXPECT_FALSE(layout->shownRecords().range());
    EXPECT_EQ(list()->rowCount(), 4u);
}

// Without the mouse: Tab reaches the strip, Shift+arrows choose whole buckets from an end,
// plain arrows move without choosing, Escape clears.
TEST_F(Triage, TheKeyboardChoosesARangeOnTheStrip) {
    load(timedLog());
    const BucketScale& scale = timeline().scale();
    ASSERT_GT(scale.count, 3u);
    EXPECT_TRUE((strip()->focusPolicy() & Qt::TabFocus) != 0);
    strip()->setFocus();
    QTest::keyClick(strip(), Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(strip()->range(), (TimeRange{scale.startOf(0), scale.endOf(0)}));
    QTest::keyClick(strip(), Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(strip(), Qt::Key_Right, Qt::ShiftModifier);
    const TimeRange three{scale.startOf(0), scale.endOf(2)};
    EXPECT_EQ(strip()->range(), three);
    EXPECT_EQ(layout->shownRecords().range(), three);
    // Back over the anchor: the range turns round it.
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(strip(), Qt::Key_Left, Qt::ShiftModifier);
    }
    EXPECT_EQ(strip()->range(), (TimeRange{scale.startOf(0), scale.endOf(0)}));
    QTest::keyClick(strip(), Qt::Key_Escape);
    EXPECT_FALSE(strip()->range());
    EXPECT_FALSE(layout->shownRecords().range());
}

TEST_F(Triage, ARecordInARangeShowsOnlyItsOccurrencesThere) {
    load(timedLog());
    // Disk occurs at 1:00, 1:00:30 and 5:00; the range leaves out the first.
    layout->setTimeRange(TimeRange{todayAt(1 * H + 15 * S), todayAt(5 * H + 1)});
    EXPECT_EQ(rows(), (std::vector<std::string>{"2x ERROR Storage Disk 3 full",
                                                "2x WARN Gateway Slow response",
                                                "1x FATAL Core Out of memory"}));
    const Log& disk = list()->recordAt(0);
    EXPECT_EQ(disk.occurrenceCount(), 2u);
    EXPECT_EQ(RowText::dateRangeText(disk).toStdString(),
              formatShortText(static_cast<double>(todayAt(1 * H + 30 * S)) / 1000) + " - " +
                  formatShortText(static_cast<double>(todayAt(5 * H)) / 1000));

    // Its details list the kept occurrences, and its chart counts them.
    list()->toggleRow(0);
    LineView* row = list()->builtRowFor(disk.id());
    ASSERT_NE(row, nullptr);
    ASSERT_NE(row->details(), nullptr);
    EXPECT_EQ(row->details()->occurrenceList()->model()->rowCount(), 2);
    EXPECT_EQ(row->details()->traceHeader()->text(), "Trace at line 1:");
    const std::vector<uint32_t>& columns = row->sparkline().columns;
    EXPECT_EQ(std::accumulate(columns.begin(), columns.end(), 0u), 2u);
    EXPECT_TRUE(row->sparkline().hasRange);
    // Its details stay open when the range is cleared, with every occurrence again.
    layout->setTimeRange(std::nullopt);
    row = list()->builtRowFor(0);
    ASSERT_NE(row, nullptr);
    ASSERT_NE(row->details(), nullptr);
    EXPECT_EQ(row->details()->occurrenceList()->model()->rowCount(), 3);

    // The trace searched is only that of the kept occurrences.
    layout->setTimeRange(TimeRange{todayAt(3 * H), todayAt(7 * H)});
    layout->gearButton()->click();
    layout->traceToggle()->setChecked(true);
    QTest::keyClicks(layout->searchField(), "timeout");
    EXPECT_TRUE(rows().empty());
    layout->setTimeRange(std::nullopt);
    EXPECT_EQ(rows(), (std::vector<std::string>{"2x WARN Gateway Slow response"}));
}

TEST_F(Triage, ExcludeTermsHideRecordsAndTheRowMenuAddsThem) {
    load(timedLog());
    QTest::keyClicks(layout->excludeField(), "disk, CORE");
    EXPECT_EQ(rows(), (std::vector<std::string>{"2x WARN Gateway Slow response",
                                                "1x ERROR Auth Token expired for 7 users"}));
    EXPECT_EQ(layout->filter().excludeTerms, (std::vector<std::string>{"disk", "CORE"}));
    // Case kept: the terms must match exactly.
    layout->gearButton()->click();
    layout->ignoreCaseToggle()->setChecked(false);
    EXPECT_EQ(list()->rowCount(), 4u);
    layout->ignoreCaseToggle()->setChecked(true);
    layout->excludeField()->clear();
    EXPECT_EQ(list()->rowCount(), 4u);

    // "Hide entries like this" takes the message up to its first digit.
    const auto trigger = [&](size_t row, int action) {
        std::unique_ptr<QMenu> menu(list()->rowMenu(list()->recordAt(row), nullptr));
        ASSERT_GE(menu->actions().size(), 2);
        ASSERT_TRUE(menu->actions()[action]->isEnabled());
        menu->actions()[action]->trigger();
    };
    std::unique_ptr<QMenu> menu(list()->rowMenu(list()->recordAt(3), nullptr));
    EXPECT_EQ(menu->actions()[0]->text(), "Hide entries like this");
    EXPECT_EQ(menu->actions()[1]->text(), "Hide process Auth");
    trigger(3, 0);
    EXPECT_EQ(layout->excludeField()->text(), "Token expired for");
    trigger(0, 1);
    EXPECT_EQ(layout->excludeField()->text(), "Token expired for, process:Storage");
    EXPECT_EQ(rows(), (std::vector<std::string>{"2x WARN Gateway Slow response",
                                                "1x FATAL Core Out of memory"}));
    layout->excludeField()->setText("storage, Gateway");
    trigger(0, 1);
    EXPECT_EQ(layout->excludeField()->text(), "storage, Gateway, process:Core");
    EXPECT_EQ(rows(), (std::vector<std::string>{"1x ERROR Auth Token expired for 7 users"}));
    EXPECT_EQ(layout->countLabel()->text(), "1 logs");
    // A term already there is not added twice.
    layout->addExcludeTerm("Gateway");
    EXPECT_EQ(layout->excludeField()->text(), "storage, Gateway, process:Core");
}

TEST_F(Triage, ARowMenuWithNothingToHideOffersNothing) {
    LogMaker maker;
    const Log log = maker.make(Log::Title::ERROR, "", "404, 500", {{0, 0, "main", "x"}});
    EXPECT_EQ(RowText::excludeTermLike(log.text), "");
    // A message that starts with a number offers its leading words.
    EXPECT_EQ(RowText::excludeTermLike("404, not found"), "not found");
    EXPECT_EQ(RowText::excludeTermLike("404 Not Found for /api/v2 after 3 tries"),
              "Not Found for /api/v");
    EXPECT_EQ(RowText::excludeTermLike("0x7f3a failed to connect"), "failed to connect");
    EXPECT_EQ(RowText::excludeTermLike("Failed, retrying 3 times"), "Failed");
    EXPECT_EQ(RowText::excludeTermLike("  Disk 3 full"), "Disk");
    EXPECT_EQ(RowText::excludeTermLike("caf\xe9 closed 2"), "caf\xc3\xa9 closed");
    EXPECT_EQ(RowText::excludeTermLike("worker-7, pool", false), "worker-7");
    VectorSource source;
    source.logs.push_back(log);
    LogView view(source);
    std::unique_ptr<QMenu> menu(view.rowMenu(source.logs[0], nullptr));
    EXPECT_FALSE(menu->actions()[0]->isEnabled());
    EXPECT_FALSE(menu->actions()[1]->isEnabled());
}

TEST_F(Triage, ExcludeTermsAreRememberedForEachFile) {
    load(timedLog(), "first.log");
    QTest::keyClicks(layout->excludeField(), "slow, token");
    EXPECT_EQ(list()->rowCount(), 2u);
    const std::string first = path;

    // Another file has none of its own.
    load(timedLog(), "second.log");
    EXPECT_EQ(layout->excludeField()->text(), "");
    EXPECT_EQ(list()->rowCount(), 4u);

    // The first file again: its terms are back and applied.
    loadPath(first);
    EXPECT_EQ(layout->excludeField()->text(), "slow, token");
    EXPECT_EQ(layout->filter().excludeTerms, (std::vector<std::string>{"slow", "token"}));
    EXPECT_EQ(list()->rowCount(), 2u);
}

// Opening the files one after another in the same window, as Recent files does: the field
// brought back its terms but kept the width and the tooltip of the file before.
TEST_F(Triage, RememberedTermsWidenTheFieldAndListInItsTooltipInTheSameWindow) {
    load(timedLog(), "first.log");
    QApplication::processEvents();
    const int narrow = layout->excludeField()->width();
    QTest::keyClicks(layout->excludeField(), "slow response, token expired, out of memory");
    QApplication::processEvents();
    const int wide = layout->excludeField()->width();
    const std::string first = path;
    auto reopen = [&](const std::string& file) {
        data->reopen(file);
        ASSERT_TRUE(waitUntilSettled());
        QApplication::processEvents();
    };
    reopen(writeFile(dir, "second.log", timedLog()));
    ASSERT_EQ(layout->excludeField()->text(), "");
    ASSERT_GT(wide, narrow);
    EXPECT_EQ(layout->excludeField()->width(), narrow);

    reopen(first);
    ASSERT_EQ(layout->excludeField()->text(), "slow response, token expired, out of memory");
    EXPECT_EQ(layout->excludeField()->width(), wide);
    EXPECT_TRUE(layout->excludeField()->toolTip().contains("• out of memory"))
        << layout->excludeField()->toolTip().toStdString();
}

TEST_F(Triage, TheRegexToggleReadsTheSearchAsAPatternAndAnInvalidOneLeavesTheList) {
    load(timedLog());
    layout->gearButton()->click();
    ASSERT_TRUE(layout->regexToggle()->isVisibleTo(layout.get()));
    QTest::keyClicks(layout->searchField(), "disk \\d+|^out");
    EXPECT_EQ(list()->rowCount(), 0u) << "plain text first";
    layout->regexToggle()->setChecked(true);
    EXPECT_EQ(rows(), (std::vector<std::string>{"3x ERROR Storage Disk 3 full",
                                                "1x FATAL Core Out of memory"}));
    EXPECT_FALSE(layout->patternError()->isVisibleTo(layout.get()));
    // The hits are highlighted as the plain search's are.
    Filter filter = layout->filter();
    EXPECT_EQ(RowText::hits("Disk 3 full", filter), (std::vector<TextRange>{{0, 6}}));
    filter.ignoreCase = false;
    EXPECT_TRUE(RowText::hits("Disk 3 full", filter).empty());

    // An unfinished pattern says why under the field and leaves the list as it was.
    const std::vector<int64_t> before = list()->positions();
    QTest::keyClicks(layout->searchField(), "(");
    EXPECT_TRUE(layout->patternError()->isVisibleTo(layout.get()));
    EXPECT_TRUE(layout->patternError()->text().startsWith("Invalid regular expression: "))
        << layout->patternError()->text().toStdString();
    EXPECT_EQ(list()->positions(), before);
    EXPECT_EQ(layout->countLabel()->text(), "2 logs");
    QTest::keyClicks(layout->searchField(), "of)");
    EXPECT_FALSE(layout->patternError()->isVisibleTo(layout.get()));
    EXPECT_EQ(rows(), (std::vector<std::string>{"3x ERROR Storage Disk 3 full"}));

    // Off again: the same characters are plain text.
    layout->regexToggle()->setChecked(false);
    EXPECT_EQ(list()->rowCount(), 0u);
    // A search text that is no valid pattern is fine as plain text.
    layout->searchField()->setText("(");
    EXPECT_FALSE(layout->patternError()->isVisibleTo(layout.get()));
}

TEST_F(Triage, ANarrowRowGivesUpItsChartBeforeItsTimeRange) {
    load(timedLog());
    layout->resize(700, 900);
    QCoreApplication::processEvents();
    for (LineView* row : list()->builtRows()) {
        EXPECT_TRUE(row->sparklineRect().isEmpty());
        EXPECT_EQ(row->shownTimeRange(), RowText::dateRangeText(*row->log()));
    }
    layout->resize(1400, 900);
    QCoreApplication::processEvents();
    for (LineView* row : list()->builtRows()) {
        EXPECT_FALSE(row->sparklineRect().isEmpty());
    }
}

}  // namespace

namespace {

// With the settings open in a window of 900 pixels, the search field keeps room to type in
// and the day picker its whole text; the plain toggles give way to their boxes instead.
TEST_F(Triage, ANarrowRowWithTheSettingsOpenKeepsTheSearchFieldAndTheWholePicker) {
    load(timedLog());
    layout->gearButton()->click();
    for (const int width : {900, 1200}) {
        SCOPED_TRACE(width);
        layout->resize(width, 900);
        QCoreApplication::processEvents();
        ASSERT_NE(layout->datePicker(), nullptr);
        EXPECT_GE(layout->searchField()->width(), 140);
        EXPECT_GE(layout->datePicker()->width(), layout->datePicker()->sizeHint().width());
        const QWidget* row = layout->searchField()->parentWidget();
        EXPECT_LE(layout->countLabel()->geometry().right(), row->width());
    }
}

}  // namespace
