/*
 * Checks how a record becomes a row of the log view, from its bytes to the pixels. The first tests
 * call the text functions directly: decoding, highlighting, counts, date ranges and heights. The
 * later ones show a list offscreen, find the built row by its record's id, and click, resize or
 * open it before they read its geometry and texts. Opening a row creates its details panel and
 * closing it removes the panel, while the list keeps the open state and the selected line. Resizes
 * are followed by processed events, since the geometry is read right after.
 */
#include <gtest/gtest.h>

#include <QHelpEvent>
#include <QToolTip>

#include <QLabel>
#include <QListView>
#include <QTest>

#include "core/text/Formatters.h"
#include "views/list/LineDetails.h"
#include "LogFixtures.h"
#include "views/style/Palette.h"
#include "views/list/RowText.h"

namespace {

// The highlighted stretches of a styled text, as its plain text with [brackets] around them.
QString marked(const StyledText& text) {
    // A segment counts as a hit by its colour alone, so two hits side by side would get a pair of
    // brackets apiece.
    QString out;
    for (const TextSegment& segment : text.text()) {
        const bool hit = segment.color == Palette::uiYellow();
        out += hit ? "[" + segment.text + "]" : segment.text;
    }
    return out;
}

// The other fields keep their defaults; the highlighting tests vary just these two.
Filter searching(const std::string& text, bool ignoreCase) {
    Filter filter;
    filter.searchText = text;
    filter.ignoreCase = ignoreCase;
    return filter;
}

// One search in one text. The expected text carries the brackets that marked() puts around hits.
struct HighlightCase {
    // The bytes as they stand in a log, which need not be valid UTF-8.
    const char* bytes;
    const char* search;
    bool ignoreCase;
    const char* expected;  // UTF-8
};

TEST(RowText, HighlightsEveryHitAndKeepsTheTextsOwnCapitals) {
    // Hits do not overlap: in "aaa" the search for "aa" goes on after the second letter and leaves
    // a single a. In the multi-byte case the first "err" starts at byte 8 but at character 6, as
    // two letters before it take two bytes apiece. Literals are split where a letter such as e
    // would otherwise be read as part of the hex escape.
    const HighlightCase cases[] = {
        {"ERROR while reading", "err", true, "[ERR]OR while reading"},
        {"ERROR while reading", "err", false, "ERROR while reading"},
        {"ERROR while reading", "ERR", false, "[ERR]OR while reading"},
        {"disk a, Disk b, DISK c", "disk", true, "[disk] a, [Disk] b, [DISK] c"},
        {"aaa", "aa", false, "[aa]a"},
        {"no hit here", "", true, "no hit here"},
        // Multi-byte letters before a hit: the byte ranges land on the right characters.
        {"Gr\xc3\xb6\xc3\x9f"
         "e err ERR",
         "err", true,
         "Gr\xc3\xb6\xc3\x9f"
         "e [err] [ERR]"},
        // A byte that is not UTF-8 shows as its Latin-1 letter and counts as one character.
        {"\xff"
         " fail",
         "fail", false,
         "\xc3\xbf"
         " [fail]"},
    };
    for (const HighlightCase& c : cases) {
        EXPECT_EQ(marked(RowText::highlighted(c.bytes, searching(c.search, c.ignoreCase))),
                  QString::fromUtf8(c.expected))
            << c.bytes << " / " << c.search;
    }
}

// The hits are those of the shown text: a Latin-1 byte is found by its letter, capitals
// fold beyond ASCII, and the marks land on whole characters, also after characters of two
// UTF-16 units and after bytes that are not UTF-8.
TEST(RowText, HighlightsWhatIsShown) {
    // A lone \xe9 is no UTF-8 and is shown as its Latin-1 letter, so the two-byte form of that
    // letter finds it. The emoji takes two UTF-16 units, which puts the hit after it at unit 3.
    // The Kelvin sign folds to a plain k, a match of three bytes against one.
    const HighlightCase cases[] = {
        {"caf\xe9 and CAF\xc3\x89", "caf\xc3\xa9", true, "[caf\xc3\xa9] and [CAF\xc3\x89]"},
        {"caf\xe9 and CAF\xc3\x89", "caf\xc3\xa9", false, "[caf\xc3\xa9] and CAF\xc3\x89"},
        {"\xf0\x9f\x98\x80 \xc9"
         "chec",
         "\xc3\xa9"
         "chec",
         true,
         "\xf0\x9f\x98\x80 [\xc3\x89"
         "chec]"},
        {"5 \xe2\x84\xaa max", "k", true, "5 [\xe2\x84\xaa] max"},
        {"\xff"
         "caf\xe9!",
         "CAF\xc3\x89", true,
         "\xc3\xbf"
         "[caf\xc3\xa9]!"},
    };
    for (const HighlightCase& c : cases) {
        EXPECT_EQ(marked(RowText::highlighted(c.bytes, searching(c.search, c.ignoreCase))),
                  QString::fromUtf8(c.expected))
            << c.bytes << " / " << c.search;
    }
}

// Whatever draws nothing or reorders the text is drawn as a mark, one character for one, so
// the hits still fall on the characters they matched.
TEST(RowText, InvisibleAndBidirectionalControlsShowAsMarks) {
    struct Case {
        const char* bytes;
        // UTF-16, so that a mark can be written as one escape.
        const char16_t* shown;
    };
    const Case cases[] = {
        // "evil" written backwards behind a right-to-left override.
        {"user \xe2\x80\xae" "live\xe2\x80\xac granted", u"user \u21c4live\u21c4 granted"},
        {"a\xe2\x81\xa6" "b\xe2\x81\xa9" "c\xe2\x80\x8f" "d", u"a\u21c4b\u21c4c\u21c4d"},
        {"\x1b[31mred\x07", u"\u241b[31mred\u2407"},
        {"nul\x01\x7f", u"nul\u2401\u2421"},
        {"csi \xc2\x9b" "2J", u"csi \ufffd2J"},
        {"tab\tstays", u"tab\tstays"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        const QString expected = QString::fromUtf16(c.shown);
        // decode() and highlighted() must agree on the shown text, whether or not the search has a
        // hit in it.
        EXPECT_EQ(RowText::decode(c.bytes), expected);
        Filter filter;
        filter.searchText = "live";
        const StyledText styled = RowText::highlighted(c.bytes, filter);
        EXPECT_EQ(styled.plainText(), expected);
    }
    // The hit stays on the letters it matched.
    Filter filter;
    filter.searchText = "live";
    const StyledText styled = RowText::highlighted("\xe2\x80\xaelive", filter);
    const QList<QTextLayout::FormatRange> formats = styled.formats(QFont());
    // The override is three bytes but one mark, at index 0, so the four letters start at 1 and not
    // at 3. A single range also means that the mark itself is not highlighted.
    ASSERT_EQ(formats.size(), 1);
    EXPECT_EQ(formats.front().start, 1);
    EXPECT_EQ(formats.front().length, 4);
}

TEST(RowText, HeaderTextsOfARecord) {
    LogMaker maker;
    const Log once = maker.single(Log::Title::WARN, "m", 7, 1614852000);
    // The range runs from the first occurrence's date to the last one's; the middle date does not
    // appear.
    const Log thrice =
        maker.make(Log::Title::ERROR, "P", "m",
                   {{1, 1614852000, "a", ""}, {5, 1614900000, "a", ""}, {9, 1614990000, "b", ""}});
    // Two occurrences at the same moment still show as a range, while a single occurrence shows
    // one date.
    const Log sameDates = maker.make(Log::Title::ERROR, "P", "m",
                                     {{1, 1614852000, "a", ""}, {2, 1614852000, "a", ""}});
    EXPECT_EQ(RowText::countText(once), "1x");
    EXPECT_EQ(RowText::countText(thrice), "3x");
    const QString first = QString::fromStdString(formatShortText(1614852000));
    EXPECT_EQ(RowText::dateRangeText(once), first);
    EXPECT_EQ(RowText::dateRangeText(thrice),
              first + " - " + QString::fromStdString(formatShortText(1614990000)));
    EXPECT_EQ(RowText::dateRangeText(sameDates), first + " - " + first);
}

TEST(RowText, DetailsMinHeightCountsUpTo35Lines) {
    LogMaker maker;
    // The heights follow 50 + 25 for a line, counted up to 35 lines: 10 lines give 50 + 250 = 300,
    // and both 35 and 200 give 50 + 875 = 925.
    for (auto [lines, height] : {std::pair{1, 75}, {10, 300}, {35, 925}, {200, 925}}) {
        std::vector<Occurrence> occurrences;
        for (int i = 0; i < lines; ++i) {
            occurrences.push_back({i, 0, "t", "x"});
        }
        EXPECT_EQ(RowText::detailsMinHeight(maker.make(Log::Title::ERROR, "P", "m", occurrences)),
                  height)
            << lines;
    }
}

// One list of rows with real widgets, shown offscreen.
class Row : public ::testing::Test {
  protected:
    void SetUp() override {
        std::vector<Occurrence> many;
        for (int i = 0; i < 40; ++i) {
            many.push_back({100 + i, 1614852000.0 + i, "pool-" + std::to_string(i),
                            "many " + std::to_string(i)});
        }
        source.logs = {
            maker.make(Log::Title::ERROR, "Storage", "Disk full on /var",
                       {{0, 1614852000, "main", "Disk full on /var\n\tat Disk.write(Disk.java:7)"},
                        {12, 1614859200, "io-1", "Disk full on /var again, disk 2"}}),
            maker.make(Log::Title::WARN, "Gateway", "Slow call", many),
        };
        view = std::make_unique<LogView>(source);
        // Tall enough for both rows opened at once: their details need at least 75 + 925 = 1000
        // pixels, which leaves 400 for the headers.
        view->resize(1500, 1400);
        view->show();
        view->setPositions(source.allPositions());
    }

    // The widget belongs to the view. Null when no row is built for the id, which is why tests
    // check it before use.
    LineView* row(int64_t id) const { return view->builtRowFor(id); }

    // The point is in the row's own coordinates, as its rectangles are.
    void click(LineView* row, QPoint at) { QTest::mouseClick(row, Qt::LeftButton, {}, at); }

    // The row drawn over black, without any window background.
    static QImage look(LineView* row) {
        QImage image(row->size(), QImage::Format_ARGB32);
        // A new QImage has undefined pixels, so without the fill the brightness could not be
        // compared.
        image.fill(Qt::black);
        row->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }

    // The brightest red in the rectangle, a measure of how strongly text is drawn that does not
    // depend on where its strokes fall. QRect's right and bottom are inside the rectangle, hence
    // the <=. An empty rectangle gives 0.
    static int maxRed(const QImage& image, const QRect& rect) {
        int red = 0;
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
            for (int x = rect.left(); x <= rect.right(); ++x) {
                red = std::max(red, qRed(image.pixel(x, y)));
            }
        }
        return red;
    }

    LogMaker maker;
    // Declared before the view, which is built on it, so that it is destroyed after it.
    VectorSource source;
    std::unique_ptr<LogView> view;
};

TEST_F(Row, ClickingTheTextsOrTheTimeRangeOpensAndClosesTheDetails) {
    LineView* first = row(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->details(), nullptr);
    EXPECT_EQ(first->headerOpacity(), 1.0);
    // Taken before the first click, as the measure for both the faded and the restored header.
    const QImage closedLook = look(first);

    click(first, first->textGroupRect().center());
    EXPECT_TRUE(view->rowIsOpen(0)) << "the list keeps the row open";
    // Opening keeps the same widget, so the pointer taken above stays good for the rest of the
    // test.
    ASSERT_EQ(row(0), first);
    ASSERT_NE(first->details(), nullptr);
    EXPECT_EQ(first->headerOpacity(), LineView::OPEN_OPACITY);
    // The level text is drawn fainter while open.
    QRect level = first->textGroupRect();
    // The group begins with the level, so its left third is enough to measure it.
    level.setWidth(level.width() / 3);
    // The margin of 30 keeps a slight difference in drawing from passing as a fade.
    EXPECT_LT(maxRed(look(first), level), maxRed(closedLook, level) - 30);

    // The whole header is the button: between the message and the time range too.
    click(first, QPoint(first->timeRangeRect().left() - 8, 10));
    EXPECT_FALSE(view->rowIsOpen(0));
    click(first, QPoint(first->timeRangeRect().left() - 8, 10));
    EXPECT_TRUE(view->rowIsOpen(0));

    click(first, first->timeRangeRect().center());
    EXPECT_FALSE(view->rowIsOpen(0));
    EXPECT_EQ(first->details(), nullptr);
    EXPECT_EQ(first->headerOpacity(), 1.0);
    // Closed again, the header is fully opaque, so the brightness must be equal and not merely
    // close.
    EXPECT_EQ(maxRed(look(first), level), maxRed(closedLook, level));
}

TEST_F(Row, ThePointerIsAHandOverTheClickableParts) {
    LineView* first = row(0);
    // The move event is what makes the row choose its cursor, so one is sent before each shape is
    // read.
    QTest::mouseMove(first, first->textGroupRect().center());
    EXPECT_EQ(first->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseMove(first, QPoint(first->timeRangeRect().left() - 8, 10));
    EXPECT_EQ(first->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseMove(first, first->timeRangeRect().center());
    EXPECT_EQ(first->cursor().shape(), Qt::PointingHandCursor);
    // Below the header, on the divider, the row is no button.
    QTest::mouseMove(first, QPoint(first->width() / 2, LineView::HEADER_HEIGHT));
    EXPECT_EQ(first->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(Row, TheDetailsListEveryLineAndShowTheSelectedTraceHighlighted) {
    Filter filter = searching("disk", true);
    // Set before the row is opened, so the details are created with the search already in place.
    view->setFilter(filter);
    view->toggleRow(0);
    LineDetails* details = row(0)->details();
    ASSERT_NE(details, nullptr);
    QAbstractItemModel* lines = details->occurrenceList()->model();
    ASSERT_EQ(lines->rowCount(), 2);
    EXPECT_EQ(lines->index(0, 0).data().toString(), "line 0:");
    EXPECT_EQ(lines->index(1, 0).data().toString(), "line 12:");
    EXPECT_EQ(lines->index(1, 0).data(OccurrenceModel::DateRole).toString(),
              QString::fromStdString(formatLongText(1614859200)));
    EXPECT_EQ(lines->index(1, 0).data(OccurrenceModel::ThreadRole).toString(), "[io-1]");

    // The first line is selected from the start.
    EXPECT_EQ(details->traceHeader()->text(), "Trace at line 0:");
    EXPECT_EQ(marked(*details->traceText()->styled()),
              "[Disk] full on /var\n\tat [Disk].write([Disk].java:7)");

    QListView* list = details->occurrenceList();
    // visualRect is in the viewport's coordinates, so the click goes to the viewport and not to
    // the list widget.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(lines->index(1, 0)).center());
    EXPECT_EQ(details->selectedLine(), 12);
    // The list remembers the selected line for the record. The details panel could not, being gone
    // once the row is closed.
    EXPECT_EQ(view->selectedLineOf(source.logs[0]), 12);
    EXPECT_EQ(details->traceHeader()->text(), "Trace at line 12:");
    EXPECT_EQ(marked(*details->traceText()->styled()), "[Disk] full on /var again, [disk] 2");

    // Closing and reopening keeps the selection.
    view->toggleRow(0);
    view->toggleRow(0);
    EXPECT_EQ(row(0)->details()->traceHeader()->text(), "Trace at line 12:");
}

TEST_F(Row, TheDetailsPanelIsAtLeastItsMinimumHeight) {
    view->toggleRow(0);
    view->toggleRow(1);
    EXPECT_GE(row(0)->height(), LineView::closedHeight() + 75);
    // Forty occurrences are capped at 35 lines, so the panel needs 50 + 35 * 25 = 925 below the
    // closed row.
    EXPECT_GE(row(100)->height(), LineView::closedHeight() + 925);
    // The occurrence list fills the panel's height but for the padding above and below it.
    EXPECT_GE(row(100)->details()->occurrenceList()->height(), 925 - 2 * LineDetails::PADDING);
}

}  // namespace

namespace {

TEST_F(Row, ANarrowRowElidesItsPartsInsteadOfDrawingThemOverEachOther) {
    const QString full = RowText::dateRangeText(source.logs[0]);
    // From roomy down to narrower than the texts, so that the one row passes through the forms of
    // its time range.
    for (int width : {900, 520, 380, 300, 120}) {
        view->resize(width, 600);
        // Lets the resize reach the row before its rectangles are read.
        QCoreApplication::processEvents();
        LineView* first = row(0);
        ASSERT_NE(first, nullptr) << width;
        const QRect texts = first->textGroupRect();
        const QRect time = first->timeRangeRect();
        EXPECT_LE(texts.right(), time.left()) << width;
        EXPECT_LE(time.right(), first->width()) << width;
        const QString shown = first->shownTimeRange();
        // The range is whole, in its short form, cut with an ellipsis or left out. Any other text
        // would have been cut off without a sign.
        EXPECT_TRUE(shown == full || shown == RowText::shortDateRangeText(source.logs[0]) ||
                    shown.endsWith(QChar(0x2026)) || shown.isEmpty())
            << width << " " << shown.toStdString();
        // The text must also fit the rectangle it is given, or it would run over its neighbour.
        EXPECT_LE(first->fontMetrics().horizontalAdvance(shown), time.width()) << width;
    }
    view->resize(300, 600);
    QCoreApplication::processEvents();
    EXPECT_NE(row(0)->shownTimeRange(), full) << "300 is too narrow for the whole range";
}

}  // namespace

namespace {

// In a narrow row the message is what is read: the process and the time range give way
// first, the range to its short form, and a cut process name shows whole in its tooltip.
TEST(RowRoom, TheMessageKeepsTheMostRoomInANarrowRow) {
    LogMaker maker;
    VectorSource source;
    const std::string process = "com.example.payments.gateway.internal.VeryLongProcessNameIndeed";
    source.logs.push_back(maker.make(
        Log::Title::ERROR, process,
        "Failed to persist the nightly settlement batch because the ledger service refused it",
        {{0, 1614852000, "main", "x"}, {1, 1614859200, "main", "y"}}));
    LogView view(source);
    view.resize(1800, 400);
    view.show();
    view.setPositions(source.allPositions());
    QCoreApplication::processEvents();
    // Taken once and used after the resizes below, which change the row's geometry but keep the
    // widget.
    LineView* row = view.builtRowFor(0);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->shownTimeRange(), RowText::dateRangeText(source.logs[0])) << "room for all";

    for (const int width : {900, 700, 560}) {
        SCOPED_TRACE(width);
        view.resize(width, 400);
        QCoreApplication::processEvents();
        const QRect message = row->textGroupRect();
        const QRect processRect = row->processRect();
        const QRect time = row->timeRangeRect();
        // The message comes last in the text group, so its width is what remains to the right of
        // the process name.
        const int messageWidth = message.right() - processRect.right();
        EXPECT_GT(messageWidth, processRect.width());
        EXPECT_GE(messageWidth, time.width());
        // Down to 700 pixels the short range still has to be whole; at 560 it may be cut further.
        if (width >= 700) {
            EXPECT_EQ(row->shownTimeRange(), RowText::shortDateRangeText(source.logs[0]));
        }
        EXPECT_LE(message.right(), time.left());
    }
    // The two times are 7200 seconds apart on the same day, so the short form writes the date once
    // and the hour twice.
    EXPECT_EQ(RowText::shortDateRangeText(source.logs[0]), "3/4/21 10:00 AM - 12:00 PM");

    // The cut process name, whole in its tooltip.
    const QPoint over = row->processRect().center();
    // Sent directly, so the test need not wait for the hover delay. The global position is what Qt
    // places a tooltip by.
    QHelpEvent help(QEvent::ToolTip, over, row->mapToGlobal(over));
    QCoreApplication::sendEvent(row, &help);
    EXPECT_EQ(QToolTip::text().toStdString(), process);
    // The tooltip is shared by the whole application, so it is put away before another test runs.
    QToolTip::hideText();
}

}  // namespace

namespace {

// A process name longer than the header ever shows is whole in the details, wrapped to the
// occurrences' width, above them; a short one is not repeated there.
TEST(RowRoom, ALongProcessNameIsWholeInTheDetails) {
    LogMaker maker;
    VectorSource source;
    const std::string process =
        "com.example.payments.gateway.internal.settlement.nightly.VeryLongProcessNameIndeed"
        "ThatNoHeaderCouldShow";
    source.logs.push_back(maker.make(Log::Title::ERROR, process, "Settlement refused",
                                     {{0, 1614852000, "main", "Settlement refused"},
                                      {1, 1614859200, "main", "Settlement refused"}}));
    source.logs.push_back(maker.make(Log::Title::ERROR, "Web", "Slow answer",
                                     {{2, 1614852000, "main", "Slow answer"}}));
    LogView view(source);
    view.show();
    view.setPositions(source.allPositions());
    for (const int width : {1600, 700}) {
        SCOPED_TRACE(width);
        view.resize(width, 900);
        QCoreApplication::processEvents();
        // The rows stay open across the resize, so toggling them in the second round would close
        // them.
        if (!view.rowIsOpen(0)) {
            view.toggleRow(0);
            view.toggleRow(1);
        }
        // The panels just created, or the new width, have to be laid out before they are measured.
        QCoreApplication::processEvents();
        LineView* row = view.builtRowFor(source.logs[0].id());
        ASSERT_NE(row, nullptr);
        ASSERT_NE(row->details(), nullptr);
        const ProcessName* name = row->details()->processName();
        ASSERT_TRUE(name->isVisible());
        EXPECT_EQ(name->name().toStdString(), process);
        const QStringList lines = name->shownLines();
        // Joined without a separator, the wrapped lines give the exact name back: wrapping loses
        // no character and adds none.
        EXPECT_EQ(lines.join(QString()).toStdString(), "Process: " + process);
        // At 700 the name has to wrap. At 1600 it may fit on one line, so nothing is asked there.
        if (width < 1000) {
            EXPECT_GT(lines.size(), 1);
        }
        // All of it is on the panel, within the occurrences' column, and above them.
        const QListView* occurrences = row->details()->occurrenceList();
        EXPECT_LE(name->width(), occurrences->width());
        // The height has to be enough for the name wrapped at the width it really got, or its last
        // line would be cut.
        EXPECT_GE(name->height(), ProcessName::heightFor(name->name(), name->width()));
        EXPECT_LE(name->geometry().bottom(), occurrences->geometry().top());
        EXPECT_LE(occurrences->geometry().bottom(), row->details()->height());
        // Room for both occurrences at 25 pixels a line, so the name above does not squeeze the
        // list.
        EXPECT_GE(occurrences->height(), 2 * 25);
        // The header shows it cut.
        EXPECT_LT(row->processRect().width(),
                  QFontMetrics(row->font()).horizontalAdvance(QString::fromStdString(process)));

        LineView* other = view.builtRowFor(source.logs[1].id());
        ASSERT_NE(other, nullptr);
        ASSERT_NE(other->details(), nullptr);
        // The widget exists for a short name too, but stays hidden.
        EXPECT_FALSE(other->details()->processName()->isVisible());
    }
}

}  // namespace
