// libFuzzer target. The two date readers, against std::chrono readers (DatesCheck.h).

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "DatesCheck.h"
#include "FuzzSetup.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setUpFuzzing();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    checkDates(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
