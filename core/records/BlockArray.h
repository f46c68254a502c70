#pragma once

#include <cassert>
#include <algorithm>
#include <cstddef>
#include <type_traits>
#include <vector>

#include "core/base/PageMemory.h"

// An array that only grows at its end, in blocks of a fixed size: growing never copies what
// is there, so nothing is held twice, and a block can be given back as soon as its values
// have been read for the last time. With PAGES the blocks are pages of their own, gone from
// the process as soon as they are given back (see PageMemory.h).
template <typename T, bool PAGES = false, size_t BLOCK_BITS = 16>
class BlockArray {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

  public:
    static constexpr size_t BLOCK = size_t{1} << BLOCK_BITS;

    void push_back(const T& value) {
        if ((size_ & (BLOCK - 1)) == 0) {
            blocks_.emplace_back(BLOCK);
        }
        blocks_.back()[size_ & (BLOCK - 1)] = value;
        ++size_;
    }
    // Grows to `size` values, the new ones unset, to be written in any order (from several
    // threads, each its own values).
    void grow(size_t size) {
        while (blocks_.size() << BLOCK_BITS < size) {
            blocks_.emplace_back(BLOCK);
        }
        size_ = std::max(size_, size);
    }
    T& operator[](size_t k) { return blocks_[k >> BLOCK_BITS][k & (BLOCK - 1)]; }
    const T& operator[](size_t k) const { return blocks_[k >> BLOCK_BITS][k & (BLOCK - 1)]; }
    T& back() {
        assert(size_ > 0);
        return (*this)[size_ - 1];
    }
    size_t size() const { return size_; }
    size_t blockCount() const { return blocks_.size(); }
    // The values of block b: [b * BLOCK, min(size, (b + 1) * BLOCK)).
    const T* block(size_t b) const { return blocks_[b].data(); }
    // Gives block b back; its values must not be read again.
    void releaseBlock(size_t b) { blocks_[b] = PlainArray<T, PAGES>(); }
    void clear() {
        blocks_.clear();
        blocks_.shrink_to_fit();
        size_ = 0;
    }

  private:
    std::vector<PlainArray<T, PAGES>> blocks_;
    size_t size_ = 0;
};
