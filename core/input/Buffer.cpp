/*
 * Holds bytes in anonymous memory mapped straight from the kernel, and works out how much more
 * memory the process may take. A buffer grows through reserve, which maps on first use and remaps
 * afterwards; shrinkToFit returns the unused tail and release the whole mapping. A capacity of 0
 * marks a buffer that owns no mapping, and the code that unmaps or remaps relies on it. The second
 * half reads kernel text files, parses them with small functions that take only text, and keeps
 * the tightest limit found.
 */
#include "core/input/Buffer.h"

#include <sys/mman.h>
#include <sys/resource.h>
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

// Rounds up to a multiple of `to`: 5000 with a 4096-byte page gives 8192. Throws when the sum
// could wrap, as a wrapped result would be a tiny mapping for a huge request.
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
    // One huge page of padding guarantees an aligned start inside the mapping. For 4 MiB, 6 MiB
    // are mapped; if they begin 1 MiB past a boundary, 1 MiB is cut from the front and 1 MiB from
    // the end. Both cuts fall on page boundaries only because reserve passes an already rounded
    // size.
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

// Released and moved-from buffers point here, so data_ is not null even without a mapping. It must
// never reach munmap, which the capacity test in release ensures.
char Buffer::empty_[1] = {0};

Buffer::~Buffer() {
    release();
}

// Takes over the mapping and leaves `other` with capacity 0, so that only one of the two
// destructors unmaps it.
Buffer::Buffer(Buffer&& other) noexcept
    : data_(std::exchange(other.data_, empty_)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

Buffer& Buffer::operator=(Buffer&& other) noexcept {
    // Without this test, a self-move would unmap the very memory it is about to take over.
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

// Never shrinks, and leaves size_ alone. Growth may move the data, so pointers into the buffer
// must be fetched again afterwards. When memory runs out it throws before any field changes, and
// the old contents stay valid.
void Buffer::reserve(size_t capacity) {
    if (capacity <= capacity_) {
        return;
    }
    // From 2 MiB on, capacity goes in whole huge pages: a request for 5 MiB maps 6 MiB.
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
    // Widens the range to whole pages and clips it to the mapping: with 4096-byte pages, offset
    // 5000 and length 4000 give 4096 to 12288. The result of madvise is ignored, since pages not
    // populated here are still faulted in on first touch.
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
    // The page with the last used byte must stay whole: a size of 5000 keeps 8192 bytes.
    const size_t keep = roundUp(size_, pageSize());
    if (keep < capacity_) {
        ::munmap(data_ + keep, capacity_ - keep);
        capacity_ = keep;
    }
}

namespace memory_limits {

namespace {

// The number after `key` on its line ("MemAvailable:   123 kB"), scaled by a "kB" after it.
std::optional<uint64_t> field(std::string_view text, std::string_view key) {
    size_t at = 0;
    while ((at = text.find(key, at)) != std::string_view::npos) {
        // Only a match at the start of a line counts, so a longer name that ends in `key` is
        // passed over.
        if (at == 0 || text[at - 1] == '\n') {
            break;
        }
        at += key.size();
    }
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    size_t k = at + key.size();
    while (k < text.size() && (text[k] == ' ' || text[k] == '\t')) {
        ++k;
    }
    uint64_t value = 0;
    const size_t digits = k;
    while (k < text.size() && text[k] >= '0' && text[k] <= '9') {
        value = value * 10 + static_cast<uint64_t>(text[k++] - '0');
    }
    if (k == digits) {
        return std::nullopt;
    }
    // "123 kB" gives 125952; without the suffix the number is taken as it is.
    return text.substr(k, 3) == " kB" ? value * 1024 : value;
}

std::optional<uint64_t> number(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.remove_suffix(1);
    }
    // Nineteen digits always fit in 64 bits, so the loop below cannot overflow.
    if (text.empty() || text.size() > 19) {
        return std::nullopt;
    }
    uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    return value;
}

// An unreadable file gives empty text, which the parsers turn into "no value". Reading stops at
// about 1 MiB.
std::string readSmallFile(const std::string& path) {
    std::string text;
    if (FILE* file = std::fopen(path.c_str(), "re")) {
        char chunk[4096];
        size_t n = 0;
        while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0 && text.size() < (1u << 20)) {
            text.append(chunk, n);
        }
        std::fclose(file);
    }
    return text;
}

}  // namespace

std::optional<uint64_t> fromMeminfo(std::string_view meminfo) {
    const auto available = field(meminfo, "MemAvailable:");
    const auto swapFree = field(meminfo, "SwapFree:");
    // One missing field counts as 0, but with both missing there is no answer, and memoryAllowed
    // falls back to sysinfo.
    if (!available && !swapFree) {
        return std::nullopt;
    }
    return available.value_or(0) + swapFree.value_or(0);
}

std::optional<uint64_t> room(std::string_view limit, std::string_view used) {
    const auto max = number(limit);
    const auto current = number(used);
    // A cgroup without a limit has "max" in memory.max, which is not a number, so that level sets
    // no bound.
    if (!max || !current) {
        return std::nullopt;
    }
    // Usage can exceed the limit; the unsigned difference would then wrap to a huge value instead
    // of 0.
    return *max > *current ? *max - *current : 0;
}

std::optional<uint64_t> vmSize(std::string_view status) {
    return field(status, "VmSize:");
}

std::optional<std::string> cgroupPath(std::string_view cgroup) {
    size_t at = 0;
    while (at < cgroup.size()) {
        size_t end = cgroup.find('\n', at);
        if (end == std::string_view::npos) {
            end = cgroup.size();
        }
        const std::string_view line = cgroup.substr(at, end - at);
        // The cgroup v2 entry starts with "0::", so "0::/a/b" gives "/a/b"; v1 lines are skipped.
        if (line.substr(0, 3) == "0::") {
            return std::string(line.substr(3));
        }
        at = end + 1;
    }
    return std::nullopt;
}

}  // namespace memory_limits

