// "All levels" in the window: the toggle among the search settings parses the file again with
// every level, each in its own colour and counted in the strip, the rows' charts and the day
// picker, and is remembered; a layout without a level field turns it on for its file by
// itself and says so in one line.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QSettings>
#include <QToolButton>
#include <QVBoxLayout>
#include <numeric>

#include "LogFixtures.h"
#include "ViewTestSupport.h"
#include "views/controls/DatePickerView.h"
#include "views/controls/HistogramStrip.h"
#include "views/list/LogView.h"
#include "views/list/RowText.h"
#include "views/list/ShownRecords.h"
#include "views/settings/AllLevelsSetting.h"
#include "views/style/Palette.h"
#include "views/window/ContentView.h"
#include "views/window/MainLayout.h"
#include "views/window/MainWindow.h"

namespace {

QByteArray levelsLog() {
    const QByteArray day = utcDay(0);
    return logLine(day, 3600, "ERROR", "Storage", "Disk 3 full") +
           logLine(day, 3700, "INFO", "Storage", "Mounted 1") + "  with a trace line\n" +
           logLine(day, 7200, "INFO", "Storage", "Mounted 2") +
           logLine(day, 7300, "DEBUG", "Cache", "Warm") +
           logLine(day, 10800, "TRACE", "Cache", "Step");
}

class AllLevelsWindow : public PipelineFixtureBase, public ::testing::Test {
  protected:
    void SetUp() override {
        AllLevelsSetting::remember(false);
        window = std::make_unique<MainWindow>();
        auto* column = new QVBoxLayout(window.get());
        content = new ContentView(*bridge, window.get(), window.get());
        column->addWidget(content);
        window->resize(1500, 900);
        window->show();
    }
    void TearDown() override {
        drainBackground();
        window.reset();
        AllLevelsSetting::remember(false);
    }
    void open(const std::string& path) {
        content->openAnotherFile(path);
        ASSERT_TRUE(pumpUntil([&] { return content->mainLayout() != nullptr; }));
        ASSERT_TRUE(waitUntilSettled());
        ASSERT_EQ(data->status(), Data::Status::loaded);
    }
    MainLayout* layout() const { return content->mainLayout(); }
    LogView* list() const { return layout()->logView(); }
    QCheckBox* toggle() const {
        for (QCheckBox* box : layout()->settingsGroup()->findChildren<QCheckBox*>()) {
            if (box->text() == "All levels") {
                return box;
            }
        }
        return nullptr;
    }
    std::vector<std::string> rows() const {
        std::vector<std::string> texts;
        for (size_t r = 0; r < list()->rowCount(); ++r) {
            const Log& log = list()->recordAt(r);
            texts.push_back((RowText::countText(log) + " " +
                             QString::fromLatin1(Log::rawValue(log.title).data()) + " " +
                             RowText::decode(log.text))
                                .toStdString());
        }
        return texts;
    }
    // Waits for the list of a new parse, with its timeline.
    bool waitForNewList(uint64_t version) {
        return pumpUntil([&] {
            return data->logArrayVersion() != version && data->status() == Data::Status::loaded &&
                   !layout()->shownRecords().timeline().empty();
        });
    }
    uint64_t total(size_t level) const {
        const Timeline::Totals& totals = layout()->histogramStrip()->totals();
        return std::accumulate(
            totals.begin(), totals.end(), uint64_t{0},
            [&](uint64_t sum, const auto& bucket) { return sum + bucket[level]; });
    }
    // Whether any pixel of the list has exactly this colour: the rows' charts are bars of their
    // level's colour.
    bool listShows(const QColor& color) const {
        const QImage image = list()->viewport()->grab().toImage();
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (image.pixelColor(x, y).rgb() == color.rgb()) {
                    return true;
                }
            }
        }
        return false;
    }

    std::unique_ptr<MainWindow> window;
    ContentView* content = nullptr;
};

