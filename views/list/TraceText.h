#pragma once

#include <QAbstractScrollArea>
#include <QFont>
#include <QTextLayout>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "core/query/Filter.h"
#include "core/text/Text.h"
#include "views/style/TextStyle.h"
#include "views/list/TraceBlocks.h"

// The trace of the selected line, wrapped at most MAX_WIDTH wide, with the search hits
// highlighted. A trace can be hundreds of MB, millions of lines or one unbroken line, so
// nothing is laid out beyond what is on screen: the trace is cut into blocks once
// (TraceBlocks), and only the blocks in view are laid out and highlighted. A trace that fits
// the room it is given takes its natural size; a taller one takes all the room and scrolls
// in it, a line at a time.
class TraceText : public QAbstractScrollArea {
    Q_OBJECT
  public:
    static constexpr int MAX_WIDTH = 800;
    // Narrower than this, a trace is not worth wrapping; it is clipped instead.
    static constexpr int MIN_WIDTH = 120;

    explicit TraceText(QWidget* parent = nullptr);
    ~TraceText() override;

    // Shows `bytes`, which must outlive the view or be replaced first. The same bytes again
    // only take the filter's highlighting.
    void setTrace(std::string_view bytes, const Filter& filter);
    void clearTrace();
    // Sizes the view within `available`, as measure() says.
    void fit(QSize available);

    struct Fit {
        QSize size;
        bool scrolls = false;
        int wrapWidth = MAX_WIDTH;
    };
    // The size of the trace within `available`: its natural size when it fits, else the
    // whole available height, with room for a scroll bar. Lays out only what fits.
    static Fit measure(std::string_view bytes, QSize available);
    static QFont traceFont();
    // The hits of the filter in one block of `text`, as byte ranges into the block. A block of
    // a cut line takes the hits found in the line around it, so a hit across a cut shows on
    // both sides, and overlapping hits fall as they would from the line's start.
    static std::vector<TextRange> blockHits(std::string_view text, const TraceBlocks::Block& block,
                                            const Filter& filter);

    std::string_view trace() const { return bytes_; }
    // The whole trace with its hits, built on request: what a copy of it holds.
    const StyledText* styled() const;
    bool scrolls() const { return scrolls_; }
    int64_t blockCount() const { return blocks_.count(); }
    int64_t topBlock() const { return top_.block; }
    int topLine() const { return top_.line; }
    // The blocks laid out right now, which only those on screen and next to it are.
    size_t laidOutBlocks() const { return laid_.size(); }
    // Moves the view by whole display lines; false when it is already at that end.
    bool scrollByLines(int64_t lines);
    void scrollToEnd();

    // The text selected with the mouse, as the file has it (cut past RowCopy::COPY_LIMIT);
    // empty without a selection. Ctrl+C copies it.
    QString selectedText() const;
    bool hasSelection() const {
        return selection_.has_value() && selection_->first != selection_->second;
    }
    void clearSelection();

    QSize sizeHint() const override { return size_; }
    QSize minimumSizeHint() const override { return size_; }

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    // A place in the text: a block and a character of its laid-out text.
    struct Spot {
        int64_t block = 0;
        int offset = 0;
        auto operator<=>(const Spot&) const = default;
    };
    Spot spotAt(QPoint point);
    struct Position {
        int64_t block = 0;
        int line = 0;
        auto operator<=>(const Position&) const = default;
    };
    struct Laid {
        std::unique_ptr<QTextLayout> layout;
        int lines = 1;
        int height = 0;
    };

    const Laid& laidOut(int64_t block);
    Position lastTop();
    void moveTo(Position position);
    void syncScrollBar();
    void forgetLayouts();

    std::string_view bytes_;
    TraceBlocks blocks_;
    Filter filter_;
    mutable std::unique_ptr<StyledText> styled_;
    std::unordered_map<int64_t, Laid> laid_;
    Position top_;
    std::optional<Position> lastTop_;
    QSize size_;
    int wrapWidth_ = MAX_WIDTH;
    bool scrolls_ = false;
    bool syncing_ = false;
    // Where the mouse went down, and where it is now.
    std::optional<std::pair<Spot, Spot>> selection_;
    bool selecting_ = false;
};
