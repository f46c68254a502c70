#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// How the records of a parse are made from its lines. `digits`: lines whose messages differ
// only in their digits (and that share level and process) are one record. `templates`: those
// records are grouped further by message template: the variable parts of each message
// (numbers, ids, addresses, paths, quoted and key=value values, times...) are masked by
// their form, and messages of one level and process that then differ only in a word that
// varies are one record, that word a placeholder (Templates.h).
enum class Grouping : uint8_t { digits, templates };

std::optional<Grouping> groupingFromName(std::string_view name);  // "digits", "templates"
std::string_view groupingName(Grouping grouping);
