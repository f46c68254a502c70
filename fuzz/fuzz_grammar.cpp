// libFuzzer target. The line grammar and the merge, against a linear-scan reference
// (GrammarCheck.h).

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzSetup.h"
#include "GrammarCheck.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setUpFuzzing();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    checkGrammar(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
