// libFuzzer target. Appends, cuts and rotations of a real file that the document model
// follows, against a fresh load of what it should hold (FollowCheck.h).

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FollowCheck.h"
#include "FuzzSetup.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setUpFuzzing();
    // A disagreement aborts the run: the private folder goes first.
    ref::onDisagreement = [](const char*) { followcheck::Folder::removeCurrent(); };
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    checkFollow(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
