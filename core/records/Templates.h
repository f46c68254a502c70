#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/records/Grouping.h"
#include "core/records/Log.h"
#include "core/records/Masker.h"

// What the records of one template share: the message with each variable part as a
// placeholder, shown as "<*>" in `text`.
struct LogTemplate {
    struct Word {
        size_t begin = 0, end = 0;  // in text
        // The placeholder the word holds, or -1. The fixed text around it in the word is
        // what is taken off an occurrence's word to give the value.
        int32_t hole = -1;
        uint32_t prefix = 0, suffix = 0;
    };
    std::string text;
    std::vector<Word> words;
    // Where each placeholder's "<*>" starts in text.
    std::vector<size_t> holes;
    // The message had more words than a template takes: text is the message itself.
    bool whole = false;

    // The value of each placeholder in an occurrence's message, or nothing when the
    // message does not have the template's words.
    std::optional<std::vector<std::string_view>> valuesOf(std::string_view message) const;
};

// The text and placeholders of a record shown with this grouping: its template, or, for a
// record that has none, its text.
std::string_view shownText(const Log& log);

// What a record of the parse is made from: one record of the digit merge.
struct TemplateKey {
    Log::Title title;
    std::string_view process;
    std::string_view text;
    // Records of title MISSING take lines of level "MISSING" that others do not: they are
    // never grouped.
};

struct TemplateGroups {
    // The group of each key; groups are numbered in order of their first key.
    std::vector<uint32_t> groupOf;
    // The template of each group.
    std::vector<LogTemplate> templates;
};

// Groups the records of a digit merge, given in order of creation, by template. Pure: the
// same keys give the same groups whatever the number of threads it runs on.
TemplateGroups groupByTemplate(size_t count, const std::function<TemplateKey(size_t)>& keyAt);

// The distinct values of a placeholder over a record's occurrences, most frequent first
// (equal counts in order of first occurrence), at most `top` of them; `others` counts the
// occurrences whose value is not listed. Values are views into the occurrences' traces.
struct HoleValues {
    struct Value {
        std::string_view value;
        int64_t count = 0;
    };
    std::vector<Value> top;
    int64_t others = 0;
    // Distinct values beyond the listed ones; a lower bound once `capped`.
    int64_t otherValues = 0;
    bool capped = false;
};
inline constexpr size_t TOP_VALUES = 20;
// Distinct values counted per placeholder; occurrences with a value first seen after that
// are counted among the others.
inline constexpr size_t MAX_COUNTED_VALUES = size_t{1} << 16;

// The values of every placeholder of a record's template over its occurrences (those whose
// message does not fit the template are left out). Empty for a record without template.
std::vector<HoleValues> holeValues(const Log& log, size_t top = TOP_VALUES,
                                   size_t maxCounted = MAX_COUNTED_VALUES);
// The message an occurrence's trace begins with, as far as the template reads it.
std::string_view occurrenceMessage(const Log& log, std::string_view trace);
