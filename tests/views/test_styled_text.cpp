/*
 * Checks how a text is cut into styled segments and how those are measured and painted. The
 * segment tests lay styles on a text through fixed range lists and compare the resulting segments
 * or layout formats with ones written out by hand. The drawing tests paint into an off-screen
 * image and look at the colour and place of its pixels, so they open no window. The last test
 * holds thousands of generated ranges against a plain character-by-character reckoning. Ranges are
 * half-open and count from the start of the text.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "views/style/Palette.h"
#include "views/style/TextStyle.h"

namespace {

using Ranges = std::vector<StyledText::Range>;

// Turns a fixed list into the callback that style() asks for its ranges. The lambda keeps its own
// copy of the list and ignores the text it is given, so a case can also hand over ranges that do
// not fit the text.
StyledText::RangesFunction at(Ranges ranges) {
    return [ranges](const QString&) { return ranges; };
}

// The empty optional means the segment has no colour of its own; when drawn, it takes the default
// colour passed to the drawing call.
TextSegment plain(const QString& text) {
    return {text, std::nullopt, false};
}
TextSegment colored(const QString& text, const QColor& color, bool bold = false) {
    return {text, color, bold};
}

const QColor RED(200, 20, 20);

// Empty text gives no segments at all rather than one empty segment, and a style laid over it does
// not change that.
TEST(StyledText, UnstyledTextIsOnePlainSegmentAndEmptyTextIsNone) {
    EXPECT_EQ(StyledText("hello").text(), std::vector<TextSegment>{plain("hello")});
    EXPECT_TRUE(StyledText("").text().empty());
    EXPECT_TRUE(StyledText("").style(TextStyle::highlight()).text().empty());
    EXPECT_TRUE(StyledText("").formats(QFont()).isEmpty());
}

// The two foreground colours share a key, so the blue given last replaces the red. Bold has a key
// of its own and stays, which leaves one segment that is both blue and bold.
TEST(StyledText, InitialStylesCoverEveryCharacterAndTheLaterOfOneKeyWins) {
    const StyledText text("abc", {TextStyle::foregroundColor(RED), TextStyle::bold(),
                                  TextStyle::foregroundColor(Qt::blue)});
    EXPECT_EQ(text.text(), std::vector<TextSegment>{colored("abc", QColor(Qt::blue), true)});
}

// `make` is a function so that the text is built and styled inside the running test, not while the
// cases are being registered.
struct SegmentCase {
    // Becomes the last part of the test's name, so it must be unique among the cases and hold only
    // characters GoogleTest accepts there.
    const char* name;
    std::function<StyledText()> make;
    std::vector<TextSegment> expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SegmentCase. A failure then shows the case's name instead of a dump of its bytes.
void PrintTo(const SegmentCase& c, std::ostream* os) {
    *os << c.name;
}

class StyledTextSegments : public ::testing::TestWithParam<SegmentCase> {};

TEST_P(StyledTextSegments, RenderAsExpected) {
    EXPECT_EQ(GetParam().make().text(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StyledTextSegments,
    ::testing::Values(
        SegmentCase{
            "FirstAndLastLetterHighlighted",
            [] {
                // The end is exclusive: {0, 1} is "a" alone and {4, 5} is "e" alone.
                return StyledText("abcde").style(TextStyle::highlight(), at({{0, 1}, {4, 5}}));
            },
            {colored("a", Palette::uiYellow()), plain("bcd"), colored("e", Palette::uiYellow())}},
        SegmentCase{"HighlightReplacesAColourOnlyOnItsRange",
                    [] {
                        return StyledText("abcdef")
                            .style(TextStyle::foregroundColor(RED))
                            .style(TextStyle::highlight(), at({{2, 4}}));
                    },
                    {colored("ab", RED), colored("cd", Palette::uiYellow()), colored("ef", RED)}},
        SegmentCase{
            "BoldCombinesWithEitherColour",
            [] {
                // Bold over [1, 3) crosses the colour change at 2, so it splits both colours: "b"
                // is red and bold, "c" yellow and bold. "e" and "f" carry equal styles and stay
                // one segment.
                return StyledText("abcdef")
                    .style(TextStyle::foregroundColor(RED))
                    .style(TextStyle::highlight(), at({{2, 4}}))
                    .style(TextStyle::bold(), at({{1, 3}}));
            },
            {colored("a", RED), colored("b", RED, true), colored("c", Palette::uiYellow(), true),
             colored("d", Palette::uiYellow()), colored("ef", RED)}},
        SegmentCase{"EmptyRangeListChangesNothing",
                    [] {
                        // An empty list styles nothing, unlike leaving the callback out, which
                        // styles the whole text.
                        return StyledText("abc")
                            .style(TextStyle::bold(), at({{0, 1}}))
                            .style(TextStyle::highlight(), at({}));
                    },
                    {{"a", std::nullopt, true}, plain("bc")}},
        SegmentCase{"OverlappingAndRepeatedRanges",
                    [] {
                        // The union of [1, 4) and [2, 6) is [1, 6), so "bcdef" comes out as one
                        // segment, and naming a range twice adds nothing.
                        return StyledText("abcdefgh")
                            .style(TextStyle::highlight(), at({{1, 4}, {2, 6}, {2, 6}}));
                    },
                    {plain("a"), colored("bcdef", Palette::uiYellow()), plain("gh")}},
        SegmentCase{
            "RangesOutsideTheTextAreClampedOrIgnored",
            [] {
                // {-3, 1} is cut to [0, 1) and {2, 99} to [2, 3). {5, 7} lies past the end and {2,
                // 1} runs backwards, so neither styles anything.
                return StyledText("abc").style(TextStyle::highlight(),
                                               at({{-3, 1}, {2, 99}, {5, 7}, {2, 1}}));
            },
            {colored("a", Palette::uiYellow()), plain("b"), colored("c", Palette::uiYellow())}},
        SegmentCase{
            "MarkupIsKeptVerbatim",
            [] {
                return StyledText("<b>x</b> &amp; <i>").style(TextStyle::highlight(), at({{3, 4}}));
            },
            {plain("<b>"), colored("x", Palette::uiYellow()), plain("</b> &amp; <i>")}},
        SegmentCase{"PositionsAreUtf16Units",
                    [] {
                        // U+1F600 takes two UTF-16 units, so "x" is at 3.
                        return StyledText(QString::fromUtf8("\xc3\xa9\xf0\x9f\x98\x80x"))
                            .style(TextStyle::highlight(), at({{3, 4}}));
                    },
                    {plain(QString::fromUtf8("\xc3\xa9\xf0\x9f\x98\x80")),
                     colored("x", Palette::uiYellow())}}),
    [](const auto& info) { return std::string(info.param.name); });

// The source text must survive styling, because callers may go on using it. The styled copy has
// three segments, "a", "b" and "cde", over the same plain text.
TEST(StyledText, StylingReturnsANewValueAndLeavesTheReceiver) {
    const StyledText original("abcde");
    const StyledText styled = original.style(TextStyle::highlight(), at({{1, 2}}));
    EXPECT_EQ(original.text(), std::vector<TextSegment>{plain("abcde")});
    EXPECT_EQ(styled.text().size(), 3u);
    EXPECT_EQ(styled.plainText(), original.plainText());
}

// [1, 3) and [3, 5) touch at 3 without overlapping. They must merge into a single format of length
// 4 from 1, with no seam left between them.
TEST(StyledText, AdjacentHitsRenderLikeOneHit) {
    const StyledText two = StyledText("abcdef").style(TextStyle::highlight(), at({{1, 3}, {3, 5}}));
    const StyledText one = StyledText("abcdef").style(TextStyle::highlight(), at({{1, 5}}));
    EXPECT_EQ(two.text(), one.text());
    ASSERT_EQ(two.formats(QFont()).size(), 1);
    EXPECT_EQ(two.formats(QFont()).front().start, 1);
    EXPECT_EQ(two.formats(QFont()).front().length, 4);
}

TEST(StyledText, TheOneRangeFormDefaultsToTheWholeText) {
    EXPECT_EQ(StyledText("abc").style(TextStyle::bold()).text(),
              (std::vector<TextSegment>{{"abc", std::nullopt, true}}));
    // A callback may also return a single range worked out from the text: for "abcd" it gives {1,
    // 3}, which is "bc".
    EXPECT_EQ(
        StyledText("abcd")
            .style(TextStyle::highlight(),
                   [](const QString& s) {
                       return StyledText::Range{1, int(s.size()) - 1};
                   })
            .text(),
        (std::vector<TextSegment>{plain("a"), colored("bc", Palette::uiYellow()), plain("d")}));
}

// The unstyled "cd" in the middle gets no format, so there are two formats for three stretches of
// text.
TEST(StyledText, FormatsCarryColourAndWeightOnTheStyledStretchesOnly) {
    const auto formats = StyledText("abcdef")
                             .style(TextStyle::highlight(), at({{0, 2}}))
                             .style(TextStyle::bold(), at({{4, 6}}))
                             .formats(QFont());
    ASSERT_EQ(formats.size(), 2);
    EXPECT_EQ(formats[0].start, 0);
    EXPECT_EQ(formats[0].length, 2);
    EXPECT_EQ(formats[0].format.foreground().color(), Palette::uiYellow());
    EXPECT_FALSE(formats[0].format.font().bold());
    EXPECT_EQ(formats[1].start, 4);
    EXPECT_EQ(formats[1].length, 2);
    EXPECT_EQ(formats[1].format.fontWeight(), QFont::Bold);
    // Bold alone must not set a foreground, or it would override the default colour the text is
    // drawn with.
    EXPECT_FALSE(formats[1].format.hasProperty(QTextFormat::ForegroundBrush));
}

// Columns of the image that hold a pixel close to `color`.
std::vector<int> columnsWith(const QImage& image, const QColor& color) {
    // Filled from left to right, so front() is the leftmost match and back() the rightmost; the
    // tests below rely on that order.
    std::vector<int> columns;
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - color.red()) < 24 && std::abs(c.green() - color.green()) < 24 &&
                std::abs(c.blue() - color.blue()) < 24) {
                columns.push_back(x);
                // One matching pixel is enough, and stopping here keeps a column from being listed
                // twice.
                break;
            }
        }
    }
    return columns;
}

QImage draw(const StyledText& text, QSize size, TextWrap wrap, const QColor& defaultColor) {
    QImage image(size, QImage::Format_RGB32);
    // A new QImage has undefined contents, so without this fill stray pixels could pass for drawn
    // text.
    image.fill(Qt::black);
    QPainter painter(&image);
    QFont font;
    // A size in pixels keeps the text the same height whatever the screen's resolution.
    font.setPixelSize(16);
    drawStyledText(painter, QRectF(QPointF(0, 0), size), text, font, defaultColor, wrap);
    return image;
}

TEST(DrawStyledText, DrawsHitsInTheirColourAndTheRestInTheDefaultColour) {
    // The second word starts at 9, after eight letters and the blank, and ends before 17. Its
    // leftmost yellow column must therefore lie to the right of the last white one.
    const StyledText text =
        StyledText("MMMMMMMM MMMMMMMM").style(TextStyle::highlight(), at({{9, 17}}));
    const QImage image = draw(text, {400, 30}, TextWrap::elide, Qt::white);
    const std::vector<int> yellow = columnsWith(image, Palette::uiYellow());
    const std::vector<int> white = columnsWith(image, Qt::white);
    ASSERT_FALSE(yellow.empty());
    ASSERT_FALSE(white.empty());
    EXPECT_GT(yellow.front(), white.back());
}

// The highest row in columns [x0, x1] with a pixel brighter than mid grey.
int topRow(const QImage& image, int x0, int x1) {
    // Rows count downwards from the top, so a larger result means lower ink; the image height is
    // returned when nothing bright is found.
    for (int y = 0; y < image.height(); ++y) {
        for (int x = x0; x <= x1; ++x) {
            if (qGray(image.pixel(x, y)) > 128) {
                return y;
            }
        }
    }
    return image.height();
}

TEST(DrawStyledText, ElidesATooLongLineWithAnEllipsisInsideItsRect) {
    const QImage image =
        draw(StyledText(QString(200, u'M')), {120, 30}, TextWrap::elide, Qt::white);
    const std::vector<int> drawn = columnsWith(image, Qt::white);
    ASSERT_FALSE(drawn.empty());
    const int last = drawn.back();
    EXPECT_LT(last, 120);
    // The last glyph is the ellipsis: dots on the baseline, well below the top of an "M".
    EXPECT_GT(topRow(image, last - 2, last), topRow(image, drawn.front(), drawn.front() + 2) + 5);
}

TEST(DrawStyledText, WrapModeGrowsWithNarrowerWidthAndShowsLineBreaks) {
    QFont font;
    font.setPixelSize(16);
    const StyledText text("alpha beta gamma delta epsilon zeta eta theta");
    // At 2000 pixels the text fits on one line, so this height serves as the measure of a single
    // line below.
    const QSizeF wide = styledTextSize(text, font, 2000, TextWrap::wrap);
    const QSizeF narrow = styledTextSize(text, font, 80, TextWrap::wrap);
    EXPECT_GT(narrow.height(), 2 * wide.height());
    EXPECT_LE(narrow.width(), 80);
    const QSizeF twoLines = styledTextSize(StyledText("a\nb"), font, 2000, TextWrap::wrap);
    EXPECT_NEAR(twoLines.height(), 2 * wide.height(), 1);
    // Without wrapping, the line break adds no height: "a\nb" is as tall as one line.
    EXPECT_NEAR(styledTextSize(StyledText("a\nb"), font, 2000, TextWrap::elide).height(),
                wide.height(), 1);
}

}  // namespace

namespace {

// Many ranges in any order, overlapping or touching, over text that already carries styles:
// the result must be what styling every character on its own would give.
TEST(StyledText, ManyRangesInAnyOrderStyleExactlyTheirUnion) {
    const int size = 20'000;
    QString plain;
    for (int i = 0; i < size; ++i) {
        plain += QChar(u'a' + i % 26);
    }
    std::vector<StyledText::Range> ranges;
    // The fixed seed gives the same ranges on each run, so a failure can be repeated.
    uint32_t seed = 7;
    const auto next = [&seed](int bound) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 8) % static_cast<uint32_t>(bound));
    };
    for (int k = 0; k < 3000; ++k) {
        // Begins run from -10 to size + 9 and lengths from 0 to 11, so some ranges are empty and
        // some can stick out at either end of the text.
        const int begin = next(size + 20) - 10;
        ranges.emplace_back(begin, begin + next(12));
    }
    const StyledText styled = StyledText(plain)
                                  .style(TextStyle::bold(), at({{100, 900}, {5000, 5001}}))
                                  .style(TextStyle::highlight(), at(ranges));

    // The expected result, worked out one character at a time: a character is hit when at least
    // one range covers it, whatever the order or overlap.
    std::vector<bool> hit(size, false);
    for (auto [begin, end] : ranges) {
        for (int i = std::max(begin, 0); i < std::min(end, size); ++i) {
            hit[static_cast<size_t>(i)] = true;
        }
    }
    // Runs on across the segments, so it is the index in the whole text, while `i` is the index
    // within one segment.
    int position = 0;
    for (const TextSegment& segment : styled.text()) {
        for (int i = 0; i < segment.text.size(); ++i, ++position) {
            const bool bold = (position >= 100 && position < 900) || position == 5000;
            ASSERT_EQ(segment.color.has_value(), hit[static_cast<size_t>(position)]) << position;
            ASSERT_EQ(segment.bold, bold) << position;
            ASSERT_EQ(segment.text[i], plain[position]);
        }
    }
    // Without this check, segments that stop before the end of the text would pass the loop above.
    EXPECT_EQ(position, size);
}

}  // namespace
