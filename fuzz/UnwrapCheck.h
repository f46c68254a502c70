#pragma once

// The check of the unwrap fuzz target, also run by the regular tests: arbitrary bytes are
// unwrapped (container runtimes' wrapping, escape sequences) and the text must keep one line
// for each line of the bytes, hold no escape byte, be no longer than the bytes, and leave the
// joined lines empty; then the structured layouts read every unwrapped line, dating each
// entry on the day of its time.

#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "Reference.h"
#include "ReferenceParser.h"
#include "core/input/File.h"
#include "core/input/Unwrap.h"
#include "core/layout/Layout.h"
#include "core/layout/Timestamp.h"

inline void checkUnwrap(std::string_view bytes) {
    using ref::check;
    const std::vector<std::string_view> pieces = ref::splitLines(bytes);
    std::vector<int64_t> starts;
    for (std::string_view piece : pieces) {
        starts.push_back(piece.data() - bytes.data());
    }
    std::optional<Unwrapped> u = unwrapLines(bytes, Lines(bytes, starts, 1));
    std::string text(bytes);
    Lines after(bytes, starts, 1);
    if (!u) {
        check(bytes.find('\x1b') == std::string_view::npos, "escape sequences are removed");
    } else {
        check(u->count == pieces.size(), "one line for each line of the bytes");
        check(u->text.size() <= bytes.size(), "no longer than the bytes");
        text = std::string(u->text.view());
        check(text.find('\x1b') == std::string::npos, "no escape byte is left");
        for (size_t i = 0; i < u->count; ++i) {
            const int64_t begin = u->starts[i];
            const int64_t end =
                i + 1 < u->count ? u->starts[i + 1] - 1 : static_cast<int64_t>(text.size());
            check(begin >= 0 && begin <= end && end <= static_cast<int64_t>(text.size()),
                  "lines in order inside the text");
            check(text.find('\n', static_cast<size_t>(begin)) >= static_cast<size_t>(end),
                  "a line holds no line break");
            check(i + 1 == u->count || text[static_cast<size_t>(end)] == '\n',
                  "lines end at a line break");
        }
        int64_t previous = 0;
        for (int64_t line : u->folded) {
            check(line > previous && line < static_cast<int64_t>(u->count), "folded lines ascend");
            const int64_t end = line + 1 < static_cast<int64_t>(u->count)
                                    ? u->starts[line + 1] - 1
                                    : static_cast<int64_t>(text.size());
            check(end == u->starts[line], "a folded line is empty");
            previous = line;
        }
        if (u->wrapper == Wrapper::none) {
            for (size_t i = 0; i < u->count; ++i) {
                const int64_t end =
                    i + 1 < u->count ? u->starts[i + 1] - 1 : static_cast<int64_t>(text.size());
                check(end - u->starts[i] <= static_cast<int64_t>(pieces[i].size()),
                      "removing escapes only shortens a line");
            }
        }
        after = Lines(text, std::move(u->starts), u->count, 1);
    }
    (void)detectLayout(after);
    for (const char* name : {"jsonl", "logfmt"}) {
        const Layout layout = *Layout::preset(name);
        for (size_t i = 0; i < after.size(); ++i) {
            EntryFields f;
            TextArena arena;
            std::string_view trace;
            const LineKind kind = layout.classify(after[i], f, arena, &trace);
            const auto day = layout.dayOf(after[i]);
            check(kind == LineKind::continuation || day.has_value(), "an entry line is dated");
            if (kind == LineKind::entry) {
                check(std::isfinite(f.time) && ref::sameBits(*day, utcDayOf(f.time)),
                      "the day of an entry is the day of its time");
            }
        }
    }
}
