/*
 * Exercises a list that builds widgets only for the rows in view. A test fills source.logs and
 * then calls show(), which makes the view over that source and hands it the positions to show;
 * after that it scrolls, toggles, filters or presses keys and reads the result back. toggleRow(),
 * rowTop() and rowIsOpen() take a row among the positions shown, setPositions() takes indices into
 * source.logs, and builtRowFor() takes a record's id, here the line number of its first
 * occurrence.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QListView>
#include <QScrollBar>
#include <QTest>

#include "views/list/LineDetails.h"
#include "LogFixtures.h"

namespace {

class List : public ::testing::Test {
  protected:
    void show(int width = 1200, int height = 800) {
        view = std::make_unique<LogView>(source);
        view->resize(width, height);
        view->show();
        view->setPositions(source.allPositions());
    }

    std::vector<int64_t> idsOfBuiltRows() const {
        std::vector<int64_t> ids;
        for (LineView* row : view->builtRows()) {
            ids.push_back(row->log()->id());
        }
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    LogMaker maker;
    VectorSource source;
    // Declared last so that it is destroyed first, while the source it was made with still exists.
    std::unique_ptr<LogView> view;
};

TEST_F(List, AMillionRecordsBuildOnlyTheRowsInView) {
    const size_t count = 1'000'000;
    // A thousand messages, their texts stored once.
    std::vector<std::string_view> texts;
    for (int k = 0; k < 1000; ++k) {
        texts.push_back(maker.keep("Request failed at stage " + letters(k).toStdString()));
    }
    Log log = maker.single(Log::Title::ERROR, "", 0);
    source.logs.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        log.title = i % 2 ? Log::Title::WARN : Log::Title::ERROR;
        log.text = log.traceAtLine[0] = texts[i % texts.size()];
        log.lineNum[0] = static_cast<int64_t>(i);
        source.logs.push_back(log);
    }
    show();
    // The 2 allows for rows cut off at the top and bottom edges: with 30-pixel rows, a 795-pixel
    // viewport would give 26 + 2 = 28.
    const int inView = view->viewport()->height() / LineView::closedHeight() + 2;
    EXPECT_EQ(view->rowCount(), count);
    EXPECT_EQ(view->contentHeight(),
              LogView::TOP_PADDING + static_cast<int64_t>(count) * LineView::closedHeight());
    EXPECT_GT(view->builtRows().size(), 10u);
    EXPECT_LE(view->builtRows().size(), static_cast<size_t>(inView));
    EXPECT_NE(view->builtRowFor(0), nullptr);

    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    EXPECT_LE(view->builtRows().size(), static_cast<size_t>(inView));
    EXPECT_EQ(view->builtRowFor(0), nullptr);
    ASSERT_NE(view->builtRowFor(static_cast<int64_t>(count - 1)), nullptr);
    // QRect::bottom() is top + height - 1, so a last row flush with the viewport ends at height -
    // 1.
    EXPECT_EQ(view->builtRowFor(static_cast<int64_t>(count - 1))->geometry().bottom(),
              view->viewport()->height() - 1);

    // A row in the middle opens where it is; rows below move down by its panel.
    view->verticalScrollBar()->setValue(static_cast<int>(view->rowTop(500'000)));
    view->toggleRow(500'000);
    LineView* opened = view->builtRowFor(500'000);
    ASSERT_NE(opened, nullptr);
    EXPECT_NE(opened->details(), nullptr);
    // Messages repeat every 1000 records with the same level, so rows such as 499'000 open too and
    // push this one down. The difference of two neighbouring tops leaves only this row's own
    // height.
    EXPECT_EQ(view->rowTop(500'001) - view->rowTop(500'000), opened->height());
    EXPECT_LE(view->builtRows().size(), static_cast<size_t>(inView));
}

TEST_F(List, AnEmptyListHasNoRows) {
    show();
    EXPECT_TRUE(view->builtRows().empty());
    EXPECT_EQ(view->contentHeight(), LogView::TOP_PADDING);
}

TEST_F(List, RowsStartBelowTheTopPaddingAndLeaveRoomAtTheRight) {
    source.logs = {maker.single(Log::Title::ERROR, "a", 1), maker.single(Log::Title::WARN, "b", 2)};
    show();
    EXPECT_EQ(view->builtRowFor(1)->geometry(),
              QRect(0, LogView::TOP_PADDING, view->viewport()->width() - LogView::RIGHT_PADDING,
                    LineView::closedHeight()));
    EXPECT_EQ(view->builtRowFor(2)->y(), LogView::TOP_PADDING + LineView::closedHeight());
}

TEST_F(List, RowsKeepTheirWidgetOpenDetailsAndSelectedLineAcrossRefiltering) {
    for (int i = 0; i < 6; ++i) {
        source.logs.push_back(
            maker.make(Log::Title::ERROR, "P", "message " + letters(i).toStdString(),
                       {{i * 10, 0, "t", "first"}, {i * 10 + 1, 0, "t", "second"}}));
    }
    show();
    LineView* kept = view->builtRowFor(30);
    view->toggleRow(3);
    view->builtRowFor(30)->details()->occurrenceList()->setCurrentIndex(
        view->builtRowFor(30)->details()->occurrenceList()->model()->index(1, 0));
    ASSERT_EQ(view->selectedLineOf(source.logs[3]), 31);

    view->setPositions({1, 3, 5});
    EXPECT_EQ(idsOfBuiltRows(), (std::vector<int64_t>{10, 30, 50}));
    EXPECT_EQ(view->builtRowFor(30), kept) << "a row that stays is not built anew";
    // Leaving record 3 out drops its row, so its open state and selected line have to outlast the
    // built row. The pointer in kept is not used after this.
    view->setPositions({0, 2});
    EXPECT_EQ(view->builtRowFor(30), nullptr);
    view->setPositions(source.allPositions());
    LineView* back = view->builtRowFor(30);
    ASSERT_NE(back->details(), nullptr);
    EXPECT_EQ(back->details()->selectedLine(), 31);
    EXPECT_EQ(back->details()->traceHeader()->text(), "Trace at line 31:");
}

// The first two records differ only in "A" and "B" and in their line, and open together. The third
// shares "A" and the text with the first, but its level differs, so it stays closed.
TEST_F(List, TogglingOpensEveryRecordOfTheSameMessageAndLevel) {
    source.logs = {maker.make(Log::Title::ERROR, "A", "same", {{1, 0, "t", "x"}}),
                   maker.make(Log::Title::ERROR, "B", "same", {{2, 0, "t", "x"}}),
                   maker.make(Log::Title::WARN, "A", "same", {{3, 0, "t", "x"}})};
    show();
    view->toggleRow(0);
    EXPECT_NE(view->builtRowFor(1)->details(), nullptr);
    EXPECT_NE(view->builtRowFor(2)->details(), nullptr);
    EXPECT_EQ(view->builtRowFor(3)->details(), nullptr);
}

TEST_F(List, EnterOrSpaceTogglesTheCurrentRow) {
    for (int i = 0; i < 3; ++i) {
        source.logs.push_back(maker.single(Log::Title::ERROR, "m " + letters(i).toStdString(), i));
    }
    show();
    view->setFocus();
    // With no current row yet, the first Down lands on row 0 and the second on row 1.
    QTest::keyClick(view.get(), Qt::Key_Down);
    QTest::keyClick(view.get(), Qt::Key_Down);
    ASSERT_EQ(view->currentRow(), std::optional<size_t>(1));
    QTest::keyClick(view.get(), Qt::Key_Return);
    EXPECT_TRUE(view->rowIsOpen(1));
    QTest::keyClick(view.get(), Qt::Key_Space);
    EXPECT_FALSE(view->rowIsOpen(1));
    EXPECT_FALSE(view->rowIsOpen(0));

    // The current row follows its record when the list is filtered.
    view->setPositions({1, 2});
    // Without position 0, the record at position 1 moves from row 1 to row 0.
    EXPECT_EQ(view->currentRow(), std::optional<size_t>(0));
}

}  // namespace
