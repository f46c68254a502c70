#pragma once

// The check of the date fuzz target, also run by the regular tests on the saved inputs: the
// two date readers on arbitrary bytes, against readers built on std::chrono. The input
// is also cut at each "\n" and every piece is read in turn, both whole and cut to the
// readers' lengths, so the readers' memory of the last day they read is exercised within
// one input (and a crash file replays the same sequence).

#include <cstdint>
#include <cstring>
#include <string_view>

#include "core/layout/Dates.h"
#include "Reference.h"

namespace fuzzcheck {

using ref::check;
using ref::sameBits;

void checkShort(std::string_view s) {
    const auto got = readShortDate(s);
    const auto want = ref::shortDate(s);
    check(got.has_value() == want.has_value(), "readShortDate accepts what the reference does");
    if (got) {
        check(sameBits(*got, *want), "readShortDate value");
    }
}

void checkLong(std::string_view s) {
    const auto got = readLongDate(s);
    const auto want = ref::longDate(s);
    check(got.has_value() == want.has_value(), "readLongDate accepts what the reference does");
    if (!got) {
        return;
    }
    check(sameBits(*got, *want), "readLongDate value");
    // The stamp's day, and the start of day of its instant: the same UTC midnight, also
    // before 1970.
    const auto day = readShortDate(s.substr(0, 10));
    check(day.has_value(), "a long date whose day does not read");
    const double start = LoadingDatesData::convertToShortDate(*got).d;
    check(sameBits(start, *day), "convertToShortDate of a long date");
}

void checkPiece(std::string_view s) {
    checkShort(s);
    checkShort(s.substr(0, 10));
    checkLong(s);
    checkLong(s.substr(0, 23));
    checkShort(s);  // again, after the reader has seen other text with the same start
}

}  // namespace fuzzcheck

inline void checkDates(std::string_view bytes) {
    using namespace fuzzcheck;
    const size_t size = bytes.size();
    checkPiece(bytes);
    size_t begin = 0;
    for (size_t k = 0; k <= size; ++k) {
        if (k == size || bytes[k] == '\n') {
            checkPiece(bytes.substr(begin, k - begin));
            begin = k + 1;
        }
    }
}
