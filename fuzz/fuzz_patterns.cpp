// libFuzzer target. The conversion-pattern compiler on arbitrary patterns, and what compiles
// reading arbitrary lines (LayoutCheck.h).

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzSetup.h"
#include "LayoutCheck.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setUpFuzzing();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    checkPattern(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
