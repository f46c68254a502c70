/*
 * Turns log lines into timed, levelled entries under a chosen layout, and picks that layout from a
 * sample of the lines. A layout comes from a preset's name, a pattern's text or detection;
 * detection scores the presets on the sample, weighs an inferred pattern against the best of them,
 * and may attach a second layout for the lines the first leaves over. Reading a line goes through
 * classify, or dayOf when only its day is wanted, and both turn to the second layout only when the
 * first cannot read the line. Dates without a year need one more step, findYears, which detection
 * runs before it returns the layout.
 */
#include "core/layout/Layout.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>

#include "core/layout/DayScan.h"
#include "core/layout/Inference.h"
#include "core/layout/JsonLine.h"
#include "core/layout/LinePattern.h"
#include "core/layout/Logfmt.h"
#include "core/text/Text.h"
#include "core/layout/Timestamp.h"
#include "core/text/Text.h"

namespace {

// The pattern text is compiled only for Kind::pattern; for the other kinds it merely describes the
// layout.
struct Preset {
    const char* name;
    Layout::Kind kind;
    const char* pattern;
};

// The first entry also supplies the name and pattern of a default-constructed Layout, so "default"
// has to stay in front.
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

// Only the end is trimmed, so the indentation at the start of a stack trace stays as it was
// written.
std::string_view trimEndBreaks(std::string_view s) {
    while (!s.empty() && isBlankOrBreak(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// The entry of a JSON or logfmt line that has a time.
LineKind structuredEntry(const JsonLogFields& j, EntryFields& fields, TextArena& arena,
                         std::string_view* trace, bool allLevels) {
    // A line dropped here for its level leaves fields and trace untouched.
    const std::string_view word = trimBlanks(j.level);
    const auto level = layoutLevel(word);
    if (!level && !allLevels) {
        return LineKind::discarded;
    }
    // The caller must have checked that j.time holds a value; classifyOwn does so before it calls.
    fields.time = *j.time;
    // quietLevel is reached only with allLevels set, since a quiet level has returned above
    // otherwise.
    fields.level = level ? *level : quietLevel(word);
    fields.thread = trimBlanks(j.thread);
    fields.process = trimBlanks(j.logger);
    fields.message = trimBlanksAndLineBreaks(j.message);
    const std::string_view stack = trimEndBreaks(j.stackTrace);
    // Message and stack are separate pieces of text, so they are joined in the arena to be one
    // view. Without a stack the view is emptied, so that the caller does not keep the trace of an
    // earlier line.
    if (trace != nullptr) {
        *trace = stack.empty() ? std::string_view() : arena.append({fields.message, "\n", stack});
    }
    return LineKind::entry;
}

bool knownTitle(std::string_view level) {
    return level == "ERROR" || level == "WARN" || level == "FATAL";
}

// Lines a layout reads as entries of any level, or drops as INFO and the like.
size_t countRead(const Layout& layout, const std::vector<std::string_view>& lines) {
    // Only the number leaves this function, so the arena that holds decoded texts can end with it.
    size_t count = 0;
    TextArena arena;
    for (std::string_view line : lines) {
        EntryFields fields;
        count += layout.classify(line, fields, arena) != LineKind::continuation;
    }
    return count;
}

}  // namespace

namespace {

struct LevelSpelling {
    const char* word;  // lower case
    LevelWord level;
};

// Every spelling in one table: Java's util.logging (SEVERE is its error level, CONFIG and
// FINE its debug ones), syslog's keywords, .NET's four-letter forms, Serilog's and Go's
// three-letter ones.
const LevelSpelling SPELLINGS[] = {
    {"trace", LevelWord::trace},    {"trc", LevelWord::trace},       {"trce", LevelWord::trace},
    {"vrb", LevelWord::trace},      {"finest", LevelWord::trace},    {"finer", LevelWord::trace},
    {"debug", LevelWord::debug},    {"dbg", LevelWord::debug},       {"dbug", LevelWord::debug},
    {"fine", LevelWord::debug},     {"config", LevelWord::debug},    {"info", LevelWord::info},
    {"inf", LevelWord::info},       {"notice", LevelWord::info},     {"warn", LevelWord::warn},
    {"warning", LevelWord::warn},   {"wrn", LevelWord::warn},        {"error", LevelWord::error},
    {"err", LevelWord::error},      {"eror", LevelWord::error},      {"severe", LevelWord::error},
    {"fail", LevelWord::error},     {"fatal", LevelWord::fatal},     {"ftl", LevelWord::fatal},
    {"critical", LevelWord::fatal}, {"crit", LevelWord::fatal},      {"alert", LevelWord::fatal},
    {"emerg", LevelWord::fatal},    {"emergency", LevelWord::fatal}, {"panic", LevelWord::fatal},
};

// Syslog severities 0 to 7, as in a priority's low three bits and journald's PRIORITY.
constexpr LevelWord SYSLOG_SEVERITIES[] = {LevelWord::fatal, LevelWord::fatal, LevelWord::fatal,
                                           LevelWord::error, LevelWord::warn,  LevelWord::info,
                                           LevelWord::info,  LevelWord::debug};

// Three digits at most, so n stays below 1000 and cannot overflow; a sign, a blank or an empty
// text gives nothing.
std::optional<int> smallNumber(std::string_view s) {
    if (s.empty() || s.size() > 3) {
        return std::nullopt;
    }
    int n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        n = n * 10 + (c - '0');
    }
    return n;
}

}  // namespace

// The forms are tried from the most specific: a priority in angle brackets, a module prefix to cut
// off, a number, a single letter, and last the table of spellings. Nothing is returned for a word
// that fits none of them.
std::optional<LevelWord> levelWord(std::string_view word) {
    word = trimBlanks(word);
    // "<34>": a syslog priority, facility times eight plus severity.
    if (word.size() >= 3 && word.front() == '<' && word.back() == '>') {
        // 192 is 24 facilities times 8 severities, so the highest priority is 191. "<34>" gives 34
        // % 8 = 2, which is fatal. A word in angle brackets that is no such number ends here and
        // is not looked up as a spelling.
        if (const auto pri = smallNumber(word.substr(1, word.size() - 2)); pri && *pri < 192) {
            return SYSLOG_SEVERITIES[*pri % 8];
        }
        return std::nullopt;
    }
    // "core:error", as Apache writes its module with the level.
    if (const size_t colon = word.rfind(':'); colon != std::string_view::npos && colon > 0) {
        // "core:error" becomes "error". A word that ends in its colon becomes empty and matches
        // nothing below.
        word.remove_prefix(colon + 1);
    }
    if (const auto n = smallNumber(word)) {
        // The length is tested along with the value, so "3" is a syslog severity while "03" is no
        // level.
        if (word.size() == 1 && *n <= 7) {
            return SYSLOG_SEVERITIES[*n];
        }
        // pino and bunyan: 10 trace, 20 debug, 30 info, 40 warn, 50 error, 60 fatal.
        if (word.size() == 2 && *n % 10 == 0 && *n >= 10 && *n <= 60) {
            constexpr LevelWord BY_TENS[] = {LevelWord::trace, LevelWord::debug, LevelWord::info,
                                             LevelWord::warn,  LevelWord::error, LevelWord::fatal};
            // "30" gives 30 / 10 - 1 = 2, the third entry, info. The test above keeps the index
            // between 0 and 5.
            return BY_TENS[*n / 10 - 1];
        }
        return std::nullopt;
    }
    if (word.size() == 1) {
        // Android's letters: Verbose, Debug, Info, Warn, Error, Fatal, Assert.
        switch (asciiLower(word[0])) {
            case 'v':
                return LevelWord::trace;
            case 'd':
                return LevelWord::debug;
            case 'i':
                return LevelWord::info;
            case 'w':
                return LevelWord::warn;
            case 'e':
                return LevelWord::error;
            case 'f':
            case 'a':
                return LevelWord::fatal;
            default:
                return std::nullopt;
        }
    }
    // The longest spelling in the table, "emergency", has nine letters, so a longer word than this
    // buffer cannot match. A longer spelling added to the table needs a larger buffer.
    char lower[10];
    if (word.size() > sizeof lower) {
        return std::nullopt;
    }
    for (size_t k = 0; k < word.size(); ++k) {
        lower[k] = asciiLower(word[k]);
    }
    const std::string_view w(lower, word.size());
    for (const LevelSpelling& s : SPELLINGS) {
        if (w == s.word) {
            return s.level;
        }
    }
    return std::nullopt;
}

std::string_view levelName(LevelWord level) {
    static constexpr std::string_view NAMES[] = {"TRACE", "DEBUG", "INFO",
                                                 "WARN",  "ERROR", "FATAL"};
    // The level's value is the index, so the names must stand in the order of LevelWord's values.
    return NAMES[static_cast<size_t>(level)];
}

// Nothing means a quiet level, info or below, whose lines are dropped unless all levels are asked
// for. Otherwise the result is the title to show.
std::optional<std::string_view> layoutLevel(std::string_view word) {
    // Most logs write their levels in capitals, and most lines are INFO or DEBUG.
    if (word == "INFO" || word == "DEBUG") {
        return std::nullopt;
    }
    // Returned as it stands, a view into the caller's text, without going through the spelling
    // table.
    if (word == "ERROR" || word == "WARN" || word == "FATAL") {
        return word;
    }
    const auto level = levelWord(word);
    // An unknown word, even an empty one, counts as a level worth listing and is shown as written,
    // so its line is not lost.
    if (!level) {
        return word;
    }
    // This relies on LevelWord running from the least to the most severe value.
    if (*level <= LevelWord::info) {
        return std::nullopt;
    }
    // Other spellings are brought to one title: "SEVERE" and "err" both give "ERROR".
    return levelName(*level);
}

// The title for a line that layoutLevel calls quiet, used when all levels are listed. The longest
// word compared, "finest", has six letters, so seven or more go straight to "INFO".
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
            // The result is dereferenced without a test, so a pattern in PRESETS has to be one
            // that LinePattern compiles.
            layout.compiled_ = std::make_shared<const LinePattern>(std::move(*compiled));
            layout.hasThread_ = layout.compiled_->hasThread();
            layout.hasLevel_ = layout.compiled_->hasLevel();
        }
        return layout;
    }
    return std::nullopt;
}

