/*
 * Keeps a text together with its styles and draws or measures it through QTextLayout. A StyledText
 * is the plain text plus runs whose lengths add up to its size, each with its set of styles;
 * style() returns a new text with the runs cut at the given ranges and leaves the old one alone.
 * text() and formats() turn the styles of each run into what is seen, and formats() feeds
 * drawStyledText() and styledTextSize(). Positions count QChars throughout, so the text handed to
 * the layout must keep its length for the formats to fit.
 */
#include "views/style/TextStyle.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextOption>
#include <algorithm>

#include "views/style/Palette.h"

namespace {
// A stretch holds one style per key: a later colour replaces an earlier one, while bold and a
// background can lie on the same stretch beside it.
const QString FOREGROUND_COLOR_KEY = QStringLiteral("TextStyleForegroundColor");
const QString BOLD_KEY = QStringLiteral("TextStyleBold");
const QString BACKGROUND_KEY = QStringLiteral("TextStyleBackground");
const QString ELLIPSIS = QStringLiteral("\u2026");
}  // namespace

TextStyle::TextStyle(QString key, std::optional<QColor> color, bool bold,
                     std::optional<QColor> background)
    : key_(std::move(key)), color_(std::move(color)), bold_(bold), background_(background) {}

TextStyle TextStyle::foregroundColor(const QColor& color) {
    return TextStyle(FOREGROUND_COLOR_KEY, color, false);
}

TextStyle TextStyle::bold() {
    return TextStyle(BOLD_KEY, std::nullopt, true);
}

// Shares its key with the other foreground colours, so it replaces the colour of the stretch it
// covers. The yellow is copied at the call; a later switch of the scheme does not reach it.
TextStyle TextStyle::highlight() {
    return foregroundColor(Palette::uiYellow());
}

// Has a key of its own, so coloured or bold text keeps its look on the chip. An alpha of 70 out of
// 255 lets the ground show through.
TextStyle TextStyle::chip() {
    QColor tint = Palette::uiBlue();
    tint.setAlpha(70);
    return TextStyle(BACKGROUND_KEY, std::nullopt, false, tint);
}

// Sets only what the style speaks of, so several styles applied in turn add up. The background
// does not go into the segment; formats() takes it from background().
void TextStyle::apply(TextSegment& segment) const {
    if (color_) {
        segment.color = color_;
    }
    if (bold_) {
        segment.bold = true;
    }

}

namespace {
// Keeps at most one style per key, sorted by key, so equal sets compare equal.
void putStyle(std::vector<TextStyle>& styles, const TextStyle& style) {
    auto it = std::find_if(styles.begin(), styles.end(),
                           [&](const TextStyle& s) { return s.key() == style.key(); });
    if (it != styles.end()) {
        *it = style;
        return;
    }
    styles.push_back(style);
    std::sort(styles.begin(), styles.end(),
              [](const TextStyle& a, const TextStyle& b) { return a.key() < b.key(); });
}
}  // namespace

// The styles cover the whole text, and of two with the same key the later wins. An empty text gets
// no run, so no run has length 0.
StyledText::StyledText(QString verbatim, std::vector<TextStyle> styles)
    : plain_(std::move(verbatim)) {
    std::vector<TextStyle> map;
    for (const TextStyle& style : styles) {
        putStyle(map, style);
    }
    if (!plain_.isEmpty()) {
        runs_.push_back(Run{static_cast<int>(plain_.size()), std::move(map)});
    }
}

