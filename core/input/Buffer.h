#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Memory the program owns for a file's text. It is anonymous memory, so nothing another
// program does to the file afterwards reaches it; large buffers ask for huge pages, so the
// threads that fill them take few page faults and later passes few TLB misses.
// Every failure to get memory throws std::bad_alloc.
class Buffer {
  public:
    Buffer() = default;
    explicit Buffer(size_t capacity) { reserve(capacity); }
    ~Buffer();
    Buffer(Buffer&& other) noexcept;
    Buffer& operator=(Buffer&& other) noexcept;
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    // Never null, also when nothing is allocated.
    char* data() { return data_; }
    const char* data() const { return data_; }
    size_t size() const { return size_; }
    size_t capacity() const { return capacity_; }
    std::string_view view() const { return {data_, size_}; }

    // Grows the capacity to at least `capacity`; the bytes may move, their values stay.
    void reserve(size_t capacity);
    // `size` must not exceed the capacity.
    void resize(size_t size) { size_ = size; }
    // Takes the page faults of [offset, offset + length) now, in one call, instead of one
    // at a time inside the read that fills it; with huge pages that is several times
    // faster. Within the capacity; does nothing where the system cannot.
    void prefault(size_t offset, size_t length);
    // Gives the pages past the size back to the system.
    void shrinkToFit();

  private:
    void release();

    char* data_ = empty_;
    size_t size_ = 0;
    size_t capacity_ = 0;
    static char empty_[1];
};

// How many bytes of text a load may hold: what the system can still give without the
// out-of-memory killer stepping in (available memory and free swap). A file or a decoded
// archive beyond it is refused instead of taking the machine down. An address-space limit
// (RLIMIT_AS) shows as a failed allocation instead.
uint64_t memoryAllowed();
