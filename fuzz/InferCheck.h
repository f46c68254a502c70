#pragma once

// The check of the inference fuzz target, also run by the regular tests: any bytes become a
// file, and the layout detected for it, inferred or not, must read every line without harm:
// an inferred pattern compiles again from its own name, and the fields of every line it reads
// lie inside their line, trimmed, on the day the layout dates the line. The parse with it
// gives records whose occurrences are lines it reads as entries.

#include <cmath>
#include <memory>
#include <string>
#include <string_view>

#include "GrammarCheck.h"
#include "ReferenceParser.h"
#include "core/layout/DayScan.h"
#include "core/layout/Inference.h"
#include "core/layout/Layout.h"
#include "core/layout/Timestamp.h"
#include "core/records/EntryParser.h"

inline void checkInference(std::string_view input) {
    using ref::check;
    // The first eight bytes choose the file's last change, which dates year-less times.
    double reference = 1.8e9;
    if (input.size() >= 4) {
        const auto b = [&](size_t k) { return static_cast<unsigned char>(input[k]); };
        reference = static_cast<double>((b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3)) & 0x7fffffff);
        input.remove_prefix(4);
    }
    const std::shared_ptr<File> file = fuzzcheck::openInMemory(input);
    check(file != nullptr, "a regular file in memory could not be opened");
    const Lines& lines = file->lines();
    const Layout layout = detectLayout(lines, reference);
    if (layout.isInferred()) {
        std::string error;
        const auto again = Layout::fromText(layout.name(), error);
        check(again.has_value() && again->name() == layout.name(),
              "an inferred layout compiles from its name");
        check(layout.hasLevel() == again->hasLevel(), "the same levels");
    }
    const auto inside = [](std::string_view part, std::string_view line) {
        return part.empty() || (part.data() >= line.data() &&
                                part.data() + part.size() <= line.data() + line.size());
    };
    const auto trimmed = [](std::string_view s, bool breaks) {
        const auto drop = [&](char c) { return breaks ? ref::isBlankOrBreak(c) : ref::isBlank(c); };
        return s.empty() || (!drop(s.front()) && !drop(s.back()));
    };
    TextArena arena;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        EntryFields f;
        const LineKind kind = layout.classify(line, f, arena);
        const auto day = layout.dayOf(line);
        check(kind == LineKind::continuation || day.has_value(), "an entry line is dated");
        if (kind != LineKind::entry) {
            continue;
        }
        check(std::isfinite(f.time) && ref::sameBits(*day, utcDayOf(f.time)),
              "the day of an entry is the day of its time");
        // JSON decodes its texts into an arena; the default layout is checked on its own.
        if (layout.kind() != Layout::Kind::pattern) {
            continue;
        }
        check(inside(f.thread, line) && inside(f.process, line) && inside(f.message, line),
              "fields lie inside their line");
        check(trimmed(f.thread, false) && trimmed(f.process, false) && trimmed(f.message, true),
              "fields are trimmed");
    }
    const LoadingDatesData index = scanDays(lines, layout);
    if (index.shortDatesList.empty()) {
        return;
    }
    const ParseOutput parsed = parseEntries(file, layout, index.firstIndexList.front());
    for (const Log& log : parsed.logs) {
        for (const int64_t line : log.lineNum) {
            EntryFields f;
            check(layout.classify(lines[static_cast<size_t>(line)], f, arena) == LineKind::entry,
                  "an occurrence is an entry line");
        }
    }
}