uint64_t memoryAllowed() {
    using namespace memory_limits;
    // Each source below can only lower this after the first sets it; if none can be read, it stays
    // at the maximum, meaning no known limit.
    uint64_t allowed = UINT64_MAX;
    // MemAvailable counts the page cache that can be dropped, which includes the file
    // being read; free memory alone would refuse files that fit.
    if (const auto system = fromMeminfo(readSmallFile("/proc/meminfo"))) {
        allowed = *system;
    } else if (struct sysinfo info {}; ::sysinfo(&info) == 0) {
        allowed =
            (static_cast<uint64_t>(info.freeram) + info.bufferram + info.freeswap) * info.mem_unit;
    }
    // The address space the process may still map.
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        const uint64_t mapped = vmSize(readSmallFile("/proc/self/status")).value_or(0);
        const uint64_t cap = limit.rlim_cur;
        allowed = std::min(allowed, cap > mapped ? cap - mapped : 0);
    }
    // The memory limit of the control group and of every group above it (cgroup v2).
    if (auto path = cgroupPath(readSmallFile("/proc/self/cgroup"))) {
        std::string at = *path;
        for (;;) {
            const std::string folder = "/sys/fs/cgroup" + (at == "/" ? std::string() : at);
            if (const auto left = room(readSmallFile(folder + "/memory.max"),
                                       readSmallFile(folder + "/memory.current"))) {
                allowed = std::min(allowed, *left);
            }
            if (at.empty() || at == "/") {
                break;
            }
            const size_t slash = at.rfind('/');
            // Climbs one level: "/a/b", then "/a", then "/", where the loop ends after reading the
            // root folder. A path without a slash also goes to "/", so the loop always ends.
            at = slash == 0 || slash == std::string::npos ? "/" : at.substr(0, slash);
        }
    }
    return allowed;
}
