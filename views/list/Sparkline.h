#pragma once

#include <QColor>
#include <QRect>
#include <cstdint>
#include <vector>

#include "core/records/Log.h"

class QPainter;

// A record's occurrences over the loaded span, one count per pixel column of a row's chart,
// and where a chosen time range lies along it (as fractions of the span).
struct Sparkline {
    std::vector<uint32_t> columns;
    bool hasRange = false;
    double rangeBegin = 0;
    double rangeEnd = 0;
};

// Where a row finds its record's chart. The list's source provides one when it has a
// timeline; every row of a list uses the same buckets.
class RowTimeline {
  public:
    virtual ~RowTimeline() = default;
    virtual Sparkline sparkline(const Log& log, int columns) const = 0;
    // Grows whenever the charts change (a new timeline, another range), so a row knows its
    // cached chart is stale.
    virtual uint64_t generation() const = 0;
};

namespace SparklineChart {

constexpr int WIDTH = 120;
constexpr int HEIGHT = 16;
// Two pixels a column: a lone occurrence is still a bar, not a hairline.
constexpr int COLUMNS = WIDTH / 2;

// Bars in `color`, each column as high as its count against the highest; a column with any
// occurrence is at least a pixel and a half high, so a lone occurrence beside a burst of
// thousands still shows. The range, if any, is shaded behind the bars.
void paint(QPainter& painter, const QRect& rect, const Sparkline& line, const QColor& color);

}  // namespace SparklineChart
