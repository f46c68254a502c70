/*
 * Shows a trace as wrapped text, laying out only the blocks it needs. setTrace() cuts the bytes
 * into blocks; fit() then sets the wrap width and the widget's size and decides whether it
 * scrolls. Painting, scrolling and the mouse all get their layouts from laidOut(), which caches
 * them by block. The top of the view is a block and a line within it, so the view moves by wrapped
 * lines while the scroll bar counts blocks. The block index only views the bytes, so the caller
 * must keep them alive while the trace is shown.
 */
#include "views/list/TraceText.h"

#include <QApplication>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "views/style/Palette.h"
#include "views/list/RowActions.h"
#include "views/list/RowCopy.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMouseEvent>
#include "views/list/RowText.h"

namespace {

const int TAB_WIDTH = 4;
// A box that scrolls shows at least this many lines.
const int MIN_SCROLLING_LINES = 6;
// Hits are looked for this far back into a cut line, so a hit across a cut is found and
// the search runs as it would from the line's start in all but freak cases.
const size_t HIT_CONTEXT = size_t{64} * 1024;
// Blocks kept laid out beyond those painted, for scrolling back and forth.
const size_t SPARE_LAYOUTS = 64;
const int WHEEL_LINES = 3;

// A layout breaks lines with the line separator only; a carriage return would show as a box.
QString shown(QString text) {
    // Replaced one for one, never removed, so that offsets into the layout also fit the decoded
    // text from which selectedText() cuts.
    for (QChar& c : text) {
        if (c == u'\r') {
            c = u' ';
        }
    }
    return text;
}

// Lays the text out in lines `width` wide, one under the other; returns the height.
int layOut(QTextLayout& layout, int width, qreal* widest) {
    QTextOption option;
    // Breaks between words where it can, and inside a word too long for a line, so no text runs
    // past the width.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Stack traces indent with tabs; the default stops would push every frame far right.
    option.setTabStopDistance(QFontMetricsF(layout.font()).horizontalAdvance(u' ') * TAB_WIDTH);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    qreal y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width comes first: it decides how much text the line takes, and the height read
        // below follows from that.
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
        // The maximum runs on across calls, so measure() passes the same variable for each block
        // and gets the widest line of them all.
        if (widest != nullptr) {
            *widest = std::max(*widest, std::min<qreal>(line.naturalTextWidth(), width));
        }
    }
    layout.endLayout();
    return std::max(1, static_cast<int>(std::ceil(y)));
}

int scrollBarExtent() {
    return QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
}

// The start of the line that `at` lies in, looking back at most `reach` bytes (then the
// start of a character there).
size_t lineStartBefore(std::string_view text, size_t at, size_t reach) {
    const size_t floor = at > reach ? at - reach : 0;
    const void* found = memrchr(text.data() + floor, '\n', at - floor);
    if (found != nullptr) {
        return static_cast<size_t>(static_cast<const char*>(found) - text.data()) + 1;
    }
    size_t start = floor;
    // The reach may end inside a UTF-8 sequence. If it falls on the second byte of a three-byte
    // character, the start moves on two bytes, to the next character.
    while (start < at && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
        ++start;
    }
    return start;
}

// The counterpart of lineStartBefore(): the offset of the next line break, which is itself left
// out, or the end of the reach or the text.
size_t lineEndAfter(std::string_view text, size_t at, size_t reach) {
    const size_t ceiling = std::min(text.size(), at + reach);
    const void* found = std::memchr(text.data() + at, '\n', ceiling - at);
    return found != nullptr ? static_cast<size_t>(static_cast<const char*>(found) - text.data())
                            : ceiling;
}

}  // namespace

TraceText::TraceText(QWidget* parent) : QAbstractScrollArea(parent) {
    // The widget's own font metrics turn heights into line counts for paging and the wheel, so
    // they must be those of the font the blocks are laid out in.
    setFont(traceFont());
    viewport()->setFont(traceFont());
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::ClickFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    viewport()->setCursor(Qt::IBeamCursor);
    verticalScrollBar()->setSingleStep(1);
    // The laid-out blocks hold the hit colour of the scheme they were laid out in.
    connect(&PaletteNotifier::instance(), &PaletteNotifier::schemeChanged, this, [this] {
        styled_.reset();
        forgetLayouts();
        viewport()->update();
    });
}

TraceText::~TraceText() = default;

QFont TraceText::traceFont() {
    return QFontDatabase::systemFont(QFontDatabase::FixedFont);
}