// On failure nothing is returned, and error is the string that was handed to the compiler. On
// success the pattern's text serves as the layout's name too.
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
    // Both flags are read before compiled is moved from below.
    layout.hasThread_ = compiled->hasThread();
    layout.hasLevel_ = compiled->hasLevel();
    layout.compiled_ = std::make_shared<const LinePattern>(std::move(*compiled));
    return layout;
}

// A preset's name comes first, then the "inferred " prefix, and any other text is compiled as a
// pattern. So a text equal to a preset's name is not taken as a pattern.
std::optional<Layout> Layout::fromText(std::string_view text, std::string& error) {
    if (auto p = preset(text)) {
        return p;
    }
    constexpr std::string_view INFERRED = "inferred ";
    if (text.substr(0, INFERRED.size()) == INFERRED) {
        // The text carries no reference time, so the current time stands in for the file's last
        // change when year-less dates are read.
        return inferred(text.substr(INFERRED.size()), currentInstant(), error);
    }
    return fromPattern(text, error);
}

std::optional<Layout> Layout::inferred(std::string_view pattern, double referenceTime,
                                       std::string& error) {
    LinePattern::Options options;
    // Unlike in fromPattern, the level may be missing from a line, and the reference time is given
    // to date year-less timestamps.
    options.levelOptional = true;
    options.referenceTime = referenceTime;
    auto compiled = LinePattern::compile(pattern, error, options);
    if (!compiled) {
        return std::nullopt;
    }
    Layout layout;
    layout.kind_ = Kind::pattern;
    layout.preset_ = false;
    layout.inferred_ = true;
    // The prefix is the one fromText looks for, so this name can be handed back to it to build the
    // layout again.
    layout.name_ = "inferred " + std::string(pattern);
    layout.pattern_ = std::string(pattern);
    layout.hasThread_ = compiled->hasThread();
    layout.hasLevel_ = compiled->hasLevel();
    layout.compiled_ = std::make_shared<const LinePattern>(std::move(*compiled));
    return layout;
}

