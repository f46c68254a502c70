/*
 * Paints a chart in layers, the faint baseline first, then the shaded range and the bars over
 * both, and leaves the painter's state as it was.
 */
#include "views/list/Sparkline.h"

#include <QPainter>
#include <algorithm>

namespace SparklineChart {

void paint(QPainter& painter, const QRect& rect, const Sparkline& line, const QColor& color) {
    if (rect.isEmpty() || line.columns.empty()) {
        return;
    }
    painter.save();
    QColor baseline = color;
    baseline.setAlpha(60);
    painter.fillRect(QRectF(rect.left(), rect.bottom(), rect.width(), 1), baseline);
    if (line.hasRange) {
        // With fractions -0.2 and 0.5 in a rect 120 wide, the shade covers the left 60 pixels.
        const double left = rect.left() + std::clamp(line.rangeBegin, 0.0, 1.0) * rect.width();
        const double right = rect.left() + std::clamp(line.rangeEnd, 0.0, 1.0) * rect.width();
        QColor shade = color;
        shade.setAlpha(40);
        painter.fillRect(QRectF(left, rect.top(), std::max(1.0, right - left), rect.height()),
                         shade);
    }
    const uint32_t highest = *std::max_element(line.columns.begin(), line.columns.end());
    // Counts that are all zero leave just the baseline and the shade, and are never divided by.
    if (highest > 0) {
        const double step = static_cast<double>(rect.width()) / line.columns.size();
        const double room = rect.height() - 1;
        for (size_t c = 0; c < line.columns.size(); ++c) {
            if (line.columns[c] == 0) {
                continue;
            }
            // In a rect 16 high, 1 against a highest of 100 gives 0.15, raised to 1.5.
            const double height = std::max(1.5, room * line.columns[c] / highest);
            painter.fillRect(QRectF(rect.left() + c * step, rect.bottom() + 1 - height,
                                    std::max(1.0, step), height),
                             color);
        }
    }
    painter.restore();
}

}  // namespace SparklineChart