void TraceText::setTrace(std::string_view bytes, const Filter& filter) {
    // The same trace means the same address and length; the bytes themselves are not compared.
    const bool sameBytes = bytes.data() == bytes_.data() && bytes.size() == bytes_.size() &&
                           blocks_.text().data() == bytes.data();
    const bool sameHits =
        filter.searchText == filter_.searchText && filter.ignoreCase == filter_.ignoreCase;
    filter_ = filter;
    if (sameBytes && sameHits) {
        return;
    }
    // The selection and the place scrolled to belong to the bytes. A new search in the same trace
    // keeps both and only drops the styling below.
    if (!sameBytes) {
        selection_.reset();
        bytes_ = bytes;
        blocks_ = TraceBlocks(bytes);
        top_ = {};
        lastTop_.reset();
    }
    styled_.reset();
    forgetLayouts();
    // The size, wrap width and scrolling are still those of the last fit(), which the caller runs
    // again for a trace of another size.
    syncScrollBar();
    viewport()->update();
}

void TraceText::clearTrace() {
    selection_.reset();
    bytes_ = {};
    // An empty index still counts one empty block, so block 0 can be laid out even with no trace.
    blocks_ = TraceBlocks();
    styled_.reset();
    forgetLayouts();
    top_ = {};
    lastTop_.reset();
}

void TraceText::forgetLayouts() {
    laid_.clear();
}

TraceText::Fit TraceText::measure(std::string_view bytes, QSize available) {
    Fit fit;
    const QFont font = traceFont();
    const int width = std::clamp(available.width(), MIN_WIDTH, MAX_WIDTH);
    const int room =
        std::max(available.height(), QFontMetrics(font).lineSpacing() * MIN_SCROLLING_LINES);
    qreal widest = 0;
    int height = 0;
    size_t next = 0;
    // blockAt() moves `next` on and sets it to npos after the last block. An empty trace passes
    // once, for its one empty block.
    while (next != std::string::npos) {
        const TraceBlocks::Block block = TraceBlocks::blockAt(bytes, next, &next);
        QTextLayout layout(
            shown(RowText::decode(bytes.substr(block.begin, block.end - block.begin))), font);
        height += layOut(layout, width, &widest);
        // Measuring stops at the first block that overflows, so a huge trace costs little more
        // than the part that fits. Text exactly as high as the room does not scroll.
        if (height > room) {
            fit.scrolls = true;
            break;
        }
    }
    if (fit.scrolls) {
        // The bar takes its width from the text. Narrower lines never make the text shorter, so
        // what overflowed at the full width still does.
        fit.wrapWidth = std::max(MIN_WIDTH, width - scrollBarExtent());
        fit.size = QSize(width, room);
    } else {
        fit.wrapWidth = width;
        // The widget shrinks to its widest line, but the wrap width stays the one measured with,
        // so that the lines break in the same places when they are laid out for painting.
        fit.size = QSize(static_cast<int>(std::ceil(widest)), height);
    }
    return fit;
}

