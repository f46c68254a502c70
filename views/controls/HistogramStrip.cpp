/*
 * Draws counts per time bucket as stacked bars and turns the mouse and the arrow keys into a time
 * range. The owner hands in a timeline, which sets the scale, and the totals per bucket; painting
 * and hit testing work from these and the widget's width. Press, drag and Shift+arrows end in
 * chooseBetween, which stores the range and emits rangeChosen, while setRange stores one without a
 * signal. When a new width calls for another scale, the strip only emits wantsOtherBuckets and
 * goes on drawing in the old one until setTimeline is called.
 */
#include "views/controls/HistogramStrip.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>

#include "core/text/Formatters.h"
#include "core/records/Log.h"
#include "views/style/Palette.h"
#include "views/controls/RangeChip.h"

namespace {

const int SIDE_PADDING = 12;
const int TOP_PADDING = 4;
const int LABEL_HEIGHT = 15;
// Labels stand at least this far apart, so that none runs into the next.
const int LABEL_SPACING = 150;
constexpr int64_t MINUTE = 60 * MS_PER_SECOND;

double seconds(int64_t ms) {
    return static_cast<double>(ms) / 1000.0;
}

QColor levelColor(size_t level) {
    return colorTitle(Timeline::titleAt(level));
}

uint64_t sumOf(const Timeline::Counts& counts) {
    uint64_t sum = 0;
    for (const uint64_t c : counts) {
        sum += c;
    }
    return sum;
}

}  // namespace

HistogramStrip::HistogramStrip(QWidget* parent) : QWidget(parent) {
    setFixedHeight(STRIP_HEIGHT);
    // Without tracking, move events come only while a button is held, and hovering would show
    // nothing.
    setMouseTracking(true);
    // A stop of Tab, so the range can be chosen without the mouse.
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::CrossCursor);
    setToolTip(QString());
}

void HistogramStrip::setTimeline(const Timeline* timeline) {
    // Only the pointer is kept. The range stays as it is, since it is held in milliseconds and not
    // in buckets; the totals stay too until setTotals, which is why readers check a bucket against
    // their size.
    timeline_ = timeline;
    hovered_.reset();
    anchor_.reset();
    // Buckets of another scale: the keys start again from an end.
    keyCursor_.reset();
    keyAnchor_.reset();
    update();
}

void HistogramStrip::setTotals(Timeline::Totals totals) {
    totals_ = std::move(totals);
    // The fullest bucket sets the scale of the bars' heights; it is found once here, not at each
    // paint.
    highest_ = 0;
    for (const auto& bucket : totals_) {
        highest_ = std::max(highest_, sumOf(bucket));
    }
    update();
}

void HistogramStrip::setRange(std::optional<TimeRange> range) {
    if (range != range_) {
        range_ = range;
        update();
    }
}

uint32_t HistogramStrip::targetBuckets() const {
    // A strip 824 pixels wide has 800 for the bars after the side padding, which asks for 200
    // buckets. A very narrow strip still asks for one.
    return static_cast<uint32_t>(std::max(1, barsRect().width() / PIXELS_PER_BUCKET));
}

QRect HistogramStrip::barsRect() const {
    return rect().adjusted(SIDE_PADDING, TOP_PADDING, -SIDE_PADDING, -LABEL_HEIGHT);
}

int64_t HistogramStrip::spanMs() const {
    const BucketScale& scale = timeline_->scale();
    return scale.widthMs * static_cast<int64_t>(scale.count);
}

int HistogramStrip::xOf(uint32_t bucket) const {
    const QRect bars = barsRect();
    const uint32_t count = timeline_ != nullptr ? timeline_->scale().count : 0;
    if (count == 0) {
        return bars.left();
    }
    // Multiplied before dividing, in 64 bits, so rounding does not add up along the strip: 300
    // buckets on 800 pixels start at 0, 2, 5, 8 from the left. A bucket equal to the count gives
    // the right end, which the width of the last bar needs.
    return bars.left() + static_cast<int>(int64_t{bars.width()} * bucket / count);
}

