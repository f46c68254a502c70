#include "Filter.h"

#include "Parallel.h"
#include "Text.h"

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

bool passesFilter(const Log& log, const Filter& filter, std::string_view searchKey) {
    // Both tests must pass, so the cheap level test goes first.
    if (!passesLevel(log, filter)) {
        return false;
    }
    if (!searchKey.empty()) {
        const bool fold = filter.ignoreCase;
        bool found = containsText(log.process, searchKey, fold);
        if (!found && filter.includeTrace) {
            for (const std::string_view trace : log.traceAtLine) {
                if (containsText(trace, searchKey, fold)) {
                    found = true;
                    break;
                }
            }
        } else if (!found) {
            found = containsText(log.text, searchKey, fold);
        }
        return found;
    }
    return true;
}

std::vector<int64_t> filterLogs(const std::vector<Log>& logs, const Filter& filter) {
    const std::string searchKey =
        filter.ignoreCase ? asciiLower(filter.searchText) : filter.searchText;
    // Blocks of records are filtered side by side and their positions joined in order;
    // small lists are not worth the threads.
    constexpr size_t SERIAL_BELOW = 2048;
    const bool heavy = filter.includeTrace && !searchKey.empty();
    const size_t blocks =
        logs.size() < SERIAL_BELOW && !heavy ? 1 : std::min(logs.size(), workerCount() * 16);
    std::vector<std::vector<int64_t>> parts(blocks);
    parallelFor(blocks, [&](size_t b) {
        const size_t begin = logs.size() * b / blocks;
        const size_t end = logs.size() * (b + 1) / blocks;
        for (size_t i = begin; i < end; ++i) {
            if (passesFilter(logs[i], filter, searchKey)) {
                parts[b].push_back(static_cast<int64_t>(i));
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
