#include "core/query/LineAtTime.h"

#include <algorithm>
#include <cmath>

#include "core/input/File.h"
#include "core/layout/Layout.h"
#include "core/records/EntryParser.h"
#include "core/records/TextArena.h"

namespace {

struct TimedLine {
    int64_t line = 0;
    double time = 0;
};

// The first entry line in [from, to).
std::optional<TimedLine> entryFrom(int64_t from, int64_t to, const LineTimeAt& timeAt) {
    for (int64_t line = from; line < to; ++line) {
        if (const std::optional<double> time = timeAt(line)) {
            return TimedLine{line, *time};
        }
    }
    return std::nullopt;
}

// The first line of the first day in the file's order that begins after `day`.
std::optional<int64_t> firstLineOfDayAfter(const LoadingDatesData& days, EquatableDate day,
                                           int64_t lineCount) {
    for (size_t k = 0; k < days.shortDatesList.size(); ++k) {
        if (day < days.shortDatesList[k] && days.firstIndexList[k] < lineCount) {
            return days.firstIndexList[k];
        }
    }
    return std::nullopt;
}

// Among the lines of [begin, end), the first entry line at or after `instant`, the lines
// taken as if their times ascended.
std::optional<int64_t> searchDay(int64_t begin, int64_t end, const LineTimeAt& timeAt,
                                 double instant) {
    std::optional<int64_t> found;
    int64_t low = begin;
    int64_t high = end;
    while (low < high) {
        const int64_t middle = low + (high - low) / 2;
        const std::optional<TimedLine> entry = entryFrom(middle, high, timeAt);
        if (!entry) {
            high = middle;
        } else if (entry->time < instant) {
            low = entry->line + 1;
        } else {
            found = entry->line;
            high = middle;
        }
    }
    // Read back from the crossing (the day's end when every probe was earlier): an entry line
    // before it that is at or after the instant, out of order, is met first by a reading
    // from the top.
    const int64_t crossing = found.value_or(end);
    std::optional<int64_t> answer = found;
    int sinceLast = 0;
    const int64_t stop = std::max(begin, crossing - LOOK_BACK_LINES);
    for (int64_t line = crossing - 1; line >= stop && sinceLast < LOOK_BACK_ENTRIES; --line) {
        const std::optional<double> time = timeAt(line);
        if (!time) {
            continue;
        }
        if (*time >= instant) {
            answer = line;
            sinceLast = 0;
        } else {
            ++sinceLast;
        }
    }
    return answer;
}

}  // namespace

std::optional<double> entryTimeOf(const Layout& layout, std::string_view line) {
    EntryFields fields;
    TextArena arena;
    if (layout.classify(line, fields, arena, nullptr, true) == LineKind::entry) {
        return fields.time;
    }
    if (const Layout* alternate = layout.alternate()) {
        fields = EntryFields();
        if (alternate->classify(line, fields, arena, nullptr, true) == LineKind::entry) {
            return fields.time;
        }
    }
    return std::nullopt;
}

std::optional<int64_t> firstLineAtOrAfter(const LoadingDatesData& days, int64_t lineCount,
                                          const LineTimeAt& timeAt, double instant) {
    if (!std::isfinite(instant) || lineCount <= 0) {
        return std::nullopt;
    }
    const EquatableDate day = LoadingDatesData::convertToShortDate(instant);
    const auto& dates = days.shortDatesList;
    for (size_t k = 0; k < dates.size(); ++k) {
        if (!(dates[k] == day)) {
            continue;
        }
        // Days are listed in the order they first occur, so the day's lines run up to the
        // first line of the next one listed; lines of it that come back after another day
        // are not searched.
        const int64_t begin = std::min(days.firstIndexList[k], lineCount);
        const int64_t end =
            k + 1 < dates.size() ? std::min(days.firstIndexList[k + 1], lineCount) : lineCount;
        if (const std::optional<int64_t> line = searchDay(begin, end, timeAt, instant)) {
            return line;
        }
        break;
    }
    return firstLineOfDayAfter(days, day, lineCount);
}

std::optional<int64_t> firstLineAtOrAfter(const File& file, const Layout& layout,
                                          const LoadingDatesData& days, double instant) {
    const Lines& lines = file.lines();
    return firstLineAtOrAfter(
        days, static_cast<int64_t>(lines.size()),
        [&](int64_t line) { return entryTimeOf(layout, lines[static_cast<size_t>(line)]); },
        instant);
}
