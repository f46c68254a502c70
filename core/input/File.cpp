#include "core/input/File.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "core/base/Diagnostics.h"
#include "core/base/Parallel.h"
#include "core/base/Tuning.h"
#include "core/base/WorkContext.h"
#include "core/input/Unwrap.h"

namespace {

// Below this a single thread splits faster than threads can be started: the sizes of the
// document or load the work is for (Tuning.h).
size_t parallelSplitThreshold() {
    return tuning().parallelSplitBytes;
}
size_t minChunk() {
    return tuning().minSplitSlice;
}
// A slice is read a piece at a time and each piece split at once, while it is still in
// the CPU's cache.
constexpr size_t READ_PIECE = 256u << 10;
// Linux transfers at most about 2 GiB per read call; stay well below.
constexpr size_t MAX_READ = 1u << 30;

class FdGuard {
  public:
    explicit FdGuard(int fd) : fd_(fd) {}
    ~FdGuard() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FdGuard(const FdGuard&) = delete;
    FdGuard& operator=(const FdGuard&) = delete;

  private:
    int fd_;
};

std::string describeError(int error) {
    return std::generic_category().message(error);
}

// A failed read, carried out of the slices to the one place that reports it.
struct ReadError {
    int error;
};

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
                   Lines::Starts& starts, size_t& count, size_t& capacity,
                   LinesSoFar* soFar = nullptr) {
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
            // Whoever reads the starts as they come holds them in place meanwhile.
            std::unique_lock<std::shared_mutex> moving;
            if (soFar != nullptr) {
                moving = std::unique_lock(soFar->startsMoving());
            }
            capacity *= 2;
            auto* grown =
                static_cast<int64_t*>(std::realloc(starts.get(), capacity * sizeof(int64_t)));
            if (grown == nullptr) {
                throw std::bad_alloc();
            }
            starts.release();
            starts.reset(grown);
            if (soFar != nullptr) {
                soFar->startsAt(grown);
            }
        }
        starts[count++] = p - base;
    }
}

// Where the bytes of a slice come from: read from the file into the buffer, or already
// there. Gives how many of the `length` bytes at `offset` are there; fewer only at the end
// of the file.
using Fill = std::function<size_t(size_t offset, size_t length)>;

struct Sliced {
    size_t size = 0;  // the bytes that arrived, from the start without a gap
    Lines::Starts starts;
    size_t count = 0;
    bool escape = false;  // with a delimiter: an escape byte is among the bytes
};

// Room for the line starts of `bytes` bytes of a text of `size` bytes that holds about
// `expectedLines` lines: an eighth more than its share, so that few parts grow and none
// reserves much more than it fills. Without an expectation, a line in 64 bytes.
size_t startsRoom(size_t bytes, size_t size, uint64_t expectedLines) {
    if (expectedLines == 0 || size == 0) {
        return bytes / 64 + 16;
    }
    const double share = static_cast<double>(bytes) / static_cast<double>(size);
    return static_cast<size_t>(share * static_cast<double>(expectedLines) * 9 / 8) + 16;
}

