/*
 * Decides which log records a filter lets through and lists their positions in candidate order. A
 * record needs a line number, a level that is shown, a hit of the search, and no exclude term that
 * hides it. FilterMatch prepares the search and the exclude terms once, and filterCandidates
 * applies it to blocks of candidates in parallel. Records with very many traces are settled there
 * in two steps: all other tests first, then their traces in stretches spread over the threads.
 */
#include "core/query/Filter.h"

#include "core/records/Log.h"

#include <algorithm>

#include "core/base/Parallel.h"
#include "core/records/Templates.h"
#include "core/text/TextSearch.h"
#include "core/base/Tuning.h"

#include <atomic>
#include <limits>
#include <memory>

namespace {

// ERROR and WARN obey their own switch alone, so allLevels does not bring them back. FATAL passes
// whatever the switches say, and all other titles hang on allLevels.
bool passesLevel(Log::Title title, bool showErrors, bool showWarns, bool allLevels) {
    switch (title) {
        case Log::Title::ERROR:
            return showErrors;
        case Log::Title::WARN:
            return showWarns;
        case Log::Title::FATAL:
            return true;
        case Log::Title::INFO:
        case Log::Title::MISSING:
        case Log::Title::DEBUG:
        case Log::Title::TRACE:
        case Log::Title::NONE:
            break;
    }
    return allLevels;
}

// Takes a TextSearch as well as a SearchMatcher. A hit in the process is enough in either mode;
// after that includeTrace chooses between the traces and the text, and only one of the two is
// searched.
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

}  // namespace

std::optional<std::string_view> processOfTerm(std::string_view term) {
    // substr stops at the end of a shorter term, which then compares unequal. A bare prefix gives
    // an empty name and not nothing, so callers can tell it from a plain term.
    if (term.substr(0, PROCESS_TERM_PREFIX.size()) != PROCESS_TERM_PREFIX) {
        return std::nullopt;
    }
    return trimBlanksAndLineBreaks(term.substr(PROCESS_TERM_PREFIX.size()));
}

std::optional<std::string_view> templateOfTerm(std::string_view term) {
    if (term.substr(0, TEMPLATE_TERM_PREFIX.size()) != TEMPLATE_TERM_PREFIX) {
        return std::nullopt;
    }
    return trimBlanksAndLineBreaks(term.substr(TEMPLATE_TERM_PREFIX.size()));
}

// Sorts each term into one of three lists by its prefix, since hides compares them differently. A
// prefix with nothing behind it is dropped and does not fall through to the plain terms.
ExcludeMatch::ExcludeMatch(const Filter& filter) {
    for (const std::string& term : filter.excludeTerms) {
        if (const std::optional<std::string_view> process = processOfTerm(term)) {
            if (!process->empty()) {
                processes_.emplace_back(*process, filter.ignoreCase);
            }
        } else if (const std::optional<std::string_view> text = templateOfTerm(term)) {
            if (!text->empty()) {
                templates_.emplace_back(*text, filter.ignoreCase);
            }
        } else if (!term.empty()) {
            // An empty term would be found in every text and hide everything.
            anywhere_.emplace_back(term, filter.ignoreCase);
        }
    }
}

namespace {

// The whole text, as shown: found as one hit over all of it.
bool isWhole(const TextSearch& search, std::string_view text) {
    // Spares building the list of ranges for a text without a hit.
    if (!search.foundIn(text)) {
        return false;
    }
    const std::vector<TextRange> hits = search.rangesIn(text);
    // "main" on "main-2" has one hit that ends at byte 4 of 6, so it is not the whole text. Going
    // through the search keeps the filter's rule on case.
    return hits.size() == 1 && hits.front().lowerBound == 0 &&
           hits.front().upperBound == static_cast<int64_t>(text.size());
}

}  // namespace

// One matching term is enough. Process and template terms must cover their whole text, plain terms
// may occur anywhere in the process or the text. Traces play no part, which lets
// verdictBeforeTraces settle the excludes without them.
bool ExcludeMatch::hides(const Log& log) const {
    return std::any_of(processes_.begin(), processes_.end(),
                       [&](const TextSearch& name) { return isWhole(name, log.process); }) ||
           (log.logTemplate != nullptr &&
            std::any_of(
                templates_.begin(), templates_.end(),
                [&](const TextSearch& text) { return isWhole(text, log.logTemplate->text); })) ||
           std::any_of(anywhere_.begin(), anywhere_.end(), [&](const TextSearch& term) {
               return term.foundIn(log.process) || term.foundIn(log.text);
           });
}

