#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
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

// How many bytes a load may still take: the least of what the system can give without the
// out-of-memory killer stepping in (available memory and free swap), what the address-space
// limit (RLIMIT_AS) leaves beside the mappings the process has, and what its control group's
// memory limit leaves beside what the group uses. A file or a decoded archive beyond it is
// refused before it is read, instead of failing at the end or taking the machine down.
uint64_t memoryAllowed();

// The parts of memoryAllowed, read from text in the kernel's formats, so each is tested.
namespace memory_limits {
// "MemAvailable" plus "SwapFree" of /proc/meminfo, in bytes; none when it has neither.
std::optional<uint64_t> fromMeminfo(std::string_view meminfo);
// A limit less what is used of it, none for "max" or an unreadable value; 0 when used up.
std::optional<uint64_t> room(std::string_view limit, std::string_view used);
// "VmSize" of /proc/self/status, in bytes.
std::optional<uint64_t> vmSize(std::string_view status);
// The cgroup v2 path of /proc/self/cgroup ("0::/user.slice/x.scope"), or none.
std::optional<std::string> cgroupPath(std::string_view cgroup);
}  // namespace memory_limits