// Example: "abcdefgh" as one plain run of 8 with the ranges (1,3), (2,5) and (7,12). The last is
// clamped to (7,8), the first two merge into (1,5), and the runs become 1 plain, 4 styled, 2 plain
// and 1 styled, again 8 in all.
StyledText StyledText::style(const TextStyle& style, const RangesFunction& ranges) const {
    // One style over many ranges is one style over their union: clamp, sort and merge the
    // ranges, then cut the runs in a single pass over both. Ranges come from searches in the
    // same text; anything outside it is clamped rather than trusted.
    const int size = static_cast<int>(plain_.size());
    std::vector<Range> covered;
    for (Range range : ranges(plain_)) {
        range.first = std::clamp(range.first, 0, size);
        range.second = std::clamp(range.second, 0, size);
        // Drops empty and reversed ranges and those outside the text: over 8 characters, (10,12)
        // has become (8,8).
        if (range.first < range.second) {
            covered.push_back(range);
        }
    }
    // The merging below compares a range only with the last merged one, so it needs them ordered
    // by start.
    if (!std::is_sorted(covered.begin(), covered.end())) {
        std::sort(covered.begin(), covered.end());
    }
    std::vector<Range> merged;
    for (const Range& range : covered) {
        // Touching ranges join too: (1,3) and (3,5) give (1,5). The maximum keeps the outer end
        // when one range lies within another, as (2,4) in (1,6).
        if (!merged.empty() && range.first <= merged.back().second) {
            merged.back().second = std::max(merged.back().second, range.second);
        } else {
            merged.push_back(range);
        }
    }

    StyledText copy;
    copy.plain_ = plain_;
    // Each merged range makes at most two cuts, and each cut adds one run, so this room is enough.
    copy.runs_.reserve(runs_.size() + 2 * merged.size());
    const auto append = [&copy](int length, std::vector<TextStyle> styles) {
        if (length > 0) {
            copy.runs_.push_back(Run{length, std::move(styles)});
        }
    };
    // Runs and merged ranges both ascend, so `next` only moves forward. A range across several
    // runs stays current until `at` reaches its end.
    auto next = merged.begin();
    int start = 0;
    for (const Run& run : runs_) {
        const int end = start + run.length;
        int at = start;
        while (at < end) {
            while (next != merged.end() && next->second <= at) {
                ++next;
            }
            // No range touches the rest of this run, so it is copied with its styles unchanged.
            if (next == merged.end() || next->first >= end) {
                append(end - at, run.styles);
                break;
            }
            if (next->first > at) {
                append(next->first - at, run.styles);
                at = next->first;
            }
            // The piece ends with the run or the range, whichever comes first; what is left of the
            // range is taken up by the next run, which may carry other styles.
            const int stop = std::min(end, next->second);
            std::vector<TextStyle> styles = run.styles;
            putStyle(styles, style);
            append(stop - at, std::move(styles));
            at = stop;
        }
        start = end;
    }
    // Cuts can leave neighbours with equal styles, for instance when a stretch is given a style
    // that the run beside it already has.
    copy.mergeEqualNeighbours();
    return copy;
}

StyledText StyledText::style(const TextStyle& style, const RangeFunction& range) const {
    return this->style(style,
                       [&range](const QString& text) { return std::vector<Range>{range(text)}; });
}

void StyledText::mergeEqualNeighbours() {
    std::vector<Run> merged;
    for (Run& run : runs_) {
        if (!merged.empty() && merged.back().styles == run.styles) {
            merged.back().length += run.length;
        } else {
            merged.push_back(std::move(run));
        }
    }
    runs_ = std::move(merged);
}

// Only colour and weight separate segments, so neighbours that differ in background alone come
// back as one.
std::vector<TextSegment> StyledText::text() const {
    std::vector<TextSegment> segments;
    int start = 0;
    for (const Run& run : runs_) {
        TextSegment segment{plain_.mid(start, run.length), std::nullopt, false};
        for (const TextStyle& style : run.styles) {
            style.apply(segment);
        }
        // Different styles can look the same (a colour style and a highlight of that
        // colour); such neighbours are one segment.
        if (!segments.empty() && segments.back().color == segment.color &&
            segments.back().bold == segment.bold) {
            segments.back().text += segment.text;
        } else {
            segments.push_back(std::move(segment));
        }
        start += run.length;
    }
    return segments;
}

