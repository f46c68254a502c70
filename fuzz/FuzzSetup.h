#pragma once

// What every fuzz target sets up once: the load's work cut into pieces of a few lines and
// bytes on several workers, so inputs of a few hundred bytes cross every parallel bound, and
// no diagnostics ("Could not find title ..." would flood the fuzzer's output).

#include <string_view>

#include "core/base/Diagnostics.h"
#include "core/base/Tuning.h"

inline void setUpFuzzing() {
    setTuning(Tuning::tiny());
    setDiagnosticSink([](std::string_view) {});
}
