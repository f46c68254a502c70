#include "views/list/LineView.h"

#include <QHelpEvent>
#include <QToolTip>

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>

#include "views/list/LineDetails.h"
#include "views/style/Palette.h"
#include "views/list/RowText.h"
#include "views/style/TextStyle.h"

namespace {

// The header's own trailing padding, inside the list's.
const int RIGHT_PADDING = 5;
const int GAP = 12;
const int ACCENT_WIDTH = 3;
const int TIME_SLACK = 2;
// The chart only takes room from a message that keeps at least this much.
const int MIN_MESSAGE_BESIDE_CHART = 160;

QColor dividerColor() {
    return Palette::veil(22);
}

}  // namespace

LineView::LineView(const Filter& filter, const RowColumns& columns, QWidget* parent)
    : QWidget(parent), filter_(filter), columns_(columns) {
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover, false);
    // The highlighted texts hold the colour of the scheme they were made in.
    connect(&PaletteNotifier::instance(), &PaletteNotifier::schemeChanged, this,
            &LineView::refreshHighlight);
}

void LineView::setLog(const Log* log, bool open, int64_t selectedLine) {
    const bool changed = log != log_ || open != open_;
    if (log != log_) {
        headerMessage_.reset();
        messageWidth_.reset();
        naturalMessageWidth_.reset();
        sparklineGeneration_.reset();
    }
    log_ = log;
    open_ = open && log != nullptr;
    if (open_) {
        if (details_ == nullptr) {
            details_ = new LineDetails(filter_, this);
            connect(details_, &LineDetails::lineSelected, this, &LineView::lineSelected);
            connect(details_, &LineDetails::lineActivated, this, &LineView::lineActivated);
            connect(details_, &LineDetails::openInTerminal, this, &LineView::openInTerminal);
        }
        // Sized first, so the trace is fitted once, to the room it really has.
        placeDetails();
        details_->setFiles(files_);
        details_->setLog(log_, selectedLine);
        details_->show();
    } else if (details_ != nullptr) {
        // A closed row keeps no panel: most rows are never opened, and recycled rows must not
        // carry another record's occurrence list around.
        details_->setLog(nullptr, -1);
        details_->hide();
        details_->deleteLater();
        details_ = nullptr;
    }
    if (changed) {
        update();
    }
}

void LineView::placeDetails() {
    details_->setGeometry(DETAILS_INDENT, HEADER_HEIGHT, detailsWidth(width()),
                          std::max(0, height() - HEADER_HEIGHT - DIVIDER));
}

void LineView::setCurrent(bool current, bool focused) {
    if (current != current_ || focused != focused_) {
        current_ = current;
        focused_ = focused;
        update(0, 0, width(), HEADER_HEIGHT);
    }
}

void LineView::refreshHighlight() {
    headerMessage_.reset();
    update(0, 0, width(), HEADER_HEIGHT);
    if (details_ != nullptr) {
        details_->refreshHighlight();
    }
}

void LineView::setTimeline(const RowTimeline* timeline) {
    if (timeline != timeline_) {
        timeline_ = timeline;
        sparklineGeneration_.reset();
        update(0, 0, width(), HEADER_HEIGHT);
    }
}

const Sparkline& LineView::sparkline() const {
    if (timeline_ == nullptr || log_ == nullptr) {
        static const Sparkline NONE;
        return NONE;
    }
    if (sparklineGeneration_ != timeline_->generation()) {
        sparkline_ = timeline_->sparkline(*log_, SparklineChart::COLUMNS);
        sparklineGeneration_ = timeline_->generation();
    }
    return sparkline_;
}

const StyledText& LineView::headerMessage() const {
    if (!headerMessage_) {
        headerMessage_ = RowText::shownMessage(*log_, filter_);
    }
    return *headerMessage_;
}