QList<QTextLayout::FormatRange> StyledText::formats(const QFont& base) const {
    // The same stretches as text(), without copying their characters.
    struct Look {
        TextSegment segment;
        std::optional<QColor> background;
        bool operator==(const Look&) const = default;
    };
    QList<QTextLayout::FormatRange> result;
    const auto add = [&](int start, int length, const Look& look) {
        // A plain stretch needs no format: it is drawn with the painter's pen and the layout's
        // font. This also drops the stretch of length 0 that arises when the first run is already
        // styled, since `current` starts out plain.
        if (!look.segment.color && !look.segment.bold && !look.background) {
            return;
        }
        QTextLayout::FormatRange range;
        range.start = start;
        range.length = length;
        if (look.segment.color) {
            range.format.setForeground(*look.segment.color);
        }
        if (look.background) {
            range.format.setBackground(*look.background);
        }
        if (look.segment.bold) {
            QFont font = base;
            font.setBold(true);
            range.format.setFont(font, QTextCharFormat::FontPropertiesSpecifiedOnly);
            range.format.setFontWeight(QFont::Bold);
        }
        result.append(range);
    };
    Look current;
    int currentStart = 0;
    int start = 0;
    for (const Run& run : runs_) {
        Look look;
        for (const TextStyle& style : run.styles) {
            style.apply(look.segment);
            if (style.background()) {
                look.background = style.background();
            }
        }
        if (look.segment.color != current.segment.color ||
            look.segment.bold != current.segment.bold || look.background != current.background) {
            add(currentStart, start - currentStart, current);
            current = look;
            currentStart = start;
        }
        start += run.length;
    }
    // A stretch is added when the next look begins; the last one has no successor and is added
    // here.
    add(currentStart, start - currentStart, current);
    return result;
}

namespace {

// Line breaks of a log text become what each mode draws; the length stays the same, so
// the style ranges still line up.
QString displayText(const QString& plain, TextWrap wrap) {
    QString text = plain;
    for (QChar& c : text) {
        // QTextLayout breaks at a line separator, not at a newline. "\r\n" becomes a space and a
        // break when wrapping and two spaces when eliding, so two characters stay two.
        if (c == u'\n') {
            c = wrap == TextWrap::wrap ? QChar(QChar::LineSeparator) : QChar(u' ');
        } else if (c == u'\r') {
            c = u' ';
        }
    }
    return text;
}

QTextOption layoutOption(TextWrap wrap) {
    QTextOption option;
    // Words too long for a line, such as paths, are broken inside instead of running over the
    // edge.
    option.setWrapMode(wrap == TextWrap::wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere
                                              : QTextOption::NoWrap);
    return option;
}

// Lays the text out; returns the height of the lines and sets the widest line's width.
qreal layOut(QTextLayout& layout, qreal width, TextWrap wrap, qreal* naturalWidth) {
    layout.setTextOption(layoutOption(wrap));
    layout.beginLayout();
    qreal y = 0;
    qreal widest = 0;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        // Without wrapping the width does not limit the line, so its natural width can exceed it;
        // that is how drawStyledText() notices text that is too wide.
        line.setLineWidth(std::max<qreal>(width, 1));
        line.setPosition(QPointF(0, y));
        y += line.height();
        widest = std::max(widest, line.naturalTextWidth());
    }
    layout.endLayout();
    if (naturalWidth != nullptr) {
        *naturalWidth = widest;
    }
    return y;
}

// The formats of the first `cut` characters; a range that reaches the cut also covers the
// ellipsis drawn after it, so "…" takes the colour of the text it stands for.
QList<QTextLayout::FormatRange> cutFormats(const QList<QTextLayout::FormatRange>& formats,
                                           int cut) {
    // With a cut at 10, a range at 4 of length 3 stays as it is, one at 8 of length 5 gets length
    // 3 (two characters and the ellipsis), and one at 12 is dropped.
    QList<QTextLayout::FormatRange> result;
    for (QTextLayout::FormatRange range : formats) {
        if (range.start >= cut) {
            continue;
        }
        const int end = std::min(range.start + range.length, cut);
        range.length = end - range.start + (end == cut ? static_cast<int>(ELLIPSIS.size()) : 0);
        result.append(range);
    }
    return result;
}

}  // namespace