void TraceText::fit(QSize available) {
    const Fit fit = measure(bytes_, available);
    // The cached layouts are broken at the old width and serve only as long as it stays the same;
    // a change of height alone keeps them.
    if (fit.wrapWidth != wrapWidth_) {
        forgetLayouts();
    }
    wrapWidth_ = fit.wrapWidth;
    scrolls_ = fit.scrolls;
    size_ = fit.size;
    lastTop_.reset();
    setVerticalScrollBarPolicy(scrolls_ ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    // The fields above are set first because this can bring on resizeEvent(), which calls moveTo()
    // and so reads them.
    setFixedSize(size_);
    if (!scrolls_) {
        top_ = {};
    }
    moveTo(top_);
}

// Highlights the whole trace at the first call, where laidOut() does one block at a time. The
// pointer holds until the bytes, the search or the colour scheme change.
const StyledText* TraceText::styled() const {
    if (!styled_) {
        styled_ = std::make_unique<StyledText>(RowText::highlighted(bytes_, filter_));
    }
    return styled_.get();
}

std::vector<TextRange> TraceText::blockHits(std::string_view text, const TraceBlocks::Block& block,
                                            const Filter& filter) {
    std::vector<TextRange> hits;
    if (filter.searchText.empty()) {
        return hits;
    }
    // A block cut out of a longer line is searched together with text on both sides of it, so a
    // hit that crosses the cut is found from either block.
    const size_t from =
        block.startsLine ? block.begin : lineStartBefore(text, block.begin, HIT_CONTEXT);
    // Only a hit that begins in the block matters past its end, so the reach forward is short: 104
    // bytes for a search text of 10.
    const size_t to = block.endsLine
                          ? block.end
                          : lineEndAfter(text, block.end, 4 * filter.searchText.size() + 64);
    // Turns offsets from `from` into offsets from the block. For a block at 2048 in a line that
    // starts at 0 it is -2048: a hit at 2040 to 2055 becomes -8 to 7 and is clipped to 0 to 7,
    // while the block before shows the other 8 bytes.
    const auto offset = static_cast<int64_t>(from) - static_cast<int64_t>(block.begin);
    const auto length = static_cast<int64_t>(block.end - block.begin);
    for (TextRange hit : RowText::hits(text.substr(from, to - from), filter)) {
        hit.lowerBound = std::max<int64_t>(hit.lowerBound + offset, 0);
        hit.upperBound = std::min<int64_t>(hit.upperBound + offset, length);
        // A hit that lies wholly in the surrounding text is empty or reversed after the clipping,
        // and is dropped.
        if (hit.lowerBound < hit.upperBound) {
            hits.push_back(hit);
        }
    }
    return hits;
}

// The reference holds only while the block stays cached: forgetLayouts() and the end of
// paintEvent() drop layouts.
const TraceText::Laid& TraceText::laidOut(int64_t index) {
    auto found = laid_.find(index);
    if (found != laid_.end()) {
        return found->second;
    }
    const TraceBlocks::Block block = blocks_.at(index);
    const std::string_view bytes = bytes_.substr(block.begin, block.end - block.begin);
    const std::vector<TextRange> hits = blockHits(bytes_, block, filter_);
    const StyledText styled = RowText::highlighted(bytes, hits);
    Laid laid;
    laid.layout = std::make_unique<QTextLayout>(shown(styled.plainText()), traceFont());
    laid.layout->setFormats(styled.formats(traceFont()));
    laid.height = layOut(*laid.layout, wrapWidth_, nullptr);
    laid.lines = std::max(1, laid.layout->lineCount());
    return laid_.emplace(index, std::move(laid)).first->second;
}

// The last place the top of the view can be: the end of the trace in view, as low as it fits.
TraceText::Position TraceText::lastTop() {
    if (lastTop_) {
        return *lastTop_;
    }
    // Stays at the start if the loop runs out of lines before the room is full: such a trace has
    // nowhere to scroll.
    lastTop_ = Position{};
    int remaining = 0;
    const int room = size_.height();
    for (int64_t block = blocks_.count() - 1; block >= 0; --block) {
        const Laid& laid = laidOut(block);
        for (int line = laid.lines - 1; line >= 0; --line) {
            remaining += static_cast<int>(std::ceil(laid.layout->lineAt(line).height()));
            if (remaining < room) {
                continue;
            }
            const bool atEnd = block == blocks_.count() - 1 && line == laid.lines - 1;
            // Lines are added up from the end. With room for 100 pixels and lines of 16, six make
            // 96 and the seventh 112, so the top is the line after the seventh, which may be in
            // the next block. A last line higher than the whole room has none after it and is the
            // top itself.
            if (remaining == room || atEnd) {
                lastTop_ = Position{block, line};
            } else {
                lastTop_ =
                    line + 1 < laid.lines ? Position{block, line + 1} : Position{block + 1, 0};
            }
            return *lastTop_;
        }
    }
    return *lastTop_;
}

void TraceText::moveTo(Position position) {
    const Position last = lastTop();
    position = std::clamp(position, Position{}, last);
    if (position.block < blocks_.count()) {
        // A wider wrap can leave the block with fewer lines than it had when the position was
        // taken.
        position.line = std::min(position.line, laidOut(position.block).lines - 1);
    }
    if (position != top_) {
        top_ = position;
        viewport()->update();
    }
    // Needed even when the top did not move, because the range and the page step may have changed.
    syncScrollBar();
}

void TraceText::syncScrollBar() {
    // Changing the bar's range or value calls scrollContentsBy(), which would move the top to the
    // first line of its block. The flag makes it ignore changes made here.
    syncing_ = true;
    QScrollBar* bar = verticalScrollBar();
    const int64_t last = scrolls_ ? lastTop().block : 0;
    bar->setRange(0, static_cast<int>(std::min<int64_t>(last, INT_MAX)));
    const int lineHeight = std::max(1, fontMetrics().lineSpacing());
    bar->setPageStep(std::max(1, viewport()->height() / lineHeight));
    bar->setValue(static_cast<int>(std::min<int64_t>(top_.block, INT_MAX)));
    syncing_ = false;
}

bool TraceText::scrollByLines(int64_t lines) {
    Position position = top_;
    const Position last = lastTop();
    for (; lines > 0 && position < last; --lines) {
        if (position.line + 1 < laidOut(position.block).lines) {
            ++position.line;
        } else {
            position = {position.block + 1, 0};
        }
    }
    for (; lines < 0 && position > Position{}; ++lines) {
        if (position.line > 0) {
            --position.line;
        } else {
            --position.block;
            position.line = laidOut(position.block).lines - 1;
        }
    }
    const Position before = top_;
    moveTo(position);
    // Tells wheelEvent() whether the view moved, and so whether the event was used.
    return top_ != before;
}

void TraceText::scrollToEnd() {
    moveTo(lastTop());
}

void TraceText::scrollContentsBy(int, int) {
    if (syncing_) {
        return;
    }
    // The scroll bar counts blocks: dragging it lands on a block's first line.
    const int64_t block = verticalScrollBar()->value();
    // The bar's highest value stands for the end of the trace, which may be some lines into its
    // block; going to that block's first line would stop short of it.
    moveTo(block >= lastTop().block ? lastTop() : Position{block, 0});
}

void TraceText::wheelEvent(QWheelEvent* event) {
    const int steps = event->angleDelta().y() / 120;
    const int pixels = event->pixelDelta().y();
    const int64_t lines =
        steps != 0 ? -steps * WHEEL_LINES : -pixels / std::max(1, fontMetrics().lineSpacing());
    // At either end the list around the trace scrolls instead.
    if (!scrolls_ || lines == 0 || !scrollByLines(lines)) {
        event->ignore();
        return;
    }
    event->accept();
}

TraceText::Spot TraceText::spotAt(QPoint point) {
    int64_t block = top_.block;
    if (block >= blocks_.count()) {
        return {};
    }
    int y = -static_cast<int>(laidOut(block).layout->lineAt(top_.line).y());
    if (point.y() < 0) {
        // Above the view: the start of what is on view.
        return {block, laidOut(block).layout->lineAt(top_.line).textStart()};
    }
    for (; block < blocks_.count(); ++block) {
        // Takes the block under the point, or else the last one on view or in the trace, so a
        // point below the text still gives a spot in it.
        const Laid& laid = laidOut(block);
        if (point.y() < y + laid.height || block + 1 == blocks_.count() ||
            y + laid.height >= viewport()->height()) {
            const QTextLayout& layout = *laid.layout;
            const qreal inBlock = std::max<qreal>(0, point.y() - y);
            for (int i = 0; i < layout.lineCount(); ++i) {
                const QTextLine line = layout.lineAt(i);
                if (inBlock < line.y() + line.height() || i + 1 == layout.lineCount()) {
                    return {block, line.xToCursor(std::max(0, point.x()))};
                }
            }
            return {block, 0};
        }
        y += laid.height;
    }
    return {blocks_.count() - 1, 0};
}

void TraceText::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || blocks_.count() == 0 || bytes_.empty()) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    const Spot spot = spotAt(event->position().toPoint());
    // The first spot is the anchor and stays; the second follows the mouse and may come before it.
    selection_ = std::make_pair(spot, spot);
    selecting_ = true;
    viewport()->update();
    event->accept();
}

