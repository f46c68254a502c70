// libFuzzer target. Unwrapping container logs and removing escape sequences, then the
// structured layouts, on arbitrary bytes (UnwrapCheck.h).

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzSetup.h"
#include "UnwrapCheck.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setUpFuzzing();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    checkUnwrap(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
