// libFuzzer target. Layout detection, the day scan and the entry parser with each preset
// layout, against the plain readers of LayoutReference.h (LayoutCheck.h).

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
    checkLayouts(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
