#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QRectF>
#include <QString>
#include <QTextLayout>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QPainter;

// One piece of rendered text with its own colour and weight. No colour means the colour of
// whoever draws the text.
struct TextSegment {
    QString text;
    std::optional<QColor> color;
    bool bold = false;

    bool operator==(const TextSegment& other) const = default;
};

// What a style does to a piece of text, stored under a key: two styles with the same key
// cannot both apply to one character, the later one replaces the earlier. Styles are made
// only by the factories, so the set of keys is closed.
class TextStyle {
  public:
    static TextStyle foregroundColor(const QColor& color);
    static TextStyle bold();
    // The search-hit colour, Palette::uiYellow(). It shares the colour key, so a highlight
    // replaces any colour style on its range instead of adding to it.
    static TextStyle highlight();
    // A template's placeholder, drawn as a small chip: a tint behind it. Its key is its own,
    // so a search hit on it still shows.
    static TextStyle chip();

    const QString& key() const { return key_; }
    // Drawn behind the text; only the drawing sees it (a segment's look is its text's).
    const std::optional<QColor>& background() const { return background_; }
    void apply(TextSegment& segment) const;

    bool operator==(const TextStyle& other) const = default;

  private:
    TextStyle(QString key, std::optional<QColor> color, bool bold,
              std::optional<QColor> background = std::nullopt);

    QString key_;
    std::optional<QColor> color_;
    bool bold_ = false;
    std::optional<QColor> background_;
};

// A string with styles laid over ranges of it. A value: every operation returns a new
// StyledText. Ranges are half-open [begin, end) UTF-16 positions into the plain text. The
// text is always shown verbatim: it is drawn as segments, never as markup.
class StyledText {
  public:
    using Range = std::pair<int, int>;
    using RangesFunction = std::function<std::vector<Range>(const QString&)>;
    using RangeFunction = std::function<Range(const QString&)>;

    // Every character carries `styles`, a later style replacing an earlier one of its key.
    explicit StyledText(QString verbatim, std::vector<TextStyle> styles = {});

    // `ranges` is called once with the plain text; `style` is set over each range in turn.
    // Linear in the runs and the ranges (ranges found left to right need no sorting).
    StyledText style(const TextStyle& style, const RangesFunction& ranges) const;
    StyledText style(const TextStyle& style, const RangeFunction& range = wholeText) const;

    // One segment per stretch of equally styled characters, front to back; empty for an
    // empty text.
    std::vector<TextSegment> text() const;
    const QString& plainText() const { return plain_; }
    // The same stretches as format ranges for QTextLayout; unstyled stretches are left out.
    QList<QTextLayout::FormatRange> formats(const QFont& base) const;

    static Range wholeText(const QString& text) { return {0, static_cast<int>(text.size())}; }

  private:
    // A stretch of characters that all carry the same styles (at most one per key).
    struct Run {
        int length = 0;
        std::vector<TextStyle> styles;
    };

    StyledText() = default;
    void mergeEqualNeighbours();

    QString plain_;
    std::vector<Run> runs_;
};

enum class TextWrap {
    elide,  // one line, vertically centred, cut with "…" when too wide
    wrap,   // as many lines as needed from the top, breaking at word boundaries
};

// Draws the text with QTextLayout. Characters without a colour style take defaultColor.
void drawStyledText(QPainter& painter, const QRectF& rect, const StyledText& text,
                    const QFont& font, const QColor& defaultColor, TextWrap wrap = TextWrap::elide);
// The size drawStyledText needs for the text at this width.
QSizeF styledTextSize(const StyledText& text, const QFont& font, qreal width,
                      TextWrap wrap = TextWrap::elide);