// One pass over slices of the buffer, side by side, each filling its bytes a piece at a
// time and, with a delimiter, collecting its own line starts and showing its finished lines
// to `scan` while the piece is in the cache; the starts are then copied side by side into
// one list. A single-byte delimiter cannot straddle two slices, so the result is exactly
// that of one sequential scan. The line that a slice's last start begins ends in a later
// slice, so it is shown once every slice is split. A slice that comes back short (the file
// was cut while it was read) ends the text there: later slices are dropped, so the text
// never has a hole.
Sliced sliceAndSplit(std::string_view buffer, std::optional<char> delimiter, size_t piece,
                     const Fill& fill, uint64_t expectedLines = 0, LineScan* scan = nullptr) {
    const size_t size = buffer.size();
    size_t slices = 1;
    if (size >= parallelSplitThreshold() && workerCount() > 1) {
        // Never none: a text shorter than one slice is one slice.
        slices = std::max<size_t>(1, std::min(workerCount() * 4, size / minChunk()));
    }
    if (!delimiter) {
        scan = nullptr;
    }
    if (scan != nullptr) {
        scan->begin(slices);
    }
    struct Part {
        Lines::Starts starts;
        size_t count = 0;
        size_t capacity = 0;
        size_t shown = 0;  // lines handed to the scan
        size_t got = 0;
        int error = 0;
        bool failed = false;
        bool escape = false;
    };
    std::vector<Part> parts(slices);
    parallelFor(slices, [&](size_t k) {
        Part& part = parts[k];
        try {
            const size_t begin = size * k / slices;
            const size_t end = size * (k + 1) / slices;
            if (delimiter) {
                part.capacity = startsRoom(end - begin, size, expectedLines);
                part.starts.reset(allocateStarts(part.capacity));
                if (k == 0) {
                    part.starts[part.count++] = 0;
                }
            }
            for (size_t at = begin; at < end;) {
                const size_t want = std::min(piece, end - at);
                const size_t n = fill(at, want);
                if (delimiter) {
                    collectStarts(buffer, at, at + n, *delimiter, part.starts, part.count,
                                  part.capacity);
                    // Looked for while the piece is in the cache, so that a file without
                    // escape sequences is never read again for them (Unwrap.h).
                    part.escape = part.escape || std::memchr(buffer.data() + at, '\x1b', n);
                    // Every line but the last begun is whole now.
                    if (scan != nullptr && part.count > part.shown + 1) {
                        const size_t whole = part.count - 1 - part.shown;
                        scan->scan(
                            k, part.shown,
                            LineRun{buffer.data(), part.starts.get() + part.shown, whole, 1});
                        part.shown += whole;
                    }
                }
                at += n;
                part.got = at - begin;
                if (n < want) {
                    break;
                }
            }
        } catch (const ReadError& e) {
            part.error = e.error;
        } catch (const std::bad_alloc&) {
            part.failed = true;
        }
    });

    Sliced result;
    size_t used = slices;
    for (size_t k = 0; k < slices; ++k) {
        const size_t length = size * (k + 1) / slices - size * k / slices;
        if (parts[k].failed) {
            throw std::bad_alloc();
        }
        if (parts[k].error != 0) {
            throw ReadError{parts[k].error};
        }
        result.escape = result.escape || parts[k].escape;
        if (parts[k].got < length) {
            result.size = size * k / slices + parts[k].got;
            used = k + 1;
            break;
        }
        result.size = size * (k + 1) / slices;
    }
    if (!delimiter) {
        return result;
    }
    std::vector<size_t> offsets(used + 1, 0);
    for (size_t k = 0; k < used; ++k) {
        offsets[k + 1] = offsets[k] + parts[k].count;
    }
    result.count = offsets[used];
    if (scan != nullptr) {
        // Each slice's last line ends where the next slice with a start begins its first.
        int64_t next = static_cast<int64_t>(result.size) + 1;
        for (size_t k = used; k-- > 0;) {
            const Part& part = parts[k];
            if (part.count == 0) {
                continue;
            }
            const int64_t run[2] = {part.starts[part.count - 1], next};
            scan->scan(k, part.count - 1, LineRun{buffer.data(), run, 1, 1});
            next = part.starts[0];
        }
        scan->end(std::vector<size_t>(offsets.begin(), offsets.end() - 1));
    }
    if (used == 1) {
        result.starts = std::move(parts[0].starts);
        return result;
    }
    result.starts.reset(allocateStarts(result.count));
    parallelFor(used, [&](size_t k) {
        std::memcpy(result.starts.get() + offsets[k], parts[k].starts.get(),
                    parts[k].count * sizeof(int64_t));
        parts[k].starts.reset();
    });
    return result;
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

// The pieces a slice is split in, so that what is done with each stays in the CPU's cache.
size_t splitPiece() {
    return std::clamp<size_t>(minChunk() / 4, 1, READ_PIECE);
}

Lines splitLines(std::string_view content, std::string_view delimiter, LineScan* scan) {
    const auto delimiterLength = static_cast<int64_t>(delimiter.size());
    if (delimiter.size() == 1) {
        Sliced sliced = sliceAndSplit(
            content, delimiter[0], splitPiece(), [](size_t, size_t length) { return length; }, 0,
            scan);
        return Lines(content, std::move(sliced.starts), sliced.count, delimiterLength);
    }
    if (delimiter.empty()) {
        return Lines(content, std::vector<int64_t>{0}, delimiterLength);
    }
    return Lines(content, splitMultiByte(content, delimiter), delimiterLength);
}

// Reads up to `length` bytes at `offset` of the file, fewer only at its end.
size_t preadFully(int fd, char* to, size_t length, off_t offset) {
    size_t got = 0;
    while (got < length) {
        const ssize_t n = ::pread(fd, to + got, std::min(length - got, MAX_READ),
                                  offset + static_cast<off_t>(got));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw ReadError{errno};
        }
        if (n == 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    return got;
}

// For what has no size to go by: standard input (a pipe, a terminal) and files whose size
// reads as 0 (/proc, some FUSE mounts). Read to the end, never past what memory allows.
Buffer readToEnd(int fd) {
    const uint64_t allowed = memoryAllowed();
    Buffer buffer;
    buffer.reserve(64u << 10);
    for (;;) {
        if (buffer.size() == buffer.capacity()) {
            if (buffer.capacity() >= allowed) {
                throw std::bad_alloc();
            }
            buffer.reserve(static_cast<size_t>(
                std::min<uint64_t>(allowed, static_cast<uint64_t>(buffer.capacity()) * 2)));
        }
        const size_t room = std::min(buffer.capacity() - buffer.size(), MAX_READ);
        const ssize_t n = ::read(fd, buffer.data() + buffer.size(), room);
        if (n > 0) {
            buffer.resize(buffer.size() + static_cast<size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // A pipe handed over in non-blocking mode.
            pollfd p{fd, POLLIN, 0};
            ::poll(&p, 1, -1);
        } else if (errno != EINTR) {
            throw ReadError{errno};
        }
    }
    buffer.shrinkToFit();
    return buffer;
}

DecodeControl controlFor(FileStage stage, const OpenOptions& options) {
    DecodeControl control;
    control.limit = static_cast<size_t>(std::min<uint64_t>(memoryAllowed(), SIZE_MAX));
    if (options.progress) {
        control.progress = [&options, stage](double share) {
            options.progress(stage, share * 100);
        };
    }
    control.cancelled = options.cancelled;
    return control;
}

// Why a decoding gave no text; the caller reports it.
struct Undecodable {
    Decoded::Outcome outcome;
    std::string reason;
};

Buffer take(Decoded decoded) {
    if (decoded.outcome != Decoded::Outcome::ok) {
        throw Undecodable{decoded.outcome, std::move(decoded.reason)};
    }
    return std::move(decoded.text);
}

// The text of an archive or of UTF-16 bytes. An archive of UTF-16 text is decoded in turn.
Buffer decodeText(Buffer raw, Encoding encoding, const OpenOptions& options) {
    if (isCompressed(encoding)) {
        if (options.progress) {
            options.progress(FileStage::decompressing, 0);
        }
        raw = take(decompress(encoding, raw.view(), controlFor(FileStage::decompressing, options)));
        encoding = detectEncoding(raw.view().substr(0, ENCODING_MAGIC_SIZE));
    }
    if (encoding == Encoding::utf16le || encoding == Encoding::utf16be) {
        if (options.progress) {
            options.progress(FileStage::decoding, 0);
        }
        raw = take(transcodeUtf16(raw.view(), encoding == Encoding::utf16be,
                                  controlFor(FileStage::decoding, options)));
    }
    return raw;
}

// UTF-16 text decoded a slice at a time on every CPU, each slice split into lines and shown
// to the scan as soon as it is written, while its bytes are in the cache, instead of being
// read again by a split once the whole text is there. The lines are those splitLines gives
// for the decoded text: each slice collects the starts after its delimiters, and the line a
// slice's last start begins, which ends in a later slice, is shown once all are written.
Sliced decodeUtf16AndSplit(std::string_view input, bool bigEndian, char delimiter,
                           const OpenOptions& options, LineScan* scan, Buffer& text) {
    if (options.progress) {
        options.progress(FileStage::decoding, 0);
    }
    const Utf16Slices slices(input, bigEndian);
    const size_t size = slices.size();
    if (size > controlFor(FileStage::decoding, options).limit) {
        throw Undecodable{Decoded::Outcome::tooLarge, {}};
    }
    text.reserve(size);
    const size_t count = slices.count();
    if (scan != nullptr) {
        scan->begin(std::max<size_t>(count, 1));
    }
    struct Part {
        Lines::Starts starts;
        size_t count = 0, capacity = 0;
        bool escape = false;
        bool failed = false;
    };
    std::vector<Part> parts(count);
    // In rounds of a slice per CPU, so progress and cancellation are looked at between them.
    const size_t round = workerCount();
    for (size_t first = 0; first < count; first += round) {
        if (options.cancelled && options.cancelled()) {
            throw Undecodable{Decoded::Outcome::cancelled, {}};
        }
        const size_t n = std::min(round, count - first);
        parallelFor(n, [&](size_t j) {
            const size_t k = first + j;
            Part& part = parts[k];
            try {
                slices.write(k, text.data());
                const size_t begin = slices.offset(k), end = slices.offset(k + 1);
                part.capacity = (end - begin) / 64 + 16;
                part.starts.reset(allocateStarts(part.capacity));
                if (k == 0) {
                    part.starts[part.count++] = 0;
                }
                const std::string_view all(text.data(), size);
                collectStarts(all, begin, end, delimiter, part.starts, part.count, part.capacity);
                part.escape = std::memchr(text.data() + begin, '\x1b', end - begin) != nullptr;
                if (scan != nullptr && part.count > 1) {
                    scan->scan(k, 0, LineRun{text.data(), part.starts.get(), part.count - 1, 1});
                }
            } catch (const std::bad_alloc&) {
                part.failed = true;
            }
        });
        if (options.progress && first + n < count) {
            options.progress(FileStage::decoding,
                             100.0 * static_cast<double>(first + n) / static_cast<double>(count));
        }
    }
    text.resize(size);
    Sliced result;
    result.size = size;
    std::vector<size_t> offsets(count + 1, 0);
    for (size_t k = 0; k < count; ++k) {
        if (parts[k].failed) {
            throw std::bad_alloc();
        }
        result.escape = result.escape || parts[k].escape;
        offsets[k + 1] = offsets[k] + parts[k].count;
    }
    result.count = offsets[count];
    if (count == 0) {
        // No text: one empty line, as the split of an empty text gives.
        result.starts.reset(allocateStarts(1));
        result.starts[0] = 0;
        result.count = 1;
        if (scan != nullptr) {
            const int64_t run[2] = {0, 1};
            scan->scan(0, 0, LineRun{text.data(), run, 1, 1});
            scan->end({0});
        }
    } else {
        if (scan != nullptr) {
            int64_t next = static_cast<int64_t>(size) + 1;
            for (size_t k = count; k-- > 0;) {
                const Part& part = parts[k];
                if (part.count == 0) {
                    continue;
                }
                const int64_t run[2] = {part.starts[part.count - 1], next};
                scan->scan(k, part.count - 1, LineRun{text.data(), run, 1, 1});
                next = part.starts[0];
            }
            scan->end(std::vector<size_t>(offsets.begin(), offsets.end() - 1));
        }
        result.starts.reset(allocateStarts(result.count));
        parallelFor(count, [&](size_t k) {
            std::memcpy(result.starts.get() + offsets[k], parts[k].starts.get(),
                        parts[k].count * sizeof(int64_t));
            parts[k].starts.reset();
        });
    }
    if (options.progress) {
        options.progress(FileStage::decoding, 100);
    }
    return result;
}

// The text of an archive, decompressed on a thread of its own while this thread splits
// the blocks into lines as they come (and shows each line to the scan), so that the split
// costs next to nothing beyond the decompression. Progress and cancellation go through this
// thread, as they do for a decompression on it. Without a split when the archive holds
// UTF-16 text, which is decoded whole afterwards.
struct Streamed {
    Buffer text;
    std::optional<Sliced> sliced;
};

Streamed decompressAndSplit(const Buffer& raw, Encoding encoding, char delimiter,
                            const OpenOptions& options, LineScan* scan) {
    // Whoever reads the lines as they come is told of them; without one, nobody is.
    const std::shared_ptr<LinesSoFar> soFar =
        options.soFar ? options.soFar : std::make_shared<LinesSoFar>();
    struct Ending {
        LinesSoFar& soFar;
        bool complete = false;
        ~Ending() { soFar.end(complete); }
    } ending{*soFar};
    struct Shared {
        explicit Shared(std::shared_mutex& moved) : moving(moved) {}
        std::shared_mutex& moving;
        std::mutex mutex;
        std::condition_variable arrived;
        const char* data = nullptr;
        size_t size = 0;
        bool finished = false;
        std::atomic<double> share{0};
        std::atomic<bool> stop{false};
    } shared(soFar->textMoving());
    DecodeControl control = controlFor(FileStage::decompressing, OpenOptions{});
    control.progress = [&shared](double share) { shared.share.store(share); };
    control.cancelled = [&shared] { return shared.stop.load(); };
    control.moving = &shared.moving;
    control.written = [&shared, &soFar](std::string_view text) {
        {
            const std::lock_guard lock(shared.mutex);
            if (text.data() != shared.data) {
                soFar->textAt(text.data());
            }
            shared.data = text.data();
            shared.size = text.size();
        }
        shared.arrived.notify_one();
    };
    Decoded decoded;
    std::exception_ptr thrown;
    std::thread decoder([&, context = WorkContext::current()] {
        const ScopedWorkContext work(context);
        try {
            decoded = decompress(encoding, raw.view(), control);
        } catch (...) {
            thrown = std::current_exception();
        }
        {
            const std::lock_guard lock(shared.mutex);
            shared.finished = true;
        }
        shared.arrived.notify_one();
    });

    Sliced sliced;
    size_t capacity = raw.size() / 8 + 1024;
    bool failed = false;
    // Whether the text is not UTF-16, once its first bytes are there.
    std::optional<bool> split;
    size_t done = 0, shown = 0;
    double reported = 0;
    const auto relay = [&] {
        const double share = shared.share.load();
        if (options.progress && share != reported) {
            reported = share;
            options.progress(FileStage::decompressing, share * 100);
        }
    };
    try {
        sliced.starts.reset(allocateStarts(capacity));
        sliced.starts[sliced.count++] = 0;
        soFar->startsAt(sliced.starts.get());
    } catch (const std::bad_alloc&) {
        failed = true;
        shared.stop = true;
    }
    for (;;) {
        relay();
        if (options.cancelled && options.cancelled()) {
            shared.stop = true;
        }
        bool finished = false;
        {
            std::unique_lock lock(shared.mutex);
            shared.arrived.wait_for(lock, std::chrono::milliseconds(20),
                                    [&] { return shared.finished || shared.size > done; });
            finished = shared.finished;
        }
        if (!failed && split.value_or(true)) {
            // Held while the bytes are read, so that they do not move meanwhile.
            const std::shared_lock inPlace(shared.moving);
            const char* data = nullptr;
            size_t size = 0;
            {
                const std::lock_guard lock(shared.mutex);
                data = shared.data;
                size = shared.size;
            }
            const std::string_view text(data == nullptr ? "" : data, size);
            if (!split && (size >= ENCODING_MAGIC_SIZE || finished)) {
                const Encoding inner = detectEncoding(text.substr(0, ENCODING_MAGIC_SIZE));
                split = inner != Encoding::utf16le && inner != Encoding::utf16be;
            }
            try {
                while (split.value_or(false) && done < size) {
                    const size_t end = std::min(size, done + splitPiece());
                    collectStarts(text, done, end, delimiter, sliced.starts, sliced.count, capacity,
                                  soFar.get());
                    sliced.escape = sliced.escape || std::memchr(data + done, '\x1b', end - done);
                    if (scan != nullptr && sliced.count > shown + 1) {
                        const size_t whole = sliced.count - 1 - shown;
                        scan->scan(0, shown, LineRun{data, sliced.starts.get() + shown, whole, 1});
                        shown += whole;
                    }
                    done = end;
                    soFar->grew(end, sliced.count);
                }
            } catch (const std::bad_alloc&) {
                failed = true;
                shared.stop = true;
            }
        }
        if (finished) {
            break;
        }
    }
    decoder.join();
    relay();
    if (thrown) {
        std::rethrow_exception(thrown);
    }
    if (failed && decoded.outcome == Decoded::Outcome::cancelled) {
        throw std::bad_alloc();
    }
    Streamed result;
    result.text = take(std::move(decoded));
    if (failed) {
        soFar->abandon();
        throw std::bad_alloc();
    }
    if (!split.value_or(false)) {
        return result;
    }
    if (scan != nullptr) {
        const int64_t run[2] = {sliced.starts[sliced.count - 1],
                                static_cast<int64_t>(result.text.size()) + 1};
        scan->scan(0, sliced.count - 1, LineRun{result.text.data(), run, 1, 1});
        scan->end({0});
    }
    sliced.size = result.text.size();
    soFar->textAt(result.text.data());
    soFar->startsAt(sliced.starts.get());
    soFar->grew(result.text.size(), sliced.count);
    ending.complete = true;
    result.sliced = std::move(sliced);
    return result;
}

}  // namespace

namespace {

// Newlines counted in windows spread evenly over the file stand for the whole of it; a
// file small enough is counted whole.
uint64_t estimatedLines(int fd, off_t offset, uint64_t size) {
    constexpr uint64_t WINDOW = 64u << 10;
    constexpr uint64_t WINDOWS = 16;
    uint64_t sampled = 0, newlines = 0;
    std::vector<char> window(static_cast<size_t>(std::min(WINDOW, size)));
    const uint64_t count = size <= WINDOW * WINDOWS ? (size + WINDOW - 1) / WINDOW : WINDOWS;
    for (uint64_t k = 0; k < count; ++k) {
        const uint64_t at = size <= WINDOW * WINDOWS ? k * WINDOW : k * ((size - WINDOW) / (WINDOWS - 1));
        const size_t n =
            preadFully(fd, window.data(), window.size(), offset + static_cast<off_t>(at));
        sampled += n;
        newlines += static_cast<uint64_t>(std::count(window.data(), window.data() + n, '\n'));
    }
    const double density = sampled == 0 ? 0.0 : static_cast<double>(newlines) / sampled;
    return static_cast<uint64_t>(density * static_cast<double>(size)) + 1;
}

// The split holds each slice's starts, with the room startsRoom gives them, and then the
// whole list: a little over two words a line at its peak.
uint64_t loadBytes(uint64_t size, uint64_t lines) {
    return size + lines * 17 / 8 * sizeof(int64_t);
}

}  // namespace

uint64_t estimatedLoadBytes(int fd, off_t offset, uint64_t size) {
    return loadBytes(size, estimatedLines(fd, offset, size));
}

bool fitsInMemory(uint64_t needed, uint64_t allowed) {
    return needed <= allowed;
}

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

Lines Lines::borrowed(std::string_view content, const int64_t* starts, size_t count,
                      int64_t delimiterLength) {
    // Never written through: the starts are only read, as by any Lines.
    return {content, Starts(const_cast<int64_t*>(starts), FreeDeleter(false)), count,
            delimiterLength};
}

LinesSoFar::Held LinesSoFar::hold(size_t count, const std::function<bool()>& stop) {
    {
        std::unique_lock lock(mutex_);
        while (!(count_ > count || ended_ || over_ || moved_)) {
            if (stop && stop()) {
                break;
            }
            arrived_.wait_for(lock, std::chrono::milliseconds(5));
        }
    }
    Held held;
    held.text = std::shared_lock(textMoving_);
    held.starts = std::shared_lock(startsMoving_);
    const std::lock_guard lock(mutex_);
    held.ended = ended_ && !over_ && !moved_;
    held.over = over_ || moved_;
    held.data = data_;
    if (held.over || starts_ == nullptr || count_ == 0) {
        held.over = held.over || (ended_ && !held.ended);
        return held;
    }
    // Until the text ends, the line the last start begins is not whole yet.
    held.whole = held.ended ? count_ : count_ - 1;
    held.lines = Lines::borrowed({data_, size_}, starts_, count_, 1);
    return held;
}

void LinesSoFar::textAt(const char* data) {
    const std::lock_guard lock(mutex_);
    // The views into the text taken before are void once it moved.
    moved_ = moved_ || (data_ != nullptr && data != data_);
    data_ = data;
}

void LinesSoFar::startsAt(const int64_t* starts) {
    const std::lock_guard lock(mutex_);
    starts_ = starts;
}

void LinesSoFar::grew(size_t size, size_t count) {
    {
        const std::lock_guard lock(mutex_);
        size_ = size;
        count_ = count;
    }
    arrived_.notify_all();
}

void LinesSoFar::abandon() {
    {
        const std::unique_lock moving(textMoving_);
        const std::lock_guard lock(mutex_);
        moved_ = true;
        ended_ = true;
        over_ = true;
    }
    arrived_.notify_all();
}

void LinesSoFar::end(bool complete) {
    {
        const std::lock_guard lock(mutex_);
        if (ended_) {
            return;
        }
        ended_ = true;
        over_ = over_ || !complete;
    }
    arrived_.notify_all();
}

std::shared_ptr<File> File::open(const std::string& path, std::string_view delimiter) {
    OpenOptions options;
    options.delimiter = delimiter;
    return open(path, options);
}

std::shared_ptr<File> File::open(const std::string& path, const OpenOptions& options,
                                 OpenFailure* failure) {
    FileOrFailure read = File::read(path, options);
    if (!read && failure != nullptr) {
        *failure = std::move(read.failure);
    }
    return std::move(read.file);
}

FileOrFailure File::read(const std::string& path, const OpenOptions& options) {
    diag("Opening path: " + path);
    const auto fail = [&](const std::string& description, bool undecodable = false) {
        diag("Failed to open file " + path);
        diag(description);
        return FileOrFailure(OpenFailure{description, undecodable, false});
    };

    uint64_t fileBytes = 0;
    Encoding encoding = Encoding::plain;
    const auto failForMemory = [&] {
        FileOrFailure none = fail(describeError(ENOMEM));
        none.failure.outOfMemory = true;
        none.failure.fileBytes = fileBytes;
        none.failure.encoding = encoding;
        return none;
    };

    const bool standardInput = path == "-";
    // O_NONBLOCK keeps the open itself from waiting for a FIFO's writer; what is not a
    // regular file is refused below before anything is read.
    const int fd =
        standardInput ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return fail(describeError(errno));
    }
    const FdGuard guard(standardInput ? -1 : fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return fail(describeError(errno));
    }
    if (S_ISDIR(info.st_mode)) {
        return fail(describeError(EISDIR));
    }
    if (!standardInput && !S_ISREG(info.st_mode)) {
        return fail("Not a regular file");
    }

    try {
        std::shared_ptr<File> file(new File());
        file->path_ = path;
        if (!standardInput) {
            file->identity_ = {static_cast<uint64_t>(info.st_dev),
                               static_cast<uint64_t>(info.st_ino)};
        }
        // Standard input redirected from a file is read from where it stands, as any
        // program reading it would.
        off_t offset = 0;
        if (standardInput && S_ISREG(info.st_mode)) {
            offset = std::max<off_t>(::lseek(fd, 0, SEEK_CUR), 0);
        }
        const auto size = static_cast<uint64_t>(std::max<off_t>(info.st_size - offset, 0));
        fileBytes = size;
        Buffer raw;
        if (S_ISREG(info.st_mode) && size > 0) {
            // A file that grows while it is read is taken at the size it had when opened;
            // one that shrinks is taken as far as it could be read.
            const uint64_t lines = estimatedLines(fd, offset, size);
            if (!fitsInMemory(loadBytes(size, lines), memoryAllowed()) ||
                size > static_cast<uint64_t>(std::numeric_limits<ptrdiff_t>::max())) {
                throw std::bad_alloc();
            }
            raw.reserve(static_cast<size_t>(size));
            raw.resize(static_cast<size_t>(size));
            char head[ENCODING_MAGIC_SIZE];
            const size_t headSize = preadFully(fd, head, sizeof head, offset);
            file->encoding_ = options.decode ? detectEncoding({head, headSize}) : Encoding::plain;
            const bool splitNow =
                file->encoding_ == Encoding::plain && options.delimiter.size() == 1;
            // A load nobody waits for any more (the window closed, another file opened)
            // stops between pieces: a slice that comes back short ends the text there.
            std::atomic<bool> stopped{false};
            const Fill fill = [&](size_t at, size_t length) -> size_t {
                if (stopped.load(std::memory_order_relaxed) ||
                    (options.cancelled && options.cancelled())) {
                    stopped.store(true, std::memory_order_relaxed);
                    return 0;
                }
                raw.prefault(at, length);
                return preadFully(fd, raw.data() + at, length, offset + static_cast<off_t>(at));
            };
            // Lines are counted for "\n" only; another delimiter's lines start from the guess.
            Sliced sliced = sliceAndSplit(
                raw.view(), splitNow ? std::optional<char>(options.delimiter[0]) : std::nullopt,
                splitPiece(), fill, options.delimiter == "\n" ? lines : 0,
                splitNow ? options.scan.get() : nullptr);
            if (stopped.load()) {
                return OpenFailure{"", false, true};
            }
            raw.resize(sliced.size);
            if (sliced.size < size) {
                raw.shrinkToFit();
            }
            if (splitNow) {
                file->text_ = std::move(raw);
                file->lines_ = Lines(file->text_.view(), std::move(sliced.starts), sliced.count,
                                     static_cast<int64_t>(options.delimiter.size()));
                if (options.decode && options.delimiter == "\n") {
                    file->unwrap(sliced.escape);
                }
                if (!file->unwrapped_) {
                    file->scanned_ = options.scan;
                }
                return file;
            }
        } else {
            raw = readToEnd(fd);
            file->encoding_ = options.decode
                                  ? detectEncoding(raw.view().substr(0, ENCODING_MAGIC_SIZE))
                                  : Encoding::plain;
        }
        encoding = file->encoding_;
        fileBytes = std::max<uint64_t>(fileBytes, raw.size());
        LineScan* scan = options.delimiter.size() == 1 ? options.scan.get() : nullptr;
        // How the text is stored once the file's own encoding is undone.
        Encoding stored = file->encoding_;
        if (isCompressed(file->encoding_) && options.delimiter.size() == 1) {
            if (options.progress) {
                options.progress(FileStage::decompressing, 0);
            }
            if (scan != nullptr) {
                scan->begin(1);
            }
            Streamed streamed =
                decompressAndSplit(raw, file->encoding_, options.delimiter[0], options, scan);
            raw = Buffer();
            if (streamed.sliced) {
                file->text_ = std::move(streamed.text);
                file->lines_ = Lines(file->text_.view(), std::move(streamed.sliced->starts),
                                     streamed.sliced->count, 1);
                if (options.decode && options.delimiter == "\n") {
                    try {
                        file->unwrap(streamed.sliced->escape, options.soFar.get());
                    } catch (...) {
                        // The text goes with the file that failed.
                        if (options.soFar) {
                            options.soFar->abandon();
                        }
                        throw;
                    }
                }
                if (scan != nullptr && !file->unwrapped_) {
                    file->scanned_ = options.scan;
                }
                return file;
            }
            // UTF-16 text in the archive, decoded now.
            raw = std::move(streamed.text);
            stored = detectEncoding(raw.view().substr(0, ENCODING_MAGIC_SIZE));
        }
        const bool utf16 = stored == Encoding::utf16le || stored == Encoding::utf16be;
        std::optional<bool> escapes;
        if (utf16 && options.delimiter.size() == 1) {
            Sliced sliced = decodeUtf16AndSplit(raw.view(), stored == Encoding::utf16be,
                                                options.delimiter[0], options, scan, file->text_);
            raw = Buffer();
            file->lines_ = Lines(file->text_.view(), std::move(sliced.starts), sliced.count, 1);
            escapes = sliced.escape;
        } else {
            file->text_ = decodeText(std::move(raw), file->encoding_, options);
            file->lines_ = splitLines(file->text_.view(), options.delimiter, scan);
        }
        if (options.decode && options.delimiter == "\n") {
            file->unwrap(escapes);
        }
        if (scan != nullptr && !file->unwrapped_) {
            file->scanned_ = options.scan;
        }
        return file;
    } catch (const ReadError& e) {
        return fail(describeError(e.error));
    } catch (const Undecodable& u) {
        if (u.outcome == Decoded::Outcome::cancelled) {
            return OpenFailure{"", false, true};
        }
        if (u.outcome == Decoded::Outcome::tooLarge) {
            return failForMemory();
        }
        return fail(u.reason, true);
    } catch (const std::bad_alloc&) {
        return failForMemory();
    }
}

void File::unwrap(std::optional<bool> escapes, LinesSoFar* soFar) {
    std::optional<Unwrapped> plain = unwrapLines(text_.view(), lines_, escapes);
    if (!plain) {
        return;
    }
    // Whoever still reads the lines as they came lets go of them first.
    std::unique_lock<std::shared_mutex> moving;
    if (soFar != nullptr) {
        moving = std::unique_lock(soFar->textMoving());
        soFar->textAt(plain->text.data());
    }
    text_ = std::move(plain->text);
    lines_ = Lines(text_.view(), std::move(plain->starts), plain->count, 1);
    folded_ = std::move(plain->folded);
    unwrapped_ = true;
}

std::shared_ptr<File> File::extended(const File& base, std::string_view added) {
    const std::string_view before = base.fileContent();
    const size_t size = before.size() + added.size();
    std::shared_ptr<File> file(new File());
    file->path_ = base.path_;
    file->identity_ = base.identity_;
    file->encoding_ = base.encoding_;
    const Lines& old = base.lines();
    size_t count = old.size();
    size_t capacity = std::max<size_t>(count + 1024, count + added.size() / 64);
    Lines::Starts starts(allocateStarts(capacity));
    // Written after the end of `base` in its own buffer when that has room and no other
    // file took it; otherwise copied once into a buffer with room for more, so a file that
    // keeps growing is not copied whole on every append.
    const bool inPlace =
        base.grown_ && size <= base.grown_->capacity() && !base.extendedInPlace_.exchange(true);
    std::shared_ptr<Buffer> text =
        inPlace ? base.grown_ : std::make_shared<Buffer>(size + size / 2);
    // A copy of gigabytes is shared among the threads, as the read that made it was.
    const size_t slices = before.size() >= parallelSplitThreshold() && workerCount() > 1
                              ? std::min(workerCount(), before.size() / minChunk() + 1)
                              : 1;
    // Not faulted in ahead: asked for a buffer with room to spare, that took seconds where
    // the threads' own faults in the copy below take a fraction of one.
    parallelFor(slices, [&](size_t k) {
        if (!inPlace) {
            const size_t begin = before.size() * k / slices;
            const size_t end = before.size() * (k + 1) / slices;
            std::memcpy(text->data() + begin, before.data() + begin, end - begin);
        }
        // The lines read before keep their starts; only the added bytes are searched.
        for (size_t i = count * k / slices; i < count * (k + 1) / slices; ++i) {
            starts[i] = old.offset(i);
        }
    });
    std::memcpy(text->data() + before.size(), added.data(), added.size());
    if (!inPlace) {
        text->resize(size);
    }
    file->grown_ = std::move(text);
    file->grownSize_ = size;
    if (count == 0) {
        starts[count++] = 0;
    }
    const char* data = file->grown_->data();
    const char* end = data + size;
    for (const char* p = data + before.size(); p < end;) {
        const void* hit = std::memchr(p, '\n', static_cast<size_t>(end - p));
        if (hit == nullptr) {
            break;
        }
        p = static_cast<const char*>(hit) + 1;
        if (count == capacity) {
            capacity *= 2;
            auto* more =
                static_cast<int64_t*>(std::realloc(starts.get(), capacity * sizeof(int64_t)));
            if (more == nullptr) {
                throw std::bad_alloc();
            }
            [[maybe_unused]] int64_t* released = starts.release();
            starts.reset(more);
        }
        starts[count++] = p - data;
    }
    file->lines_ = Lines(file->fileContent(), std::move(starts), count, 1);
    return file;
}
