#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/input/Buffer.h"
#include "core/input/File.h"

// Lines that a container runtime wrapped, and colour codes, taken off before a layout reads
// the text, so that the day scan, the parser, the details, the search and the report all see
// what the program wrote. The text keeps one line per line of the file, so every line number
// stays the file's own.
//
// - Kubernetes CRI: "2026-12-20T14:03:59.120Z stdout F text". A "P" line is a part of a
//   longer line: its text and that of the parts after it, up to the "F" line, are joined on
//   the first part's line, and the lines they stood on are left empty (`folded`).
// - Docker's json-file driver: {"log":"text\n","stream":"stdout","time":"..."}. The text is
//   decoded; a text without its "\n" is a part, joined as CRI parts are.
// - `docker logs --timestamps`: "2026-12-20T14:03:59.120Z text".
// When the texts carry dates of their own (or are JSON or logfmt), only the texts are kept,
// so that a trace's lines join their entry; otherwise each text keeps the runtime's time in
// front of it ("2026-12-20T14:03:59.120Z text"), as it is the only time the line has.
// ANSI escape sequences (colours, cursor moves, titles) are removed from every line,
// wrapped or not.
enum class Wrapper : uint8_t { none, cri, dockerJson, dockerTimestamps };

struct Unwrapped {
    Buffer text;
    Lines::Starts starts;
    size_t count = 0;
    Wrapper wrapper = Wrapper::none;
    // Whether the runtime's time was kept in front of each text.
    bool keptTime = false;
    // The lines left empty because their text was joined to a line before them, ascending.
    std::vector<int64_t> folded;
};

// The wrapper the first lines of a text are in; none when most of them are not.
Wrapper detectWrapper(const Lines& lines);
// The text unwrapped and without escape sequences; nothing when it needs neither (the
// usual case, found without copying anything). `lines` split `text` at "\n"; `escapes`
// says whether the text holds an escape byte, when the caller knows (else it is looked for).
std::optional<Unwrapped> unwrapLines(std::string_view text, const Lines& lines,
                                     std::optional<bool> escapes = std::nullopt);
// A line without its escape sequences, written to `out` (room for line.size() bytes); gives
// the length written.
size_t stripEscapes(std::string_view line, char* out);
