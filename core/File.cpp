#include "File.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "Diagnostics.h"
#include "MappingGuard.h"
#include "Parallel.h"

namespace {

// Below this a single thread splits faster than threads can be started.
constexpr size_t PARALLEL_SPLIT_THRESHOLD = 4u << 20;
constexpr size_t MIN_CHUNK = 1u << 20;
// Linux transfers at most about 2 GiB per read call; stay well below.
constexpr size_t MAX_READ = 1u << 30;

class FdGuard {
  public:
    explicit FdGuard(int fd) : fd_(fd) {}
    ~FdGuard() { ::close(fd_); }
    FdGuard(const FdGuard&) = delete;
    FdGuard& operator=(const FdGuard&) = delete;

  private:
    int fd_;
};

std::string describeError(int error) {
    return std::generic_category().message(error);
}

int64_t* allocateStarts(size_t count) {
    auto* p = static_cast<int64_t*>(std::malloc(std::max<size_t>(count, 1) * sizeof(int64_t)));
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

// With one thread a second pass over the file would cost more than growing the list.
std::pair<Lines::Starts, size_t> splitInOnePass(std::string_view content, char delimiter) {
    size_t capacity = content.size() / 64 + 16;
    Lines::Starts starts(allocateStarts(capacity));
    size_t count = 0;
    starts[count++] = 0;
    const char* base = content.data();
    const char* p = base;
    const char* stop = base + content.size();
    while (p < stop) {
        const void* hit = std::memchr(p, delimiter, static_cast<size_t>(stop - p));
        if (hit == nullptr) {
            break;
        }
        p = static_cast<const char*>(hit) + 1;
        if (count == capacity) {
            capacity *= 2;
            auto* grown =
                static_cast<int64_t*>(std::realloc(starts.get(), capacity * sizeof(int64_t)));
            if (grown == nullptr) {
                throw std::bad_alloc();
            }
            starts.release();
            starts.reset(grown);
        }
        starts[count++] = p - base;
    }
    return {std::move(starts), count};
}

// Two passes over slices of the file: count the delimiters of each slice, then write
// each slice's offsets at its place in one array. A single-byte delimiter cannot straddle
// two slices, so the result is exactly that of one sequential scan.
std::pair<Lines::Starts, size_t> splitSingleByte(std::string_view content, char delimiter) {
    const size_t size = content.size();
    size_t slices = 1;
    if (size >= PARALLEL_SPLIT_THRESHOLD) {
        slices = workerCount() == 1 ? 1 : std::min(workerCount() * 4, size / MIN_CHUNK);
    }
    if (slices == 1) {
        return splitInOnePass(content, delimiter);
    }
    std::vector<size_t> counts(slices + 1, 0);
    parallelFor(slices, [&](size_t k) {
        const char* p = content.data() + size * k / slices;
        const char* stop = content.data() + size * (k + 1) / slices;
        size_t n = 0;
        while (p < stop) {
            const void* hit = std::memchr(p, delimiter, static_cast<size_t>(stop - p));
            if (hit == nullptr) {
                break;
            }
            p = static_cast<const char*>(hit) + 1;
            ++n;
        }
        counts[k + 1] = n;
    });
    for (size_t k = 1; k <= slices; ++k) {
        counts[k] += counts[k - 1];
    }
    const size_t total = counts[slices] + 1;
    Lines::Starts starts(allocateStarts(total));
    starts[0] = 0;
    parallelFor(slices, [&](size_t k) {
        int64_t* out = starts.get() + counts[k] + 1;
        const char* base = content.data();
        const char* p = base + size * k / slices;
        const char* stop = base + size * (k + 1) / slices;
        while (p < stop) {
            const void* hit = std::memchr(p, delimiter, static_cast<size_t>(stop - p));
            if (hit == nullptr) {
                break;
            }
            p = static_cast<const char*>(hit) + 1;
            *out++ = p - base;
        }
    });
    return {std::move(starts), total};
}

// Longer delimiters are rare and may overlap themselves ("aa" in "aaa"), which slices
// would cut differently from a left-to-right scan, so they are split in one pass.
std::vector<int64_t> splitMultiByte(std::string_view content, std::string_view delimiter) {
    std::vector<int64_t> starts{0};
    size_t from = 0;
    while (from + delimiter.size() <= content.size()) {
        const void* hit = memmem(content.data() + from, content.size() - from, delimiter.data(),
                                 delimiter.size());
        if (hit == nullptr) {
            break;
        }
        from =
            static_cast<size_t>(static_cast<const char*>(hit) - content.data()) + delimiter.size();
        starts.push_back(static_cast<int64_t>(from));
    }
    return starts;
}

}  // namespace

Lines::Lines(std::string_view content, std::vector<int64_t> starts, int64_t delimiterLength)
    : content_(content),
      starts_(allocateStarts(starts.size())),
      count_(starts.size()),
      delimiterLength_(delimiterLength) {
    std::copy(starts.begin(), starts.end(), starts_.get());
}

Lines::Lines(std::string_view content, Starts starts, size_t count, int64_t delimiterLength)
    : content_(content),
      starts_(std::move(starts)),
      count_(count),
      delimiterLength_(delimiterLength) {}

std::shared_ptr<File> File::open(const std::string& path, std::string_view delimiter) {
    diag("Opening path: " + path);
    const auto fail = [&path](const std::string& description) {
        diag("Failed to open file " + path);
        diag(description);
        return std::shared_ptr<File>();
    };

    // O_NONBLOCK keeps the open itself from waiting for a FIFO's writer; what is not a
    // regular file is refused below before anything is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return fail(describeError(errno));
    }
    const FdGuard guard(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return fail(describeError(errno));
    }
    if (S_ISDIR(info.st_mode)) {
        return fail(describeError(EISDIR));
    }
    if (!S_ISREG(info.st_mode)) {
        return fail("Not a regular file");
    }