namespace {

}  // namespace

std::vector<std::string> parseTerms(std::string_view text) {
    std::vector<std::string> terms;
    std::string piece;
    // Trims the collected piece, keeps it unless it is empty or already listed, and clears it for
    // the next. It also has to run after the loop, as the last term has no comma behind it.
    const auto finish = [&] {
        const std::string_view term = trimBlanksAndLineBreaks(piece);
        if (!term.empty() && std::find(terms.begin(), terms.end(), term) == terms.end()) {
            terms.emplace_back(term);
        }
        piece.clear();
    };
    for (size_t k = 0; k < text.size(); ++k) {
        // Only a backslash directly before a comma is an escape, any other is kept as it stands:
        // "a\,b, c" gives "a,b" and "c".
        if (text[k] == '\\' && k + 1 < text.size() && text[k + 1] == ',') {
            piece.push_back(',');
            ++k;
        } else if (text[k] == ',') {
            finish();
        } else {
            piece.push_back(text[k]);
        }
    }
    finish();
    return terms;
}

// Writes a comma inside a term so that parseTerms does not split there: "a,b" becomes "a\,b".
std::string escapeTerm(std::string_view term) {
    std::string written;
    written.reserve(term.size());
    for (const char c : term) {
        if (c == ',') {
            written.push_back('\\');
        }
        written.push_back(c);
    }
    return written;
}

