// The grouping by template in the window: the setting among the search settings and its
// memory, the template row with its chips, the values in the details and the narrowing to
// one of them, and the row menu's entries for a line's values.

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QSettings>
#include <QTest>
#include <QToolButton>

#include "LogFixtures.h"
#include "ViewTestSupport.h"
#include "core/records/Templates.h"
#include "views/controls/GroupingPicker.h"
#include "views/list/LineDetails.h"
#include "views/list/LineView.h"
#include "views/list/LogView.h"
#include "views/list/RowText.h"
#include "views/window/DataBridge.h"
#include "views/window/MainLayout.h"

namespace {

QByteArray usersLog() {
    const QByteArray day = utcDay(0);
    return logLine(day, 10, "ERROR", "Auth", "user alice denied on node-1") +
           logLine(day, 20, "ERROR", "Auth", "user bob denied on node-2") +
           logLine(day, 30, "ERROR", "Auth", "user alice denied on node-3") +
           logLine(day, 40, "WARN", "Disk", "disk full on sda") +
           logLine(day, 50, "ERROR", "Auth", "user carol denied on node-1");
}

class GroupingWindow : public PipelineFixtureBase, public ::testing::Test {
  protected:
    // The chosen grouping is remembered outside the fixture, so it is put back to digits on both
    // sides: no test starts from another's choice or leaves its own behind.
    void SetUp() override { GroupingPicker::remember(Grouping::digits); }
    void TearDown() override { GroupingPicker::remember(Grouping::digits); }

    // The grouping is set before the file is loaded, so the first records are already merged that
    // way. The layout is built last, over data that has settled, and a second call would replace
    // it. The function returns void because the ASSERT macros need that.
    void load(Grouping grouping, const QByteArray& text = usersLog()) {
        data->setGrouping(grouping);
        data->loadFile(writeFile(dir, "users.log", text));
        ASSERT_TRUE(waitUntilSettled());
        ASSERT_EQ(data->status(), Data::Status::loaded);
        layout = std::make_unique<MainLayout>(*bridge, nullptr);
        layout->resize(1400, 900);
        layout->show();
    }
    LogView* list() const { return layout->logView(); }
    // One string a row, in list order: the count, a space and the message as shown, for example
    // "2x user alice denied on node-1".
    std::vector<std::string> shown() const {
        std::vector<std::string> texts;
        for (size_t r = 0; r < list()->rowCount(); ++r) {
            const Log& log = list()->recordAt(r);
            texts.push_back(
                (RowText::countText(log) + " " + RowText::decode(RowText::shownBytes(log)))
                    .toStdString());
        }
        return texts;
    }

