/*
 * Arithmetic behind the out-of-memory texts: byte estimates from text sizes and line counts, and
 * the sentence that carries them. The estimates build on the same per-line constants, and toDecode
 * goes through toRead. message takes a finished number, so the caller pairs the stage with its
 * estimate.
 */
#include "core/document/MemoryNeeds.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace MemoryNeeds {

namespace {

constexpr uint64_t LINE_INDEX_BYTES = 8;
constexpr uint64_t BYTES_PER_PARSED_LINE = 40;
constexpr uint64_t BYTES_PER_RECORD = 260;
// A line of a typical log; for the index of a file that is not split yet.
constexpr uint64_t TYPICAL_LINE_BYTES = 80;

// Decimal gigabytes rounded up to a tenth, never below 0.1: 2,310,000,000 bytes read "2.4".
std::string gigabytes(uint64_t bytes) {
    const double gb = std::max(0.1, static_cast<double>(bytes) / 1e9);
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", std::ceil(gb * 10) / 10);
    return text;
}

}  // namespace

uint64_t toRead(uint64_t fileBytes) {
    // The line count is guessed from the size: 8 GB of text gives 100 million lines, so 0.8 GB of
    // index.
    return fileBytes + fileBytes / TYPICAL_LINE_BYTES * LINE_INDEX_BYTES;
}

uint64_t toDecode(uint64_t fileBytes) {
    // The encoded text, and the decoded one beside it: UTF-16 becomes at most one and a half
    // times its size in UTF-8.
    return fileBytes + toRead(fileBytes + fileBytes / 2);
}

uint64_t toIndexDays(uint64_t textBytes, uint64_t lines) {
    return textBytes + lines * (LINE_INDEX_BYTES + LINE_INDEX_BYTES);
}

uint64_t toParse(uint64_t textBytes, uint64_t lines, int64_t rangeLines, int64_t linesDone,
                 int64_t recordsSoFar) {
    // A negative range counts as empty; a negative product could not be converted to unsigned.
    const auto range = static_cast<double>(std::max<int64_t>(rangeLines, 0));
    // 250 records in 1000 lines done give 0.25, so each line of the range costs 40 + 65 = 105
    // bytes; with no line done it costs 300.
    const double recordsPerLine =
        linesDone > 0
            ? std::clamp(static_cast<double>(recordsSoFar) / static_cast<double>(linesDone), 0.0,
                         1.0)
            : 1.0;
    return textBytes + lines * LINE_INDEX_BYTES +
           static_cast<uint64_t>(range *
                                 (BYTES_PER_PARSED_LINE + recordsPerLine * BYTES_PER_RECORD));
}

std::string message(Stage stage, const std::string& file, uint64_t bytes) {
    std::string text = "Not enough memory to ";
    switch (stage) {
        case Stage::read:
            text += "read " + file;
            break;
        case Stage::decompress:
            text += "decompress " + file;
            break;
        case Stage::decode:
            text += "decode " + file;
            break;
        case Stage::indexDays:
            text += "index the days of " + file;
            break;
        case Stage::parseEntries:
            text += "parse the entries of " + file;
            break;
    }
    if (bytes > 0) {
        text += " (needs about " + gigabytes(bytes) + " GB)";
    }
    return text;
}

}  // namespace MemoryNeeds
