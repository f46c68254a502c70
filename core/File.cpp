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
#include "Tuning.h"

namespace {

// Below this a single thread splits faster than threads can be started (Tuning.h).
const size_t& PARALLEL_SPLIT_THRESHOLD = tuning().parallelSplitBytes;
const size_t& MIN_CHUNK = tuning().minSplitSlice;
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

// Reads what has no size to learn beforehand (a pipe, a terminal) to its end, into an
// anonymous mapping that grows in place: mremap moves pages instead of copying them, and
// huge pages, where the system has them, spare most of the page faults (a buffer doubled
// by copying took seven times as long for 300 MB). The mapping is handed back even when
// a read fails, for the caller to unmap. Gives 0, or the error number of what failed.
int readToEnd(int fd, void*& mapping, size_t& capacity, size_t& size) {
    capacity = 1u << 24;
    size = 0;
    mapping = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) {
        mapping = nullptr;
        return errno;
    }
    ::madvise(mapping, capacity, MADV_HUGEPAGE);
    for (;;) {
        if (size == capacity) {
            void* larger = ::mremap(mapping, capacity, capacity * 2, MREMAP_MAYMOVE);
            if (larger == MAP_FAILED) {
                return errno;
            }
            mapping = larger;
            ::madvise(static_cast<char*>(mapping) + capacity, capacity, MADV_HUGEPAGE);
            capacity *= 2;
        }
        const ssize_t n =
            ::read(fd, static_cast<char*>(mapping) + size, std::min(capacity - size, MAX_READ));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (n == 0) {
            return 0;
        }
        size += static_cast<size_t>(n);
    }
}

int64_t* allocateStarts(size_t count) {
    auto* p = static_cast<int64_t*>(std::malloc(std::max<size_t>(count, 1) * sizeof(int64_t)));
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

// The offsets just past each delimiter in [begin, end), appended to a growing list that
// may already hold `count` entries.
void collectStarts(std::string_view content, size_t begin, size_t end, char delimiter,
                   Lines::Starts& starts, size_t& count, size_t& capacity) {
    const char* base = content.data();
    const char* p = base + begin;
    const char* stop = base + end;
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
}

// One pass over slices of the file, each collecting its own offsets, which are then
// copied side by side into one list. A single-byte delimiter cannot straddle two slices,
// so the result is exactly that of one sequential scan; with one slice its list is used
// as it is.
std::pair<Lines::Starts, size_t> splitSingleByte(std::string_view content, char delimiter) {
    const size_t size = content.size();
    size_t slices = 1;
    if (size >= PARALLEL_SPLIT_THRESHOLD && workerCount() > 1) {
        slices = std::min(workerCount() * 4, size / MIN_CHUNK);
    }
    struct Part {
        Lines::Starts starts;
        size_t count = 0;
        size_t capacity = 0;
        bool failed = false;
    };
    std::vector<Part> parts(slices);
    parallelFor(slices, [&](size_t k) {
        Part& part = parts[k];
        try {
            const size_t begin = size * k / slices;
            const size_t end = size * (k + 1) / slices;
            part.capacity = (end - begin) / 64 + 16;
            part.starts.reset(allocateStarts(part.capacity));
            if (k == 0) {
                part.starts[part.count++] = 0;
            }
            collectStarts(content, begin, end, delimiter, part.starts, part.count, part.capacity);
        } catch (const std::bad_alloc&) {
            part.failed = true;
        }
    });
    std::vector<size_t> offsets(slices + 1, 0);
    for (size_t k = 0; k < slices; ++k) {
        if (parts[k].failed) {
            throw std::bad_alloc();
        }
        offsets[k + 1] = offsets[k] + parts[k].count;
    }
    if (slices == 1) {
        return {std::move(parts[0].starts), parts[0].count};
    }
    Lines::Starts starts(allocateStarts(offsets[slices]));
    parallelFor(slices, [&](size_t k) {
        std::memcpy(starts.get() + offsets[k], parts[k].starts.get(),
                    parts[k].count * sizeof(int64_t));
        parts[k].starts.reset();
    });
    return {std::move(starts), offsets[slices]};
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

    // "-" is standard input, which is read to its end, whatever it is.
    const bool standardInput = path == "-";
    // O_NONBLOCK keeps the open itself from waiting for a FIFO's writer; what is not a
    // regular file is refused below before anything is read.
    const int fd = standardInput ? ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0)
                                 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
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
    if (!S_ISREG(info.st_mode) && !standardInput) {
        return fail("Not a regular file");
    }
    // Standard input redirected from a file is mapped like any file.
    const bool readWhole =
        standardInput && !(S_ISREG(info.st_mode) && ::lseek(fd, 0, SEEK_CUR) == 0);

    try {
        const auto expected = static_cast<uint64_t>(std::max<off_t>(info.st_size, 0));
        if (expected > static_cast<uint64_t>(std::numeric_limits<ptrdiff_t>::max())) {
            throw std::bad_alloc();
        }
        std::shared_ptr<File> file(new File());
        file->path_ = path;
        if (readWhole) {
            // Unmapped by the file's destructor, also when the read fails.
            const int error = readToEnd(fd, file->mapping_, file->mappingSize_, file->size_);
            if (error != 0) {
                return fail(describeError(error));
            }
            file->data_ = static_cast<const char*>(file->mapping_);
        } else if (expected > 0 && file->map(fd, expected)) {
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
