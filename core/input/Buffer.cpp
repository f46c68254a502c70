#include "core/input/Buffer.h"

#include <sys/mman.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

namespace {

constexpr size_t HUGE_PAGE = size_t{2} << 20;

size_t pageSize() {
    static const auto size = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

size_t roundUp(size_t n, size_t to) {
    if (n > SIZE_MAX - to) {
        throw std::bad_alloc();
    }
    return (n + to - 1) / to * to;
}

// Anonymous memory of `size` bytes; from a huge page on when it is large, so that the
// kernel can back it with huge pages from the first fault.
char* mapAligned(size_t size) {
    if (size < HUGE_PAGE) {
        void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) {
            throw std::bad_alloc();
        }
        return static_cast<char*>(p);
    }
    const size_t padded = size + HUGE_PAGE;
    void* p = ::mmap(nullptr, padded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
        throw std::bad_alloc();
    }
    const auto start = reinterpret_cast<uintptr_t>(p);
    const uintptr_t aligned = (start + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    if (aligned > start) {
        ::munmap(p, aligned - start);
    }
    const uintptr_t end = start + padded;
    if (end > aligned + size) {
        ::munmap(reinterpret_cast<void*>(aligned + size), end - aligned - size);
    }
    auto* data = reinterpret_cast<char*>(aligned);
    ::madvise(data, size, MADV_HUGEPAGE);
    return data;
}

}  // namespace

char Buffer::empty_[1] = {0};

Buffer::~Buffer() {
    release();
}

Buffer::Buffer(Buffer&& other) noexcept
    : data_(std::exchange(other.data_, empty_)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

Buffer& Buffer::operator=(Buffer&& other) noexcept {
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, empty_);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

void Buffer::release() {
    if (capacity_ > 0) {
        ::munmap(data_, capacity_);
    }
    data_ = empty_;
    size_ = 0;
    capacity_ = 0;
}

void Buffer::reserve(size_t capacity) {
    if (capacity <= capacity_) {
        return;
    }
    const size_t rounded = roundUp(capacity, capacity >= HUGE_PAGE ? HUGE_PAGE : pageSize());
    if (capacity_ == 0) {
        data_ = mapAligned(rounded);
        capacity_ = rounded;
        return;
    }
    // Moves the pages instead of copying them.
    void* p = ::mremap(data_, capacity_, rounded, MREMAP_MAYMOVE);
    if (p == MAP_FAILED) {
        throw std::bad_alloc();
    }
    data_ = static_cast<char*>(p);
    capacity_ = rounded;
    if (rounded >= HUGE_PAGE) {
        ::madvise(data_, capacity_, MADV_HUGEPAGE);
    }
}

void Buffer::prefault(size_t offset, size_t length) {
#ifndef MADV_POPULATE_WRITE
    constexpr int MADV_POPULATE_WRITE = 23;  // Linux 5.14; older kernels refuse it
#endif
    const size_t page = pageSize();
    const size_t begin = offset / page * page;
    const size_t end = std::min(capacity_, (offset + length + page - 1) / page * page);
    if (begin < end) {
        ::madvise(data_ + begin, end - begin, MADV_POPULATE_WRITE);
    }
}

void Buffer::shrinkToFit() {
    if (size_ == 0) {
        release();
        return;
    }
    const size_t keep = roundUp(size_, pageSize());
    if (keep < capacity_) {
        ::munmap(data_ + keep, capacity_ - keep);
        capacity_ = keep;
    }
}

uint64_t memoryAllowed() {
    // MemAvailable counts the page cache that can be dropped, which includes the file
    // being read; free memory alone would refuse files that fit.
    uint64_t availableKb = 0, swapFreeKb = 0;
    bool found = false;
    if (FILE* meminfo = std::fopen("/proc/meminfo", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, meminfo) != nullptr) {
            unsigned long long kb = 0;
            if (std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1) {
                availableKb = kb;
                found = true;
            } else if (std::sscanf(line, "SwapFree: %llu kB", &kb) == 1) {
                swapFreeKb = kb;
            }
        }
        std::fclose(meminfo);
    }
    if (found) {
        return (availableKb + swapFreeKb) * 1024;
    }
    struct sysinfo info {};
    if (::sysinfo(&info) != 0) {
        return UINT64_MAX;
    }
    return (static_cast<uint64_t>(info.freeram) + info.bufferram + info.freeswap) * info.mem_unit;
}