TEST_F(AllLevelsWindow, TheToggleListsEveryLevelInItsColoursCountsItAndIsRemembered) {
    open(writeFile(dir, "levels.log", levelsLog()));
    EXPECT_EQ(rows(), (std::vector<std::string>{"1x ERROR Disk 3 full"}));
    layout()->gearButton()->click();
    ASSERT_NE(toggle(), nullptr);
    EXPECT_FALSE(toggle()->isChecked());
    EXPECT_TRUE(toggle()->isEnabled());
    // Beside the level toggles, ahead of the window's own.
    const QStringList texts = visibleTexts(layout()->settingsGroup());
    ASSERT_GE(texts.indexOf("All levels"), 0);
    EXPECT_EQ(texts.indexOf("All levels"), texts.indexOf("WARN") + 1);
    ASSERT_TRUE(pumpUntil([&] { return !layout()->shownRecords().timeline().empty(); }));
    EXPECT_FALSE(listShows(Palette::uiCyan()));

    uint64_t version = data->logArrayVersion();
    toggle()->click();
    ASSERT_TRUE(waitForNewList(version));
    EXPECT_TRUE(AllLevelsSetting::remembered());
    EXPECT_EQ(rows(), (std::vector<std::string>{"1x ERROR Disk 3 full", "2x INFO Mounted 1",
                                                "1x DEBUG Warm", "1x TRACE Step"}));
    EXPECT_EQ(layout()->countLabel()->text(), "4 logs");
    EXPECT_EQ(data->loadResult().discarded, 0);
    EXPECT_EQ(list()->recordAt(1).traceAtLine[0], "Mounted 1\n  with a trace line");
    EXPECT_FALSE(layout()->noLevelsNotice()->isVisible());

    // Counted in the strip by level, and drawn in the rows' charts in the level's colour.
    EXPECT_EQ(total(1), 1u);  // ERROR
    EXPECT_EQ(total(3), 2u);  // INFO
    EXPECT_EQ(total(4), 1u);  // DEBUG
    EXPECT_EQ(total(5), 1u);  // TRACE
    const HistogramStrip* strip = layout()->histogramStrip();
    const uint32_t debugBucket = layout()->shownRecords().timeline().scale().bucketOf(
        static_cast<int64_t>(startOfUtcDay(0) + 7300) * 1000);
    EXPECT_TRUE(strip->describeBucket(debugBucket).contains("DEBUG 1"))
        << strip->describeBucket(debugBucket).toStdString();
    EXPECT_TRUE(pumpUntil([&] { return listShows(Palette::uiCyan()); }));
    EXPECT_TRUE(listShows(Palette::uiGrey()));
    // The day picker counts every dated line of the day, of whatever level.
    ASSERT_NE(layout()->datePicker(), nullptr);
    EXPECT_TRUE(layout()->datePicker()->currentText().endsWith("| 5 logs"))
        << layout()->datePicker()->currentText().toStdString();

    // The ERROR and WARN toggles still hide their levels.
    layout()->errorToggle()->click();
    EXPECT_EQ(rows(),
              (std::vector<std::string>{"2x INFO Mounted 1", "1x DEBUG Warm", "1x TRACE Step"}));
    EXPECT_EQ(total(1), 0u);
    layout()->errorToggle()->click();

    // Off again: the list and its numbers are the ones without the setting.
    version = data->logArrayVersion();
    toggle()->click();
    ASSERT_TRUE(waitForNewList(version));
    EXPECT_FALSE(AllLevelsSetting::remembered());
    EXPECT_EQ(rows(), (std::vector<std::string>{"1x ERROR Disk 3 full"}));
    EXPECT_EQ(data->loadResult().discarded, 3);  // TRACE is an unknown level without it
    EXPECT_EQ(total(3), 0u);
}

TEST_F(AllLevelsWindow, EachNewLevelHasItsOwnColourInBothSchemes) {
    struct Restore {
        ~Restore() { Palette::setScheme(ColorScheme::dark); }
    } restore;
    for (const ColorScheme scheme : {ColorScheme::dark, ColorScheme::light}) {
        Palette::setScheme(scheme);
        const QColor debug = colorTitle(Log::Title::DEBUG);
        const QColor trace = colorTitle(Log::Title::TRACE);
        const QColor none = colorTitle(Log::Title::NONE);
        EXPECT_EQ(debug, Palette::uiCyan());
        EXPECT_EQ(trace, Palette::uiGrey());
        EXPECT_EQ(none, Palette::uiSlate());
        std::vector<QRgb> all;
        for (const Log::Title title :
             {Log::Title::ERROR, Log::Title::WARN, Log::Title::INFO, Log::Title::FATAL,
              Log::Title::DEBUG, Log::Title::TRACE, Log::Title::NONE}) {
            all.push_back(colorTitle(title).rgb());
        }
        std::sort(all.begin(), all.end());
        EXPECT_EQ(std::unique(all.begin(), all.end()), all.end()) << "a colour of each level";
    }
}

TEST_F(AllLevelsWindow, ALayoutWithoutALevelTurnsItOnForItsFileAndSaysSoInOneLine) {
    std::string error;
    data->setLayoutChoice(Layout::fromPattern("%d{yyyy-MM-dd HH:mm:ss} %m", error));
    const QByteArray day = utcDay(0);
    open(writeFile(dir, "plain.log",
                   day + " 01:00:00 Job 1 done\n" + day + " 02:00:00 Job 2 done\n" + day +
                       " 03:00:00 Cache warm\n"));
    EXPECT_EQ(rows(), (std::vector<std::string>{"2x NONE Job 1 done", "1x NONE Cache warm"}));
    QLabel* notice = layout()->noLevelsNotice();
    EXPECT_TRUE(notice->isVisible());
    EXPECT_FALSE(notice->text().contains('\n'));
    EXPECT_TRUE(notice->text().contains("no level field"));
    EXPECT_EQ(notice->sizeHint().height(), notice->fontMetrics().height() +
                                               notice->contentsMargins().top() +
                                               notice->contentsMargins().bottom());
    layout()->gearButton()->click();
    ASSERT_NE(toggle(), nullptr);
    EXPECT_TRUE(toggle()->isChecked());
    EXPECT_FALSE(toggle()->isEnabled());
    // The user's own setting is untouched.
    EXPECT_FALSE(data->allLevels());
    EXPECT_FALSE(AllLevelsSetting::remembered());
    ASSERT_TRUE(pumpUntil([&] { return listShows(Palette::uiSlate()); }));

    // A file with levels: the setting as the user left it, and no notice.
    data->setLayoutChoice(std::nullopt);
    open(writeFile(dir, "levels.log", levelsLog()));
    EXPECT_EQ(rows(), (std::vector<std::string>{"1x ERROR Disk 3 full"}));
    EXPECT_FALSE(notice->isVisible());
    ASSERT_NE(toggle(), nullptr);
    EXPECT_FALSE(toggle()->isChecked());
    EXPECT_TRUE(toggle()->isEnabled());
}

}  // namespace