    std::unique_ptr<MainLayout> layout;
};

TEST_F(GroupingWindow, TheSettingRegroupsTheListOnViewAndIsKept) {
    load(Grouping::digits);
    EXPECT_EQ(shown(), (std::vector<std::string>{
                           "2x user alice denied on node-1", "1x user bob denied on node-2",
                           "1x disk full on sda", "1x user carol denied on node-1"}));
    // The picker is among the settings this button opens, and isVisible needs its parents to be
    // shown too.
    QTest::mouseClick(layout->gearButton(), Qt::LeftButton);
    QComboBox* box = layout->groupingPicker()->comboBox();
    ASSERT_TRUE(box->isVisible());
    EXPECT_EQ(box->currentText(), "Digits");

    box->setCurrentIndex(1);
    // Setting the index from code does not send activated, which Qt keeps for a choice by the
    // user, so the test sends it itself.
    emit box->activated(1);
    // The status alone is not enough: it is still loaded from before until the regrouping starts.
    // The row count going from 4 to 2 shows that the new records have arrived.
    ASSERT_TRUE(pumpUntil(
        [&] { return data->status() == Data::Status::loaded && list()->rowCount() == 2; }));
    // Alice twice, bob and carol make 4; the name and the node vary and become placeholders. The
    // disk line has nothing to be merged with and keeps its words.
    EXPECT_EQ(shown(),
              (std::vector<std::string>{"4x user <*> denied on <*>", "1x disk full on sda"}));
    EXPECT_EQ(GroupingPicker::remembered(), Grouping::templates);

    // Back to digits: the records of the digit merge, exactly.
    box->setCurrentIndex(0);
    emit box->activated(0);
    ASSERT_TRUE(pumpUntil(
        [&] { return data->status() == Data::Status::loaded && list()->rowCount() == 4; }));
    EXPECT_EQ(shown()[0], "2x user alice denied on node-1");
    EXPECT_EQ(GroupingPicker::remembered(), Grouping::digits);
}

TEST_F(GroupingWindow, PlaceholdersAreChipsAndSearchHitsStillShow) {
    load(Grouping::templates);
    const Log& auth = list()->recordAt(0);
    // A copy of the window's filter with a search text added. The layout's own search stays empty,
    // so the rows keep their places.
    Filter filter = layout->filter();
    filter.searchText = "denied";
    const StyledText text = RowText::shownMessage(auth, filter);
    EXPECT_EQ(text.plainText(), "user <*> denied on <*>");
    std::vector<std::pair<int, int>> chips;
    bool hit = false;
    for (const QTextLayout::FormatRange& range : text.formats(QFont())) {
        // A background marks a chip and a foreground colour marks a search hit, so one pass over
        // the formats collects both.
        if (range.format.background().style() != Qt::NoBrush) {
            chips.emplace_back(range.start, range.length);
        }
        // In "user <*> denied on <*>" the word denied starts at 9 and is 6 long. The placeholders
        // start at 5 and 19, each 3 long, which are the chips expected below.
        hit = hit || (range.start == 9 && range.length == 6 &&
                      range.format.foreground().style() != Qt::NoBrush);
    }
    EXPECT_EQ(chips, (std::vector<std::pair<int, int>>{{5, 3}, {19, 3}}));
    EXPECT_TRUE(hit);
    // A record without template has no chip.
    const StyledText disk = RowText::shownMessage(list()->recordAt(1), filter);
    for (const QTextLayout::FormatRange& range : disk.formats(QFont())) {
        EXPECT_EQ(range.format.background().style(), Qt::NoBrush);
    }
}

TEST_F(GroupingWindow, TheDetailsCountEachPlaceholdersValuesAndAClickNarrowsTheLines) {
    load(Grouping::templates);
    const Log& auth = list()->recordAt(0);
    // The row has to be opened first: the details checked below belong to an open row.
    list()->toggleRow(0);
    LineView* row = list()->builtRowFor(auth.id());
    ASSERT_NE(row, nullptr);
    ASSERT_NE(row->details(), nullptr);
    LineDetails* details = row->details();
    ASSERT_TRUE(details->valuesLabel()->isVisible());
    const QString values = details->valuesLabel()->text();
    EXPECT_TRUE(values.contains(">alice</a> 2, ")) << values.toStdString();
    EXPECT_TRUE(values.contains(">bob</a> 1, ")) << values.toStdString();
    EXPECT_TRUE(values.contains(">node-1</a> 2")) << values.toStdString();
    QAbstractItemModel* lines = details->occurrenceList()->model();
    EXPECT_EQ(lines->rowCount(), 4);

    // The link of alice, the first value of the first placeholder.
    emit details->valuesLabel()->linkActivated("0:0");
    // The same model is read before and after: the click narrows its rows at once, with no events
    // pumped in between.
    ASSERT_EQ(lines->rowCount(), 2);
    // Lines are numbered from 0 in the file, so alice's are 0 and 2.
    EXPECT_EQ(lines->index(0, 0).data(OccurrenceModel::LineRole).toLongLong(), 0);
    EXPECT_EQ(lines->index(1, 0).data(OccurrenceModel::LineRole).toLongLong(), 2);
    EXPECT_EQ(details->selectedLine(), 0);
    // The same link a second time lifts the narrowing, and the four lines are back.
    emit details->valuesLabel()->linkActivated("0:0");
    EXPECT_EQ(lines->rowCount(), 4);
}

TEST_F(GroupingWindow, TheRowMenuExcludesOrSearchesTheValuesOfTheSelectedLine) {
    load(Grouping::templates);
    const Log& auth = list()->recordAt(0);
    std::unique_ptr<QMenu> menu(list()->rowMenu(auth, nullptr, 1));
    QStringList texts;
    for (QAction* action : menu->actions()) {
        if (!action->isSeparator()) {
            texts.append(action->text());
        }
    }
    // The values come after the fixed entries, an exclude and a search for each placeholder, in
    // the order of the message.
    EXPECT_EQ(texts, (QStringList{"Hide entries like this", "Hide process Auth", "Copy message",
                                  "Copy row", "Exclude bob", "Search bob", "Exclude node-2",
                                  "Search node-2"}));
    // A record whose template has no placeholder offers none.
    std::unique_ptr<QMenu> plain(list()->rowMenu(list()->recordAt(1), nullptr));
    for (QAction* action : plain->actions()) {
        EXPECT_FALSE(action->text().startsWith("Exclude ") || action->text().startsWith("Search "))
            << action->text().toStdString();
    }
    const auto named = [&](const QString& text) {
        for (QAction* action : menu->actions()) {
            if (action->text() == text) {
                return action;
            }
        }
        // The cast gives both returns the type QAction*, which a lambda without a declared return
        // type needs.
        return static_cast<QAction*>(nullptr);
    };
    ASSERT_NE(named("Search bob"), nullptr);
    ASSERT_NE(named("Exclude bob"), nullptr);

    // bob is in no record's message: the search looks in the traces.
    named("Search bob")->trigger();
    EXPECT_EQ(layout->searchField()->text(), "bob");
    EXPECT_TRUE(layout->traceToggle()->isChecked());
    // The record's message shows <*> where the name was, so this one row can only come from a
    // match in the traces.
    EXPECT_EQ(list()->rowCount(), 1u);
    named("Exclude bob")->trigger();
    EXPECT_EQ(layout->excludeField()->text(), "bob");
}

// With templates, "Hide entries like this" hides the record's template only: not another
// template whose messages hold its words, and not a record of the digit merge.
TEST_F(GroupingWindow, HideEntriesLikeThisHidesTheTemplateOnly) {
    const QByteArray day = utcDay(0);
    // Adds a longer template that begins with the words of the first, and a Gateway line worded
    // like the Auth ones. That line differs from them in its process and stays a record of its
    // own.
    load(Grouping::templates,
         usersLog() + logLine(day, 60, "ERROR", "Auth", "user dave denied on node-4, retrying") +
             logLine(day, 70, "ERROR", "Auth", "user erin denied on node-5, retrying") +
             logLine(day, 80, "ERROR", "Gateway", "user frank denied on node-6"));
    const std::vector<std::string> all = shown();
    // Fatal if wrong, because the row numbers used below rely on this order.
    ASSERT_EQ(all, (std::vector<std::string>{"4x user <*> denied on <*>", "1x disk full on sda",
                                             "2x user <*> denied on <*>, retrying",
                                             "1x user frank denied on <*>"}));
    // Triggers the first entry of a row's menu and returns the term its tool tip offered. The row
    // counts in the list as it is now, so numbers shift after each hiding: the retrying template
    // is row 2 at first and row 1 once row 0 is hidden.
    const auto hideLike = [&](size_t row) {
        std::unique_ptr<QMenu> menu(list()->rowMenu(list()->recordAt(row), nullptr));
        QAction* action = menu->actions().value(0);
        EXPECT_EQ(action->text(), "Hide entries like this");
        EXPECT_TRUE(action->isEnabled());
        const QString offered = action->toolTip();
        action->trigger();
        return offered.toStdString();
    };
    EXPECT_EQ(hideLike(0), "template:user <*> denied on <*>");
    EXPECT_EQ(layout->excludeField()->text(), "template:user <*> denied on <*>");
    // Both rows that contain the hidden template's words or share its wording stay.
    EXPECT_EQ(shown(), (std::vector<std::string>{"1x disk full on sda",
                                                 "2x user <*> denied on <*>, retrying",
                                                 "1x user frank denied on <*>"}));
    // A template with a comma: the comma is kept inside the term.
    EXPECT_EQ(hideLike(1), "template:user <*> denied on <*>\\, retrying");
    EXPECT_EQ(layout->excludeField()->text(),
              "template:user <*> denied on <*>, template:user <*> denied on <*>\\, retrying");
    EXPECT_EQ(shown(),
              (std::vector<std::string>{"1x disk full on sda", "1x user frank denied on <*>"}));
    // Offered again, it is not added twice.
    layout->addExcludeTerm("template:user <*> denied on <*>\\, retrying");
    EXPECT_EQ(layout->excludeField()->text(),
              "template:user <*> denied on <*>, template:user <*> denied on <*>\\, retrying");

    // With digits the records have no template: the terms hide none, and the menu offers the
    // message up to its first digit, as it always did.
    QTest::mouseClick(layout->gearButton(), Qt::LeftButton);
    QComboBox* box = layout->groupingPicker()->comboBox();
    box->setCurrentIndex(0);
    emit box->activated(0);
    // Of the eight lines only alice's two merge by digits, which makes 7 records. Seeing all of
    // them shows that the two template terms still in the field hide none.
    ASSERT_TRUE(pumpUntil(
        [&] { return data->status() == Data::Status::loaded && list()->rowCount() == 7; }));
    // The first row's message is "user alice denied on node-1", cut before the 1.
    EXPECT_EQ(hideLike(0), "user alice denied on node-");
}

}  // namespace
