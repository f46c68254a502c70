#pragma once

#include <cstdint>
#include <string>

// What a load that ran out of memory tells the user: the stage that failed, the file, and
// about how much memory the stage needs, so that they can tell a file too large for the
// machine from a start day too early, and know how much to free.
namespace MemoryNeeds {

enum class Stage { read, decompress, decode, indexDays, parseEntries };

// The estimates, in bytes. Measured on the report (peak resident memory): the text and its
// line index, about 40 bytes a parsed line, and about 260 bytes more for each record (a
// line of a message of its own becomes a record with its texts and columns).
uint64_t toRead(uint64_t fileBytes);
uint64_t toDecode(uint64_t fileBytes);
uint64_t toIndexDays(uint64_t textBytes, uint64_t lines);
// `linesDone` and `recordsSoFar`: how far the parse came before it failed, from which the
// records of the whole range are foreseen (none done: every line counted as a record).
uint64_t toParse(uint64_t textBytes, uint64_t lines, int64_t rangeLines, int64_t linesDone,
                 int64_t recordsSoFar);

// "Not enough memory to parse the entries of FILE (needs about 2.3 GB)"; with the file
// named elsewhere in the message, "it" in its place. `bytes` 0: no estimate is given.
std::string message(Stage stage, const std::string& file, uint64_t bytes);

}  // namespace MemoryNeeds
