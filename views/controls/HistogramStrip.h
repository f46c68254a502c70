#pragma once

#include <QWidget>
#include <cstdint>
#include <optional>

#include "core/query/TimeRange.h"
#include "core/query/Timeline.h"

// The strip above the list: the occurrences of the records on view over the whole loaded
// span, per bucket stacked by level (FATAL, ERROR, WARN in their colours), with time labels
// below. Hovering shows a bucket's time and counts; dragging chooses a time range of whole
// buckets, which stays highlighted; Shift+Left and Shift+Right choose one from the keyboard;
// Escape clears it. The strip always shows the whole span.
class HistogramStrip : public QWidget {
    Q_OBJECT
  public:
    static constexpr int STRIP_HEIGHT = 60;
    // About one bucket per this many pixels.
    static constexpr int PIXELS_PER_BUCKET = 4;

    explicit HistogramStrip(QWidget* parent = nullptr);

    // The scale to draw in; the timeline must outlive the strip's use of it.
    void setTimeline(const Timeline* timeline);
    void setTotals(Timeline::Totals totals);
    void setRange(std::optional<TimeRange> range);
    const std::optional<TimeRange>& range() const { return range_; }

    // How many buckets the strip's width asks for.
    uint32_t targetBuckets() const;

    // Where the bars are drawn, and the bucket under a point of the strip.
    QRect barsRect() const;
    std::optional<uint32_t> bucketAt(QPoint pos) const;
    // The x at which a bucket starts.
    int xOf(uint32_t bucket) const;
    // What hovering over a bucket says: its time and its counts by level.
    QString describeBucket(uint32_t bucket) const;
    // The labels drawn under the bars, left to right.
    QStringList labels() const;
    const Timeline::Totals& totals() const { return totals_; }

  signals:
    // While dragging and when the drag ends; none when cleared.
    void rangeChosen(std::optional<TimeRange> range);
    // The width asks for another bucket width than the timeline's.
    void wantsOtherBuckets();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    struct Tick {
        int64_t ms;
        QString text;
    };
    std::vector<Tick> ticks() const;
    void chooseBetween(uint32_t a, uint32_t b);
    int64_t spanMs() const;

    const Timeline* timeline_ = nullptr;
    Timeline::Totals totals_;
    uint64_t highest_ = 0;
    std::optional<TimeRange> range_;
    std::optional<uint32_t> hovered_;
    std::optional<uint32_t> anchor_;
    // The bucket the arrow keys are at, and where Shift+arrows began the range.
    std::optional<uint32_t> keyCursor_;
    std::optional<uint32_t> keyAnchor_;
};
