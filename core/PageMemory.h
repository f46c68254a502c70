#pragma once

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

// Memory for the large arrays of a parse, straight from the kernel: pages cost nothing until
// they are written, and pages given back are gone from the process at once. (The allocator
// keeps freed blocks of a few megabytes for reuse, so arrays read once and freed while the
// next ones are filled would all count at the peak of a load.)
void* allocatePages(size_t bytes);  // throws std::bad_alloc
void freePages(void* pages, size_t bytes);

// A fixed number of plain values in such memory, filled in any order.
template <typename T>
class PageArray {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

  public:
    PageArray() = default;
    explicit PageArray(size_t size)
        : data_(size > 0 ? static_cast<T*>(allocatePages(size * sizeof(T))) : nullptr),
          size_(size) {}
    PageArray(PageArray&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
    PageArray& operator=(PageArray&& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        return *this;
    }
    ~PageArray() {
        if (data_ != nullptr) {
            freePages(data_, size_ * sizeof(T));
        }
    }

    T* data() { return data_; }
    const T* data() const { return data_; }
    size_t size() const { return size_; }
    T& operator[](size_t k) { return data_[k]; }
    const T& operator[](size_t k) const { return data_[k]; }

  private:
    T* data_ = nullptr;
    size_t size_ = 0;
};
