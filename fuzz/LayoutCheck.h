#pragma once

// The checks of the two layout fuzz targets, also run by the regular tests:
//  - checkLayouts: the bytes (after a first byte that picks a preset) become a file; the day
//    scan, the detection and the entry parser from the first and the last day, each with the
//    preset, are compared with the plain readers of LayoutReference.h;
//  - checkPattern: the first line is a conversion pattern, the other lines are read with it;
//    whatever compiles must read every line without harm and give fields that lie inside the
//    line, trimmed, on the day the layout dates the line.

#include <cmath>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/layout/DayScan.h"
#include "core/records/EntryParser.h"
#include "GrammarCheck.h"
#include "core/layout/Layout.h"
#include "LayoutReference.h"
#include "ReferenceParser.h"
#include "core/layout/Timestamp.h"

namespace layoutcheck {

using ref::check;
using ref::sameBits;

inline const char* const PRESETS[] = {"log4j", "logback", "spring", "python", "jsonl", "logfmt"};

// Days stand in the order of their first line, not sorted by date, and days, counts and firstLines
// run parallel. checkLayouts compares them position by position, so the order is part of the
// result.
inline ref::DayIndex referenceDays(const std::string& preset,
                                   const std::vector<std::string_view>& lines) {
    ref::DayIndex index;
    for (size_t i = 0; i < lines.size(); ++i) {
        const auto day = layoutref::day(preset, lines[i]);
        // An undated line counts for no day but keeps its number, so firstLines holds indexes into
        // all lines.
        if (!day) {
            continue;
        }
        size_t k = 0;
        while (k < index.days.size() && !sameBits(index.days[k], *day)) {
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

// The records of a parse, every line compared with every record.
inline ref::Parse referenceParse(const std::string& preset,
                                 const std::vector<std::string_view>& lines, int64_t start) {
    ref::Parse out;
    size_t current = 0;
    // This starting value has no effect: it is read only once a record exists, and the entry that
    // made the record has set it by then.
    int64_t lastAttached = 0;
    for (auto i = start; i < static_cast<int64_t>(lines.size()); ++i) {
        // Taken before the line is read, so a line that opens a record is not included in its own
        // number.
        out.recordsBefore.push_back(out.records.size());
        const std::string_view line = lines[static_cast<size_t>(i)];
        layoutref::Fields f;
        const layoutref::Kind kind = layoutref::classify(preset, line, f);
        if (kind == layoutref::Kind::discarded) {
            ++out.discarded;
        } else if (kind == layoutref::Kind::entry) {
            const std::string key = ref::withoutDigits(f.message);
            const std::string trace = f.traceHead ? *f.traceHead : f.message;
            bool matched = false;
            for (size_t r = 0; r < out.records.size(); ++r) {
                ref::Record& rec = out.records[r];
                // Equal key, process and level make one record. Line, time, thread and trace are
                // added for each occurrence, while the record keeps the message of its first one.
                if (rec.textWithoutDigits == key && rec.process == f.process &&
                    rec.title == f.level) {
                    rec.lines.push_back(i);
                    rec.dates.push_back(f.time);
                    rec.threads.push_back(f.thread);
                    rec.traces.push_back(trace);
                    current = r;
                    matched = true;
                }
            }
            if (!matched) {
                out.records.push_back({{i},
                                       {f.time},
                                       ref::titleOf(f.level),
                                       {f.thread},
                                       f.process,
                                       f.message,
                                       {trace},
                                       key});
                current = out.records.size() - 1;
            }
            lastAttached = i;
        } else if (!out.records.empty() && i == lastAttached + 1) {
            // The newest trace of the current record belongs to the last entry read, also when
            // that entry joined an older record.
            out.records[current].traces.back() += "\n" + std::string(line);
            lastAttached = i;
        }
    }
    return out;
}

// How many of the sample lines a preset reads: as entries with a known level and as
// dropped lines (`known`), or as entries of any level and dropped lines.
inline size_t referenceCount(const std::string& preset, const std::vector<std::string_view>& sample,
                             bool known) {
    auto isKnown = [](const std::string& level) {
        return level == "ERROR" || level == "WARN" || level == "FATAL";
    };
    size_t count = 0;
    for (std::string_view line : sample) {
        if (preset == "default") {
            ref::Fields f;
            const ref::Kind kind = ref::classify(line, f);
            count += kind == ref::Kind::discarded ||
                     (kind == ref::Kind::entry && (!known || isKnown(f.level)));
        } else {
            layoutref::Fields f;
            const layoutref::Kind kind = layoutref::classify(preset, line, f);
            count += kind == layoutref::Kind::discarded ||
                     (kind == layoutref::Kind::entry && (!known || isKnown(f.level)));
        }
    }
    return count;
}

// Which preset detection must pick unless it infers a layout: the one that reads most of the
// sample lines as entries with a known level, the default layout winning ties, then the first
// listed.
inline std::string referenceDetection(const std::vector<std::string_view>& sample) {
    size_t best = referenceCount("default", sample, true);
    std::string name = "default";
    for (const char* preset : PRESETS) {
        const size_t count = referenceCount(preset, sample, true);
        if (count > best) {
            best = count;
            name = preset;
        }
    }
    return name;
}

}  // namespace layoutcheck

inline void checkLayouts(std::string_view input) {
    using namespace layoutcheck;
    if (input.empty()) {
        return;
    }
    const std::string preset = PRESETS[static_cast<unsigned char>(input[0]) % std::size(PRESETS)];
    const std::string_view bytes = input.substr(1);
    const std::shared_ptr<File> file = fuzzcheck::openInMemory(bytes);
    check(file != nullptr, "a regular file in memory could not be opened");
    const std::vector<std::string_view> lines = ref::splitLines(bytes);
    check(file->lines().size() == lines.size(), "number of lines");

    {
        const Layout detected = detectLayout(file->lines());
        const std::vector<std::string_view> sample = detectionSample(file->lines());
        const std::string preset = referenceDetection(sample);
        if (detected.isInferred()) {
            // Inferred only where it reads more lines than the preset it passed over.
            TextArena arena;
            size_t read = 0;
            for (std::string_view line : sample) {
                EntryFields f;
                read += detected.classify(line, f, arena) != LineKind::continuation;
            }
            check(read >= referenceCount(preset, sample, false), "an inferred layout reads more");
        } else {
            check(detected.name() == preset, "detected layout");
        }
    }

    const Layout layout = *Layout::preset(preset);
    const ref::DayIndex expected = referenceDays(preset, lines);
    const LoadingDatesData index = scanDays(file->lines(), layout);
    check(index.shortDatesList.size() == expected.days.size(), "number of days");
    for (size_t k = 0; k < expected.days.size(); ++k) {
        check(sameBits(index.shortDatesList[k].d, expected.days[k]), "day");
    }
    check(index.occurancesList == expected.counts, "lines per day");
    check(index.firstIndexList == expected.firstLines, "first line of each day");
    if (expected.days.empty()) {
        return;
    }
    const auto n = static_cast<int64_t>(lines.size());
    for (double day : {expected.days.front(), expected.days.back()}) {
        const int64_t start = ref::startLine(expected, day, n);
        const ref::Parse want = referenceParse(preset, lines, start);
        const ParseOutput got = parseEntries(file, layout, start);
        check(got.discarded == want.discarded, "discarded count");
        fuzzcheck::compareRecords(got.logs, want);
        const ParseOutput exact = parseEntriesComparingTexts(file, start, &layout);
        check(exact.discarded == want.discarded, "discarded count, comparing texts");
        fuzzcheck::compareRecords(exact.logs, want);
    }
}

inline void checkPattern(std::string_view input) {
    using ref::check;
    const size_t end = input.find('\n');
    // Without a line break, end is npos and the whole input is the pattern; then only compiling it
    // is tested.
    const std::string_view pattern = input.substr(0, end);
    std::string error;
    const auto layout = Layout::fromPattern(pattern, error);
    if (!layout) {
        check(!error.empty(), "a refused pattern says why");
        return;
    }
    check(error.empty() && layout->name() == pattern, "a pattern layout is named by its pattern");
    if (end == std::string_view::npos) {
        return;
    }
    const auto inside = [](std::string_view part, std::string_view line) {
        // Compares addresses, not characters, so an equal text stored elsewhere fails. An empty
        // part may point anywhere.
        return part.empty() || (part.data() >= line.data() &&
                                part.data() + part.size() <= line.data() + line.size());
    };
    const auto trimmed = [](std::string_view s, bool breaks) {
        // Line breaks count as droppable only for the message, which is the one field checked with
        // breaks set to true.
        const auto drop = [&](char c) { return breaks ? ref::isBlankOrBreak(c) : ref::isBlank(c); };
        return s.empty() || (!drop(s.front()) && !drop(s.back()));
    };
    for (std::string_view line : ref::splitLines(input.substr(end + 1))) {
        EntryFields f;
        TextArena arena;
        const LineKind kind = layout->classify(line, f, arena);
        const auto day = layout->dayOf(line);
        // Covers dropped lines too. The reverse is not asked: a continuation may still have a day.
        check(kind == LineKind::continuation || day.has_value(), "an entry line is dated");
        if (kind != LineKind::entry) {
            continue;
        }
        // Reading *day relies on the check above, which demands a day for this kind of line.
        check(std::isfinite(f.time) && ref::sameBits(*day, utcDayOf(f.time)),
              "the day of an entry is the day of its time");
        // The level is left out, since its text may be a mapped title that does not stand in the
        // line.
        check(inside(f.thread, line) && inside(f.process, line) && inside(f.message, line),
              "fields lie inside their line");
        check(trimmed(f.thread, false) && trimmed(f.process, false) && trimmed(f.level, false) &&
                  trimmed(f.message, true),
              "fields are trimmed");
        // Mapping must change nothing the second time. A level left as written fails when
        // layoutLevel turns it into another word; a word it does not know passes.
        check(!layoutLevel(f.level) || *layoutLevel(f.level) == f.level, "the level is mapped");
    }
}
