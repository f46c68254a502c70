// libFuzzer target. The report's text and JSON writers on records built from the bytes,
// against outputs built from the rules (ReportCheck.h).

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzSetup.h"
#include "ReportCheck.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setUpFuzzing();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    checkReportWriters(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