    try {
        const auto expected = static_cast<uint64_t>(std::max<off_t>(info.st_size, 0));
        if (expected > static_cast<uint64_t>(std::numeric_limits<ptrdiff_t>::max())) {
            throw std::bad_alloc();
        }
        std::shared_ptr<File> file(new File());
        file->path_ = path;
        if (expected > 0 && file->map(fd, expected)) {
            file->size_ = expected;
        } else {
            file->buffer_.reset(new char[std::max<size_t>(expected, 1)]);
            file->data_ = file->buffer_.get();
            // A file that grows while it is read is taken at the size it had when opened;
            // one that shrinks is taken as far as it could be read.
            size_t got = 0;
            while (got < expected) {
                const ssize_t n = ::read(fd, file->buffer_.get() + got,
                                         std::min<size_t>(expected - got, MAX_READ));
                if (n < 0) {
                    if (errno == EINTR) {
                        continue;
                    }
                    return fail(describeError(errno));
                }
                if (n == 0) {
                    break;
                }
                got += static_cast<size_t>(n);
            }
            file->size_ = got;
        }

        const std::string_view content = file->fileContent();
        const auto delimiterLength = static_cast<int64_t>(delimiter.size());
        if (delimiter.size() == 1) {
            auto [starts, count] = splitSingleByte(content, delimiter[0]);
            file->lines_ = Lines(content, std::move(starts), count, delimiterLength);
        } else if (delimiter.empty()) {
            file->lines_ = Lines(content, std::vector<int64_t>{0}, delimiterLength);
        } else {
            file->lines_ = Lines(content, splitMultiByte(content, delimiter), delimiterLength);
        }
        return file;
    } catch (const std::bad_alloc&) {
        return fail(describeError(ENOMEM));
    }
}

bool File::map(int fd, size_t size) {
    // A file that memory cannot hold is refused like an allocation that fails: mapping it
    // would succeed and then page the machine to a halt.
    struct sysinfo info {};
    if (::sysinfo(&info) == 0 &&
        size / info.mem_unit > static_cast<uint64_t>(info.totalram) + info.totalswap) {
        throw std::bad_alloc();
    }
    // Mapping the file costs no copy: the pages of the page cache are used as they are.
    // With one CPU, MAP_POPULATE maps them all in one call; with more, the threads that
    // split the file into lines fault their own slices in, side by side, which is faster.
    const int populate = workerCount() == 1 ? MAP_POPULATE : 0;
    void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | populate, fd, 0);
    if (p == MAP_FAILED) {
        if (errno == ENOMEM) {
            throw std::bad_alloc();
        }
        return false;  // a file system that cannot map: read it instead
    }
    const int slot = guardMapping(p, size);
    if (slot < 0) {
        ::munmap(p, size);
        return false;
    }
    mapping_ = p;
    mappingSize_ = size;
    guardSlot_ = slot;
    data_ = static_cast<const char*>(p);
    return true;
}

bool File::shrankWhileMapped() const {
    return guardSlot_ >= 0 && mappingWasCut(guardSlot_);
}

File::~File() {
    if (mapping_ != nullptr) {
        ::munmap(mapping_, mappingSize_);
        releaseMapping(guardSlot_);
    }
}
