#include "core/layout/Layout.h"

#include <algorithm>
#include <array>

#include "core/layout/DayScan.h"
#include "core/layout/JsonLine.h"
#include "core/layout/LinePattern.h"
#include "core/layout/Logfmt.h"
#include "core/text/Text.h"
#include "core/layout/Timestamp.h"

namespace {

struct Preset {
    const char* name;
    Layout::Kind kind;
    const char* pattern;
};

const Preset PRESETS[] = {
    {"default", Layout::Kind::standard, "%d{yyyy-MM-dd HH:mm:ss,SSS} [%p] [%t] [%c] - %m"},
    {"log4j", Layout::Kind::pattern, "%d{yyyy-MM-dd HH:mm:ss,SSS} %-5p [%t] %c - %m"},
    {"logback", Layout::Kind::pattern,
     "%d{yyyy-MM-dd HH:mm:ss.SSS} [%thread] %-5level %logger - %msg"},
    {"spring", Layout::Kind::pattern,
     "%d{yyyy-MM-dd'T'HH:mm:ss.SSSXXX} %5p %pid --- [%15t] %-40logger : %m"},
    {"python", Layout::Kind::pattern, "%(asctime)s - %(name)s - %(levelname)s - %(message)s"},
    {"jsonl", Layout::Kind::json, "one JSON object a line"},
    {"logfmt", Layout::Kind::logfmt, "key=value pairs a line"},
};

bool isBlankOrBreak(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view trimEndBreaks(std::string_view s) {
    while (!s.empty() && isBlankOrBreak(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// The entry of a JSON or logfmt line that has a time.
LineKind structuredEntry(const JsonLogFields& j, EntryFields& fields, TextArena& arena,
                         std::string_view* trace, bool allLevels) {
    const std::string_view word = trimBlanks(j.level);
    const auto level = layoutLevel(word);
    if (!level && !allLevels) {
        return LineKind::discarded;
    }
    fields.time = *j.time;
    fields.level = level ? *level : quietLevel(word);
    fields.thread = trimBlanks(j.thread);
    fields.process = trimBlanks(j.logger);
    fields.message = trimBlanksAndLineBreaks(j.message);
    const std::string_view stack = trimEndBreaks(j.stackTrace);
    if (trace != nullptr) {
        *trace = stack.empty() ? std::string_view() : arena.append({fields.message, "\n", stack});
    }
    return LineKind::entry;
}

bool knownTitle(std::string_view level) {
    return level == "ERROR" || level == "WARN" || level == "FATAL";
}

}  // namespace

std::optional<std::string_view> layoutLevel(std::string_view word) {
    // Most logs write their levels in capitals, and most lines are INFO or DEBUG.
    if (word == "INFO" || word == "DEBUG") {
        return std::nullopt;
    }
    if (word == "ERROR" || word == "WARN" || word == "FATAL") {
        return word;
    }
    // The longest word of the table has eight letters.
    char lower[9];
    if (word.size() > 8) {
        return word;
    }
    for (size_t k = 0; k < word.size(); ++k) {
        lower[k] = asciiLower(word[k]);
    }
    const std::string_view w(lower, word.size());
    if (w == "error" || w == "err") {
        return std::string_view("ERROR");
    }
    if (w == "warn" || w == "warning") {
        return std::string_view("WARN");
    }
    if (w == "fatal" || w == "critical" || w == "severe") {
        return std::string_view("FATAL");
    }
    if (w == "info" || w == "debug" || w == "trace" || w == "fine" || w == "notice") {
        return std::nullopt;
    }
    return word;
}

std::string_view quietLevel(std::string_view word) {
    char lower[7];
    if (word.size() < sizeof lower) {
        for (size_t k = 0; k < word.size(); ++k) {
            lower[k] = asciiLower(word[k]);
        }
        const std::string_view w(lower, word.size());
        if (w == "debug" || w == "fine") {
            return "DEBUG";
        }
        if (w == "trace" || w == "finer" || w == "finest") {
            return "TRACE";
        }
    }
    return "INFO";
}

Layout::Layout() : name_(PRESETS[0].name), pattern_(PRESETS[0].pattern) {}

const std::vector<std::string>& Layout::presetNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (const Preset& p : PRESETS) {
            out.emplace_back(p.name);
        }
        return out;
    }();
    return names;
}

std::optional<Layout> Layout::preset(std::string_view name) {
    for (const Preset& p : PRESETS) {
        if (name != p.name) {
            continue;
        }
        Layout layout;
        layout.kind_ = p.kind;
        layout.name_ = p.name;
        layout.pattern_ = p.pattern;
        if (p.kind == Kind::pattern) {
            std::string error;
            auto compiled = LinePattern::compile(p.pattern, error);
            layout.compiled_ = std::make_shared<const LinePattern>(std::move(*compiled));
            layout.hasThread_ = layout.compiled_->hasThread();
            layout.hasLevel_ = layout.compiled_->hasLevel();
        }
        return layout;
    }
    return std::nullopt;
}

std::optional<Layout> Layout::fromPattern(std::string_view pattern, std::string& error) {
    auto compiled = LinePattern::compile(pattern, error);
    if (!compiled) {
        return std::nullopt;
    }
    Layout layout;
    layout.kind_ = Kind::pattern;
    layout.preset_ = false;
    layout.name_ = std::string(pattern);
    layout.pattern_ = std::string(pattern);
    layout.hasThread_ = compiled->hasThread();
    layout.hasLevel_ = compiled->hasLevel();
    layout.compiled_ = std::make_shared<const LinePattern>(std::move(*compiled));
    return layout;
}

std::optional<Layout> Layout::fromText(std::string_view text, std::string& error) {
    if (auto p = preset(text)) {
        return p;
    }
    return fromPattern(text, error);
}

LineKind Layout::classify(std::string_view line, EntryFields& fields, TextArena& arena,
                          std::string_view* trace, bool allLevels) const {
    switch (kind_) {
        case Kind::standard:
            return allLevels ? classifyLineAllLevels(line, fields) : classifyLine(line, fields);
        case Kind::pattern: {
            LinePattern::Fields f;
            if (!compiled_->read(line, f)) {
                return LineKind::continuation;
            }
            const auto level = layoutLevel(f.level);
            if (!level && !allLevels) {
                return LineKind::discarded;
            }
            fields.time = f.time;
            fields.level = level ? *level : quietLevel(f.level);
            fields.thread = f.thread;
            fields.process = f.logger;
            fields.message = f.message;
            return LineKind::entry;
        }
        case Kind::json:
        case Kind::logfmt: {
            JsonLogFields j;
            const bool read = kind_ == Kind::json ? readJsonLine(line, j, arena)
                                                  : readLogfmtLine(line, j, arena);
            if (!read || !j.time) {
                return LineKind::continuation;
            }
            return structuredEntry(j, fields, arena, trace, allLevels);
        }
    }
    return LineKind::continuation;
}

std::optional<double> Layout::dayOf(std::string_view line) const {
    switch (kind_) {
        case Kind::standard:
            return dayStampOf(line);
        case Kind::pattern:
            if (auto time = compiled_->time(line)) {
                return utcDayOf(*time);
            }
            return std::nullopt;
        case Kind::json:
            // Only the time is needed: no other text is decoded.
            if (auto time = readJsonTime(line)) {
                return utcDayOf(*time);
            }
            return std::nullopt;
        case Kind::logfmt:
            if (auto time = readLogfmtTime(line)) {
                return utcDayOf(*time);
            }
            return std::nullopt;
    }
    return std::nullopt;
}

size_t countEntries(const Layout& layout, const std::vector<std::string_view>& lines) {
    size_t count = 0;
    TextArena arena;
    for (std::string_view line : lines) {
        EntryFields fields;
        const LineKind kind = layout.classify(line, fields, arena);
        count +=
            kind == LineKind::discarded || (kind == LineKind::entry && knownTitle(fields.level));
    }
    return count;
}

std::vector<std::string_view> detectionSample(const Lines& lines) {
    constexpr size_t SAMPLE_LINES = 300;
    // Long traces between entries must not make detection read far into a huge file.
    constexpr size_t MAX_LINES_READ = 20000;
    std::vector<std::string_view> sample;
    const size_t n = std::min(lines.size(), MAX_LINES_READ);
    for (size_t i = 0; i < n && sample.size() < SAMPLE_LINES; ++i) {
        const std::string_view line = lines[i];
        if (startsLikeStructuredLine(line) || dayStampOf(line)) {
            sample.push_back(line);
        }
    }
    return sample;
}

Layout detectLayout(const Lines& lines) {
    const std::vector<std::string_view> sample = detectionSample(lines);
    Layout best;
    size_t bestCount = countEntries(best, sample);
    for (const std::string& name : Layout::presetNames()) {
        if (name == best.name()) {
            continue;
        }
        const Layout candidate = *Layout::preset(name);
        const size_t count = countEntries(candidate, sample);
        if (count > bestCount) {
            best = candidate;
            bestCount = count;
        }
    }
    return best;
}
