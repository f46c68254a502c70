// libFuzzer target. Text search and decoding, against plain loops and a table decoder
// (TextCheck.h).

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzSetup.h"
#include "TextCheck.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setUpFuzzing();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    checkText(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
