/*
 * Splits raw log bytes into lines, counts the lines of each day, and merges entries into records
 * that a filter then selects by position. The line views from splitLines feed both scanDays and
 * parse, and startLine turns a DayIndex into a line number of the kind parse takes as its start.
 * parse asks classify what each line is, then either opens a record, extends matching ones or
 * appends to the latest trace. Lines are views into the caller's bytes, which must outlive them,
 * while records own copies of their text.
 */
#pragma once

// The day scan, the line grammar, the merge and the filter as plain sequential loops: each
// line is compared with every record, every text is copied, nothing is hashed or shared.

#include <string>
#include <string_view>
#include <vector>

#include "Reference.h"

namespace ref {

// There is always at least one line: empty input gives one empty line, and "a\n" gives "a" and "".
// A '\r' before the break stays in the line.
inline std::vector<std::string_view> splitLines(std::string_view bytes) {
    std::vector<std::string_view> lines;
    size_t begin = 0;
    for (size_t k = 0; k < bytes.size(); ++k) {
        if (bytes[k] == '\n') {
            lines.push_back(bytes.substr(begin, k - begin));
            begin = k + 1;
        }
    }
    lines.push_back(bytes.substr(begin));
    return lines;
}

// Three parallel vectors, one slot per distinct day in order of first appearance, so firstLines
// ascends while days may not.
struct DayIndex {
    std::vector<double> days;
    std::vector<int64_t> counts;
    std::vector<int64_t> firstLines;
};

inline DayIndex scanDays(const std::vector<std::string_view>& lines) {
    DayIndex index;
    for (size_t i = 0; i < lines.size(); ++i) {
        // A byte order mark before a line is read past.
        const std::string_view line =
            lines[i].substr(0, 3) == "\xEF\xBB\xBF" ? lines[i].substr(3) : lines[i];
        // The space may stand anywhere, but a line that is only a date is not counted.
        if (line.find(' ') == std::string_view::npos) {
            continue;
        }
        const auto day = shortDate(line.substr(0, 10));
        if (!day) {
            continue;
        }
        size_t k = 0;
        while (k < index.days.size() && index.days[k] != *day) {
            ++k;
        }
        if (k == index.days.size()) {
            index.days.push_back(*day);
            index.counts.push_back(0);
            index.firstLines.push_back(static_cast<int64_t>(i));
        }
        ++index.counts[k];
    }
    return index;
}

// An exact day wins wherever it stands. Otherwise the first later day in file order is taken, not
// the nearest in time: with days 1, 5, 3 in that order, asking for 2 gives the first line of 5.
// With no later day the result is lineCount, which leaves parse nothing to read.
inline int64_t startLine(const DayIndex& index, double day, int64_t lineCount) {
    for (size_t k = 0; k < index.days.size(); ++k) {
        if (index.days[k] == day) {
            return index.firstLines[k];
        }
    }
    for (size_t k = 0; k < index.days.size(); ++k) {
        if (index.days[k] > day) {
            return index.firstLines[k];
        }
    }
    return lineCount;
}

enum class Kind { continuation, discarded, entry };

struct Fields {
    double time = 0;
    std::string level, thread, process, message;
};

inline size_t findFrom(std::string_view s, char c, size_t from) {
    for (size_t k = from; k < s.size(); ++k) {
        if (s[k] == c) {
            return k;
        }
    }
    return std::string_view::npos;
}

// allLevels: INFO and DEBUG lines are read on as entries, and are discarded only when their
// thread or process bracket is missing.
inline Kind classify(std::string_view line, Fields& out, bool allLevels = false) {
    constexpr size_t NONE = std::string_view::npos;
    if (line.substr(0, 3) == "\xEF\xBB\xBF") {
        line.remove_prefix(3);
    }
    // Everything before the first "[" must be a long date plus optional blanks, or the line is a
    // continuation.
    const size_t a = findFrom(line, '[', 0);
    if (a == NONE || a == 0) {
        return Kind::continuation;
    }
    const auto time = longDate(line.substr(0, a));
    const size_t b = findFrom(line, ']', a);
    if (!time || b == NONE) {
        return Kind::continuation;
    }
    const std::string level = trim(line.substr(a + 1, b - a - 1), isBlank);
    const bool quiet = level == "INFO" || level == "DEBUG";
    // Decided before the other brackets are looked at, so a quiet line is dropped even when the
    // rest of it is malformed.
    if (quiet && !allLevels) {
        return Kind::discarded;
    }
    const Kind broken = quiet ? Kind::discarded : Kind::continuation;
    // A "]" ahead of its "[" closes no pair: the line is not an entry.
    const size_t c = findFrom(line, '[', b + 1), d = findFrom(line, ']', b + 1);
    if (c == NONE || d == NONE || d < c) {
        return broken;
    }
    const size_t e = findFrom(line, '[', d + 1), f = findFrom(line, ']', d + 1);
    if (e == NONE || f == NONE || f < e) {
        return broken;
    }
    // The output is filled only here; for the other kinds it keeps what it held.
    out.time = *time;
    out.level = level;
    out.thread = trim(line.substr(c + 1, d - c - 1), isBlank);
    out.process = trim(line.substr(e + 1, f - e - 1), isBlank);
    // Skips the "]" and the two characters after it, whatever they are: "]: done" gives "done".
    // With fewer than two characters left the message is empty.
    out.message = f + 3 <= line.size() ? trim(line.substr(f + 3), isBlankOrBreak) : "";
    return Kind::entry;
}

// Unknown levels become "MISSING", and so do an empty level, DEBUG and TRACE when allLevels is
// off.
inline std::string titleOf(const std::string& level, bool allLevels = false) {
    if (allLevels && level.empty()) {
        return "NONE";
    }
    if (allLevels && (level == "DEBUG" || level == "TRACE")) {
        return level;
    }
    for (const char* known : {"ERROR", "INFO", "WARN", "FATAL"}) {
        if (level == known) {
            return level;
        }
    }
    return "MISSING";
}

inline std::string withoutDigits(std::string_view s) {
    std::string t;
    for (char c : s) {
        if (c < '0' || c > '9') {
            t.push_back(c);
        }
    }
    return t;
}

// lines, dates, threads and traces run in parallel, one slot per occurrence. title, process, text
// and the digitless key stay those of the first one.
struct Record {
    std::vector<int64_t> lines;
    std::vector<double> dates;
    std::string title;
    std::vector<std::string> threads;
    std::string process, text;
    std::vector<std::string> traces;
    std::string textWithoutDigits;
};

struct Parse {
    std::vector<Record> records;
    int64_t discarded = 0;
    // Records that existed before each line of the range was examined.
    std::vector<size_t> recordsBefore;
};

// Whether a line of level text `level` joins a record of title `title`: the title's raw text
// is the level text. A line without a level joins the records without one; the word "NONE"
// is a level like any unknown one.
inline bool joinsTitle(const std::string& title, const std::string& level, bool allLevels) {
    if (allLevels && level.empty()) {
        return title == "NONE";
    }
    // An unknown level such as "FOO" is titled "MISSING" and so never equals its own title: each
    // such line opens a new record.
    return title == level && level != "NONE";
}

inline Parse parse(const std::vector<std::string_view>& lines, int64_t start,
                   bool allLevels = false) {
    Parse out;
    size_t current = 0;
    int64_t lastAttached = 0;
    for (auto i = start; i < static_cast<int64_t>(lines.size()); ++i) {
        out.recordsBefore.push_back(out.records.size());
        const std::string_view line = lines[static_cast<size_t>(i)];
        Fields f;
        const Kind kind = classify(line, f, allLevels);
        if (kind == Kind::discarded) {
            ++out.discarded;
        } else if (kind == Kind::entry) {
            // Messages differing only in ASCII digits share a key: "took 15 ms" and "took 7 ms"
            // both give "took  ms".
            const std::string key = withoutDigits(f.message);
            bool matched = false;
            // The loop does not stop at a match. Several "FOO" records titled "MISSING" can share
            // key and process, and a line whose level is literally "MISSING" then joins them all,
            // leaving current at the last.
            for (size_t r = 0; r < out.records.size(); ++r) {
                Record& rec = out.records[r];
                if (rec.textWithoutDigits == key && rec.process == f.process &&
                    joinsTitle(rec.title, f.level, allLevels)) {
                    rec.lines.push_back(i);
                    rec.dates.push_back(f.time);
                    rec.threads.push_back(f.thread);
                    rec.traces.push_back(f.message);
                    current = r;
                    matched = true;
                }
            }
            if (!matched) {
                // The braces follow the field order of Record, so reordering its fields breaks
                // this.
                out.records.push_back({{i},
                                       {f.time},
                                       titleOf(f.level, allLevels),
                                       {f.thread},
                                       f.process,
                                       f.message,
                                       {f.message},
                                       key});
                current = out.records.size() - 1;
            }
            // Continuations attach only in an unbroken run after an entry. A discarded line does
            // not move this mark, so continuations after it are ignored.
            lastAttached = i;
        } else if (!out.records.empty() && i == lastAttached + 1) {
            // The raw line is appended untrimmed, byte order mark included, since classify strips
            // only its own copy.
            out.records[current].traces.back() += "\n" + std::string(line);
            lastAttached = i;
        }
    }
    return out;
}

struct FilterCase {
    bool showErrors, showWarns;
    std::string searchText;
    bool includeTrace, ignoreCase;
    bool allLevels = false;
};

// The search compares the texts as they are shown: decoded characters, folded when ignoring
// case (containsShown), never raw bytes.
inline bool passes(const Record& r, const FilterCase& f) {
    const auto found = [&](const std::string& hay) {
        return containsShown(hay, f.searchText, f.ignoreCase);
    };
    bool text = f.searchText.empty() || found(r.process);
    // Traces replace the text here without losing it, as the first trace begins with the record's
    // text.
    if (!text && f.includeTrace) {
        for (const std::string& trace : r.traces) {
            text = text || found(trace);
        }
    } else if (!text) {
        text = found(r.text);
    }
    // FATAL passes under every setting. allLevels admits the remaining titles, but ERROR and WARN
    // still obey their own switches.
    const bool level = (f.showErrors && r.title == "ERROR") || (f.showWarns && r.title == "WARN") ||
                       r.title == "FATAL" ||
                       (f.allLevels && r.title != "ERROR" && r.title != "WARN");
    return text && level;
}

inline std::vector<int64_t> filter(const std::vector<Record>& records, const FilterCase& f) {
    std::vector<int64_t> positions;
    for (size_t k = 0; k < records.size(); ++k) {
        if (passes(records[k], f)) {
            positions.push_back(static_cast<int64_t>(k));
        }
    }
    return positions;
}

}  // namespace ref
