/*
 * Checks how a stack trace is cut into blocks, searched, laid out, scrolled and copied. The block
 * tests need no widget: they compare the index of blocks with the text itself and with a walk from
 * its start. The fixture's open() puts a record with a trace on top of a list and opens its row,
 * and the widget tests then work on the row and trace view found there. Scroll positions are
 * counted in blocks, not pixels. The last test uses a trace view on its own, without a list.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <string>

#include "views/list/LineDetails.h"
#include "LogFixtures.h"
#include "views/list/TraceBlocks.h"
#include "views/list/TraceText.h"

namespace {

using Block = TraceBlocks::Block;

// Finds the blocks one after another: blockAt() stores the start of the next block in `at`, and
// npos after the last one. Since the walk starts at 0 before any check, an empty text still gives
// one block.
std::vector<Block> walk(std::string_view text) {
    std::vector<Block> blocks;
    for (size_t at = 0; at != std::string::npos;) {
        blocks.push_back(TraceBlocks::blockAt(text, at, &at));
    }
    return blocks;
}

std::string repeat(const std::string& piece, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) {
        out += piece;
    }
    return out;
}

// In UTF-8 the bytes after a character's first have 10 as their top two bits. 0x82 masked with
// 0xC0 gives 0x80 and counts; 0xE2 gives 0xC0 and starts a character.
bool continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

TEST(TraceBlocks, BlocksRebuildTheTextAndCutOnlyLongLinesAtBlanksOrCharacters) {
    // The counts of 3 below depend on this size: 5000 bytes need three blocks only while it is
    // under 2500, and 6001 bytes fit into three only while it is at least 2001.
    const size_t B = TraceBlocks::BLOCK_BYTES;
    struct Case {
        std::string text;
        int64_t count;
    };
    // A break separates two blocks, so "a\n" is "a" and an empty block, and "\n\n" is three empty
    // ones.
    const Case cases[] = {
        {"", 1},
        {"a", 1},
        {"a\n", 2},
        {"\n\n", 3},
        {"one\n\ttwo\r\nthree", 3},
        {std::string(5000, 'x'), 3},
        // A line break right at the cut ends the block there, leaving no empty block.
        {std::string(B, 'x') + "\ny", 2},
        {std::string(B + 1, 'x'), 2},
        {repeat("word ", 1000), 3},
        // Two-byte letters, and a three-byte one that an even cut would split.
        {repeat("\xc3\xa9", 3000), 3},
        {"a" + repeat("\xe2\x82\xac", 2000), 3},
    };
    for (const Case& c : cases) {
        const TraceBlocks blocks(c.text);
        ASSERT_EQ(blocks.count(), c.count) << c.text.substr(0, 40);
        std::string rebuilt;
        for (int64_t i = 0; i < blocks.count(); ++i) {
            const Block block = blocks.at(i);
            EXPECT_LE(block.end - block.begin, B);
            // A block starts a line exactly when it is the first or the block before it ended one;
            // the later pieces of a long line do not.
            EXPECT_EQ(block.startsLine, i == 0 || blocks.at(i - 1).endsLine);
            rebuilt += c.text.substr(block.begin, block.end - block.begin);
            // The break belongs to neither block, so it is put back here. The last block ends its
            // line at the end of the text, where there is no break to restore. A "\r" stays inside
            // its block.
            if (block.endsLine && i + 1 < blocks.count()) {
                rebuilt += '\n';
            }
            if (!block.endsLine) {
                const std::string_view cut(c.text.data() + block.begin, block.end - block.begin);
                // Looks at the last 200 bytes only, so a block cut within a line has to be at
                // least that long. If there is a blank among them, the cut must come right after a
                // blank, which stays with the earlier block.
                const bool blankNear = cut.substr(cut.size() - 200).find(' ') != std::string::npos;
                EXPECT_TRUE(!blankNear || cut.back() == ' ') << "a word is split";
                // The byte at `end` opens the next block, so it must be the first byte of a
                // character.
                EXPECT_FALSE(continuation(c.text[block.end])) << "a letter is split";
            }
        }
        EXPECT_EQ(rebuilt, c.text);
    }
}

TEST(TraceBlocks, AnyBlockOfALargeTraceIsTheOneAWalkFindsAcrossTheParallelParts) {
    // Larger than one thread walks alone: short lines, long ones, and a line of 1.5 MB
    // without a break, so that some parts start in the middle of it and are empty.
    std::string text;
    for (int i = 0; text.size() < (6u << 20); ++i) {
        // Has to come before the test for multiples of 500, since 9000 is one of them and would
        // otherwise get the ordinary long line.
        if (i == 9000) {
            text += std::string(1'500'000, 'q') + "\n";
        } else if (i % 500 == 0) {
            text += repeat("long line ", 1000) + "\n";
        } else {
            text += "\tat com.example.Stage" + std::to_string(i) + ".run(Stage.java:7)\n";
        }
    }
    // The walk goes from the start to the end in one go and knows nothing of parts, which makes it
    // the reference for the index.
    const std::vector<Block> expected = walk(text);
    const TraceBlocks blocks(text);
    ASSERT_EQ(blocks.count(), static_cast<int64_t>(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        const Block block = blocks.at(static_cast<int64_t>(i));
        ASSERT_EQ(block.begin, expected[i].begin) << i;
        ASSERT_EQ(block.end, expected[i].end) << i;
    }
}

Filter searching(const std::string& text) {
    Filter filter;
    filter.searchText = text;
    return filter;
}

TEST(TraceText, HitsAcrossACutShowOnBothSidesInTheLinesOwnPhase) {
    const size_t B = TraceBlocks::BLOCK_BYTES;
    // The cut falls after B bytes, four letters into "timeout": "time" ends the first block and
    // "out" begins the second. Hits are given relative to their block, hence {0, 3} there.
    const std::string across = std::string(B - 4, 'x') + "timeout" + std::string(100, 'x');
    const TraceBlocks acrossBlocks(across);
    ASSERT_EQ(acrossBlocks.count(), 2);
    EXPECT_EQ(TraceText::blockHits(across, acrossBlocks.at(0), searching("timeout")),
              (std::vector<TextRange>{{static_cast<int64_t>(B - 4), static_cast<int64_t>(B)}}));
    EXPECT_EQ(TraceText::blockHits(across, acrossBlocks.at(1), searching("timeout")),
              (std::vector<TextRange>{{0, 3}}));

    // "aa" in "baaaa…" is found at 1, 3, 5 …: the block after the cut at an even offset
    // starts inside a hit.
    const std::string odd = "b" + std::string(5000, 'a');
    const TraceBlocks oddBlocks(odd);
    const std::vector<TextRange> second =
        TraceText::blockHits(odd, oddBlocks.at(1), searching("aa"));
    ASSERT_GE(second.size(), 2u);
    // The hit that covers the last byte before the cut leaves one letter in this block, and the
    // next hit follows from 1. A search begun afresh at the cut would give {0, 2} first.
    EXPECT_EQ(second[0], (TextRange{0, 1}));
    EXPECT_EQ(second[1], (TextRange{1, 3}));

    // Short lines are searched on their own, case folded as the filter says.
    const std::string lines = "Timeout\nno\nTIMEOUT here";
    const TraceBlocks lineBlocks(lines);
    Filter ignoring = searching("timeout");
    ignoring.ignoreCase = true;
    EXPECT_EQ(TraceText::blockHits(lines, lineBlocks.at(2), ignoring),
              (std::vector<TextRange>{{0, 7}}));
    EXPECT_TRUE(TraceText::blockHits(lines, lineBlocks.at(1), ignoring).empty());
}

// One record with the given trace, and a few plain ones below it, in a list on screen.
class Trace : public ::testing::Test {
  protected:
    // Builds the list with the record on top, shows it and opens that row. Events are processed
    // before the checks so that pending layout work is done.
    void open(const std::string& trace, QSize size = {1400, 900}) {
        source.logs.push_back(maker.make(Log::Title::ERROR, "Importer", "Import failed",
                                         {{7, 1614852000, "main", trace}}));
        // These are numbered from 100 to 159, clear of the 7 by which row() finds the record with
        // the trace.
        for (int i = 0; i < 60; ++i) {
            source.logs.push_back(
                maker.single(Log::Title::WARN, "other " + letters(i).toStdString(), 100 + i));
        }
        view = std::make_unique<LogView>(source);
        view->resize(size);
        view->show();
        view->setPositions(source.allPositions());
        view->toggleRow(0);
        QCoreApplication::processEvents();
        ASSERT_NE(row(), nullptr);
        ASSERT_NE(row()->details(), nullptr);
    }

    // Looked up anew on each call, since a kept pointer would dangle once a test replaces the
    // view.
    LineView* row() const { return view->builtRowFor(7); }
    TraceText* trace() const { return row()->details()->traceText(); }

    // Gives count + 1 lines, as the message comes first, with no break at the end.
    static std::string manyLines(int count) {
        std::string text = "Import failed";
        for (int i = 0; i < count; ++i) {
            text += "\n\tat com.example.importer.Stage" + std::to_string(i) + ".run(Stage.java:42)";
        }
        return text;
    }

    LogMaker maker;
    VectorSource source;
    // Declared after the source so that it is destroyed before the records it was built on.
    std::unique_ptr<LogView> view;
};

// Whether anything but the background is drawn in the widget.
bool drawsSomething(QWidget* widget) {
    const QImage image = widget->grab().toImage();
    // Takes the bottom right pixel as the background, so that corner has to be free of text.
    const QRgb background = image.pixel(image.width() - 1, image.height() - 1);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != background) {
                return true;
            }
        }
    }
    return false;
}

TEST_F(Trace, AHugeTraceScrollsInsideAnOpenRowThatFitsTheListLayingOutOnlyWhatIsOnScreen) {
    open(manyLines(300'000));
    ASSERT_TRUE(trace()->scrolls());
    EXPECT_EQ(trace()->blockCount(), 300'001);
    EXPECT_LE(row()->height(), view->viewport()->height());
    EXPECT_TRUE(trace()->verticalScrollBar()->isVisible());
    // One more than the whole lines that fit, for a line that is partly visible.
    const int onScreen = trace()->viewport()->height() / trace()->fontMetrics().lineSpacing() + 1;
    // The bound grows with the height of the view and not with the length of the trace: three
    // screens of blocks and a fixed margin.
    EXPECT_LE(trace()->laidOutBlocks(), static_cast<size_t>(3 * onScreen + 64));
    EXPECT_TRUE(drawsSomething(trace()->viewport()));

    for (int page = 0; page < 40; ++page) {
        QTest::keyClick(trace(), Qt::Key_PageDown);
    }
    // A page may move up to three lines less than `onScreen`, and forty such pages must still have
    // passed.
    EXPECT_GT(trace()->topBlock(), 40 * (onScreen - 3));
    trace()->scrollToEnd();
    QCoreApplication::processEvents();
    EXPECT_GT(trace()->topBlock() + onScreen, 300'000);
    EXPECT_LE(trace()->laidOutBlocks(), static_cast<size_t>(3 * onScreen + 64));
    EXPECT_TRUE(drawsSomething(trace()->viewport()));
    // The scroll bar follows, and dragging it goes to that block.
    EXPECT_EQ(trace()->verticalScrollBar()->value(), trace()->topBlock());
    // The scroll bar's value is a block number, so setting it leads straight to that block.
    trace()->verticalScrollBar()->setValue(150'000);
    EXPECT_EQ(trace()->topBlock(), 150'000);
}

// In an open row, Ctrl+C copies what is selected in the trace, and the whole trace without a
// selection.
TEST_F(Trace, CtrlCInAnOpenRowCopiesTheSelectionElseTheWholeTrace) {
    open("first line\nsecond line");
    // Key presses and focus depend on an active window, so the list's window is made active before
    // the mouse and keys are used.
    view->window()->activateWindow();
    QApplication::setActiveWindow(view->window());
    const int line = trace()->fontMetrics().lineSpacing();
    QWidget* area = trace()->viewport();
    const QPoint from(0, line / 2);
    const QPoint to(trace()->fontMetrics().horizontalAdvance("first"), line / 2);
    QTest::mousePress(area, Qt::LeftButton, {}, from);
    QTest::mouseMove(area, to);
    QTest::mouseRelease(area, Qt::LeftButton, {}, to);
    ASSERT_TRUE(trace()->hasFocus());
    // A known text in the clipboard shows that the copy really replaced it.
    QGuiApplication::clipboard()->setText("before");
    QTest::keySequence(trace(), QKeySequence::Copy);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "first");
    trace()->clearSelection();
    QTest::keySequence(trace(), QKeySequence::Copy);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "first line\nsecond line");
}

TEST_F(Trace, AShortTraceTakesItsNaturalSizeAndTheRowGrowsWithIt) {
    open(manyLines(20));
    EXPECT_FALSE(trace()->scrolls());
    EXPECT_FALSE(trace()->verticalScrollBar()->isVisible());
    const int lines = 21;
    // Allows a line to be one pixel lower or two pixels higher than the font's spacing, so
    // rounding in the layout does not matter.
    EXPECT_GE(trace()->height(), lines * trace()->fontMetrics().lineSpacing() - lines);
    EXPECT_LE(trace()->height(), lines * (trace()->fontMetrics().lineSpacing() + 2));
    const QRect inRow(trace()->mapTo(row(), QPoint(0, 0)), trace()->size());
    EXPECT_TRUE(row()->rect().contains(inRow)) << "the whole trace is in the row";
}

TEST_F(Trace, AnUnbrokenMegabyteLineIsCutIntoBlocksThatWrapInsideTheBox) {
    std::string line;
    for (int i = 0; i < 1'000'000; ++i) {
        line += static_cast<char>('a' + i % 26);
    }
    open(line);
    EXPECT_TRUE(trace()->scrolls());
    // With no blank to cut at, the blocks are filled to the limit, so their number is the length
    // divided by the block size, rounded up.
    EXPECT_EQ(trace()->blockCount(),
              static_cast<int64_t>((line.size() + TraceBlocks::BLOCK_BYTES - 1) /
                                   TraceBlocks::BLOCK_BYTES));
    EXPECT_LE(trace()->width(), TraceText::MAX_WIDTH);
    EXPECT_LE(trace()->laidOutBlocks(), 8u);
    EXPECT_TRUE(drawsSomething(trace()->viewport()));
}

// Whether the widget took the wheel turn; one it leaves goes on to the list around it.
bool wheelDown(QWidget* widget) {
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    // An angle of -120 is one notch of a common mouse wheel, turned towards the user.
    QWheelEvent wheel(at, widget->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &wheel);
    return wheel.isAccepted();
}

TEST_F(Trace, TheWheelScrollsTheTraceAndAtItsEndLeavesItToTheList) {
    open(manyLines(5000));
    EXPECT_TRUE(wheelDown(trace()->viewport()));
    EXPECT_EQ(trace()->topBlock(), 3);

    trace()->scrollToEnd();
    const int64_t end = trace()->topBlock();
    // At the end the turn is left unaccepted and the position stays, so that the surrounding list
    // can scroll on.
    EXPECT_FALSE(wheelDown(trace()->viewport()));
    EXPECT_EQ(trace()->topBlock(), end);

    // A trace that does not scroll never takes the wheel.
    view.reset();
    // The old view is gone before its records are. Clearing them puts the new record at row 0
    // again, the row that open() toggles.
    source.logs.clear();
    open(manyLines(3));
    EXPECT_FALSE(wheelDown(trace()->viewport()));
}

TEST_F(Trace, ANarrowerListWrapsTheTraceNarrowerAndMeasuresTheRowAgain) {
    std::string trace = "Import failed";
    for (int i = 0; i < 12; ++i) {
        trace += "\n" + repeat("segment" + std::to_string(i) + " ", 14);
    }
    open(trace, {1600, 900});
    const int wide = row()->height();
    const int wideTrace = this->trace()->width();
    view->resize(900, 900);
    QCoreApplication::processEvents();
    EXPECT_LT(this->trace()->width(), wideTrace);
    const QSize room = LineDetails::traceRoom(source.logs[0], row()->details()->size());
    EXPECT_LE(this->trace()->width(), room.width());
    EXPECT_GT(row()->height(), wide) << "more lines once wrapped narrower";
    // The next row must start where the grown one ends, so the list has taken over the new height.
    EXPECT_EQ(view->rowTop(1) - view->rowTop(0), row()->height());
}

}  // namespace

namespace {

// A part of a trace is chosen with the mouse as in any text view, and Ctrl+C copies it as
// the file has it.
TEST(TraceSelection, DraggingSelectsTextAndCtrlCCopiesIt) {
    const std::string trace = "first line\nsecond line\n\tat third(File.java:3)";
    TraceText view;
    view.setTrace(trace, Filter{});
    view.fit(QSize(500, 300));
    view.show();
    QCoreApplication::processEvents();
    // Measured in the trace's own font, so the x positions below fall on the borders between
    // letters.
    const QFontMetrics metrics(TraceText::traceFont());
    const int line = metrics.lineSpacing();
    QWidget* area = view.viewport();
    // Half a line down is the middle of the first line, and one and a half the middle of the
    // second. The drag thus runs from after "fi" to after "sec".
    const QPoint from(metrics.horizontalAdvance("fi"), line / 2);
    const QPoint to(metrics.horizontalAdvance("sec"), line + line / 2);
    QTest::mousePress(area, Qt::LeftButton, {}, from);
    QTest::mouseMove(area, to);
    QTest::mouseRelease(area, Qt::LeftButton, {}, to);
    ASSERT_TRUE(view.hasSelection());
    EXPECT_EQ(view.selectedText().toStdString(), "rst line\nsec");

    QGuiApplication::clipboard()->setText("before");
    QTest::keySequence(&view, QKeySequence::Copy);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "rst line\nsec");

    // Backwards, to the end of the last line.
    QTest::mousePress(area, Qt::LeftButton, {}, QPoint(490, 2 * line + line / 2));
    QTest::mouseMove(area, QPoint(0, line + line / 2));
    QTest::mouseRelease(area, Qt::LeftButton, {}, QPoint(0, line + line / 2));
    EXPECT_EQ(view.selectedText().toStdString(), "second line\n\tat third(File.java:3)");

    // Another trace drops the selection.
    view.setTrace("other", Filter{});
    EXPECT_FALSE(view.hasSelection());
}

}  // namespace
