#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "core/records/Column.h"
#include "core/records/LogTitle.h"

struct LogTemplate;

// One merged entry: a message (level, process, text) with every line at which it occurs.
// The per-occurrence values are kept in columns parallel to lineNum, which is ascending,
// so they form a flat map keyed by line index. Texts are views into the file's buffer, or
// into storage owned by the parse that built the record; so are the columns of a parsed
// record, until they are changed. `storage` keeps that storage alive.
struct Log {
    using Title = LogTitle;
    static constexpr size_t TITLE_COUNT = LOG_TITLE_COUNT;
    static std::string_view rawValue(Title title);
    // Exact, case-sensitive match of the raw texts of the first five titles; the levels that
    // only a parse of every level gives are not read back from a text.
    static std::optional<Title> titleFromRawValue(std::string_view raw);

    Column<int64_t> lineNum;
    Column<double> dateAtLine;  // NaN stands for an absent date
    Title title = Title::MISSING;
    Column<std::string_view> threadAtLine;
    std::string_view process;
    std::string_view text;
    Column<std::string_view> traceAtLine;
    std::shared_ptr<const void> storage;
    // With grouping by template (Templates.h): what the record's messages share. Kept alive
    // by `storage`; none with the digit grouping.
    const LogTemplate* logTemplate = nullptr;

    // The first line index of the record. Records always have one.
    int64_t id() const { return lineNum.front(); }

    // Position of a line index in lineNum, by binary search.
    std::optional<size_t> positionOf(int64_t line) const;
    std::optional<double> dateAt(int64_t line) const;
    std::optional<std::string_view> threadAt(int64_t line) const;
    std::optional<std::string_view> traceAt(int64_t line) const;
    size_t occurrenceCount() const { return lineNum.size(); }

    // All seven fields take part, and the template's text; `storage` does not (it only keeps
    // the texts alive).
    bool operator==(const Log& other) const;
};

size_t hashValue(const Log& log);

template <>
struct std::hash<Log> {
    size_t operator()(const Log& log) const { return hashValue(log); }
};
