// libFuzzer target. The whole load through the document model and the loop dispatcher:
// step back, reloads, overlapping reloads, the day picker's counts (PipelineCheck.h).

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzSetup.h"
#include "PipelineCheck.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setUpFuzzing();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    checkPipeline(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
