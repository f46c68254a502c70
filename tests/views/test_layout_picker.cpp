/*
 * Drives the settings' layout box through real files: a test writes a log, loads it, opens the
 * main window over the data and picks entries as a user would. A pick reloads the file in the
 * background, so the tests pump events until the data and the widgets have caught up before they
 * compare records, counts and messages. The choice is also stored under the file's path, and
 * load() hands that lookup to the data before it opens the file. The text fitting at the end is
 * tested without a window.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include "views/window/DataBridge.h"
#include "views/controls/LayoutPicker.h"
#include "LogFixtures.h"
#include "views/list/LogView.h"
#include "views/window/MainLayout.h"
#include "views/window/NoMatchView.h"
#include "ViewTestSupport.h"

namespace {

// Lines in the default layout and one in log4j's: each layout reads only its own, and the
// default is found, having more.
QByteArray mixedLog() {
    // Both default lines are listed, being ERROR and WARN, which gives "2 logs"; the log4j line in
    // the middle gives "1 logs". The counts alone thus tell which layout read the file.
    return "2026-03-04 10:00:00,000 [ERROR] [main] [Disk] - Disk 3 full\n"
           "2026-03-04 10:00:01,000 ERROR [main] Disk - Disk 4 full\n"
           "2026-03-04 10:00:02,000 [WARN] [io-1] [Net] - Slow call\n";
}

// Keeps one window over the inherited data and bridge, with load() to be called before pick().
class LayoutPickerTest : public PipelineFixtureBase, public ::testing::Test {
  protected:
    // The order matters: the remembered layout is looked up during the load, so its lookup is set
    // first, and the window is built once the data has settled. The gear is clicked because the
    // picker is part of the settings. A failed ASSERT ends this helper but not the test that
    // called it.
    void load(const QByteArray& text, const QString& name = "picked.log") {
        path = writeFile(dir, name, text);
        data->setLayoutForFile(&LayoutPicker::rememberedLayout);
        data->loadFile(path);
        ASSERT_TRUE(waitUntilSettled());
        ASSERT_EQ(data->status(), Data::Status::loaded);
        layout = std::make_unique<MainLayout>(*bridge, nullptr);
        layout->resize(1400, 700);
        layout->show();
        layout->gearButton()->click();
        picker = layout->findChild<LayoutPicker*>();
        ASSERT_NE(picker, nullptr);
    }

    // Setting the index from code does not emit activated, which Qt keeps for a user's choice, so
    // the signal is emitted by hand. findText gives -1 for an entry that is not in the box.
    void pick(const QString& text) {
        QComboBox* combo = picker->comboBox();
        const int index = combo->findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    }

    QStringList statuses;
    // Set by load(); the remembered layout is looked up under this same path.
    std::string path;
    // Destroyed before the base class's members, so the bridge it was built on outlives it.
    std::unique_ptr<MainLayout> layout;
    // Owned by the window's widget tree and valid as long as layout is.
    LayoutPicker* picker = nullptr;
};

TEST_F(LayoutPickerTest, AnotherPresetReloadsTheFileAndIsRememberedForIt) {
    load(mixedLog());
    EXPECT_TRUE(picker->isVisibleTo(layout.get()));
    EXPECT_EQ(picker->comboBox()->currentText(), "default");
    ASSERT_EQ(data->logArray().size(), 2u);
    EXPECT_EQ(data->logArray()[0].text, "Disk 3 full");

    // Filled from before the pick, so the first entry shows how the reload begins and the last how
    // it ends.
    std::vector<Data::Status> seen;
    QObject::connect(bridge.get(), &DataBridge::statusChanged,
                     [&] { seen.push_back(data->status()); });
    pick("log4j");
    // The status was already loaded before the pick, so the layout's name is waited for as well.
    ASSERT_TRUE(pumpUntil([&] {
        return data->status() == Data::Status::loaded && data->layout().name() == "log4j";
    }));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), Data::Status::reloading);
    EXPECT_EQ(seen.back(), Data::Status::loaded);
    // log4j reads the default layout's lines too, with "[ERROR]" as an unknown level: never listed.
    const std::vector<Log> shown = data->getFilteredLogs(layout->filter());
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Disk 4 full");
    EXPECT_EQ(picker->comboBox()->currentText(), "log4j");
    EXPECT_EQ(layout->countLabel()->text(), "1 logs");

    ASSERT_TRUE(LayoutPicker::rememberedLayout(path));
    EXPECT_EQ(LayoutPicker::rememberedLayout(path)->name(), "log4j");
    // Opened again, the file is read the way it was left; other files are still detected.
    Data again;
    again.setLayoutForFile(&LayoutPicker::rememberedLayout);
    DataBridge againBridge(again);
    again.loadFile(path);
    ASSERT_TRUE(pumpUntil([&] { return again.status() == Data::Status::loaded; }));
    EXPECT_EQ(again.layout().name(), "log4j");
    EXPECT_FALSE(LayoutPicker::rememberedLayout(path + ".other"));
}

TEST_F(LayoutPickerTest, CustomAsksForAPatternAndRefusesABadOne) {
    // A time that no form of inference knows: only a pattern reads it.
    load("2026-03-04 | 10:00:00 | ERROR | Disk | Disk 3 full\n", "custom.log");
    EXPECT_TRUE(layout->findChild<NoMatchView*>()->isVisibleTo(layout.get()));

    bool sawError = false;
    // Queued before the pick because the modal dialog runs its own event loop: pick() returns
    // after the dialog has closed, and this timer fires while it is open.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<CustomLayoutDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        QPushButton* ok = dialog->buttons()->button(QDialogButtonBox::Ok);
        dialog->patternField()->setText("%d{yyyy-MM-dd | HH:mm:ss} | %p | %c | %m %q");
        // Kept in a variable and checked after the pick, so the test also fails if the timer found
        // no dialog.
        sawError = !ok->isEnabled() && dialog->errorLabel()->text() == "unknown conversion %q";
        dialog->patternField()->setText("%d{yyyy-MM-dd | HH:mm:ss} | %p | %c | %m");
        EXPECT_TRUE(ok->isEnabled());
        EXPECT_TRUE(dialog->errorLabel()->text().isEmpty());
        ok->click();
    });
    pick(LayoutPicker::CUSTOM_ITEM);
    EXPECT_TRUE(sawError);
    // The file was loaded with no records before, so a record in the array is what shows that the
    // reload is done.
    ASSERT_TRUE(pumpUntil(
        [&] { return data->status() == Data::Status::loaded && !data->logArray().empty(); }));
    EXPECT_EQ(data->layout().name(), "%d{yyyy-MM-dd | HH:mm:ss} | %p | %c | %m");
    // The fourth field, read by %c, becomes the process of the record.
    EXPECT_EQ(data->logArray()[0].process, "Disk");
    EXPECT_TRUE(
        pumpUntil([&] { return !layout->findChild<NoMatchView*>()->isVisibleTo(layout.get()); }));
    EXPECT_EQ(LayoutPicker::rememberedPattern(path), "%d{yyyy-MM-dd | HH:mm:ss} | %p | %c | %m");
    // The custom layout stands in the list, with its whole pattern as the tooltip.
    QComboBox* combo = picker->comboBox();
    EXPECT_EQ(combo->itemData(combo->currentIndex()).toString(),
              "%d{yyyy-MM-dd | HH:mm:ss} | %p | %c | %m");
    // The entry that asks for a pattern stays last, after the custom layout that was added.
    EXPECT_EQ(combo->itemText(combo->count() - 1), LayoutPicker::CUSTOM_ITEM);

    // Cancel changes nothing.
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<CustomLayoutDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->reject();
    });
    pick(LayoutPicker::CUSTOM_ITEM);
    // Checked without pumping events: a cancelled dialog has not even started a reload.
    EXPECT_EQ(data->status(), Data::Status::loaded);
    EXPECT_EQ(data->layout().name(), "%d{yyyy-MM-dd | HH:mm:ss} | %p | %c | %m");
}

TEST_F(LayoutPickerTest, AnEmptyListSaysWhyWhenNoLineMatched) {
    load(
        "2026-03-04 <host-1> kernel: eth0 link down\n"
        "2026-03-04 <host-1> kernel: eth0 link up\n");
    auto* message = layout->findChild<NoMatchView*>();
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(message->isVisibleTo(layout.get()));
    // With nothing detected the default layout stands, and the first of the two lines is quoted as
    // the sample.
    EXPECT_EQ(message->text(),
              "No line matched the layout default; lines look like:\n"
              "2026-03-04 <host-1> kernel: eth0 link down");
    EXPECT_EQ(layout->countLabel()->text(), "0 logs");

    // A layout that reads no date at all in the file empties the list and says the same.
    pick("jsonl");
    ASSERT_TRUE(pumpUntil([&] {
        return data->status() == Data::Status::loaded && data->layout().name() == "jsonl";
    }));
    EXPECT_TRUE(data->loadingDatesData().shortDatesList.empty());
    EXPECT_TRUE(pumpUntil([&] {
        return message->text() ==
               "No line matched the layout jsonl; lines look like:\n"
               "2026-03-04 <host-1> kernel: eth0 link down";
    }));
    // The settings open again on a file with no day at all.
    layout->gearButton()->click();
    layout->gearButton()->click();
    ASSERT_NE(layout->datePicker(), nullptr);
    EXPECT_EQ(picker->comboBox()->currentText(), "jsonl");
}

TEST_F(LayoutPickerTest, TheLastOfQuickChoicesWins) {
    load(mixedLog());
    // No events are pumped between the picks, so the later choices come while the first reload is
    // still unfinished business.
    pick("log4j");
    pick("python");
    pick("log4j");
    ASSERT_TRUE(pumpUntil([&] { return data->status() == Data::Status::loaded; }));
    // A late result of an overtaken reload would land here, after the first loaded status, so the
    // checks follow the drain.
    drainBackground();
    EXPECT_EQ(data->status(), Data::Status::loaded);
    EXPECT_EQ(data->layout().name(), "log4j");
    EXPECT_EQ(layout->countLabel()->text(), "1 logs");
    EXPECT_EQ(LayoutPicker::rememberedLayout(path)->name(), "log4j");
    // Back to the layout that is on view while another reload is under way.
    pick("python");
    // log4j is still on view, yet this pick must count as a change: ignored, it would let the
    // python reload finish and take over.
    pick("log4j");
    ASSERT_TRUE(pumpUntil([&] { return data->status() == Data::Status::loaded; }));
    drainBackground();
    EXPECT_EQ(data->layout().name(), "log4j");
    EXPECT_EQ(layout->countLabel()->text(), "1 logs");
}

TEST_F(LayoutPickerTest, AListOfRecordsGivesWayToTheMessage) {
    load(mixedLog());
    ASSERT_EQ(layout->countLabel()->text(), "2 logs");
    pick("jsonl");
    auto* message = layout->findChild<NoMatchView*>();
    ASSERT_TRUE(pumpUntil([&] { return message->isVisibleTo(layout.get()); }));
    EXPECT_EQ(layout->countLabel()->text(), "0 logs");
    // The list itself is emptied too, not just covered by the message.
    EXPECT_EQ(layout->shownCount(), 0);
    pick("default");
    ASSERT_TRUE(pumpUntil([&] {
        return data->status() == Data::Status::loaded && data->layout().name() == "default";
    }));
    EXPECT_EQ(layout->countLabel()->text(), "2 logs");
    EXPECT_TRUE(pumpUntil([&] { return !message->isVisibleTo(layout.get()); }));
}

TEST_F(LayoutPickerTest, NoMessageWhenLinesMatchedButWereDropped) {
    // The INFO line fits the default layout but is not kept as a record. The message depends on
    // whether lines matched, not on whether the list is empty.
    load("2026-03-04 10:00:00,000 [INFO] [main] [Boot] - started\n");
    EXPECT_TRUE(data->logArray().empty());
    EXPECT_FALSE(layout->findChild<NoMatchView*>()->isVisibleTo(layout.get()));
}

}  // namespace

namespace {

// A narrow window squeezes the box: the prefix goes first, then the name is cut, so the
// settings row keeps to the window's width.
TEST(LayoutPickerText, ThePrefixGoesFirstThenTheNameIsCut) {
    // Widths are measured in the application's font, so the limits below hold whatever font the
    // machine has.
    const QFontMetrics metrics(QApplication::font());
    const QString prefix = "Layout: ";
    const int whole = metrics.horizontalAdvance(prefix + "logback");
    const int name = metrics.horizontalAdvance("logback");
    EXPECT_EQ(LayoutPicker::fittedText(metrics, prefix, "logback", whole + 40), "Layout: logback");
    EXPECT_EQ(LayoutPicker::fittedText(metrics, prefix, "logback", whole), "Layout: logback");
    // One pixel short of the whole text drops the prefix entirely instead of cutting it.
    EXPECT_EQ(LayoutPicker::fittedText(metrics, prefix, "logback", whole - 1), "logback");
    EXPECT_EQ(LayoutPicker::fittedText(metrics, prefix, "logback", name), "logback");
    const QString cut = LayoutPicker::fittedText(metrics, prefix, "logback", name - 1);
    EXPECT_TRUE(cut.endsWith(QChar(0x2026))) << cut.toStdString();
    // The ellipsis counts towards the width, so the cut name with it still fits.
    EXPECT_LE(metrics.horizontalAdvance(cut), name - 1);
}

TEST_F(LayoutPickerTest, TheBoxGivesWayInANarrowWindow) {
    load(mixedLog());
    QComboBox* combo = picker->comboBox();
    // The box may shrink below half its preferred width, which lets the settings row follow a
    // narrow window, but not to nothing.
    EXPECT_LT(combo->minimumSizeHint().width(), combo->sizeHint().width() / 2);
    EXPECT_GT(combo->minimumSizeHint().width(), 0);
}

}  // namespace
