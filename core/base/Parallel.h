#pragma once

#include <cstddef>
#include <functional>

// How many threads the work of one load may use: the CPUs this process may run on
// (so `taskset -c 0` gives one), at least 1, unless the tuning (Tuning.h) sets a number.
size_t workerCount();

// Runs fn(0) … fn(count - 1) on a shared pool of workerCount() threads and returns when
// all have run. The calling thread takes part, so nested or concurrent calls never wait on
// a pool that has no free thread. An exception thrown by fn reaches the caller once all
// indices have run.
void parallelFor(size_t count, const std::function<void(size_t)>& fn);
