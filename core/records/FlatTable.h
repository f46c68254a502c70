#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "core/base/PageMemory.h"

// A map from 64-bit hashes to 64-bit values in one array, open addressing with linear
// probing: no node per entry, and a lookup touches one or two cache lines. The hashes must
// already be well mixed; their low bits choose the slot.
class FlatTable {
  public:
    static constexpr int64_t NONE = -1;

    FlatTable() = default;
    FlatTable(FlatTable&& other) noexcept { *this = std::move(other); }
    FlatTable& operator=(FlatTable&& other) noexcept {
        std::swap(small_, other.small_);
        std::swap(large_, other.large_);
        std::swap(slots_, other.slots_);
        std::swap(capacity_, other.capacity_);
        std::swap(mask_, other.mask_);
        std::swap(count_, other.count_);
        return *this;
    }

    // The value under `hash`, or NONE.
    int64_t find(uint64_t hash) const {
        if (count_ == 0) {
            return NONE;
        }
        for (size_t k = hash & mask_;; k = (k + 1) & mask_) {
            const Slot& s = slots_[k];
            if (s.value == NONE || s.hash == hash) {
                return s.value;
            }
        }
    }
    // Asks for the slot of `hash` to be brought into the cache ahead of a lookup.
    void prefetch(uint64_t hash) const {
        if (count_ != 0) {
            __builtin_prefetch(&slots_[hash & mask_]);
        }
    }
    // The value under `hash`, inserting `value` first when there is none. `value` must not
    // be NONE.
    int64_t& findOrInsert(uint64_t hash, int64_t value, bool& inserted) {
        assert(value != NONE);  // it marks an empty slot
        if ((count_ + 1) * 4 > capacity() * 3) {
            grow();
        }
        for (size_t k = hash & mask_;; k = (k + 1) & mask_) {
            Slot& s = slots_[k];
            if (s.value == NONE) {
                s = {hash, value};
                ++count_;
                inserted = true;
                return s.value;
            }
            if (s.hash == hash) {
                inserted = false;
                return s.value;
            }
        }
    }
    size_t size() const { return count_; }
    // Empties the table and keeps its memory, for the next use.
    void clear();
    // Empties the table and gives its memory back.
    void release();

  private:
    struct Slot {
        uint64_t hash;
        int64_t value;
    };
    size_t capacity() const { return capacity_; }
    void grow();

    // A small table in the allocator's memory; a large one in pages of its own, so that the
    // tables it outgrows and the table itself, once released, leave the process at once
    // rather than stay with the allocator through the rest of the parse.
    static constexpr size_t PAGES_FROM = size_t{1} << 14;  // slots
    HeapArray<Slot> small_;
    PageArray<Slot> large_;
    Slot* slots_ = nullptr;
    size_t capacity_ = 0;
    size_t mask_ = 0;
    size_t count_ = 0;
};
