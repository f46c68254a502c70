#pragma once

#include <cstddef>

// The sizes that cut a load's work into parallel pieces. The defaults are the fastest
// measured on real logs; they make a file of a few kilobytes one piece done inline. Fuzz
// targets and tests shrink them so that inputs of a few hundred bytes cross every bound:
// several workers, slices, chunks and waves of a few lines, the seams between them.
struct Tuning {
    // Threads a load may use; 0 means the CPUs this process may run on.
    size_t workers = 0;
    // The day scan and the entry parser work in waves of lines, each cut into chunks of at
    // least this many lines. A parse holds two waves of classified lines (about 100 bytes
    // each) beside the records it is making: a quarter of a million lines a wave keeps that
    // small without slowing the parse.
    size_t scanLinesPerWave = size_t{1} << 19;
    size_t scanMinLinesPerChunk = 16384;
    size_t parseLinesPerWave = size_t{1} << 18;
    size_t parseMinLinesPerChunk = 8192;
    // Files from this size on are split into lines by slices of at least minSplitSlice bytes;
    // below it a single thread splits faster than threads can be started.
    size_t parallelSplitBytes = size_t{4} << 20;
    size_t minSplitSlice = size_t{1} << 20;
    // Lists shorter than this are filtered inline. With "Search traces" on, a record's traces
    // are searched in stretches of this many side by side.
    size_t serialFilterBelow = 2048;
    size_t filterTracesPerStretch = 4096;
    // The headless report formats its records side by side in pieces of about this many
    // bytes (two a worker are held at a time, beside every record), writes a single text
    // larger than reportStreamAbove as it formats it, and hands its output on in blocks of
    // reportOutputBlock.
    size_t reportPieceBytes = size_t{1} << 18;
    size_t reportStreamAbove = size_t{16} << 20;
    size_t reportOutputBlock = size_t{1} << 18;
    // UTF-16 text is decoded in slices of this many code units, side by side.
    size_t utf16SliceUnits = size_t{1} << 20;
    // Container logs are unwrapped in slices of at least this many lines, side by side.
    size_t unwrapSliceLines = 16384;

    // Four workers and pieces of one to a few lines or a few bytes.
    static Tuning tiny();
};

// Read where the work is cut, never per line: the sizes of the work under way on this thread
// (a document's or a load's own, WorkContext.h), else the process's.
const Tuning& tuning();
// The process's sizes, which every document and load given none of its own reads. Only
// before the first load of the process: the thread pool takes its size from the first
// parallel work.
void setTuning(const Tuning& values);
const Tuning& processTuning();

// Sets the process's sizes for a scope and puts back the ones before it when the scope ends,
// however it ends (a test's failed assertion returns early).
class ScopedTuning {
  public:
    explicit ScopedTuning(const Tuning& values) : saved_(processTuning()) { setTuning(values); }
    ~ScopedTuning() { setTuning(saved_); }
    ScopedTuning(const ScopedTuning&) = delete;
    ScopedTuning& operator=(const ScopedTuning&) = delete;

  private:
    Tuning saved_;
};
