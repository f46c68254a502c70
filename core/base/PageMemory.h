#pragma once

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

// Memory for the large arrays of a parse. Pages straight from the kernel cost nothing until
// they are written and are gone from the process as soon as they are given back; the
// allocator's memory is kept for reuse, so the next parse finds it ready, without a fault per
// page. Arrays given back bit by bit while the records are built take pages, so the peak does
// not hold both; the others take the allocator's memory, and returnFreedMemory() hands the
// allocator's idle memory back once a large parse has freed its working arrays.
void* allocatePages(size_t bytes);  // throws std::bad_alloc
void freePages(void* pages, size_t bytes);
void returnFreedMemory();

// A fixed number of plain values, filled in any order: from pages of their own (PAGES) or
// from the allocator.
template <typename T, bool PAGES>
class PlainArray {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

  public:
    PlainArray() = default;
    explicit PlainArray(size_t size) : data_(size > 0 ? allocate(size) : nullptr), size_(size) {}
    PlainArray(PlainArray&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
    PlainArray& operator=(PlainArray&& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        return *this;
    }
    ~PlainArray() {
        if (data_ == nullptr) {
            return;
        }
        if constexpr (PAGES) {
            freePages(data_, size_ * sizeof(T));
        } else {
            ::operator delete(data_);
        }
    }

    T* data() { return data_; }
    const T* data() const { return data_; }
    size_t size() const { return size_; }
    T& operator[](size_t k) { return data_[k]; }
    const T& operator[](size_t k) const { return data_[k]; }

  private:
    static T* allocate(size_t size) {
        // Plain values begin to live in the memory they are written to.
        if constexpr (PAGES) {
            return static_cast<T*>(allocatePages(size * sizeof(T)));
        } else {
            return static_cast<T*>(::operator new(size * sizeof(T)));
        }
    }

    T* data_ = nullptr;
    size_t size_ = 0;
};

template <typename T>
using PageArray = PlainArray<T, true>;
template <typename T>
using HeapArray = PlainArray<T, false>;