LineKind Layout::classify(std::string_view line, EntryFields& fields, TextArena& arena,
                          std::string_view* trace, bool allLevels) const {
    const LineKind kind = classifyOwn(line, fields, arena, trace, allLevels);
    // A discarded line has been read and is only too quiet to list, so it does not go to the
    // alternate; only a line this layout cannot read does.
    if (kind == LineKind::continuation && alternate_) [[unlikely]] {
        return alternate_->classify(line, fields, arena, trace, allLevels);
    }
    return kind;
}

LineKind Layout::classifyOwn(std::string_view line, EntryFields& fields, TextArena& arena,
                             std::string_view* trace, bool allLevels) const {
    switch (kind_) {
        case Kind::standard:
            return allLevels ? classifyLineAllLevels(line, fields) : classifyLine(line, fields);
        case Kind::pattern: {
            LinePattern::Fields f;
            // A line the pattern does not fit returns before fields is touched, so the alternate
            // starts from the caller's values.
            if (!compiled_->read(line, f)) {
                return LineKind::continuation;
            }
            // Filled before the level is judged, so a discarded line of a pattern layout still
            // carries its time and its level as written.
            fields.time = f.time;
            fields.level = f.level;
            fields.thread = f.thread;
            fields.process = f.logger;
            fields.message = f.message;
            // A layout without a level field lists its lines only when every level is listed.
            if (!hasLevel_ && !allLevels) {
                return LineKind::discarded;
            }
            const auto level = layoutLevel(f.level);
            if (!level && !allLevels) {
                return LineKind::discarded;
            }
            fields.level = level ? *level : quietLevel(f.level);
            return LineKind::entry;
        }
        case Kind::json:
        case Kind::logfmt: {
            JsonLogFields j;
            const bool read = kind_ == Kind::json ? readJsonLine(line, j, arena)
                                                  : readLogfmtLine(line, j, arena);
            // An object or a set of pairs without a time starts no entry, even when it reads well.
            if (!read || !j.time) {
                return LineKind::continuation;
            }
            return structuredEntry(j, fields, arena, trace, allLevels);
        }
    }
    return LineKind::continuation;
}

