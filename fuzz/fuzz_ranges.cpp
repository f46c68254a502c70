// libFuzzer target. Instants, trimming to a time range, the timeline and regular-expression
// search, against plain versions of each (RangesCheck.h).

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzSetup.h"
#include "RangesCheck.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setUpFuzzing();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    checkRanges(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
