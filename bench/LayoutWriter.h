#pragma once

#include <string>
#include <string_view>

// The parts of one generated entry, as the default layout writes it.
struct EntryParts {
    std::string_view stamp;  // "yyyy-MM-dd HH:mm:ss,SSS"
    std::string_view level;  // "ERROR", "WARN", ...
    std::string_view thread;
    std::string_view process;
    std::string_view message;
    std::string_view continuation;  // the lines after the entry line, each ending in "\n"
};

// Whether the generator can write this layout: the presets of the program.
bool knownLogLayout(std::string_view name);

// Appends the entry to out as the preset `layout` writes it: its own order, padding, level
// words and time form. For jsonl the continuation lines go into the "stack_trace" field, so
// each record keeps the trace it has in the default layout.
void writeEntryInLayout(std::string& out, std::string_view layout, const EntryParts& parts);

// Rewrites a block of whole entries in the default layout, as the generators hand them over,
// into `layout`: the same entries, so every layout holds the same records. A line before
// the block's first entry line stays as it is.
void relayoutBlock(std::string_view block, std::string_view layout, std::string& out);
