// libFuzzer target. Layout detection and inference over any bytes, and the layout it finds
// reading every line (InferCheck.h).

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzSetup.h"
#include "InferCheck.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setUpFuzzing();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    checkInference(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
