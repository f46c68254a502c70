#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/query/RegexSearch.h"
#include "core/text/TextSearch.h"

struct Log;

struct Filter {
    bool showErrors = true;
    bool showWarns = true;
    std::string searchText;
    bool includeTrace = false;
    bool ignoreCase = true;
    // The search text is a regular expression (RegexSearch.h).
    bool regex = false;
    // A record whose process or message holds any of these is left out, compared as the
    // search text is (TextSearch.h, with the same case rule), never as patterns. A term
    // "process:NAME" leaves out the records of that process only, whatever their messages;
    // "template:TEXT" the records whose template (the grouping by template's text, "<*>" for
    // each placeholder) is TEXT as a whole, and no record without a template.
    std::vector<std::string> excludeTerms{};
    // "All levels": records of every other level (INFO, DEBUG, TRACE, NONE, MISSING) pass the
    // level test too; ERROR and WARN still follow their toggles. Such records come only from
    // a parse of every level (parseEntries).
    bool allLevels = false;
};

inline constexpr std::string_view PROCESS_TERM_PREFIX = "process:";
inline constexpr std::string_view TEMPLATE_TERM_PREFIX = "template:";
// The process name of a "process:NAME" term, blanks trimmed; absent for any other term.
std::optional<std::string_view> processOfTerm(std::string_view term);
// The template text of a "template:TEXT" term, blanks trimmed; absent for any other term.
std::optional<std::string_view> templateOfTerm(std::string_view term);

// The exclude terms of one filter, made once for a whole list.
class ExcludeMatch {
  public:
    explicit ExcludeMatch(const Filter& filter);
    bool empty() const { return anywhere_.empty() && processes_.empty() && templates_.empty(); }
    bool hides(const Log& log) const;

  private:
    std::vector<TextSearch> anywhere_;
    // Each matches a whole process name, compared as the search compares.
    std::vector<TextSearch> processes_;
    // Each matches a record's whole template text.
    std::vector<TextSearch> templates_;
};

// The terms of an exclude field: comma-separated, blanks around each trimmed, empty ones
// and repeats dropped. A comma after a backslash ("\,") is a comma inside a term (a
// template's text holds commas).
std::vector<std::string> parseTerms(std::string_view text);
// A term as the field writes it, each comma after a backslash.
std::string escapeTerm(std::string_view term);

// What a filter's search text finds: the text itself, or with `regex` a pattern. An invalid
// pattern finds nothing.
class SearchMatcher {
  public:
    SearchMatcher(std::string_view searchText, bool ignoreCase, bool regex);
    explicit SearchMatcher(const Filter& filter)
        : SearchMatcher(filter.searchText, filter.ignoreCase, filter.regex) {}

    // No search text: every text passes.
    bool empty() const { return empty_; }
    // Whether a pattern compiled (always for plain text); error() says why not.
    bool valid() const { return !regex_ || regex_->ok(); }
    std::string error() const { return regex_ ? regex_->error() : std::string(); }

    bool foundIn(std::string_view bytes) const;
    std::vector<TextRange> rangesIn(std::string_view bytes) const;

  private:
    bool empty_;
    TextSearch plain_;
    std::optional<RegexSearch> regex_;
};

// Everything one filter tests, made once for a whole list.
class FilterMatch {
  public:
    explicit FilterMatch(const Filter& filter);

    const SearchMatcher& search() const { return search_; }
    // Whether the record passes the text test (search, then exclude terms) and the level
    // test. A record with no occurrence never does: a record trimmed to a time range that
    // holds none of its occurrences is not listed.
    bool passes(const Log& log) const;
    // What passes() decides without searching the traces: byTraces when "Search traces" is
    // on, every other test passes, and only a hit in a trace can let the record pass. For
    // records with so many traces that they are searched apart.
    enum class Verdict { fails, passes, byTraces };
    Verdict verdictBeforeTraces(const Log& log) const;

  private:
    bool showErrors_;
    bool showWarns_;
    bool allLevels_;
    bool includeTrace_;
    SearchMatcher search_;
    ExcludeMatch excludes_;
};

// Positions in logs of the records that pass the text test and then the level test,
// ascending. FATAL passes whatever the toggles say; the other levels pass only with
// allLevels.
std::vector<int64_t> filterLogs(const std::vector<Log>& logs, const Filter& filter);
// The same, except that when every record passes nothing is built and `all` is set: a list of
// millions of records shown whole needs no list of its positions.
std::vector<int64_t> filterLogsUnlessAll(const std::vector<Log>& logs, const Filter& filter,
                                         bool& all);
// The same test on some of the records only: the given positions into logs (ascending)
// that pass, in their order.
std::vector<int64_t> filterPositions(const std::vector<Log>& logs,
                                     const std::vector<int64_t>& positions, const Filter& filter);
// Whether one record passes. The search text is matched against the process and the
// message or traces as they are shown (TextSearch.h).
bool passesFilter(const Log& log, const Filter& filter, const TextSearch& search);
// The same with the search made from searchKey; a key already lower-cased or folded gives
// the same answers as the filter's own search text.
bool passesFilter(const Log& log, const Filter& filter, std::string_view searchKey);