// Follows the same path as classify: the layout itself first, then the alternate when no day was
// found.
std::optional<double> Layout::dayOf(std::string_view line) const {
    const std::optional<double> day = dayOfOwn(line);
    if (!day && alternate_) [[unlikely]] {
        return alternate_->dayOf(line);
    }
    return day;
}

std::optional<double> Layout::dayOfOwn(std::string_view line) const {
    switch (kind_) {
        case Kind::standard:
            return dayStampOf(line);
        case Kind::pattern:
            // The pattern is asked for the time alone, as the other fields have no part in the
            // day.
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

// The score by which detectFor ranks the presets. It is stricter than countRead: an entry counts
// only under a known title, so a layout that takes some other word for the level, say "main",
// gains nothing from that line.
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
    return inferenceSample(lines);
}

namespace {

std::optional<Layout> presetReader(const char* name) {
    return Layout::preset(name);
}

// The pattern is compiled with the same reference time it was inferred with. A pattern that does
// not compile gives no layout, and detectFor skips it; the error text is dropped.
std::optional<Layout> inferredReader(const DetectionInput& input) {
    const auto found = inferPattern(input.sample, input.referenceTime);
    if (!found) {
        return std::nullopt;
    }
    std::string error;
    return Layout::inferred(found->pattern, input.referenceTime, error);
}

// A preset that reads a line's fields in the wrong places: Spring Boot 3.2 and later write
// the application's name in brackets before the thread, which the spring preset takes as its
// thread, leaving the thread in the logger's place.
bool misreads(const Layout& layout, const std::vector<std::string_view>& sample) {
    // Only presets compiled from a pattern are examined, as the mistake concerns where a pattern
    // places its fields.
    if (!layout.isPreset() || layout.kind() != Layout::Kind::pattern) {
        return false;
    }
    size_t entries = 0, bracketed = 0;
    TextArena arena;
    for (std::string_view line : sample) {
        EntryFields fields;
        if (layout.classify(line, fields, arena) == LineKind::entry) {
            ++entries;
            // A bracket in the logger's place is the sign that the fields are shifted by one.
            bracketed += fields.process.find('[') != std::string_view::npos;
        }
    }
    // More than half of the entries must show it: 3 of 5 will do, 2 of 4 will not. Lines dropped
    // for a quiet level are not counted on either side.
    return entries > 0 && bracketed * 2 > entries;
}

}  // namespace

// The order matters: among presets with equal scores the earlier one wins, and inference stands
// last because it is measured against the best preset found before it.
const std::vector<LayoutReader>& layoutReaders() {
    static const std::vector<LayoutReader> readers = {
        [](const DetectionInput&) { return presetReader("default"); },
        [](const DetectionInput&) { return presetReader("log4j"); },
        [](const DetectionInput&) { return presetReader("logback"); },
        [](const DetectionInput&) { return presetReader("spring"); },
        [](const DetectionInput&) { return presetReader("python"); },
        [](const DetectionInput&) { return presetReader("jsonl"); },
        [](const DetectionInput&) { return presetReader("logfmt"); },
        inferredReader,
    };
    return readers;
}

namespace {

Layout detectFor(const DetectionInput& input);

// Month and day of a time, as "month * 32 + day".
int monthDayOf(double time) {
    using namespace std::chrono;
    // Rounded down rather than towards zero, so that a time before 1970 falls on its own day.
    const auto day = static_cast<int64_t>(std::floor(time / 86400.0));
    const year_month_day date{sys_days{days{day}}};
    // A day is below 32, so dividing by 32 gives the month back and the remainder the day:
    // December 31 is 12 * 32 + 31 = 415, January 1 is 33.
    return static_cast<int>(static_cast<unsigned>(date.month()) * 32 +
                            static_cast<unsigned>(date.day()));
}

}  // namespace

// Gives stretches of the file their years when the timestamps have none: finds where new years
// start, fixes the year of the last dated line by referenceTime, and counts backwards from there.
// If no probe meets a date, the layout is left as it was.
void Layout::findYears(const Lines& lines, double referenceTime) {
    if (kind_ != Kind::pattern || compiled_->date().hasYear() || compiled_->date().isEpoch() ||
        lines.size() == 0) {
        return;
    }
    // Read in a leap year that no date lies after, so that every date reads as itself.
    LinePattern reader = *compiled_;
    // The last second of 2024-12-31. The reader is a copy, so this setting does not reach the
    // layout's own pattern.
    reader.setReferenceTime(*readShortDate("2024-12-31") + 86400 - 1);
    auto monthDayAt = [&](size_t i) -> std::optional<int> {
        if (const auto time = reader.time(lines[i])) {
            return monthDayOf(*time);
        }
        return std::nullopt;
    };
    // A year boundary: a date more than half a year before the one of the line before it
    // (lines a little out of order are none).
    auto boundary = [](int before, int after) { return before / 32 - after / 32 > 6; };

    // Probes spread over the file find the stretches where the months run backwards; each
    // such stretch is then read line by line for the boundary itself. A file does not run
    // through half a year between two probes.
    constexpr size_t PROBES = 20000;
    // A probe may land inside a stack trace, so it tries up to this many lines for a date and is
    // dropped if none has one.
    constexpr size_t LOOK_AHEAD = 64;
    const size_t n = lines.size();
    std::vector<std::pair<size_t, int>> probes;
    for (size_t k = 0; k <= PROBES; ++k) {
        // With a million lines the probes start 50 lines apart. The last one starts 64 lines
        // before the end, so that the final date is taken from near the end of the file.
        const size_t from = k == PROBES ? (n > LOOK_AHEAD ? n - LOOK_AHEAD : 0) : k * n / PROBES;
        // In a short file many probes fall on the same line. Skipping those keeps the line numbers
        // strictly rising, which the search between neighbours below needs.
        if (!probes.empty() && from <= probes.back().first) {
            continue;
        }
        for (size_t i = from; i < n && i < from + LOOK_AHEAD; ++i) {
            if (const auto monthDay = monthDayAt(i)) {
                probes.emplace_back(i, *monthDay);
                break;
            }
        }
    }
    if (probes.empty()) {
        return;
    }
    // The line where a new year starts in (a, b]: the first line after the last line of the
    // year before.
    std::vector<size_t> yearStarts;
    for (size_t k = 0; k + 1 < probes.size(); ++k) {
        const auto [a, before] = probes[k];
        const auto [b, after] = probes[k + 1];
        // Only months are compared: December to January is 12 - 1 = 11 and a boundary, July to
        // January is 7 - 1 = 6 and none.
        if (!boundary(before, after)) {
            continue;
        }
        // Kept when the walk finds no single jump, as when the months step back little by little,
        // 12 to 6 to 1.
        size_t start = a + 1;
        int previous = before;
        for (size_t i = a + 1; i <= b; ++i) {
            if (const auto monthDay = monthDayAt(i)) {
                if (boundary(previous, *monthDay)) {
                    // The new year starts at the dated line itself; undated lines before it stay
                    // with the old year.
                    start = i;
                    break;
                }
                previous = *monthDay;
            }
        }
        yearStarts.push_back(start);
    }
    // The last lines are of the year of the file's last change, unless their date would lie
    // after it (a day of slack for its zone).
    using namespace std::chrono;
    const year_month_day now{
        sys_days{days{static_cast<int64_t>(std::floor(referenceTime / 86400.0))}}};
    int year = static_cast<int>(now.year());
    const int last = probes.back().second;
    const year_month_day sameYear{std::chrono::year{year},
                                  std::chrono::month{static_cast<unsigned>(last / 32)},
                                  std::chrono::day{static_cast<unsigned>(last % 32)}};
    // February 29 is no date in a common year, so it too moves to the year before. With a last
    // change on 2025-01-01, a last line of December 31 would lie beyond January 2 and becomes
    // 2024.
    if (!sameYear.ok() || sys_days{sameYear} > sys_days{now} + days{1}) {
        --year;
    }
    auto spans = std::make_shared<YearSpans>();
    // The year of the first line. With two year starts and a last year of 2026, the file begins in
    // 2024, and the loop below counts up through 2025 to 2026 again.
    year -= static_cast<int>(yearStarts.size());
    // The spans hold addresses in the lines' own text, not line numbers or copies, so they apply
    // only while that text stays where it is.
    spans->starts.push_back(lines[0].data());
    spans->years.push_back(year);
    for (const size_t start : yearStarts) {
        spans->starts.push_back(lines[start].data());
        spans->years.push_back(++year);
    }
    const std::string_view lastLine = lines[n - 1];
    spans->begin = lines[0].data();
    // One byte beyond the last line's end, so that even an empty last line begins before it.
    spans->end = lastLine.data() + lastLine.size() + 1;
    // A changed copy replaces the shared pattern, so other layouts that hold the old one are not
    // affected.
    auto compiled = std::make_shared<LinePattern>(*compiled_);
    compiled->setYearSpans(std::move(spans));
    compiled_ = std::move(compiled);
}

// Detects twice: once on the whole sample, then on the lines the first layout cannot read, whose
// own layout may become the alternate.
Layout detectLayout(const Lines& lines, double referenceTime) {
    DetectionInput input{detectionSample(lines), referenceTime};
    Layout layout = detectFor(input);
    // The standard layout is returned as it is, without a search for years and without an
    // alternate.
    if (layout.isStandard()) {
        return layout;
    }
    layout.findYears(lines, referenceTime);
    // The lines it leaves, read the same way; a few of them make a layout of their own.
    DetectionInput rest{{}, referenceTime};
    TextArena arena;
    for (std::string_view line : input.sample) {
        EntryFields fields;
        // Discarded lines are not among the rest, as the layout has read them.
        if (layout.classify(line, fields, arena) == LineKind::continuation) {
            rest.sample.push_back(line);
        }
    }
    constexpr size_t MIN_LINES = 3;
    if (rest.sample.size() >= MIN_LINES) {
        Layout other = detectFor(rest);
        // Lines without a level beside lines with one are mostly the same lines cut short.
        const bool cut = layout.hasLevel() && !other.hasLevel();
        // detectFor gives a layout even when nothing fits, so the alternate must prove that it
        // reads at least three of the remaining lines.
        if (!cut && countRead(other, rest.sample) >= MIN_LINES) {
            layout.setAlternate(std::move(other));
        }
    }
    return layout;
}

namespace {

Layout detectFor(const DetectionInput& input) {
    // The readers' own layouts first; inference only when none reads most dated lines.
    std::optional<Layout> best;
    size_t bestCount = 0;
    for (const LayoutReader& reader : layoutReaders()) {
        std::optional<Layout> candidate = reader(input);
        if (!candidate) {
            continue;
        }
        if (candidate->isInferred()) {
            // Inference reads what the presets read, and more where they fail: it wins when
            // the layout found reads fewer than half the lines it reads, whatever their levels.
            const size_t read = countRead(*candidate, input.sample);
            const size_t presetRead = best ? countRead(*best, input.sample) : 0;
            // If inference reads 90 lines, a preset that reads 44 loses, as 88 is less than 90,
            // and one that reads 45 stays. A preset that misplaces its fields loses already when
            // inference reads as many lines as it does.
            if (presetRead * 2 < read ||
                (best && read >= presetRead && misreads(*best, input.sample))) {
                return *candidate;
            }
            continue;
        }
        const size_t count = countEntries(*candidate, input.sample);
        // The first candidate is taken even with a score of 0, and a later one must be strictly
        // better. So when no preset reads anything and inference gives nothing, the first preset
        // is the answer.
        if (!best || count > bestCount) {
            best = std::move(candidate);
            bestCount = count;
        }
    }
    return best ? *best : Layout();
}

}  // namespace

// For callers without the file's last change: year-less dates are then placed by the current time.
Layout detectLayout(const Lines& lines) {
    return detectLayout(lines, currentInstant());
}
