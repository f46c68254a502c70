/*
 * Bytes go in at checkRanges, which pulls them through one Reader in a fixed order and builds
 * instants, records, a range and a filter from them. The program's result for each is then
 * compared, through check, with one worked out here. Those expected results share two rules:
 * millis turns a stamp into a whole millisecond, and keptIn picks the occurrences inside a range,
 * on which the trimming and timeline checks both rest. The records hold views into a Storage,
 * which therefore has to outlive them. Moving, adding or dropping a read changes what a saved
 * input means from that point on.
 */
#pragma once

// The check of the time-range fuzz target, also run by the regular tests on the saved inputs:
// instants read from text, records trimmed to a range, the timeline's buckets, counts and
// chart columns, and regular-expression search and filter, each against a plain version
// written here from the rules the headers give. The regular expressions are run by RE2
// itself on the shown text, without the program's prefilter, decoding shortcuts or copies.
//
// Input: texts to read as instants, then records (a title, occurrences whose stamps step
// from a base by a unit of the record's own, columns that are owned, views or stretches),
// then the range, the bucket and column targets, a pattern and the filter's toggles.

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Reference.h"
#include "core/query/Filter.h"
#include "core/query/RangeTrim.h"
#include "core/query/RegexSearch.h"
#include "core/query/TimeRange.h"
#include "core/query/Timeline.h"
#include "core/records/Log.h"