void TraceText::mouseMoveEvent(QMouseEvent* event) {
    if (!selecting_ || !selection_) {
        QAbstractScrollArea::mouseMoveEvent(event);
        return;
    }
    // Dragged past an edge, the view follows.
    const QPoint point = event->position().toPoint();
    if (scrolls_ && point.y() > viewport()->height()) {
        scrollByLines(1);
    } else if (scrolls_ && point.y() < 0) {
        scrollByLines(-1);
    }
    // Found after the scrolling above, so that it is measured from the new top.
    selection_->second = spotAt(point);
    viewport()->update();
    event->accept();
}

void TraceText::mouseReleaseEvent(QMouseEvent* event) {
    if (!selecting_) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    selecting_ = false;
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Only platforms with a separate mouse selection, such as X11, get the text on release; the
    // ordinary clipboard is left alone.
    if (hasSelection() && clipboard != nullptr && clipboard->supportsSelection()) {
        clipboard->setText(selectedText(), QClipboard::Selection);
    }
    event->accept();
}

bool TraceText::event(QEvent* event) {
    // With a selection, Ctrl+C is the trace view's own, not the details' copy of the whole
    // trace.
    if (event->type() == QEvent::ShortcutOverride && hasSelection() &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
        // Accepting the override makes Qt send the keys on as a plain key press, which
        // keyPressEvent() turns into the copy.
        event->accept();
        return true;
    }
    return QAbstractScrollArea::event(event);
}

void TraceText::clearSelection() {
    selection_.reset();
    viewport()->update();
}