LineView::HeaderGeometry LineView::headerGeometry() const {
    HeaderGeometry g;
    if (log_ == nullptr) {
        return g;
    }
    // Left to right, each part gets what is left after the ones before it, so nothing is
    // ever drawn over anything else: the message gives way first, then the process, then
    // the time range.
    const QFontMetrics metrics(font());
    const int right = std::max(DETAILS_INDENT, width() - RIGHT_PADDING);
    int x = DETAILS_INDENT;
    const auto take = [&](int wanted) {
        const QRect rect(x, 0, std::clamp(wanted, 0, std::max(0, right - x)), HEADER_HEIGHT);
        x = std::min(right, x + rect.width() + GAP);
        return rect;
    };
    g.count = take(columns_.countWidth);
    g.level = take(columns_.levelWidth);
    const int room = std::max(0, right - x);
    // The whole-pixel advance can fall short of the fractional one that eliding measures.
    const int fullTime = metrics.horizontalAdvance(RowText::dateRangeText(*log_)) + TIME_SLACK;
    int timeWidth = fullTime;
    int processWidth = columns_.processWidth;
    // The message is what a row is read for: when all of it does not fit, the time range
    // takes its short form, then the process gives way down to a quarter of the room, and
    // the range down to the message's own width, before the message does.
    const int message = naturalMessageWidth();
    const auto fits = [&] { return processWidth + timeWidth + message + 2 * GAP <= room; };
    if (!fits()) {
        timeWidth = std::min(
            fullTime, metrics.horizontalAdvance(RowText::shortDateRangeText(*log_)) + TIME_SLACK);
        shortTime_ = timeWidth < fullTime;
    } else {
        shortTime_ = false;
    }
    if (!fits()) {
        const int quarter = std::max(0, room - 2 * GAP) / 4;
        processWidth =
            std::min(processWidth, std::max(quarter, room - 2 * GAP - timeWidth - message));
        // The range keeps its short form whole while the message still has more room.
        timeWidth = std::min(timeWidth, std::max(quarter, (room - 2 * GAP - processWidth) / 2));
    }
    timeWidth = std::min(timeWidth, room);
    processWidth = std::min(processWidth, std::max(0, room - timeWidth - GAP));
    g.process = QRect(x, 0, processWidth, HEADER_HEIGHT);
    x += processWidth + GAP;
    g.time = QRect(right - timeWidth, 0, timeWidth, HEADER_HEIGHT);
    int messageEnd = g.time.left() - 2 * GAP;
    // Every row's chart stands in the same place, clear of the widest time range, so that
    // the rows can be compared by eye.
    const int chartRight = right - std::max(columns_.timeWidth, timeWidth) - 2 * GAP;
    if (timeline_ != nullptr &&
        chartRight - SparklineChart::WIDTH - 2 * GAP - x >= MIN_MESSAGE_BESIDE_CHART) {
        g.spark =
            QRect(chartRight - SparklineChart::WIDTH, (HEADER_HEIGHT - SparklineChart::HEIGHT) / 2,
                  SparklineChart::WIDTH, SparklineChart::HEIGHT);
        messageEnd = g.spark.left() - 2 * GAP;
    }
    g.message = QRect(x, 0, std::max(0, messageEnd - x), HEADER_HEIGHT);
    return g;
}

QRect LineView::textGroupRect() const {
    const HeaderGeometry g = headerGeometry();
    if (log_ == nullptr) {
        return {};
    }
    // Hits only change colours, so the width of the message does not depend on the search.
    if (!messageWidth_ || messageWidth_->first != g.message.width()) {
        const StyledText message(RowText::decode(RowText::shownBytes(*log_)));
        messageWidth_ = {g.message.width(),
                         static_cast<int>(std::ceil(
                             styledTextSize(message, font(), g.message.width()).width()))};
    }
    // The group ends where its last drawn part does.
    const int shown = std::min(messageWidth_->second, g.message.width());
    const int end = shown > 0               ? g.message.left() + shown
                    : g.process.width() > 0 ? g.process.right() + 1
                                            : g.level.right() + 1;
    return QRect(g.count.left(), 0, end - g.count.left(), HEADER_HEIGHT);
}

QRect LineView::timeRangeRect() const {
    return headerGeometry().time;
}

QRect LineView::sparklineRect() const {
    return headerGeometry().spark;
}

QString LineView::timeRangeText() const {
    return shortTime_ ? RowText::shortDateRangeText(*log_) : RowText::dateRangeText(*log_);
}

QString LineView::shownTimeRange() const {
    if (log_ == nullptr) {
        return {};
    }
    const int width = headerGeometry().time.width();
    return fontMetrics().elidedText(timeRangeText(), Qt::ElideRight, width);
}

int LineView::naturalMessageWidth() const {
    if (!naturalMessageWidth_) {
        const StyledText message(RowText::decode(RowText::headerPart(log_->text)));
        naturalMessageWidth_ = static_cast<int>(
            std::ceil(styledTextSize(message, font(), QWIDGETSIZE_MAX).width()));
    }
    return *naturalMessageWidth_;
}

