#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "core/layout/Dates.h"

class File;
class Layout;

// The time of an entry line as the layout (or, for lines it does not read, its alternate)
// reads it, whatever its level; nothing for trace, undated and other lines.
std::optional<double> entryTimeOf(const Layout& layout, std::string_view line);

// The time of line `line` (0-based) as entryTimeOf gives it.
using LineTimeAt = std::function<std::optional<double>(int64_t line)>;

// How many entry lines before the crossing found are read back for the ones a forward reading
// would meet first: lines written slightly out of order (threads that stamp before they write)
// lie within a few entries of where the times cross `instant`.
inline constexpr int LOOK_BACK_ENTRIES = 200;
// Lines read back at most, whatever they are: a long trace before the crossing is not read
// to its start.
inline constexpr int64_t LOOK_BACK_LINES = 20000;

// The first line of the file at or after `instant` (seconds since 1970, UTC), for lines of
// every level, parsed or not; nothing when no dated line is at or after it. There is no index
// of the lines' times, only of the days: the instant's day is found in the index, and the
// lines from its first line to the next day's are searched by halves, each probe reading the
// time of the first entry line at or after it (trace and undated lines are passed over, so
// the answer is always an entry line). The lines of a day that are slightly out of order are
// looked at near the crossing: of the entry lines within LOOK_BACK_ENTRIES before it, the
// first one at or after the instant is the answer, as a reading from the top would meet it;
// one far out of its place is not looked for. An instant past every line of its day, or on
// a day the file does not hold, goes to the first line of the first day (in the file's
// order) after it, as a starting day does.
std::optional<int64_t> firstLineAtOrAfter(const LoadingDatesData& days, int64_t lineCount,
                                          const LineTimeAt& timeAt, double instant);
// The same over a file's own lines read with `layout`.
std::optional<int64_t> firstLineAtOrAfter(const File& file, const Layout& layout,
                                          const LoadingDatesData& days, double instant);