SearchMatcher::SearchMatcher(std::string_view searchText, bool ignoreCase, bool regex)
    : empty_(searchText.empty()), plain_(regex ? std::string_view() : searchText, ignoreCase) {
    // plain_ holds no text in regex mode, and regex_ exists only for a regex that is not empty;
    // the other methods choose by whether regex_ is set.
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

std::vector<TextRange> SearchMatcher::rangesIn(std::string_view bytes) const {
    // An empty search is found in every text, yet it has no ranges to give.
    if (empty_) {
        return {};
    }
    return regex_ ? regex_->rangesIn(bytes) : plain_.rangesIn(bytes);
}

FilterMatch::FilterMatch(const Filter& filter)
    : showErrors_(filter.showErrors),
      showWarns_(filter.showWarns),
      allLevels_(filter.allLevels),
      includeTrace_(filter.includeTrace),
      search_(filter),
      excludes_(filter) {}

bool FilterMatch::passes(const Log& log) const {
    // All tests must pass, so the cheap ones go first.
    return !log.lineNum.empty() && passesLevel(log.title, showErrors_, showWarns_, allLevels_) &&
           passesSearch(log, includeTrace_, search_) &&
           (excludes_.empty() || !excludes_.hides(log));
}

// Comes to the same answer as passes, but without reading traces: byTraces means that all other
// tests are passed and a hit in the traces alone decides. The excludes are therefore tested before
// the search here, so that nothing but the traces is left to look at.
FilterMatch::Verdict FilterMatch::verdictBeforeTraces(const Log& log) const {
    if (log.lineNum.empty() || !passesLevel(log.title, showErrors_, showWarns_, allLevels_) ||
        (!excludes_.empty() && excludes_.hides(log))) {
        return Verdict::fails;
    }
    if (search_.empty() || search_.foundIn(log.process)) {
        return Verdict::passes;
    }
    if (includeTrace_) {
        return Verdict::byTraces;
    }
    return search_.foundIn(log.text) ? Verdict::passes : Verdict::fails;
}

// Prepares the exclude terms anew on each call when there are any; for many records a FilterMatch
// does that work once.
bool passesFilter(const Log& log, const Filter& filter, const TextSearch& search) {
    return !log.lineNum.empty() &&
           passesLevel(log.title, filter.showErrors, filter.showWarns, filter.allLevels) &&
           passesSearch(log, filter.includeTrace, search) &&
           (filter.excludeTerms.empty() || !ExcludeMatch(filter).hides(log));
}

bool passesFilter(const Log& log, const Filter& filter, std::string_view searchKey) {
    return passesFilter(log, filter, TextSearch(searchKey, filter.ignoreCase));
}

namespace {

// Whether each record that is too long to search on one thread holds a hit in its traces:
// their stretches are searched side by side, and a record that is found stops the search of
// its other stretches.
std::vector<char> searchLongRecords(const std::vector<const Log*>& records,
                                    const SearchMatcher& search) {
    // A stretch of 0 would keep the loop below from ever advancing.
    const size_t stretch = std::max<size_t>(tuning().filterTracesPerStretch, 1);
    struct Stretch {
        size_t record;
        size_t from, to;
    };
    std::vector<Stretch> stretches;
    for (size_t r = 0; r < records.size(); ++r) {
        const size_t n = records[r]->traceAtLine.size();
        // With stretches of 1000, a record of 2500 traces gives 0 to 1000, 1000 to 2000 and 2000
        // to 2500, the end not included.
        for (size_t from = 0; from < n; from += stretch) {
            stretches.push_back({r, from, std::min(n, from + stretch)});
        }
    }
    // make_unique value-initializes the array, so the flags start as false.
    const auto found = std::make_unique<std::atomic<bool>[]>(records.size());
    parallelFor(stretches.size(), [&](size_t k) {
        const Stretch& s = stretches[k];
        std::atomic<bool>& hit = found[s.record];
        const Column<std::string_view>& traces = records[s.record]->traceAtLine;
        // Relaxed order is enough: a flag only ever turns from false to true, and a thread that
        // sees it late merely searches a few traces more.
        for (size_t t = s.from; t < s.to && !hit.load(std::memory_order_relaxed); ++t) {
            if (search.foundIn(traces[t])) {
                hit.store(true, std::memory_order_relaxed);
            }
        }
    });
    std::vector<char> result(records.size());
    for (size_t r = 0; r < records.size(); ++r) {
        result[r] = found[r].load();
    }
    return result;
}

// The positions among `count` candidates (candidate i is logs[positionAt(i)]) that pass, in
// candidate order. Blocks of candidates are filtered side by side into one verdict byte per
// candidate, counted, and their positions written straight into the result: a list of
// millions of records holds nothing beside the result but those bytes, and a block whose
// candidates all pass not even those.
// Small lists are not worth the threads.
template <typename PositionAt>
std::vector<int64_t> filterCandidates(const std::vector<Log>& logs, size_t count,
                                      PositionAt positionAt, const Filter& filter,
                                      bool* all = nullptr) {
    const FilterMatch match(filter);
    // Returns without touching *all, so a caller that passes it must have set it to false, as
    // filterLogsUnlessAll does.
    if (!match.search().valid()) {
        return {};
    }
    const size_t SERIAL_BELOW = tuning().serialFilterBelow;
    // Traces and regular expressions make each record costly, so with them even a short list is
    // split over the threads.
    const bool heavy = !match.search().empty() && (filter.includeTrace || filter.regex);
    // Several blocks per worker even out blocks that take longer than others. A heavy filter on no
    // candidates gives zero blocks: the loops below do nothing and blockBegin never divides by
    // zero.
    const size_t blocks = count < SERIAL_BELOW && !heavy ? 1 : std::min(count, workerCount() * 16);
    // A record with more traces than a stretch is searched once the blocks are done, its
    // stretches side by side: one of hundreds of thousands of occurrences would hold up its
    // block, and the whole list with it.
    const size_t longAbove = heavy && filter.includeTrace
                                 ? std::max<size_t>(tuning().filterTracesPerStretch, 1)
                                 : std::numeric_limits<size_t>::max();
    enum : unsigned char { FAILS, PASSES, BY_TRACES };
    // Per block, from its first candidate that does not pass on: none while all pass.
    std::vector<std::vector<unsigned char>> verdicts(blocks);
    // Per block: the candidates that pass, and whether any waits for its traces' search.
    std::vector<size_t> passedIn(blocks);
    // Bytes and not a vector<bool>, whose elements share bytes and so could not be written by
    // several threads at once.
    std::vector<unsigned char> waitsIn(blocks);
    // Each block ends where the next begins, so no candidate is missed or taken twice: 10
    // candidates in 4 blocks split at 0, 2, 5, 7 and 10.
    const auto blockBegin = [&](size_t b) { return count * b / blocks; };
    parallelFor(blocks, [&](size_t b) {
        const size_t begin = blockBegin(b);
        const size_t end = blockBegin(b + 1);
        std::vector<unsigned char>& verdict = verdicts[b];
        size_t passed = 0;
        bool waits = false;
        for (size_t i = begin; i < end; ++i) {
            const Log& log = logs[static_cast<size_t>(positionAt(i))];
            unsigned char v = FAILS;
            if (log.traceAtLine.size() <= longAbove) {
                v = match.passes(log) ? PASSES : FAILS;
            } else {
                switch (match.verdictBeforeTraces(log)) {
                    case FilterMatch::Verdict::passes:
                        v = PASSES;
                        break;
                    case FilterMatch::Verdict::byTraces:
                        v = BY_TRACES;
                        waits = true;
                        break;
                    case FilterMatch::Verdict::fails:
                        break;
                }
            }
            // Up to here all candidates of the block have passed, so filling with PASSES records
            // them after the fact.
            if (v != PASSES && verdict.empty()) {
                verdict.assign(end - begin, PASSES);
            }
            if (!verdict.empty()) {
                verdict[i - begin] = v;
            }
            passed += v == PASSES;
        }
        passedIn[b] = passed;
        waitsIn[b] = waits ? 1 : 0;
    });
    std::vector<size_t> longOnes;
    for (size_t b = 0; b < blocks; ++b) {
        // waitsIn is tested before the verdicts are indexed: a block that waits has a filled list,
        // while that of another block may be empty.
        for (size_t i = blockBegin(b); waitsIn[b] && i < blockBegin(b + 1); ++i) {
            if (verdicts[b][i - blockBegin(b)] == BY_TRACES) {
                longOnes.push_back(i);
            }
        }
    }
    if (!longOnes.empty()) {
        std::vector<const Log*> longRecords;
        longRecords.reserve(longOnes.size());
        for (const size_t i : longOnes) {
            longRecords.push_back(&logs[static_cast<size_t>(positionAt(i))]);
        }
        const std::vector<char> found = searchLongRecords(longRecords, match.search());
        // longOnes is in ascending order, so b only has to move forward.
        size_t b = 0;
        for (size_t r = 0; r < longOnes.size(); ++r) {
            const size_t i = longOnes[r];
            while (i >= blockBegin(b + 1)) {
                ++b;
            }
            verdicts[b][i - blockBegin(b)] = found[r] ? PASSES : FAILS;
            // The count has to be corrected before the sums below, which size the result and place
            // each block in it.
            passedIn[b] += found[r] ? 1 : 0;
        }
    }
    // Running sums tell each block where to write: 3, 0 and 2 passes give 0, 3, 3 and 5. The
    // ranges do not overlap, so the threads need no lock.
    std::vector<size_t> firstOf(blocks + 1, 0);
    for (size_t b = 0; b < blocks; ++b) {
        firstOf[b + 1] = firstOf[b] + passedIn[b];
    }
    // An empty result with *all set means that everything passes, which includes a list of no
    // candidates; without it, that nothing does.
    if (all != nullptr && firstOf[blocks] == count) {
        *all = true;
        return {};
    }
    std::vector<int64_t> result(firstOf[blocks]);
    parallelFor(blocks, [&](size_t b) {
        if (passedIn[b] == 0) {
            return;
        }
        int64_t* to = result.data() + firstOf[b];
        const size_t begin = blockBegin(b);
        const size_t end = blockBegin(b + 1);
        const std::vector<unsigned char>& verdict = verdicts[b];
        for (size_t i = begin; i < end; ++i) {
            if (verdict.empty() || verdict[i - begin] == PASSES) {
                *to++ = positionAt(i);
            }
        }
    });
    return result;
}

}  // namespace

std::vector<int64_t> filterLogs(const std::vector<Log>& logs, const Filter& filter) {
    return filterCandidates(
        logs, logs.size(), [](size_t i) { return static_cast<int64_t>(i); }, filter);
}

// The caller must look at `all` before the result, which is empty in both extremes.
std::vector<int64_t> filterLogsUnlessAll(const std::vector<Log>& logs, const Filter& filter,
                                         bool& all) {
    all = false;
    return filterCandidates(
        logs, logs.size(), [](size_t i) { return static_cast<int64_t>(i); }, filter, &all);
}

// Keeps the order and any duplicates of `positions`. Each must be a valid index into logs, as none
// is checked.
std::vector<int64_t> filterPositions(const std::vector<Log>& logs,
                                     const std::vector<int64_t>& positions, const Filter& filter) {
    return filterCandidates(
        logs, positions.size(), [&](size_t i) { return positions[i]; }, filter);
}
