#include "core/records/FlatTable.h"

#include <algorithm>

void FlatTable::clear() {
    if (count_ != 0) {
        std::fill_n(slots_.data(), capacity(), Slot{0, NONE});
        count_ = 0;
    }
}

void FlatTable::release() {
    slots_ = HeapArray<Slot>();
    mask_ = 0;
    count_ = 0;
}

void FlatTable::grow() {
    const size_t oldCapacity = capacity();
    const size_t newCapacity = oldCapacity == 0 ? 64 : oldCapacity * 2;
    HeapArray<Slot> fresh(newCapacity);
    std::fill_n(fresh.data(), newCapacity, Slot{0, NONE});
    const size_t mask = newCapacity - 1;
    for (size_t i = 0; i < oldCapacity; ++i) {
        const Slot& s = slots_[i];
        if (s.value != NONE) {
            size_t k = s.hash & mask;
            while (fresh[k].value != NONE) {
                k = (k + 1) & mask;
            }
            fresh[k] = s;
        }
    }
    slots_ = std::move(fresh);
    mask_ = mask;
}
