/*
 * Turns a chosen time range into one line of text and paints a rounded pill behind that text and
 * its clear button. setRange() writes the text through describe() and shows or hides the widget.
 * The button only emits cleared(), so the range goes away once the receiver calls setRange()
 * without one.
 */
#include "views/controls/RangeChip.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

#include "core/text/Formatters.h"
#include "views/style/Palette.h"

namespace {

double seconds(int64_t ms) {
    return static_cast<double>(ms) / 1000.0;
}

// Rounds down, so times before 1970 fall on the right day: -1 ms gives day -1, where plain
// division would give day 0.
int64_t dayOf(int64_t ms) {
    return ms >= 0 ? ms / MS_PER_DAY : -((-ms + MS_PER_DAY - 1) / MS_PER_DAY);
}

}  // namespace

RangeChip::RangeChip(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    // The pill is drawn around the text and its button, from the strip's left edge on.
    row->setContentsMargins(22, 2, 8, 2);
    row->setSpacing(4);
    label_ = new QLabel(this);
    label_->setTextFormat(Qt::PlainText);
    row->addWidget(label_);
    clear_ = new QToolButton(this);
    clear_->setText("✕");
    clear_->setAutoRaise(true);
    clear_->setCursor(Qt::PointingHandCursor);
    clear_->setToolTip("Show the whole time span");
    row->addWidget(clear_);
    row->addStretch(1);
    connect(clear_, &QToolButton::clicked, this, &RangeChip::cleared);
    setToolTip("The list counts and shows only the occurrences in this time range");
    hide();
}

QString RangeChip::describe(const TimeRange& range) {
    // One end off the full minute gives both ends seconds: 10:00:00 to 10:05:30 leaves 30000 ms
    // over.
    const bool withSeconds =
        range.sinceMs % (60 * MS_PER_SECOND) != 0 || range.untilMs % (60 * MS_PER_SECOND) != 0;
    const auto timeOf = [&](int64_t ms) {
        return QString::fromStdString(withSeconds ? formatTimeOfDayWithSeconds(seconds(ms))
                                                  : formatTimeOfDay(seconds(ms)));
    };
    const auto dateOf = [](int64_t ms) {
        return QString::fromStdString(formatLongDate(seconds(ms)));
    };
    QString text = dateOf(range.sinceMs) + " at " + timeOf(range.sinceMs) + " – ";
    if (dayOf(range.sinceMs) != dayOf(range.untilMs)) {
        text += dateOf(range.untilMs) + " at ";
    }
    return text + timeOf(range.untilMs);
}

void RangeChip::setRange(const std::optional<TimeRange>& range) {
    // Without a range the label keeps its last text, which text() still returns while the chip is
    // hidden.
    if (range) {
        label_->setText(describe(*range));
    }
    setVisible(range.has_value());
}

QString RangeChip::text() const {
    return label_->text();
}

void RangeChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = Palette::uiBlue();
    fill.setAlpha(55);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    // The half pixel taken off each side keeps the antialiased edge inside the pill's rectangle.
    const QRectF pill = QRectF(label_->geometry().united(clear_->geometry()))
                            .adjusted(-10, 0, 2, 0)
                            .adjusted(0.5, 0.5, -0.5, -0.5);
    painter.drawRoundedRect(pill, pill.height() / 2.0, pill.height() / 2.0);
}