std::optional<uint32_t> HistogramStrip::bucketAt(QPoint pos) const {
    const QRect bars = barsRect();
    if (timeline_ == nullptr || timeline_->empty() || bars.width() <= 0) {
        return std::nullopt;
    }
    const uint32_t count = timeline_->scale().count;
    // Points beyond the ends count as the first or last bucket, so a drag may leave the strip
    // sideways; the height of the point does not matter.
    const int x = std::clamp(pos.x(), bars.left(), bars.right());
    return static_cast<uint32_t>(
        std::min<int64_t>(int64_t{x - bars.left()} * count / bars.width(), count - 1));
}

QString HistogramStrip::describeBucket(uint32_t bucket) const {
    if (timeline_ == nullptr || bucket >= timeline_->scale().count) {
        return {};
    }
    const BucketScale& scale = timeline_->scale();
    QString text = RangeChip::describe({scale.startOf(bucket), scale.endOf(bucket)});
    const Timeline::Counts counts = bucket < totals_.size() ? totals_[bucket] : Timeline::Counts{};
    text += "\nFATAL " + QString::number(counts[0]) + "   ERROR " + QString::number(counts[1]) +
            "   WARN " + QString::number(counts[2]);
    // The levels that only a list of every level holds, where the bucket has any.
    for (size_t level = 3; level < Timeline::LEVELS; ++level) {
        if (counts[level] != 0) {
            const std::string_view name = Log::rawValue(Timeline::titleAt(level));
            text += "   " + QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())) +
                    " " + QString::number(counts[level]);
        }
    }
    return text;
}

std::vector<HistogramStrip::Tick> HistogramStrip::ticks() const {
    std::vector<Tick> result;
    const QRect bars = barsRect();
    if (timeline_ == nullptr || timeline_->empty() || bars.width() <= 0) {
        return result;
    }
    // The least step is the time that LABEL_SPACING pixels cover: an hour on 800 pixels gives
    // 3,600,000 * 150 / 800 = 675,000 ms, which roundWidthAtLeast then takes as its lower bound.
    const int64_t span = spanMs();
    const int64_t origin = timeline_->scale().originMs;
    // A label tells whole seconds at the finest, so closer ticks would repeat their neighbours.
    const int64_t step =
        std::max(MS_PER_SECOND,
                 roundWidthAtLeast(std::max<int64_t>(1, span * LABEL_SPACING / bars.width())));
    // Ticks fall on round times of the display zone's clock (its offset at the strip's start).
    const int64_t offset = displayZoneOffsetSeconds(seconds(origin)) * MS_PER_SECOND;
    // Rounds down on the local clock and shifts back. With a step of 15 minutes and an origin of
    // 10:07 local time this gives 10:00, before the strip, so the first tick moves on to 10:15.
    int64_t at = ((origin + offset) / step) * step - offset;
    if (at < origin) {
        at += step;
    }
    const auto isMidnight = [offset](int64_t ms) { return (ms + offset) % MS_PER_DAY == 0; };
    for (; at <= origin + span; at += step) {
        const bool midnight = isMidnight(at);
        std::string text;
        if (step >= MS_PER_DAY || midnight) {
            text = formatIsoDay(seconds(at));
        } else if (step < MINUTE) {
            text = formatTimeOfDayWithSeconds(seconds(at));
        } else {
            text = formatTimeOfDay(seconds(at));
        }
        result.push_back({at, QString::fromStdString(text)});
    }
    // Times of day alone do not say which day: the left edge does, unless a midnight does.
    if (step < MS_PER_DAY && (result.empty() || !isMidnight(result.front().ms))) {
        // Put in front to keep the ticks in order from left to right, which paintEvent needs to
        // tell overlapping labels.
        result.insert(result.begin(),
                      {origin, QString::fromStdString(formatIsoDay(seconds(origin)))});
    }
    return result;
}

QStringList HistogramStrip::labels() const {
    QStringList texts;
    for (const Tick& tick : ticks()) {
        texts << tick.text;
    }
    return texts;
}

