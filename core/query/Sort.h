#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// The orders a list of records can be shown in. `first` is the list's own order: each record
// where it first occurs. The others put what a triage looks for first, ties in the list's
// own order: the most recently seen, the most frequent, the most severe (FATAL, ERROR, WARN,
// then the rest).
enum class SortOrder { first, last, count, level };

// "first", "last", "count", "level".
std::string_view sortOrderName(SortOrder order);
std::optional<SortOrder> sortOrderNamed(std::string_view name);

struct Log;

// Reorders positions into logs (ascending, as the filter gives them) in `order`.
void sortPositions(const std::vector<Log>& logs, std::vector<int64_t>& positions, SortOrder order);
