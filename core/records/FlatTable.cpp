/*
 * Empties, frees and doubles an open-addressed hash table. A slot is empty when its value is NONE,
 * whatever its hash, so fresh and cleared arrays are filled with that mark before any probe reads
 * them.
 */
#include "core/records/FlatTable.h"

#include <algorithm>

void FlatTable::clear() {
    if (count_ != 0) {
        std::fill_n(slots_, capacity(), Slot{0, NONE});
        count_ = 0;
    }
}

void FlatTable::release() {
    small_ = HeapArray<Slot>();
    large_ = PageArray<Slot>();
    slots_ = nullptr;
    capacity_ = 0;
    mask_ = 0;
    count_ = 0;
}

void FlatTable::grow() {
    const size_t oldCapacity = capacity();
    const size_t newCapacity = oldCapacity == 0 ? 64 : oldCapacity * 2;
    HeapArray<Slot> small;
    PageArray<Slot> large;
    Slot* fresh = nullptr;
    if (newCapacity >= PAGES_FROM) {
        large = PageArray<Slot>(newCapacity);
        fresh = large.data();
    } else {
        small = HeapArray<Slot>(newCapacity);
        fresh = small.data();
    }
    std::fill_n(fresh, newCapacity, Slot{0, NONE});
    // Capacities are 64 doubled, so powers of two: with 64 slots the mask is 63 and hash 130
    // starts at slot 2.
    const size_t mask = newCapacity - 1;
    for (size_t i = 0; i < oldCapacity; ++i) {
        const Slot& s = slots_[i];
        if (s.value != NONE) {
            size_t k = s.hash & mask;
            // Stored hashes are distinct, so an empty slot is sought without comparing.
            while (fresh[k].value != NONE) {
                k = (k + 1) & mask;
            }
            fresh[k] = s;
        }
    }
    small_ = std::move(small);
    large_ = std::move(large);
    slots_ = fresh;
    capacity_ = newCapacity;
    mask_ = mask;
}