namespace rangescheck {

using ref::check;
using ref::sameBits;

// Running out of input is not an error: byte gives 0 and take gives a shorter or empty view, so
// any input, however short, decodes to something. The position never passes the end, which keeps
// the subtraction in take from wrapping.
struct Reader {
    std::string_view in;
    size_t at = 0;
    uint8_t byte() { return at < in.size() ? static_cast<uint8_t>(in[at++]) : 0; }
    std::string_view take(size_t n) {
        n = std::min(n, in.size() - at);
        const std::string_view s = in.substr(at, n);
        at += n;
        return s;
    }
};

// ---------- instants ----------

inline bool digits(std::string_view s, size_t at, size_t count, int& value) {
    if (at + count > s.size()) {
        return false;
    }
    value = 0;
    for (size_t k = at; k < at + count; ++k) {
        if (s[k] < '0' || s[k] > '9') {
            return false;
        }
        value = value * 10 + (s[k] - '0');
    }
    return true;
}

// "YYYY-MM-DD", or that, "T", "HH:MM", then optionally ":SS" and optionally "." with one to
// three digits; a time may end in "Z". All in UTC, every field inside its range.
inline std::optional<int64_t> instant(std::string_view s) {
    // The length is tested first because substr would otherwise hand a short piece to shortDate;
    // what follows the ten characters is judged separately below.
    const std::optional<double> day = s.size() >= 10 ? ref::shortDate(s.substr(0, 10)) : std::nullopt;
    if (!day) {
        return std::nullopt;
    }
    const int64_t dayMs = static_cast<int64_t>(*day) * 1000;
    if (s.size() == 10) {
        return dayMs;
    }
    std::string_view t = s.substr(10);
    // The Z goes only when something is left to be a full time: "T10:00Z" has seven characters and
    // becomes "T10:00". A Z right after the date fails the length test that follows.
    if (t.size() > 6 && t.back() == 'Z') {
        t.remove_suffix(1);
    }
    int h = 0, m = 0, sec = 0, ms = 0;
    // The length test has to come first, since it is what keeps t[0] and t[3] inside the view.
    if (t.size() < 6 || t[0] != 'T' || t[3] != ':' || !digits(t, 1, 2, h) || !digits(t, 4, 2, m) ||
        h > 23 || m > 59) {
        return std::nullopt;
    }
    if (t.size() > 6) {
        if (t[6] != ':' || !digits(t, 7, 2, sec) || sec > 59) {
            return std::nullopt;
        }
        if (t.size() > 9) {
            // What is left after "THH:MM:SS." is the fraction. A bare dot gives n = 0 and is
            // refused, as are four digits or more.
            const size_t n = t.size() - 10;
            if (t[9] != '.' || n < 1 || n > 3 || !digits(t, 10, n, ms)) {
                return std::nullopt;
            }
            // Scales a short fraction to milliseconds: ".5" reads as 5 and becomes 500, ".25"
            // reads as 25 and becomes 250.
            for (size_t k = n; k < 3; ++k) {
                ms *= 10;
            }
        }
    }
    return dayMs + ((h * 60LL + m) * 60 + sec) * 1000 + ms;
}

// ---------- stamps and ranges ----------

// A stamp in whole milliseconds, rounded half away from zero; none when absent.
inline std::optional<int64_t> millis(double date) {
    if (std::isnan(date)) {
        return std::nullopt;
    }
    // For example 0.0625 s is 62.5 ms and gives 63, and -0.0625 s gives -63.
    const double ms = std::round(date * 1000.0);
    // Keeps the cast below defined: the bounds lie inside int64_t, and an infinite stamp fails the
    // test and counts as absent.
    if (!(ms > -9.0e18 && ms < 9.0e18)) {
        return std::nullopt;
    }
    return static_cast<int64_t>(ms);
}

// The range is half open and is tested on the rounded stamp. With 1000 to 2000, a date of 0.9996 s
// rounds to 1000 and is in, while 1.9999 s rounds to 2000 and is out. A line without a date is in
// no range.
inline bool inside(double date, int64_t since, int64_t until) {
    const std::optional<int64_t> ms = millis(date);
    return ms && *ms >= since && *ms < until;
}

// One line of a record, gathered from its four parallel columns. The thread and trace are views,
// so an Occurrence must not outlive what the record's columns point at.
struct Occurrence {
    int64_t line;
    double date;
    std::string_view thread, trace;
};

inline std::vector<Occurrence> occurrences(const Log& log) {
    std::vector<Occurrence> out;
    for (size_t k = 0; k < log.lineNum.size(); ++k) {
        out.push_back({log.lineNum[k], log.dateAtLine[k], log.threadAtLine[k], log.traceAtLine[k]});
    }
    return out;
}

// The expected result of a trim: the occurrences inside the range, in the record's own order and
// tested one by one, so no assumption about sorted dates enters. An empty or reversed range keeps
// nothing.
inline std::vector<Occurrence> keptIn(const Log& log, int64_t since, int64_t until) {
    std::vector<Occurrence> kept;
    if (until <= since) {
        return kept;
    }
    for (const Occurrence& o : occurrences(log)) {
        if (inside(o.date, since, until)) {
            kept.push_back(o);
        }
    }
    return kept;
}

// Compares a trimmed record with its source: title, process and text must be untouched, and the
// columns must hold exactly the kept occurrences in order. Dates are compared as they stand, not
// as rounded milliseconds, so trimming may round to decide but must not store the rounded value.
inline void expectTrimmed(const Log& got, const Log& from, const std::vector<Occurrence>& kept,
                          const char* what) {
    check(got.title == from.title && got.process == from.process && got.text == from.text, what);
    const std::vector<Occurrence> have = occurrences(got);
    check(have.size() == kept.size() && got.dateAtLine.size() == kept.size() &&
              got.threadAtLine.size() == kept.size() && got.traceAtLine.size() == kept.size(),
          what);
    for (size_t k = 0; k < kept.size(); ++k) {
        check(have[k].line == kept[k].line && sameBits(have[k].date, kept[k].date) &&
                  have[k].thread == kept[k].thread && have[k].trace == kept[k].trace,
              what);
    }
}

// ---------- the timeline ----------

inline bool listable(Log::Title t) {
    // Only records of these three titles count towards the timeline's span, entries and totals.
    // The others must have no entries and must be reported as not ascending.
    return t == Log::Title::ERROR || t == Log::Title::WARN || t == Log::Title::FATAL;
}

// The widths a clock and a calendar are read in, narrowest first, up to a million years.
inline std::vector<int64_t> roundWidths() {
    const int64_t s = 1000, mi = 60 * s, h = 60 * mi, d = 24 * h, y = 365 * d;
    std::vector<int64_t> w = {1,      2,      5,      10,     20,      50,      100,    200,
                              500,    s,      2 * s,  5 * s,  10 * s,  15 * s,  30 * s, mi,
                              2 * mi, 5 * mi, 10 * mi, 15 * mi, 30 * mi, h,      2 * h,  3 * h,
                              6 * h,  12 * h, d,      2 * d,  7 * d,   14 * d,  30 * d, 61 * d,
                              122 * d, 182 * d};
    // Adds 1, 2 and 5 times each power of ten in years of 365 days. The list has to stay in rising
    // order, because scaleFor stops at the first width that fits.
    for (int64_t years = 1; years <= 1'000'000; years *= 10) {
        for (int64_t step : {1, 2, 5}) {
            w.push_back(step * years * y);
        }
    }
    return w;
}

// Buckets of equal width laid from `origin`. A stamp must not lie before the origin; one beyond
// the last bucket is counted in the last.
struct Scale {
    int64_t origin = 0, width = 1;
    int64_t count = 0;
    uint32_t bucket(int64_t ms) const {
        return static_cast<uint32_t>(std::min<int64_t>((ms - origin) / width, count - 1));
    }
};

// The narrowest round width whose buckets, laid from a multiple of it, cover [first, last]
// in at most `target` of them.
inline Scale scaleFor(int64_t first, int64_t last, uint32_t target) {
    Scale scale;
    for (const int64_t w : roundWidths()) {
        // Rounds down to a multiple of w for stamps before 1970 too, where % gives a negative
        // remainder: for first = -7 and w = 5, -7 % 5 is -2, which becomes 3, so the origin is
        // -10.
        const int64_t origin = first - (((first % w) + w) % w);
        scale = {origin, w, (last - origin) / w + 1};
        // With first = 12, last = 31 and a target of 3, widths 1, 2 and 5 need 20, 10 and 5
        // buckets; width 10 starts at 10 and needs 3, so it is taken. A target of 0 counts as 1.
        // If no width fits, the widest stays: a span from before 0 to 0 or later always needs two
        // buckets, since 0 is a multiple of every width.
        if (scale.count <= std::max<int64_t>(target, 1)) {
            break;
        }
    }
    return scale;
}

// Counts stamps per bucket and leaves out buckets with none. The map keeps the buckets in rising
// order, which sameEntries relies on.
inline std::map<uint32_t, uint32_t> histogram(const Scale& scale, const std::vector<double>& dates) {
    std::map<uint32_t, uint32_t> h;
    for (const double date : dates) {
        if (const auto ms = millis(date)) {
            ++h[scale.bucket(*ms)];
        }
    }
    return h;
}

// Walks both sides in step, so the entries must come sorted by bucket, with one entry per bucket
// and none for an empty one.
inline bool sameEntries(std::span<const Timeline::Entry> got, const std::map<uint32_t, uint32_t>& want) {
    if (got.size() != want.size()) {
        return false;
    }
    size_t k = 0;
    for (const auto& [bucket, count] : want) {
        if (got[k].bucket != bucket || got[k].count != count) {
            return false;
        }
        ++k;
    }
    return true;
}

inline std::vector<double> datesOf(const std::vector<Occurrence>& os) {
    std::vector<double> dates;
    for (const Occurrence& o : os) {
        dates.push_back(o.date);
    }
    return dates;
}

// Works out span, scale, entries and totals from the records alone and compares each with the
// timeline built from them. `picks` chooses the records that go into the totals, and `chart` turns
// on the column check, whose cost is records times columns times filled buckets.
inline void checkTimeline(const std::vector<Log>& logs, uint32_t target, int64_t since,
                          int64_t until, uint32_t columns, uint8_t picks, bool chart) {
    const Timeline timeline = Timeline::build(logs, target);
    check(timeline.recordCount() == logs.size(), "timeline record count");
    std::optional<int64_t> first, last;
    for (const Log& log : logs) {
        if (!listable(log.title)) {
            continue;
        }
        for (const double date : log.dateAtLine) {
            if (const auto ms = millis(date)) {
                // value_or makes the first stamp found both minimum and maximum, so no sentinel is
                // needed and `first` stays empty when no listed record has a usable date.
                first = std::min(first.value_or(*ms), *ms);
                last = std::max(last.value_or(*ms), *ms);
            }
        }
    }
    check(timeline.empty() == !first, "a timeline is empty without a listed date");
    for (size_t p = 0; p < logs.size(); ++p) {
        // Ascending means a listed title, no missing date and no step backwards; equal neighbours
        // are allowed. A single dated line is ascending.
        bool ascending = listable(logs[p].title);
        for (size_t k = 0; k < logs[p].dateAtLine.size(); ++k) {
            const double date = logs[p].dateAtLine[k];
            ascending = ascending && !std::isnan(date) &&
                        (k == 0 || (!std::isnan(logs[p].dateAtLine[k - 1]) &&
                                    date >= logs[p].dateAtLine[k - 1]));
        }
        check(timeline.ascending(p) == ascending, "timeline ascending");
    }
    // Without a span there is no scale to compare, so the check ends here once entries and totals
    // are seen to be empty.
    if (!first) {
        for (size_t p = 0; p < logs.size(); ++p) {
            check(timeline.entries(p).empty(), "no entries on an empty timeline");
        }
        check(timeline.totals({0}).empty(), "no totals on an empty timeline");
        return;
    }
    check(timeline.firstMs() == *first && timeline.lastMs() == *last, "timeline span");
    const Scale scale = scaleFor(*first, *last, target);
    check(timeline.scale().originMs == scale.origin && timeline.scale().widthMs == scale.width &&
              timeline.scale().count == static_cast<uint32_t>(scale.count),
          "timeline scale");
    const TimeRange range{since, until};
    std::vector<int64_t> positions;
    Timeline::Totals totals(static_cast<size_t>(scale.count), Timeline::Counts{});
    for (size_t p = 0; p < logs.size(); ++p) {
        const Log& log = logs[p];
        const std::map<uint32_t, uint32_t> want =
            listable(log.title) ? histogram(scale, datesOf(occurrences(log)))
                                : std::map<uint32_t, uint32_t>{};
        check(sameEntries(timeline.entries(p), want), "timeline entries");

        // The timeline's own ascending flag goes into the trim, so entriesIn is tested with a
        // record trimmed on that flag's word.
        const Log trimmed = trimRecord(log, range, timeline.ascending(p));
        const std::map<uint32_t, uint32_t> wantIn =
            listable(log.title) && until > since
                ? histogram(scale, datesOf(keptIn(log, since, until)))
                : std::map<uint32_t, uint32_t>{};
        check(sameEntries(timeline.entriesIn(p, range, trimmed), wantIn), "timeline entries in range");

        // The eight bits repeat over the positions: bit 0 picks records 0, 8, 16 and so on.
        if ((picks >> (p % 8)) & 1) {
            positions.push_back(static_cast<int64_t>(p));
            // Index in a bucket's counts: 0 for fatal, 1 for error, 2 for warnings. Other titles
            // also land on 2 but add nothing, because their `want` is empty.
            const size_t level = log.title == Log::Title::FATAL   ? 0
                                 : log.title == Log::Title::ERROR ? 1
                                                                  : 2;
            for (const auto& [bucket, count] : want) {
                totals[bucket][level] += count;
            }
        }

        if (!chart) {
            continue;
        }
        // Bucket b is drawn over the columns from b * columns / buckets to the next
        // bucket's first column, and over one at least.
        const std::vector<uint32_t> columnCounts =
            chartColumns(timeline.entries(p), static_cast<uint32_t>(scale.count), columns);
        check(columnCounts.size() == columns, "chart width");
        for (uint32_t c = 0; c < columns; ++c) {
            uint64_t sum = 0;
            for (const auto& [bucket, count] : want) {
                // With 3 buckets on 8 columns, the buckets cover columns 0-1, 2-4 and 5-7. With 8
                // buckets on 3 columns, buckets 0, 1 and 2 all start at column 0 and their counts
                // add up there. The products are taken in 64 bits.
                const uint64_t from = uint64_t{bucket} * columns / static_cast<uint64_t>(scale.count);
                const uint64_t to = std::max(
                    from + 1, (uint64_t{bucket} + 1) * columns / static_cast<uint64_t>(scale.count));
                sum += c >= from && c < to ? count : 0;
            }
            check(columnCounts[c] == sum, "chart column");
        }
    }
    const Timeline::Totals got = timeline.totals(positions);
    check(got.size() == totals.size(), "totals size");
    for (size_t b = 0; b < totals.size(); ++b) {
        check(got[b] == totals[b], "totals");
    }
}

// ---------- regular expressions ----------

inline std::string utf8Of(std::u32string_view chars) {
    std::string out;
    for (const char32_t c : chars) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// The shown text as UTF-8, and for each of its bytes the byte of `bytes` its character
// starts at.
struct Shown {
    std::string text;
    std::vector<size_t> origin;
};

inline Shown shownText(std::string_view bytes) {
    Shown s;
    size_t at = 0;
    for (const ref::Char& c : ref::decode(bytes)) {
        const std::string piece = utf8Of(std::u32string(1, c.code));
        s.text += piece;
        // Every byte of the encoded piece gets the same source offset. If decode turns one source
        // byte into a character of three shown bytes and an "a" follows, the origins are 0, 0, 0,
        // 1.
        s.origin.insert(s.origin.end(), piece.size(), at);
        at += c.length;
    }
    return s;
}

// RE2 on the shown text: the pattern's bytes read as the texts' are.
class Oracle {
  public:
    Oracle(std::string_view pattern, bool ignoreCase) {
        RE2::Options options;
        // RE2 would otherwise log an error for each pattern it can't compile, and such patterns
        // are ordinary input here.
        options.set_log_errors(false);
        options.set_case_sensitive(!ignoreCase);
        options.set_never_capture(true);
        // The memory budget also decides which large patterns RE2 refuses, so the comparison of
        // ok() in checkRegex depends on this value.
        options.set_max_mem(int64_t{64} << 20);
        re_ = std::make_unique<RE2>(shownText(pattern).text, options);
    }
    bool ok() const { return re_->ok(); }
    bool foundIn(std::string_view bytes) const {
        return re_->ok() && RE2::PartialMatch(shownText(bytes).text, *re_);
    }
    // Matches left to right, each from where the one before ended; one of no characters
    // marks nothing and the search goes on after the character it stands before.
    std::vector<TextRange> rangesIn(std::string_view bytes) const {
        std::vector<TextRange> hits;
        if (!re_->ok()) {
            return hits;
        }
        const Shown s = shownText(bytes);
        // Turns a position in the shown text into one in the source bytes. The end of the shown
        // text has no origin entry and maps to the end of the bytes.
        const auto toBytes = [&](size_t at) {
            return static_cast<int64_t>(at < s.origin.size() ? s.origin[at] : bytes.size());
        };
        size_t from = 0;
        while (from <= s.text.size()) {
            re2::StringPiece match;
            // The whole text is passed with a start offset, not a cut-off tail, so that ^ does not
            // match again at `from` and \b still sees the character before it.
            if (!re_->Match(s.text, from, s.text.size(), RE2::UNANCHORED, &match, 1)) {
                break;
            }
            const auto begin = static_cast<size_t>(match.data() - s.text.data());
            const size_t end = begin + match.size();
            if (end > begin) {
                hits.push_back({toBytes(begin), toBytes(end)});
                // A search for a* in "baa" first matches nothing at 0 and moves to 1, then marks 1
                // to 3, then matches nothing at the end and stops, leaving one range.
                from = end;
            } else if (begin < s.text.size()) {
                // The next character of the shown text: its bytes start where the origin moves.
                size_t next = begin + 1;
                while (next < s.text.size() && s.origin[next] == s.origin[begin]) {
                    ++next;
                }
                from = next;
            } else {
                // An empty match at the very end leaves nothing to step over; without this exit
                // the loop would find it again forever.
                break;
            }
        }
        return hits;
    }

  private:
    std::unique_ptr<RE2> re_;
};

// Compares the program's search with the Oracle on each text. A pattern that doesn't compile is
// still run: the Oracle then finds nothing, and the search must do the same.
inline void checkRegex(std::string_view pattern, bool ignoreCase,
                       const std::vector<std::string_view>& texts) {
    const RegexSearch search(pattern, ignoreCase);
    const Oracle oracle(pattern, ignoreCase);
    check(search.ok() == oracle.ok(), "a pattern compiles as RE2 compiles it");
    check(search.ok() || !search.error().empty(), "a refused pattern says why");
    for (const std::string_view text : texts) {
        check(search.foundIn(text) == oracle.foundIn(text), "regex foundIn");
        const std::vector<TextRange> got = search.rangesIn(text), want = oracle.rangesIn(text);
        check(got.size() == want.size(), "regex ranges count");
        for (size_t k = 0; k < got.size(); ++k) {
            check(got[k].lowerBound == want[k].lowerBound && got[k].upperBound == want[k].upperBound,
                  "regex range");
        }
    }
    // A pattern of literal characters finds what the plain search finds: with case kept, and
    // ignoring case for an ASCII text, where every case rule agrees.
    const std::string literal = RE2::QuoteMeta(shownText(pattern).text);
    bool ascii = true;
    for (const char c : pattern) {
        // Only the pattern is tested for being ASCII; the texts may hold other characters.
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    }
    for (const bool fold : {false, true}) {
        if (fold && !ascii) {
            continue;
        }
        const RegexSearch quoted(literal, fold);
        check(quoted.ok(), "a quoted pattern compiles");
        for (const std::string_view text : texts) {
            check(quoted.foundIn(text) == ref::containsShown(text, pattern, fold),
                  "a quoted pattern finds the plain text");
        }
    }
}

// ---------- the records ----------

// Owns what the records' views point into for the length of one check.
struct Storage {
    std::deque<std::string> texts;
    std::deque<std::vector<int64_t>> lines;
    std::deque<std::vector<double>> dates;
    std::deque<std::vector<std::string_view>> views;
    std::deque<Column<int64_t>::Spans> lineSpans;
    std::deque<Column<double>::Spans> dateSpans;
    std::deque<Column<std::string_view>::Spans> viewSpans;
};

// A column as a parse may leave it: owned, a view of one stretch, or up to three stretches.
template <typename T>
Column<T> columnOf(const std::vector<T>& values, int mode, std::deque<typename Column<T>::Spans>& spans) {
    // An empty column is always owned, whatever the mode, so the span modes have at least one
    // value.
    if (mode == 0 || values.empty()) {
        return Column<T>(values);
    }
    // The other two modes point into `values` and `spans` without copying, so both must stay in
    // place and unchanged while the column is used.
    if (mode == 1) {
        return Column<T>::view(values.data(), values.size());
    }
    typename Column<T>::Spans& s = spans.emplace_back();
    // Twelve values are cut at 4 and 8 into three stretches. Two are cut at 1 and 1, and one at 1
    // and 1 as well; the empty stretches this leaves are skipped below, giving two stretches and
    // one.
    const size_t cut1 = std::max<size_t>(1, values.size() / 3), cut2 = std::max(cut1, 2 * values.size() / 3);
    for (const auto& [from, to] : {std::pair{size_t{0}, cut1}, std::pair{cut1, cut2},
                                  std::pair{cut2, values.size()}}) {
        if (to > from) {
            s.spans[s.count++] = {values.data() + from, to - from};
        }
    }
    return Column<T>::view(&s);
}

// Seconds per step of a record's stamps: half milliseconds (rounding), milliseconds, a
// second, a minute, an hour, a day, a year.
inline constexpr double UNITS[] = {0.0005, 0.001, 0.0015, 1, 60, 3600, 86400, 86400 * 365.25};
inline constexpr double BASE = 1614852000;  // 2021-03-04 10:00:00 UTC

// Builds up to eight records of 1 to 12 lines each. Once the input runs out the zeros still give
// whole records: one line, dated at the base.
inline std::vector<Log> records(Reader& in, Storage& storage) {
    static const Log::Title TITLES[] = {Log::Title::ERROR, Log::Title::WARN, Log::Title::FATAL,
                                        Log::Title::INFO, Log::Title::MISSING};
    static const char* const PROCESSES[] = {"Worker", "Gate", "\xc3\x84rger", "K\xe2\x84\xaa"};
    std::vector<Log> logs;
    const size_t count = in.byte() % 9;
    int64_t line = 0;
    for (size_t r = 0; r < count; ++r) {
        // `head` picks the title and, from bits 3 and 4, the process. `shape` picks the stamp unit
        // from its low three bits and two column modes from the higher ones.
        const uint8_t head = in.byte();
        const uint8_t shape = in.byte();
        Log log;
        log.title = TITLES[head % 5];
        log.process = PROCESSES[(head >> 3) & 3];
        log.text = storage.texts.emplace_back(in.take(in.byte() % 16));
        const double unit = UNITS[shape & 7];
        const size_t n = 1 + in.byte() % 12;
        std::vector<int64_t>& lines = storage.lines.emplace_back();
        std::vector<double>& dates = storage.dates.emplace_back();
        std::vector<std::string_view>& threads = storage.views.emplace_back();
        // The reference to the thread list stays valid across this second emplace_back, as the
        // deque does not move its elements.
        std::vector<std::string_view>& traces = storage.views.emplace_back();
        for (size_t k = 0; k < n; ++k) {
            // The line number runs on across records and grows by 1 to 3, so no two occurrences
            // share one.
            line += 1 + in.byte() % 3;
            lines.push_back(line);
            const uint8_t a = in.byte(), b = in.byte();
            // The date readers give finite stamps or NaN, for a line without a date.
            double date = BASE + static_cast<int16_t>(a << 8 | b) * unit;
            if (a == 0xFF && b == 0xFF) {
                date = std::numeric_limits<double>::quiet_NaN();
            }
            dates.push_back(date);
            threads.push_back(k % 2 ? "main" : "io-1");
            traces.push_back(k == 0 ? log.text
                                    : std::string_view(storage.texts.emplace_back(
                                          std::string(log.text) + "\n\tat f" + std::to_string(k))));
        }
        // The columns are made only after the loop, because views taken while the vectors still
        // grow would be left pointing at freed memory. Lines and threads share one mode, dates and
        // traces another, so one record can mix owned and viewed columns.
        log.lineNum = columnOf(lines, (shape >> 3) % 3, storage.lineSpans);
        log.dateAtLine = columnOf(dates, (shape >> 5) % 3, storage.dateSpans);
        log.threadAtLine = columnOf(threads, (shape >> 3) % 3, storage.viewSpans);
        log.traceAtLine = columnOf(traces, (shape >> 5) % 3, storage.viewSpans);
        logs.push_back(std::move(log));
    }
    return logs;
}

inline bool passesRegex(const Log& log, const Oracle& oracle, bool empty, bool showErrors,
                        bool showWarns, bool includeTrace) {
    // A record without lines never passes, and a pattern that does not compile lets nothing
    // through. An empty pattern matches any record's text, so only the title then decides.
    if (log.lineNum.empty() || (!empty && !oracle.ok())) {
        return false;
    }
    // Fatal records pass whatever the two toggles say; titles other than these three never do.
    const bool level = log.title == Log::Title::FATAL ||
                       (showErrors && log.title == Log::Title::ERROR) ||
                       (showWarns && log.title == Log::Title::WARN);
    bool text = empty || oracle.foundIn(log.process);
    // The process name is tried first. After it the search looks either in the traces or in the
    // text, not in both.
    if (!text && includeTrace) {
        for (const std::string_view trace : log.traceAtLine) {
            text = text || oracle.foundIn(trace);
        }
    } else if (!text) {
        text = oracle.foundIn(log.text);
    }
    return level && text;
}

// Checks the trim of a whole list: records left with no occurrence are dropped, and `origins`
// gives each survivor's position in the input, in order.
inline void checkTrimToRange(const std::vector<Log>& logs, const TimeRange& range) {
    std::vector<int64_t> origins;
    for (size_t p = 0; p < logs.size(); ++p) {
        if (!keptIn(logs[p], range.sinceMs, range.untilMs).empty()) {
            origins.push_back(static_cast<int64_t>(p));
        }
    }
    const Timeline whole = Timeline::build(logs, 64);
    // Runs once with an empty function, so without word on the order of dates, and once with the
    // timeline's answer. Both must give the same result, so the hint may change the speed only.
    for (const bool byTimeline : {false, true}) {
        const TrimmedLogs trimmed = trimToRange(
            logs, range,
            byTimeline ? std::function<bool(size_t)>([&](size_t p) { return whole.ascending(p); })
                       : std::function<bool(size_t)>());
        check(trimmed.origins == origins, "trimToRange origins");
        check(trimmed.logs.size() == origins.size(), "trimToRange records");
        for (size_t k = 0; k < trimmed.logs.size(); ++k) {
            const Log& from = logs[static_cast<size_t>(origins[k])];
            expectTrimmed(trimmed.logs[k], from, keptIn(from, range.sinceMs, range.untilMs),
                          "trimToRange record");
        }
    }
}

}  // namespace rangescheck

inline void checkRanges(std::string_view bytes) {
    using namespace rangescheck;
    Reader in{bytes};

    std::vector<std::optional<int64_t>> instants;
    for (size_t k = in.byte() % 4; k > 0; --k) {
        // Up to 27 characters, while the longest accepted form has 24, so texts that are too long
        // occur as well.
        const std::string_view text = in.take(in.byte() % 28);
        const std::optional<int64_t> got = readInstant(text), want = instant(text);
        check(got == want, "readInstant");
        instants.push_back(got);
    }

    Storage storage;
    const std::vector<Log> logs = records(in, storage);

    // The range: two instants read above, or steps from the base.
    const uint8_t how = in.byte();
    // The half-millisecond unit would be cut to 0 and leave the range without steps, so it counts
    // as 1 ms; 1.5 ms is cut to 1.
    const int64_t unitMs = std::max<int64_t>(1, static_cast<int64_t>(UNITS[how & 7] * 1000));
    const uint8_t a = in.byte(), b = in.byte(), c = in.byte(), d = in.byte();
    int64_t since = static_cast<int64_t>(BASE) * 1000 + static_cast<int16_t>(a << 8 | b) * unitMs;
    // The second step is signed too, so `until` can come before `since`, and such a reversed range
    // has to keep nothing.
    int64_t until = since + static_cast<int16_t>(c << 8 | d) * unitMs;
    if ((how & 8) && instants.size() >= 2 && instants[0] && instants[1]) {
        since = *instants[0];
        until = *instants[1];
    }
    const TimeRange range{since, until};

    std::vector<Log> expectedTrim;
    for (size_t p = 0; p < logs.size(); ++p) {
        const std::vector<Occurrence> kept = keptIn(logs[p], since, until);
        // The flag is a promise about the record, so true is passed only where it holds; false
        // must work for any order of dates.
        for (const bool ascending : {false, true}) {
            // Ascending only where the dates are: the timeline says which.
            if (ascending && !Timeline::build({logs[p]}, 1).ascending(0)) {
                continue;
            }
            expectTrimmed(trimRecord(logs[p], range, ascending), logs[p], kept, "trimRecord");
        }
        // Collects the records still holding occurrences; the filter check at the end runs on this
        // list as well as on the full one.
        if (!kept.empty()) {
            expectedTrim.push_back(trimRecord(logs[p], range));
        }
    }
    const uint32_t target = in.byte();
    const uint32_t columns = in.byte() % 160;
    const uint8_t picks = in.byte();
    checkTrimToRange(logs, range);
    checkTimeline(logs, target, since, until, columns, picks, true);
    // Needs all three of these bits in `how`, which keeps the slow case rare. The test for records
    // matters: with none, the loop below would never end.
    if ((how & 0x70) == 0x70 && !logs.empty()) {
        // Thousands of records, which the trimming and the timeline cut into blocks.
        std::vector<Log> many;
        // Whole copies of the list are added until there are more than 4096 records, so it ends
        // with 4097 to 4104 of them.
        while (many.size() <= 4096) {
            many.insert(many.end(), logs.begin(), logs.end());
        }
        checkTrimToRange(many, range);
        checkTimeline(many, target, since, until, columns, picks, false);
    }

    const uint8_t toggles = in.byte();
    const std::string_view pattern = in.take(in.byte() % 24);
    const bool ignoreCase = toggles & 1;
    std::vector<std::string_view> texts;
    for (const Log& log : logs) {
        texts.push_back(log.process);
        texts.push_back(log.text);
        // back() needs at least one line, which records() gives every record.
        texts.push_back(log.traceAtLine.back());
    }
    texts.push_back(in.take(64));
    checkRegex(pattern, ignoreCase, texts);

    // The values go in by position, so a change in the order of Filter's members would change what
    // the toggle bits mean here.
    const Filter filter{(toggles & 2) != 0, (toggles & 4) != 0, std::string(pattern),
                        (toggles & 8) != 0, ignoreCase, true};
    const Oracle oracle(pattern, ignoreCase);
    // The cast gives both pointers one type, which the braced list needs, as expectedTrim itself
    // is not const.
    for (const std::vector<Log>* list : {&logs, static_cast<const std::vector<Log>*>(&expectedTrim)}) {
        std::vector<int64_t> want;
        for (size_t p = 0; p < list->size(); ++p) {
            if (passesRegex((*list)[p], oracle, pattern.empty(), filter.showErrors, filter.showWarns,
                            filter.includeTrace)) {
                want.push_back(static_cast<int64_t>(p));
            }
        }
        // The result is compared as a list of positions, so order counts as well as membership.
        check(filterLogs(*list, filter) == want, "filterLogs with a pattern");
    }
}
