#pragma once

#include <cstddef>

// A mapped file that another program truncates raises SIGBUS on the next read of a page
// that no longer exists. The guard answers such a fault inside a registered mapping by
// putting a page of zeros in its place, so the program reads NUL bytes and goes on.

// Registers a mapping; gives its slot, or -1 when no slot is free.
int guardMapping(const void* begin, size_t size);
// Unregisters the mapping of a slot.
void releaseMapping(int slot);
// Whether a fault was answered inside the mapping of the slot.
bool mappingWasCut(int slot);
