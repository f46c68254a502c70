#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Log.h"
#include "TextSearch.h"

struct Filter {
    bool showErrors = true;
    bool showWarns = true;
    std::string searchText;
    bool includeTrace = false;
    bool ignoreCase = true;
};

// Positions in logs of the records that pass the text test and then the level test,
// ascending. FATAL passes whatever the toggles say; INFO and MISSING never pass.
std::vector<int64_t> filterLogs(const std::vector<Log>& logs, const Filter& filter);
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
