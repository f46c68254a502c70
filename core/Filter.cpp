#include "Filter.h"

#include "Text.h"

bool passesFilter(const Log& log, const Filter& filter, std::string_view searchKey) {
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
        if (!found) {
            return false;
        }
    }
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

std::vector<int64_t> filterLogs(const std::vector<Log>& logs, const Filter& filter) {
    const std::string searchKey =
        filter.ignoreCase ? asciiLower(filter.searchText) : filter.searchText;
    std::vector<int64_t> result;
    for (size_t i = 0; i < logs.size(); ++i) {
        if (passesFilter(logs[i], filter, searchKey)) {
            result.push_back(static_cast<int64_t>(i));
        }
    }
    return result;
}
