/*
 * Keeps the process's sizes in one global and lets the sizes of the work on this thread win over
 * them.
 */
#include "core/base/Tuning.h"

#include "core/base/WorkContext.h"

namespace {
Tuning current;
}

Tuning Tuning::tiny() {
    Tuning t;
    t.workers = 4;
    t.scanLinesPerWave = 5;
    t.scanMinLinesPerChunk = 1;
    t.parseLinesPerWave = 7;
    t.parseMinLinesPerChunk = 2;
    t.parallelSplitBytes = 64;
    t.minSplitSlice = 8;
    t.serialFilterBelow = 2;
    t.filterTracesPerStretch = 2;
    t.reportPieceBytes = 5;
    t.reportStreamAbove = 200;
    t.reportOutputBlock = 16;
    t.utf16SliceUnits = 3;
    t.unwrapSliceLines = 2;
    return t;
}

const Tuning& tuning() {
    const WorkContext& work = WorkContext::current();
    return work.tuning ? *work.tuning : current;
}

const Tuning& processTuning() {
    return current;
}

// The global is written without a lock, so no other thread may be reading it meanwhile.
void setTuning(const Tuning& values) {
    current = values;
}
