#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "LogGenerator.h"

// A log of many kinds of entries, as real services write it: in the same line layout as
// generateLog, about 100,000 records per GB (messages that stay distinct once their digits
// are stripped, because they name letter-bearing ids: UUIDs, hex ids, pods, hosts, users,
// paths, URLs), a few hot records that carry hundreds of thousands of occurrences per GB,
// Java and Python traces from none to dozens of lines, mostly INFO and DEBUG lines, a few
// per cent WARN and ERROR, rare FATAL. The same options give the same bytes.
uint64_t generateManyKindsLog(const LogGeneratorOptions& options,
                              const std::function<bool(std::string_view)>& sink);

// The records a file of this size is made to hold.
constexpr uint64_t MANY_KINDS_RECORDS_PER_GB = 100'000;

// A log of `records` one-line entries (ERROR, WARN, a few FATAL) that each make a record of
// their own, about 81 bytes a line, spread evenly over the days. sizeBytes is not used.
uint64_t generateDistinctRecordsLog(int64_t records, const LogGeneratorOptions& options,
                                    const std::function<bool(std::string_view)>& sink);

// The letters that set record n apart, `width` of them (26^width must exceed n); every
// record of a file has the same width, at least 5, so that no name ends another.
std::string recordName(int64_t n, int width);
int recordNameWidth(int64_t records);