void HistogramStrip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Later layers cover earlier ones: the range's fill and the hovered bucket lie behind the
    // bars, the range's edges in front.
    painter.fillRect(rect(), Palette::primaryColor().darker(118));
    const QRect bars = barsRect();
    if (timeline_ == nullptr || timeline_->empty() || bars.width() <= 0) {
        return;
    }
    const uint32_t count = timeline_->scale().count;
    const int64_t span = spanMs();
    const int64_t origin = timeline_->scale().originMs;
    const auto xAt = [&](int64_t ms) {
        return bars.left() + static_cast<double>(ms - origin) * bars.width() / span;
    };

    if (range_) {
        QColor fill = Palette::uiBlue();
        fill.setAlpha(45);
        // The range may reach past the timeline, so its fill is cut to the bars. QRect::right() is
        // the last pixel inside, hence the + 1 for the end.
        const double left = std::max<double>(bars.left(), xAt(range_->sinceMs));
        const double right = std::min<double>(bars.right() + 1, xAt(range_->untilMs));
        painter.fillRect(QRectF(left, bars.top(), std::max(1.0, right - left), bars.height()),
                         fill);
    }
    if (hovered_) {
        painter.fillRect(QRect(xOf(*hovered_), bars.top(),
                               std::max(1, xOf(*hovered_ + 1) - xOf(*hovered_)), bars.height()),
                         QColor(255, 255, 255, 28));
    }

    if (highest_ > 0) {
        const double room = bars.height();
        for (uint32_t b = 0; b < count && b < totals_.size(); ++b) {
            const auto& levels = totals_[b];
            if (sumOf(levels) == 0) {
                continue;
            }
            const int left = xOf(b);
            int width = std::max(1, xOf(b + 1) - left);
            // Bars of three pixels or more give up one as a gap; thinner ones touch.
            if (width >= 3) {
                width -= 1;
            }
            // Stacked from the bottom: FATAL, then ERROR, then WARN, then the other levels.
            double bottom = bars.bottom() + 1;
            for (size_t level = 0; level < Timeline::LEVELS; ++level) {
                if (levels[level] == 0) {
                    continue;
                }
                // At least one pixel, so that a rare level is still seen: 1 FATAL against a
                // highest bucket of 10,000 on 41 pixels would be 0.004 pixels high.
                const double height = std::max(1.0, room * levels[level] / highest_);
                QColor color = levelColor(level);
                // Ranges include their start but not their end, so a bucket that ends exactly at
                // sinceMs is outside, as is one that starts at untilMs.
                const bool outside = range_ && (timeline_->scale().endOf(b) <= range_->sinceMs ||
                                                timeline_->scale().startOf(b) >= range_->untilMs);
                if (outside) {
                    color.setAlpha(90);
                }
                painter.fillRect(QRectF(left, bottom - height, width, height), color);
                bottom -= height;
            }
        }
    }

    if (range_) {
        QPen edge(Palette::uiBlue());
        edge.setWidth(1);
        painter.setPen(edge);
        for (const int64_t ms : {range_->sinceMs, range_->untilMs}) {
            const double x = xAt(ms);
            if (x >= bars.left() && x <= bars.right() + 1) {
                painter.drawLine(QPointF(x, bars.top()), QPointF(x, bars.bottom()));
            }
        }
    }

    QFont small = font();
    // A font sized in pixels reports -1 here and so gets 7 points.
    small.setPointSizeF(std::max(7.0, small.pointSizeF() - 1.5));
    painter.setFont(small);
    const QFontMetrics metrics(small);
    QColor labelColor = Palette::uiWhite();
    labelColor.setAlpha(150);
    QColor tickColor = labelColor;
    tickColor.setAlpha(70);
    int lastRight = -LABEL_SPACING;
    for (const Tick& tick : ticks()) {
        const int x = static_cast<int>(xAt(tick.ms));
        painter.fillRect(QRect(x, bars.bottom() + 1, 1, 3), tickColor);
        const int width = metrics.horizontalAdvance(tick.text);
        // The label of the left edge starts there; the others stand centred on their tick.
        const int left = tick.ms == origin && tick.ms % MS_PER_DAY != 0
                             ? bars.left()
                             : std::clamp(x - width / 2, 0, std::max(0, this->width() - width));
        // The tick mark is already drawn; only a label that would come within 8 pixels of the one
        // before is left out.
        if (left < lastRight + 8) {
            continue;
        }
        painter.setPen(labelColor);
        painter.drawText(QRect(left, bars.bottom() + 3, width, LABEL_HEIGHT - 3),
                         Qt::AlignLeft | Qt::AlignVCenter, tick.text);
        lastRight = left + width;
    }
}

