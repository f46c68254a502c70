// libFuzzer target. Arbitrary bytes through the detection, every decoder and the UTF-16
// decoder under a memory bound (DecompressCheck.h).

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "DecompressCheck.h"
#include "FuzzSetup.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setUpFuzzing();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    checkDecompress(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