QString TraceText::selectedText() const {
    if (!hasSelection()) {
        return {};
    }
    // A drag upwards leaves the anchor after the moving end, so the two are put in order first.
    const auto [from, to] = std::minmax(selection_->first, selection_->second);
    QString text;
    size_t bytes = 0;
    for (int64_t index = from.block; index <= to.block; ++index) {
        const TraceBlocks::Block block = blocks_.at(index);
        const std::string_view part = bytes_.substr(block.begin, block.end - block.begin);
        // Offsets count the laid-out text, which has one unit for each of the decoded text.
        const QString decoded = QString::fromStdU16String(decodeToUtf16(part));
        const int start = index == from.block ? from.offset : 0;
        const int end = index == to.block ? to.offset : static_cast<int>(decoded.size());
        text += decoded.mid(start, std::max(0, end - start));
        // A block that was cut from a longer line joins the next one directly; a break here would
        // put one in the copy that the trace does not have.
        if (index != to.block && block.endsLine) {
            text += u'\n';
        }
        // Counts source bytes by whole blocks, even where only part of one is selected, so the
        // copy stops after the block that passes the limit.
        bytes += part.size();
        if (bytes > RowCopy::COPY_LIMIT) {
            text += QStringLiteral(" [cut: the selection goes on]");
            break;
        }
    }
    return text;
}

void TraceText::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        if (hasSelection()) {
            RowActions::copyText(selectedText());
        }
        event->accept();
        return;
    }
    const int64_t page =
        std::max(1, viewport()->height() / std::max(1, fontMetrics().lineSpacing()) - 1);
    switch (event->key()) {
        case Qt::Key_Up:
            scrollByLines(-1);
            break;
        case Qt::Key_Down:
            scrollByLines(1);
            break;
        case Qt::Key_PageUp:
            scrollByLines(-page);
            break;
        case Qt::Key_PageDown:
            scrollByLines(page);
            break;
        case Qt::Key_Home:
            moveTo({});
            break;
        case Qt::Key_End:
            scrollToEnd();
            break;
        default:
            QAbstractScrollArea::keyPressEvent(event);
            return;
    }
    event->accept();
}

void TraceText::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // The last top depends on the height. The layouts are kept, as the wrap width changes only in
    // fit().
    lastTop_.reset();
    moveTo(top_);
}

void TraceText::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    painter.setPen(Palette::uiWhite());
    const QRect exposed = event->rect();
    const int bottom = viewport()->height();
    int64_t block = top_.block;
    // The view scrolls by lines: the top line of the first block is at the top.
    int y = 0;
    if (block < blocks_.count()) {
        y = -static_cast<int>(laidOut(block).layout->lineAt(top_.line).y());
    }
    int64_t first = block;
    for (; block < blocks_.count() && y < bottom; ++block) {
        const Laid& laid = laidOut(block);
        // Blocks outside the exposed part are not drawn, but their heights still count towards the
        // place of those below.
        if (y + laid.height > exposed.top() && y < exposed.bottom() + 1) {
            QList<QTextLayout::FormatRange> selected;
            if (hasSelection()) {
                const auto [from, to] = std::minmax(selection_->first, selection_->second);
                if (block >= from.block && block <= to.block) {
                    QTextLayout::FormatRange range;
                    // The first and last blocks are marked from or up to their offsets, those
                    // between them whole. The marks are handed to draw() and not stored in the
                    // layout, so a drag repaints without laying anything out again.
                    range.start = block == from.block ? from.offset : 0;
                    const int end = block == to.block
                                        ? to.offset
                                        : static_cast<int>(laid.layout->text().size());
                    range.length = std::max(0, end - range.start);
                    range.format.setBackground(palette().color(QPalette::Highlight));
                    range.format.setForeground(palette().color(QPalette::HighlightedText));
                    selected.push_back(range);
                }
            }
            laid.layout->draw(&painter, QPointF(0, y), selected, exposed);
        }
        y += laid.height;
    }
    // Keep the blocks around those just painted; forget the rest.
    if (laid_.size() > static_cast<size_t>(block - first) + SPARE_LAYOUTS) {
        // With blocks 100 to 119 painted, `block` is 120 and the layouts of 68 to 152 are kept.
        const int64_t keepFrom = first - static_cast<int64_t>(SPARE_LAYOUTS / 2);
        const int64_t keepTo = block + static_cast<int64_t>(SPARE_LAYOUTS / 2);
        for (auto it = laid_.begin(); it != laid_.end();) {
            it = it->first < keepFrom || it->first > keepTo ? laid_.erase(it) : std::next(it);
        }
    }
}
