#include "Filter.h"

#include "Parallel.h"
#include "TextSearch.h"
#include "Tuning.h"

#include <algorithm>

namespace {

bool passesLevel(const Log& log, const Filter& filter) {
    switch (log.title) {
        case Log::Title::ERROR:
            return filter.showErrors;
        case Log::Title::WARN:
            return filter.showWarns;
        case Log::Title::FATAL:
            return true;
        case Log::Title::INFO:
        case Log::Title::MISSING:
            break;
    }
    return false;
}

}  // namespace

bool passesFilter(const Log& log, const Filter& filter, const TextSearch& search) {
    // Both tests must pass, so the cheap level test goes first.
    if (!passesLevel(log, filter)) {
        return false;
    }
    if (search.empty() || search.foundIn(log.process)) {
        return true;
    }
    if (filter.includeTrace) {
        return std::any_of(log.traceAtLine.begin(), log.traceAtLine.end(),
                           [&](std::string_view trace) { return search.foundIn(trace); });
    }
    return search.foundIn(log.text);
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
    const TextSearch search(filter.searchText, filter.ignoreCase);
    const size_t SERIAL_BELOW = tuning().serialFilterBelow;
    const bool heavy = filter.includeTrace && !search.empty();
    const size_t blocks = count < SERIAL_BELOW && !heavy ? 1 : std::min(count, workerCount() * 16);
    std::vector<std::vector<int64_t>> parts(blocks);
    parallelFor(blocks, [&](size_t b) {
        const size_t begin = count * b / blocks;
        const size_t end = count * (b + 1) / blocks;
        for (size_t i = begin; i < end; ++i) {
            const int64_t position = positionAt(i);
            if (passesFilter(logs[static_cast<size_t>(position)], filter, search)) {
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

std::vector<int64_t> filterPositions(const std::vector<Log>& logs,
                                     const std::vector<int64_t>& positions, const Filter& filter) {
    return filterCandidates(
        logs, positions.size(), [&](size_t i) { return positions[i]; }, filter);
}
