/*
 * Decides which logs are shown and returns their positions in the log list, not copies of the
 * logs. The filter's settings are first turned into prepared searches, which are then tested
 * against one log at a time by level, search text and exclude terms. Lists go through one shared
 * routine that cuts the candidates into blocks, filters the blocks in parallel and joins the
 * results in order. The prepared matcher is shared by the blocks and only read while they run.
 */
#include "Filter.h"

#include <algorithm>

#include "Parallel.h"
#include "TextSearch.h"
#include "Tuning.h"

namespace {

// FATAL passes whatever the switches say, while INFO and MISSING never pass, even with both
// switches on.
bool passesLevel(Log::Title title, bool showErrors, bool showWarns) {
    switch (title) {
        case Log::Title::ERROR:
            return showErrors;
        case Log::Title::WARN:
            return showWarns;
        case Log::Title::FATAL:
            return true;
        case Log::Title::INFO:
        case Log::Title::MISSING:
            break;
    }
    return false;
}

// A hit in the process is enough by itself. Otherwise includeTrace chooses where to look: the
// trace lines instead of log.text, not in addition to it.
template <typename Search>
bool passesSearch(const Log& log, bool includeTrace, const Search& search) {
    if (search.empty() || search.foundIn(log.process)) {
        return true;
    }
    if (includeTrace) {
        return std::any_of(log.traceAtLine.begin(), log.traceAtLine.end(),
                           [&](std::string_view trace) { return search.foundIn(trace); });
    }
    return search.foundIn(log.text);
}

// Looks at the process and the text but not at the trace, so a term that occurs only in a trace
// line hides nothing, even when the search covers traces.
bool excluded(const Log& log, const std::vector<TextSearch>& excludes) {
    return std::any_of(excludes.begin(), excludes.end(), [&](const TextSearch& term) {
        return term.foundIn(log.process) || term.foundIn(log.text);
    });
}

std::vector<TextSearch> excludeSearches(const Filter& filter) {
    std::vector<TextSearch> searches;
    for (const std::string& term : filter.excludeTerms) {
        // An empty term would be found in every text and hide everything.
        if (!term.empty()) {
            searches.emplace_back(term, filter.ignoreCase);
        }
    }
    return searches;
}

}  // namespace

// Splits at commas, trims each piece, and drops empty ones and repeats, keeping the order of first
// appearance: "b, a,,b" gives "b" and "a". Repeats are compared exactly, so "A" and "a" both stay.
std::vector<std::string> parseTerms(std::string_view text) {
    std::vector<std::string> terms;
    size_t start = 0;
    // The bound includes text.size(), where substr still gives an empty piece; the step past the
    // last comma then ends the loop.
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string_view::npos) {
            comma = text.size();
        }
        const std::string_view term = trimBlanksAndLineBreaks(text.substr(start, comma - start));
        if (!term.empty() && std::find(terms.begin(), terms.end(), term) == terms.end()) {
            terms.emplace_back(term);
        }
        start = comma + 1;
    }
    return terms;
}

// Only one of the two searches does the work: with regex set, plain_ gets an empty key, and regex_
// is filled only for a non-empty text.
SearchMatcher::SearchMatcher(std::string_view searchText, bool ignoreCase, bool regex)
    : empty_(searchText.empty()), plain_(regex ? std::string_view() : searchText, ignoreCase) {
    if (regex && !searchText.empty()) {
        regex_.emplace(searchText, ignoreCase);
    }
}

bool SearchMatcher::foundIn(std::string_view bytes) const {
    if (empty_) {
        return true;
    }
    return regex_ ? regex_->foundIn(bytes) : plain_.foundIn(bytes);
}

// An empty search matches everything in foundIn but has no ranges to give here.
std::vector<TextRange> SearchMatcher::rangesIn(std::string_view bytes) const {
    if (empty_) {
        return {};
    }
    return regex_ ? regex_->rangesIn(bytes) : plain_.rangesIn(bytes);
}

FilterMatch::FilterMatch(const Filter& filter)
    : showErrors_(filter.showErrors),
      showWarns_(filter.showWarns),
      includeTrace_(filter.includeTrace),
      search_(filter),
      excludes_(excludeSearches(filter)) {}

bool FilterMatch::passes(const Log& log) const {
    // All tests must pass, so the cheap ones go first.
    return !log.lineNum.empty() && passesLevel(log.title, showErrors_, showWarns_) &&
           passesSearch(log, includeTrace_, search_) &&
           (excludes_.empty() || !excluded(log, excludes_));
}

// Prepares the exclude terms anew for each log that gets that far; for many logs, FilterMatch
// prepares them once.
bool passesFilter(const Log& log, const Filter& filter, const TextSearch& search) {
    return !log.lineNum.empty() && passesLevel(log.title, filter.showErrors, filter.showWarns) &&
           passesSearch(log, filter.includeTrace, search) &&
           (filter.excludeTerms.empty() || !excluded(log, excludeSearches(filter)));
}

bool passesFilter(const Log& log, const Filter& filter, std::string_view searchKey) {
    return passesFilter(log, filter, TextSearch(searchKey, filter.ignoreCase));
}

namespace {

// The positions among `count` candidates (candidate i is logs[positionAt(i)]) that pass, in
// candidate order. Blocks of candidates are filtered side by side and their positions
// joined in order; small lists are not worth the threads.
template <typename PositionAt>
std::vector<int64_t> filterCandidates(const std::vector<Log>& logs, size_t count,
                                      PositionAt positionAt, const Filter& filter) {
    const FilterMatch match(filter);
    if (!match.search().valid()) {
        return {};
    }
    const size_t SERIAL_BELOW = tuning().serialFilterBelow;
    // Searching traces or by regex costs more per log, so even a short list is then split.
    const bool heavy = !match.search().empty() && (filter.includeTrace || filter.regex);
    // Never more blocks than candidates, so with no candidates a heavy search gets zero blocks and
    // an empty result.
    const size_t blocks = count < SERIAL_BELOW && !heavy ? 1 : std::min(count, workerCount() * 16);
    std::vector<std::vector<int64_t>> parts(blocks);
    parallelFor(blocks, [&](size_t b) {
        // Neighbouring blocks share their bounds, so no candidate is skipped or taken twice: 10
        // candidates in 4 blocks are cut at 0, 2, 5, 7 and 10.
        const size_t begin = count * b / blocks;
        const size_t end = count * (b + 1) / blocks;
        for (size_t i = begin; i < end; ++i) {
            const int64_t position = positionAt(i);
            if (match.passes(logs[static_cast<size_t>(position)])) {
                // Each block appends only to its own part, so no lock is needed.
                parts[b].push_back(position);
            }
        }
    });
    if (blocks == 1) {
        return std::move(parts[0]);
    }
    size_t total = 0;
    for (const auto& part : parts) {
        total += part.size();
    }
    std::vector<int64_t> result;
    result.reserve(total);
    for (const auto& part : parts) {
        result.insert(result.end(), part.begin(), part.end());
    }
    return result;
}

}  // namespace

std::vector<int64_t> filterLogs(const std::vector<Log>& logs, const Filter& filter) {
    return filterCandidates(
        logs, logs.size(), [](size_t i) { return static_cast<int64_t>(i); }, filter);
}

// Narrows an earlier selection. Each position must be a valid index into logs; order and repeats
// are kept, so {7, 2, 7} stays as it is if both logs pass.
std::vector<int64_t> filterPositions(const std::vector<Log>& logs,
                                     const std::vector<int64_t>& positions, const Filter& filter) {
    return filterCandidates(
        logs, positions.size(), [&](size_t i) { return positions[i]; }, filter);
}