void drawStyledText(QPainter& painter, const QRectF& rect, const StyledText& text,
                    const QFont& font, const QColor& defaultColor, TextWrap wrap) {
    if (text.plainText().isEmpty() || rect.width() <= 0 || rect.height() <= 0) {
        return;
    }
    const QString shown = displayText(text.plainText(), wrap);
    const QList<QTextLayout::FormatRange> formats = text.formats(font);

    painter.save();
    painter.setPen(defaultColor);
    // Intersecting keeps a clip the caller has already set. Wrapped text taller than the rectangle
    // is cut off at its bottom.
    painter.setClipRect(rect, Qt::IntersectClip);
    if (wrap == TextWrap::wrap) {
        QTextLayout layout(shown, font);
        layout.setFormats(formats);
        layOut(layout, rect.width(), wrap, nullptr);
        layout.draw(&painter, rect.topLeft());
        painter.restore();
        return;
    }

    QTextLayout layout(shown, font);
    layout.setFormats(formats);
    qreal natural = 0;
    qreal height = layOut(layout, rect.width(), wrap, &natural);
    // Centres the line vertically; one taller than the rectangle starts at its top instead of
    // above it.
    const qreal y = rect.top() + std::max<qreal>(0, (rect.height() - height) / 2);
    if (natural <= rect.width()) {
        layout.draw(&painter, QPointF(rect.left(), y));
        painter.restore();
        return;
    }
    // Too wide: keep what fits before an ellipsis, cut at a character boundary.
    const qreal available = rect.width() - QFontMetricsF(font).horizontalAdvance(ELLIPSIS);
    const QTextLine line = layout.lineAt(0);
    int cut = line.xToCursor(std::max<qreal>(available, 0), QTextLine::CursorBetweenCharacters);
    // xToCursor() gives the nearest boundary, which can lie just past the available width.
    // Stepping back by cursor positions instead of QChars keeps surrogate pairs and combined
    // characters whole. When not even the ellipsis fits, `available` is negative and the loop ends
    // at 0, leaving the ellipsis alone.
    while (cut > 0 && line.cursorToX(cut) > available) {
        cut = layout.previousCursorPosition(cut);
    }
    QTextLayout elided(shown.left(cut) + ELLIPSIS, font);
    elided.setFormats(cutFormats(formats, cut));
    height = layOut(elided, rect.width(), wrap, nullptr);
    elided.draw(&painter, QPointF(rect.left(),
                                  rect.top() + std::max<qreal>(0, (rect.height() - height) / 2)));
    painter.restore();
}

QSizeF styledTextSize(const StyledText& text, const QFont& font, qreal width, TextWrap wrap) {
    const QString shown = displayText(text.plainText(), wrap);
    // A space stands in for an empty text so that it still gets the height of a line; its width is
    // set back to 0 below.
    QTextLayout layout(shown.isEmpty() ? QStringLiteral(" ") : shown, font);
    layout.setFormats(text.formats(font));
    qreal natural = 0;
    // Unwrapped text stays on one line whatever the width, so 1 will do. The result is capped
    // below: text 300 wide in a `width` of 200 reports 200, while a `width` of 0 or less reports
    // the full 300.
    const qreal height = layOut(layout, wrap == TextWrap::wrap ? width : 1, wrap, &natural);
    if (shown.isEmpty()) {
        natural = 0;
    }
    if (wrap == TextWrap::elide && width > 0) {
        natural = std::min(natural, width);
    }
    return {natural, height};
}