bool LineView::overClickable(const QPoint& pos) const {
    // Users click anywhere on a row, not only on its texts: the whole header is the button.
    return log_ != nullptr && pos.y() >= 0 && pos.y() < HEADER_HEIGHT && pos.x() >= 0 &&
           pos.x() < width();
}

void LineView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (log_ == nullptr) {
        return;
    }
    const QRect header(0, 0, width(), HEADER_HEIGHT);
    if (hovered_ || current_) {
        painter.fillRect(header, Palette::veil(current_ ? 16 : 9));
    }
    if (current_ && focused_) {
        painter.fillRect(QRect(0, 0, ACCENT_WIDTH, HEADER_HEIGHT), Palette::uiBlue());
    }

    painter.save();
    painter.setOpacity(headerOpacity());
    const HeaderGeometry g = headerGeometry();
    const QFontMetrics metrics(font());
    const int flags = Qt::AlignVCenter | Qt::TextSingleLine;
    painter.setPen(RowText::secondaryColor());
    painter.drawText(g.count, flags | Qt::AlignRight, RowText::countText(*log_));
    painter.setPen(colorTitle(log_->title));
    painter.drawText(
        g.level, flags | Qt::AlignLeft,
        QString::fromLatin1(Log::rawValue(log_->title).data(),
                            static_cast<qsizetype>(Log::rawValue(log_->title).size())));
    painter.setPen(Palette::uiGreen());
    painter.drawText(g.process, flags | Qt::AlignLeft,
                     metrics.elidedText(RowText::decode(RowText::headerPart(log_->process)),
                                        Qt::ElideRight, g.process.width()));
    drawStyledText(painter, g.message, headerMessage(), font(), Palette::uiWhite());
    if (!g.spark.isEmpty()) {
        SparklineChart::paint(painter, g.spark, sparkline(), colorTitle(log_->title));
    }
    painter.setPen(Palette::uiBlue());
    painter.drawText(g.time, flags | Qt::AlignRight,
                     metrics.elidedText(timeRangeText(), Qt::ElideRight, g.time.width()));
    painter.restore();

    painter.fillRect(QRect(0, height() - DIVIDER, width(), DIVIDER), dividerColor());
}

void LineView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && overClickable(event->position().toPoint())) {
        emit headerClicked();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void LineView::mouseReleaseEvent(QMouseEvent* event) {
    if (overClickable(event->position().toPoint())) {
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void LineView::mouseMoveEvent(QMouseEvent* event) {
    const bool inHeader = overClickable(event->position().toPoint());
    if (inHeader != hovered_) {
        hovered_ = inHeader;
        update(0, 0, width(), HEADER_HEIGHT);
        if (inHeader) {
            setCursor(Qt::PointingHandCursor);
        } else {
            unsetCursor();
        }
    }
    QWidget::mouseMoveEvent(event);
}

void LineView::leaveEvent(QEvent* event) {
    hovered_ = false;
    unsetCursor();
    update(0, 0, width(), HEADER_HEIGHT);
    QWidget::leaveEvent(event);
}

bool LineView::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip && log_ != nullptr) {
        // What the header cuts to fit is shown whole under the pointer.
        const auto* help = static_cast<QHelpEvent*>(event);
        const HeaderGeometry g = headerGeometry();
        const QFontMetrics metrics(font());
        QString tip;
        if (g.process.contains(help->pos())) {
            const QString process = RowText::decode(RowText::headerPart(log_->process));
            if (metrics.horizontalAdvance(process) > g.process.width()) {
                tip = process;
            }
        } else if (g.time.contains(help->pos())) {
            if (shownTimeRange() != RowText::dateRangeText(*log_)) {
                tip = RowText::dateRangeText(*log_);
            }
        }
        if (tip.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), tip, this, g.process);
        }
        return true;
    }
    return QWidget::event(event);
}

void LineView::contextMenuEvent(QContextMenuEvent* event) {
    if (overClickable(event->pos())) {
        emit menuRequested(event->globalPos());
        event->accept();
        return;
    }
    QWidget::contextMenuEvent(event);
}

void LineView::resizeEvent(QResizeEvent* event) {
    if (details_ != nullptr) {
        placeDetails();
    }
    QWidget::resizeEvent(event);
}
