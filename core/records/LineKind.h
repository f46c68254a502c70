#pragma once

#include <cstdint>
#include <string_view>

// What a line is to the entry parser, and the fields of an entry line: what a layout reads
// from one line, without the records it becomes.
enum class LineKind : uint8_t { continuation, discarded, entry };

struct EntryFields {
    double time = 0;
    std::string_view level;    // trimmed of blanks
    std::string_view thread;   // trimmed of blanks
    std::string_view process;  // trimmed of blanks
    std::string_view message;  // trimmed of blanks and line breaks
};

// Sorts one line of the default layout into entry, INFO/DEBUG entry or continuation line.
// `fields` is filled for entry lines only.
LineKind classifyLine(std::string_view line, EntryFields& fields);
// The same for a parse that lists every level: an INFO or DEBUG line with its thread and
// process brackets is an entry line of that level; without them it is still a discarded
// line.
LineKind classifyLineAllLevels(std::string_view line, EntryFields& fields);
