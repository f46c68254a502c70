// libFuzzer target. The masker and the grouping by template over arbitrary messages
// (TemplatesCheck.h).

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzSetup.h"
#include "TemplatesCheck.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setUpFuzzing();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzcheck::checkTemplates(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