void HistogramStrip::chooseBetween(uint32_t a, uint32_t b) {
    const BucketScale& scale = timeline_->scale();
    // Ordered first, so dragging either way gives the same range: with one-minute buckets from
    // 10:00, buckets 5 and 2 give 10:02 to 10:06. Needs a timeline, which the callers have
    // checked.
    const TimeRange range{scale.startOf(std::min(a, b)), scale.endOf(std::max(a, b))};
    // Moves within one bucket change nothing and emit nothing.
    if (range != range_) {
        range_ = range;
        update();
        emit rangeChosen(range_);
    }
}

void HistogramStrip::mousePressEvent(QMouseEvent* event) {
    const std::optional<uint32_t> bucket = bucketAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && bucket) {
        anchor_ = bucket;
        chooseBetween(*bucket, *bucket);
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void HistogramStrip::mouseMoveEvent(QMouseEvent* event) {
    const std::optional<uint32_t> bucket = bucketAt(event->position().toPoint());
    if (anchor_ && bucket && event->buttons().testFlag(Qt::LeftButton)) {
        chooseBetween(*anchor_, *bucket);
    }
    if (bucket != hovered_) {
        hovered_ = bucket;
        update();
    }
    if (bucket) {
        QToolTip::showText(event->globalPosition().toPoint(), describeBucket(*bucket), this);
    } else {
        QToolTip::hideText();
    }
    QWidget::mouseMoveEvent(event);
}

void HistogramStrip::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && anchor_) {
        // The range was already announced by the press and the moves, so only the drag ends here.
        anchor_.reset();
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void HistogramStrip::keyPressEvent(QKeyEvent* event) {
    // The keyboard's range: Left and Right move a bucket cursor, with Shift they widen the
    // range from where Shift was first held down, as in a text field.
    const bool left = event->key() == Qt::Key_Left;
    const bool right = event->key() == Qt::Key_Right;
    if ((left || right) && timeline_ != nullptr && !timeline_->empty()) {
        const uint32_t last = timeline_->scale().count - 1;
        if (!keyCursor_) {
            // The first press enters at an end: Left at the last bucket, Right at the first.
            keyCursor_ = left ? last : 0;
        } else if (left) {
            keyCursor_ = *keyCursor_ == 0 ? 0 : *keyCursor_ - 1;
        } else {
            keyCursor_ = std::min(last, *keyCursor_ + 1);
        }
        if (event->modifiers().testFlag(Qt::ShiftModifier)) {
            if (!keyAnchor_) {
                // Taken after the cursor has moved: from bucket 10, the first Shift+Right chooses
                // bucket 11 alone and the second 11 to 12.
                keyAnchor_ = keyCursor_;
            }
            chooseBetween(*keyAnchor_, *keyCursor_);
        } else {
            // The chosen range stays; the next Shift+arrow starts a new one.
            keyAnchor_.reset();
        }
        hovered_ = keyCursor_;
        update();
        event->accept();
        return;
    }
    // Without a range Escape goes on to the base class, so a parent can use it.
    if (event->key() == Qt::Key_Escape && range_) {
        range_.reset();
        anchor_.reset();
        keyAnchor_.reset();
        update();
        emit rangeChosen(std::nullopt);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void HistogramStrip::leaveEvent(QEvent* event) {
    hovered_.reset();
    QToolTip::hideText();
    update();
    QWidget::leaveEvent(event);
}

void HistogramStrip::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Compares whole scales, so a resize that still wants the same buckets emits nothing.
    if (timeline_ != nullptr && !timeline_->empty() &&
        BucketScale::forSpan(timeline_->firstMs(), timeline_->lastMs(), targetBuckets()) !=
            timeline_->scale()) {
        emit wantsOtherBuckets();
    }
}
