#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

// A view's top line, which can pass 2^31 (a file of many gigabytes), as the int a scroll bar
// counts in. Up to SCROLL_UNITS lines the bar counts lines; past them its units stand for
// a few lines each, spread evenly from the first line to the last, so the thumb reaches every
// part of the file while the view keeps its exact top line and steps a line or a page at a
// time whatever a unit is worth.
struct LineScroll {
    // Room left below INT_MAX for the page step the bar adds to its maximum.
    static constexpr int SCROLL_UNITS = 1 << 30;

    // The last line that can be at the top.
    int64_t lastTop = 0;

    bool scaled() const { return lastTop > SCROLL_UNITS; }
    int barMaximum() const {
        return scaled() ? SCROLL_UNITS : static_cast<int>(std::max<int64_t>(lastTop, 0));
    }
    // Where the bar stands for a top line: the ends at the ends.
    int barValue(int64_t top) const {
        top = std::clamp<int64_t>(top, 0, std::max<int64_t>(lastTop, 0));
        if (!scaled()) {
            return static_cast<int>(top);
        }
        if (top == lastTop) {
            return SCROLL_UNITS;
        }
        const long double share = static_cast<long double>(top) / static_cast<long double>(lastTop);
        return std::min(SCROLL_UNITS - 1, static_cast<int>(std::llround(share * SCROLL_UNITS)));
    }
    // The top line a place of the bar stands for.
    int64_t topAt(int value) const {
        value = std::clamp(value, 0, barMaximum());
        if (!scaled()) {
            return value;
        }
        if (value == SCROLL_UNITS) {
            return lastTop;
        }
        const long double share = static_cast<long double>(value) / SCROLL_UNITS;
        return std::min(lastTop - 1, static_cast<int64_t>(
                                         std::llround(share * static_cast<long double>(lastTop))));
    }
    // A page of `lines` in the bar's units, at least one.
    int barStep(int64_t lines) const {
        if (!scaled()) {
            return static_cast<int>(std::clamp<int64_t>(lines, 1, SCROLL_UNITS));
        }
        const long double units =
            static_cast<long double>(lines) * SCROLL_UNITS / static_cast<long double>(lastTop);
        return std::max(1, static_cast<int>(units));
    }
};
