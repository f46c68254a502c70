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

// Appends the offset just past each single-byte delimiter in [begin, end) of content.
void collectStarts(const char* content, size_t begin, size_t end, char delimiter,
                   std::vector<int64_t>& out) {
    const char* p = content + begin;
    const char* stop = content + end;
    while (p < stop) {
        const void* hit = std::memchr(p, delimiter, static_cast<size_t>(stop - p));
        if (hit == nullptr) {
            break;
        }
        p = static_cast<const char*>(hit) + 1;
        out.push_back(p - content);
    }
}

// Each thread scans its own slice; a single-byte delimiter cannot straddle two slices, so
// concatenating the slices' offsets in order gives exactly the sequential result.
std::vector<int64_t> splitSingleByte(std::string_view content, char delimiter) {
    const size_t size = content.size();
    size_t workers = 1;
    if (size >= PARALLEL_SPLIT_THRESHOLD) {
        workers = std::max(1u, std::thread::hardware_concurrency());
        workers = std::min(workers, size / MIN_CHUNK);
    }
    std::vector<std::vector<int64_t>> parts(workers);
    // Not vector<bool>: its packed bits cannot be written from several threads at once.
    std::vector<char> failed(workers, 0);
    const auto work = [&](size_t k) {
        try {
            collectStarts(content.data(), size * k / workers, size * (k + 1) / workers, delimiter,
                          parts[k]);
        } catch (const std::bad_alloc&) {
            failed[k] = 1;
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(workers);
    size_t k = 1;
    try {
        for (; k < workers; ++k) {
            threads.emplace_back(work, k);
        }
    } catch (const std::system_error&) {
        // Out of threads: the slices not yet handed out are scanned here.
    }
    for (size_t rest = k; rest < workers; ++rest) {
        work(rest);
    }
    work(0);
    for (std::thread& t : threads) {
        t.join();
    }
    size_t total = 1;
    for (size_t part = 0; part < workers; ++part) {
        if (failed[part]) {
            throw std::bad_alloc();
        }
        total += parts[part].size();
    }
    std::vector<int64_t> starts;
    starts.reserve(total);
    starts.push_back(0);
    for (std::vector<int64_t>& part : parts) {
        starts.insert(starts.end(), part.begin(), part.end());
        std::vector<int64_t>().swap(part);
    }
    return starts;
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
    : content_(content), starts_(std::move(starts)), delimiterLength_(delimiterLength) {}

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
        std::vector<int64_t> starts;
        if (delimiter.empty()) {
            starts = {0};
        } else if (delimiter.size() == 1) {
            starts = splitSingleByte(content, delimiter[0]);
        } else {
            starts = splitMultiByte(content, delimiter);
        }
        file->lines_ = Lines(content, std::move(starts), static_cast<int64_t>(delimiter.size()));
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
    // Mapping the file costs no copy: the pages of the page cache are used as they are,
    // and MAP_POPULATE brings them in with one call instead of one fault per page.
    void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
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
