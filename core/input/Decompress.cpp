#include "core/input/Decompress.h"

#include <bzlib.h>
#include <lzma.h>
#include <isa-l/igzip_lib.h>
#include <zlib.h>
// For ZSTD_d_stableOutBuffer; unknown to another build of the library, it is refused and
// the archive is decoded the usual way.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <new>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "core/base/Parallel.h"

namespace {

// Input is handed to a decoder a block at a time, so progress and cancellation are
// looked at often; output is bounded per call for the same reason, since a block of a
// bomb can expand a thousandfold.
constexpr size_t IN_STEP = size_t{256} << 10;
constexpr size_t OUT_STEP = size_t{16} << 20;
constexpr size_t MIN_ROOM = size_t{1} << 20;
constexpr uint64_t XZ_MEMORY_FLOOR = uint64_t{256} << 20;
constexpr size_t PREFAULT_PIECE = size_t{2} << 20;

const std::string_view GZIP_MAGIC("\x1f\x8b", 2);
const std::string_view ZSTD_MAGIC("\x28\xb5\x2f\xfd", 4);
const std::string_view XZ_MAGIC("\xfd\x37\x7a\x58\x5a\x00", 6);
const std::string_view BZIP2_BLOCK("\x31\x41\x59\x26\x53\x59", 6);
const std::string_view BZIP2_END("\x17\x72\x45\x38\x50\x90", 6);

bool isBzip2(std::string_view head) {
    if (head.size() < 4 || head.substr(0, 3) != "BZh" || head[3] < '1' || head[3] > '9') {
        return false;
    }
    // "BZh" and a digit alone could open a line of text; the magic of the first block or
    // of the end of the stream follows in a real archive.
    const std::string_view next = head.substr(4, 6);
    return BZIP2_BLOCK.substr(0, next.size()) == next || BZIP2_END.substr(0, next.size()) == next;
}

bool isZstd(std::string_view head) {
    if (head.substr(0, 4) == ZSTD_MAGIC) {
        return true;
    }
    // A skippable frame (magic 0x184D2A50 to 0x184D2A5F) may come first.
    return head.size() >= 4 && (static_cast<unsigned char>(head[0]) & 0xF0) == 0x50 &&
           head.substr(1, 3) == std::string_view("\x2a\x4d\x18", 3);
}

// Where a decoder writes: grows the buffer as output arrives, never past the limit. At the
// limit the decoder still gets one byte of scratch space, so that an archive whose output
// ends exactly there can finish its trailer, and one with more to give is caught.
class Output {
  public:
    Output(Buffer& buffer, size_t limit, size_t expected, const DecodeControl& control)
        : buffer_(buffer), limit_(limit), control_(control) {
        const size_t first = std::min(limit_, std::max(expected, MIN_ROOM));
        try {
            buffer_.reserve(first);
        } catch (const std::bad_alloc&) {
            // A size guessed from the archive may not fit; the output may still.
            buffer_.reserve(std::min(limit_, MIN_ROOM));
        }
    }

    // Where to write the next block, and how much, at most OUT_STEP.
    char* end() { return full() ? probe_ : buffer_.data() + buffer_.size(); }
    size_t room() {
        const size_t size = buffer_.size();
        if (buffer_.capacity() - size < MIN_ROOM && buffer_.capacity() < limit_) {
            const size_t doubled = std::min(limit_, std::max(buffer_.capacity() * 2, MIN_ROOM));
            std::unique_lock<std::shared_mutex> lock;
            if (control_.moving != nullptr) {
                lock = std::unique_lock(*control_.moving);
            }
            try {
                buffer_.reserve(doubled);
            } catch (const std::bad_alloc&) {
                // Under an address-space limit doubling can fail where a step fits.
                buffer_.reserve(std::min(limit_, size + 8 * MIN_ROOM));
            }
            // Where the text is now, before a reader may look again.
            publish();
        }
        if (full()) {
            return 1;
        }
        const size_t room = std::min(std::min(buffer_.capacity(), limit_) - size, OUT_STEP);
        prefault(size + room);
        return room;
    }
    size_t limit() const { return limit_; }
    ~Output() {
        if (faulter_.joinable()) {
            stopFaulting_ = true;
            faulter_.join();
        }
    }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // The whole output in one block of exactly `size` bytes (within the limit) that never
    // moves; written by the decoder, which then gives its size.
    char* fixed(size_t size) {
        buffer_.reserve(size);
        faultAhead(size);
        return buffer_.data();
    }
    void setSize(size_t size) {
        buffer_.resize(size);
        publish();
    }
    void prefaultTo(size_t end) { prefault(std::min(end, buffer_.capacity())); }

    // False when the block went past the limit.
    bool wrote(size_t n) {
        if (full()) {
            return n == 0;
        }
        buffer_.resize(buffer_.size() + n);
        publish();
        return true;
    }

  private:
    void publish() {
        if (control_.written) {
            control_.written(buffer_.view());
        }
    }

    bool full() const { return buffer_.size() >= limit_; }

    // The decoder runs on one thread; left to it, the page faults of a fresh buffer take as
    // long as the decoding. The block about to be written is faulted in by every CPU
    // first, and never more than that block ahead of the output, whatever size an archive
    // claims.
    void prefault(size_t end) {
        if (end <= prefaulted_ || workerCount() == 1 || end <= faulted_.load()) {
            return;
        }
        const size_t begin = std::max(prefaulted_, buffer_.size());
        if (end - begin >= 2 * PREFAULT_PIECE) {
            const size_t pieces = (end - begin + PREFAULT_PIECE - 1) / PREFAULT_PIECE;
            parallelFor(pieces, [&](size_t k) {
                const size_t from = begin + k * PREFAULT_PIECE;
                buffer_.prefault(from, std::min(PREFAULT_PIECE, end - from));
            });
        }
        prefaulted_ = end;
    }

    // A block whose size is known is faulted in by a thread of its own, a piece at a time
    // ahead of the decoder: the pool's threads may be busy with the text already decoded
    // (a parse beside the decompression), and the decoder would then take the faults itself.
    void faultAhead(size_t size) {
        if (workerCount() == 1 || size < 2 * PREFAULT_PIECE) {
            return;
        }
        try {
            faulter_ = std::thread([this, size] {
                for (size_t from = 0; from < size && !stopFaulting_.load();
                     from += PREFAULT_PIECE) {
                    buffer_.prefault(from, std::min(PREFAULT_PIECE, size - from));
                    faulted_.store(from + PREFAULT_PIECE);
                }
            });
        } catch (const std::system_error&) {
            // The decoder faults its blocks in as they come.
        }
    }

    Buffer& buffer_;
    size_t limit_;
    const DecodeControl& control_;
    size_t prefaulted_ = 0;
    std::thread faulter_;
    std::atomic<bool> stopFaulting_{false};
    std::atomic<size_t> faulted_{0};
    char probe_[1];
};

bool allZero(std::string_view bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == 0; });
}

// Bytes after the last member: further members are read, zeros (padding some tools
// write) are ignored, and anything else is a fault, as it is for the format's own tool.
enum class After { done, another, garbage };
After afterMember(std::string_view rest, bool (*isMagic)(std::string_view)) {
    if (rest.empty() || allZero(rest)) {
        return After::done;
    }
    return isMagic(rest) ? After::another : After::garbage;
}

class Run {
  public:
    Run(std::string_view input, const DecodeControl& control, Decoded& result)
        : input_(input), control_(control), result_(result) {}

    // Between blocks: reports progress; false when the work must stop.
    bool proceed(size_t consumed) {
        if (control_.progress && !input_.empty()) {
            control_.progress(static_cast<double>(consumed) / static_cast<double>(input_.size()));
        }
        if (control_.cancelled && control_.cancelled()) {
            result_.outcome = Decoded::Outcome::cancelled;
            return false;
        }
        return true;
    }
    void corrupt(std::string reason) {
        result_.outcome = Decoded::Outcome::corrupt;
        result_.reason = std::move(reason);
    }
    void tooLarge() { result_.outcome = Decoded::Outcome::tooLarge; }

  private:
    std::string_view input_;
    const DecodeControl& control_;
    Decoded& result_;
};

uint32_t readLe32(std::string_view bytes) {
    uint32_t v = 0;
    for (int k = 3; k >= 0; --k) {
        v = v << 8 | static_cast<unsigned char>(bytes[static_cast<size_t>(k)]);
    }
    return v;
}

void gunzip(std::string_view input, Output& out, Run& run) {
    z_stream s{};
    // 16 + 15: gzip framing only, with the largest window.
    if (inflateInit2(&s, 16 + MAX_WBITS) != Z_OK) {
        throw std::bad_alloc();
    }
    struct End {
        z_stream& s;
        ~End() { inflateEnd(&s); }
    } end{s};
    size_t pos = 0;
    while (run.proceed(pos)) {
        const size_t room = out.room();
        const size_t feed = std::min(IN_STEP, input.size() - pos);
        s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data() + pos));
        s.avail_in = static_cast<uInt>(feed);
        s.next_out = reinterpret_cast<Bytef*>(out.end());
        s.avail_out = static_cast<uInt>(room);
        const int ret = inflate(&s, Z_NO_FLUSH);
        pos += feed - s.avail_in;
        if (!out.wrote(room - s.avail_out)) {
            return run.tooLarge();
        }
        if (ret == Z_STREAM_END) {
            switch (afterMember(input.substr(pos),
                                [](std::string_view r) { return r.substr(0, 2) == GZIP_MAGIC; })) {
                case After::done:
                    return;
                case After::another:
                    inflateReset(&s);
                    continue;
                case After::garbage:
                    return run.corrupt("gzip: trailing garbage after the compressed data");
            }
        }
        if (ret == Z_MEM_ERROR) {
            throw std::bad_alloc();
        }
        if (ret == Z_BUF_ERROR) {
            // No progress was possible: with room to write, only for want of input.
            if (pos == input.size()) {
                return run.corrupt("gzip: unexpected end of file");
            }
            continue;
        }
        if (ret != Z_OK) {
            return run.corrupt(std::string("gzip: ") +
                               (s.msg != nullptr ? s.msg : "invalid compressed data"));
        }
    }
}

// The same gzip member decoded by ISA-L's inflate, which is several times as fast as zlib's
// on the same data. It handles the common archive, one member and nothing after it; anything
// else (a fault, another member, bytes after the member, input that ends early) it leaves to
// gunzip, which gives the verdict and the reasons as ever. `decoded` is how much of the output
// it wrote: the same bytes gunzip writes first, as the format decodes one way.
bool gunzipFast(std::string_view input, Output& out, Run& run, size_t& decoded) {
    decoded = 0;
    if (input.size() > std::numeric_limits<uint32_t>::max()) {
        return false;
    }
    inflate_state s;
    isal_inflate_init(&s);
    s.crc_flag = ISAL_GZIP;
    size_t pos = 0;
    while (run.proceed(pos)) {
        const size_t room = std::min<size_t>(out.room(), std::numeric_limits<uint32_t>::max());
        const size_t feed = std::min(IN_STEP, input.size() - pos);
        s.next_in = reinterpret_cast<uint8_t*>(const_cast<char*>(input.data() + pos));
        s.avail_in = static_cast<uint32_t>(feed);
        s.next_out = reinterpret_cast<uint8_t*>(out.end());
        s.avail_out = static_cast<uint32_t>(room);
        const int ret = isal_inflate(&s);
        pos += feed - s.avail_in;
        const size_t wrote = room - s.avail_out;
        if (!out.wrote(wrote)) {
            run.tooLarge();
            return true;
        }
        decoded += wrote;
        if (ret != ISAL_DECOMP_OK) {
            return false;
        }
        if (s.block_state == ISAL_BLOCK_FINISH) {
            // Done when the member's trailer ends right where the input does (or zeros
            // follow); the trailer checked again tells that the decoder read no further.
            return pos >= 8 && readLe32(input.substr(pos - 8, 4)) == s.crc &&
                   readLe32(input.substr(pos - 4, 4)) == static_cast<uint32_t>(decoded) &&
                   afterMember(input.substr(pos), [](std::string_view) { return false; }) ==
                       After::done;
        }
        if (pos == input.size() && wrote == 0) {
            return false;
        }
    }
    return true;
}

// The gzip archive decoded by zlib after gunzipFast wrote `decoded` bytes and left the rest to
// it: the same decoding from the start, into a buffer of its own, whose verdict is the
// archive's and whose bytes after the first `decoded` follow them.
void gunzipRest(std::string_view input, Output& out, Run& run, size_t decoded,
                const DecodeControl& control, Decoded& result);

// The size a zstd archive's first frame declares, if it declares one.
std::optional<size_t> declaredZstdSize(std::string_view input) {
    const unsigned long long declared = ZSTD_getFrameContentSize(input.data(), input.size());
    if (declared == ZSTD_CONTENTSIZE_UNKNOWN || declared == ZSTD_CONTENTSIZE_ERROR) {
        return std::nullopt;
    }
    return static_cast<size_t>(std::min<unsigned long long>(declared, SIZE_MAX));
}

void unzstd(std::string_view input, Output& out, Run& run) {
    ZSTD_DCtx* context = ZSTD_createDCtx();
    if (context == nullptr) {
        throw std::bad_alloc();
    }
    struct End {
        ZSTD_DCtx* c;
        ~End() { ZSTD_freeDCtx(c); }
    } end{context};
    ZSTD_inBuffer in{input.data(), 0, 0};
    // One frame that declares its size, as the zstd tool writes, is decoded straight into
    // the buffer instead of through the decoder's own window and a copy.
    const std::optional<size_t> declared = declaredZstdSize(input);
    const size_t frame = ZSTD_findFrameCompressedSize(input.data(), input.size());
    if (declared && !ZSTD_isError(frame) && frame == input.size() && *declared <= out.limit() &&
        !ZSTD_isError(ZSTD_DCtx_setParameter(context, ZSTD_d_stableOutBuffer, 1))) {
        ZSTD_outBuffer o{out.fixed(*declared), *declared, 0};
        while (run.proceed(in.pos)) {
            out.prefaultTo(o.pos + OUT_STEP);
            in.size = std::min(input.size(), in.pos + IN_STEP);
            const size_t before = in.pos, written = o.pos;
            const size_t ret = ZSTD_decompressStream(context, &o, &in);
            out.setSize(o.pos);
            if (ZSTD_isError(ret)) {
                if (ZSTD_getErrorCode(ret) == ZSTD_error_memory_allocation) {
                    throw std::bad_alloc();
                }
                return run.corrupt(std::string("zstd: ") + ZSTD_getErrorName(ret));
            }
            if (ret == 0 && in.pos == input.size()) {
                return;
            }
            if (in.pos == before && o.pos == written) {
                return run.corrupt("zstd: unexpected end of file");
            }
        }
        return;
    }
    // Whether the last call ended a frame and flushed it whole.
    bool frameDone = false;
    while (run.proceed(in.pos)) {
        if (in.pos == input.size() && frameDone) {
            return;
        }
        const size_t room = out.room();
        in.size = std::min(input.size(), in.pos + IN_STEP);
        ZSTD_outBuffer o{out.end(), room, 0};
        const size_t before = in.pos;
        const size_t ret = ZSTD_decompressStream(context, &o, &in);
        if (!out.wrote(o.pos)) {
            return run.tooLarge();
        }
        if (ZSTD_isError(ret)) {
            if (ZSTD_getErrorCode(ret) == ZSTD_error_memory_allocation) {
                throw std::bad_alloc();
            }
            return run.corrupt(std::string("zstd: ") + ZSTD_getErrorName(ret));
        }
        frameDone = ret == 0;
        if (!frameDone && in.pos == input.size() && in.pos == before && o.pos < o.size) {
            return run.corrupt("zstd: unexpected end of file");
        }
    }
}

const char* lzmaReason(lzma_ret ret) {
    switch (ret) {
        case LZMA_FORMAT_ERROR:
            return "File format not recognized";
        case LZMA_OPTIONS_ERROR:
            return "Unsupported options";
        case LZMA_DATA_ERROR:
            return "Compressed data is corrupt";
        case LZMA_BUF_ERROR:
            return "Unexpected end of input";
        case LZMA_MEMLIMIT_ERROR:
            return "Memory usage limit reached";
        case LZMA_UNSUPPORTED_CHECK:
            return "Unsupported type of integrity check";
        default:
            return "Internal error";
    }
}

void unxz(std::string_view input, Output& out, Run& run, size_t limit) {
    lzma_stream s = LZMA_STREAM_INIT;
    // The dictionary an archive asks for is bounded like its output, so a forged header
    // cannot make the decoder take what the text may not; below the floor, which the
    // presets of the xz tool stay within, any archive decodes whatever its output bound.
    const uint64_t memory = std::max<uint64_t>(limit, XZ_MEMORY_FLOOR);
    if (lzma_stream_decoder(&s, memory, LZMA_CONCATENATED) != LZMA_OK) {
        throw std::bad_alloc();
    }
    struct End {
        lzma_stream& s;
        ~End() { lzma_end(&s); }
    } end{s};
    size_t pos = 0;
    while (run.proceed(pos)) {
        const size_t room = out.room();
        const size_t feed = std::min(IN_STEP, input.size() - pos);
        s.next_in = reinterpret_cast<const uint8_t*>(input.data() + pos);
        s.avail_in = feed;
        s.next_out = reinterpret_cast<uint8_t*>(out.end());
        s.avail_out = room;
        const bool last = pos + feed == input.size();
        const lzma_ret ret = lzma_code(&s, last ? LZMA_FINISH : LZMA_RUN);
        pos += feed - s.avail_in;
        if (!out.wrote(room - s.avail_out)) {
            return run.tooLarge();
        }
        if (ret == LZMA_STREAM_END) {
            return;
        }
        if (ret == LZMA_MEM_ERROR) {
            throw std::bad_alloc();
        }
        if (ret == LZMA_MEMLIMIT_ERROR) {
            return run.tooLarge();
        }
        if (ret != LZMA_OK) {
            return run.corrupt(std::string("xz: ") + lzmaReason(ret));
        }
    }
}

const char* bzip2Reason(int ret) {
    switch (ret) {
        case BZ_DATA_ERROR:
            return "data integrity (CRC) error in data";
        case BZ_DATA_ERROR_MAGIC:
            return "bad magic number";
        default:
            return "invalid compressed data";
    }
}

void bunzip2(std::string_view input, Output& out, Run& run) {
    bz_stream s{};
    if (BZ2_bzDecompressInit(&s, 0, 0) != BZ_OK) {
        throw std::bad_alloc();
    }
    struct End {
        bz_stream& s;
        ~End() { BZ2_bzDecompressEnd(&s); }
    } end{s};
    size_t pos = 0;
    while (run.proceed(pos)) {
        const size_t room = out.room();
        const size_t feed = std::min(IN_STEP, input.size() - pos);
        s.next_in = const_cast<char*>(input.data() + pos);
        s.avail_in = static_cast<unsigned>(feed);
        s.next_out = out.end();
        s.avail_out = static_cast<unsigned>(room);
        const int ret = BZ2_bzDecompress(&s);
        const size_t consumed = feed - s.avail_in;
        const size_t produced = room - s.avail_out;
        pos += consumed;
        if (!out.wrote(produced)) {
            return run.tooLarge();
        }
        if (ret == BZ_STREAM_END) {
            switch (afterMember(input.substr(pos), isBzip2)) {
                case After::done:
                    return;
                case After::another:
                    BZ2_bzDecompressEnd(&s);
                    s = bz_stream{};
                    if (BZ2_bzDecompressInit(&s, 0, 0) != BZ_OK) {
                        throw std::bad_alloc();
                    }
                    continue;
                case After::garbage:
                    return run.corrupt("bzip2: trailing garbage after the compressed data");
            }
        }
        if (ret == BZ_MEM_ERROR) {
            throw std::bad_alloc();
        }
        if (ret != BZ_OK) {
            return run.corrupt(std::string("bzip2: ") + bzip2Reason(ret));
        }
        if (consumed == 0 && produced == 0 && pos == input.size()) {
            return run.corrupt("bzip2: compressed file ends unexpectedly");
        }
    }
}

// A first guess at the decoded size, so that most archives decode without the buffer
// moving; the buffer grows past it when the guess was low.
size_t expectedSize(Encoding encoding, std::string_view input) {
    if (encoding == Encoding::zstd) {
        if (const std::optional<size_t> declared = declaredZstdSize(input)) {
            return *declared;
        }
    }
    if (encoding == Encoding::gzip && input.size() >= 18) {
        // The last member's size modulo 2^32: right for the usual single member below
        // 4 GiB, low otherwise.
        return std::max<size_t>(readLe32(input.substr(input.size() - 4)), input.size());
    }
    return input.size() > SIZE_MAX / 8 ? SIZE_MAX : input.size() * 8;
}

}  // namespace

Encoding detectEncoding(std::string_view head) {
    if (head.substr(0, 2) == GZIP_MAGIC) {
        return Encoding::gzip;
    }
    if (isZstd(head)) {
        return Encoding::zstd;
    }
    if (head.substr(0, 6) == XZ_MAGIC) {
        return Encoding::xz;
    }
    if (isBzip2(head)) {
        return Encoding::bzip2;
    }
    if (head.substr(0, 2) == "\xff\xfe") {
        return Encoding::utf16le;
    }
    if (head.substr(0, 2) == "\xfe\xff") {
        return Encoding::utf16be;
    }
    return Encoding::plain;
}

std::string_view encodingName(Encoding encoding) {
    switch (encoding) {
        case Encoding::plain:
            return "plain";
        case Encoding::gzip:
            return "gzip";
        case Encoding::zstd:
            return "zstd";
        case Encoding::xz:
            return "xz";
        case Encoding::bzip2:
            return "bzip2";
        case Encoding::utf16le:
            return "UTF-16LE";
        case Encoding::utf16be:
            return "UTF-16BE";
    }
    return "plain";
}

bool isCompressed(Encoding encoding) {
    return encoding == Encoding::gzip || encoding == Encoding::zstd || encoding == Encoding::xz ||
           encoding == Encoding::bzip2;
}

namespace {
void decodeInto(Encoding encoding, std::string_view input, const DecodeControl& control,
                Decoded& result);
}  // namespace

Decoded decompress(Encoding encoding, std::string_view input, const DecodeControl& control) {
    Decoded result;
    // A reader of the text as it is written holds `moving` while it reads: the text is let
    // go only while it is held here.
    const auto release = [&] {
        std::unique_lock<std::shared_mutex> lock;
        if (control.moving != nullptr) {
            lock = std::unique_lock(*control.moving);
        }
        result.text = Buffer();
        if (control.written) {
            control.written({});
        }
    };
    if (encoding == Encoding::zstd && declaredZstdSize(input).value_or(0) > control.limit) {
        // The frame says itself how large it is: no need to decode up to the limit to know.
        result.outcome = Decoded::Outcome::tooLarge;
        return result;
    }
    try {
        decodeInto(encoding, input, control, result);
    } catch (...) {
        release();
        throw;
    }
    if (result.outcome != Decoded::Outcome::ok) {
        release();
        return result;
    }
    result.text.shrinkToFit();
    if (control.progress) {
        control.progress(1);
    }
    return result;
}

namespace {

void gunzipRest(std::string_view input, Output& out, Run& run, size_t decoded,
                const DecodeControl& control, Decoded& result) {
    DecodeControl alone;
    alone.limit = control.limit;
    alone.cancelled = control.cancelled;
    Decoded again;
    {
        Output whole(again.text, control.limit, decoded, alone);
        Run second(input, alone, again);
        gunzip(input, whole, second);
    }
    if (again.outcome != Decoded::Outcome::ok) {
        result.outcome = again.outcome;
        result.reason = std::move(again.reason);
        return;
    }
    std::string_view rest = again.text.view().substr(std::min(decoded, again.text.size()));
    while (!rest.empty() && run.proceed(input.size())) {
        const size_t n = std::min(out.room(), rest.size());
        std::memcpy(out.end(), rest.data(), n);
        if (!out.wrote(n)) {
            return run.tooLarge();
        }
        rest.remove_prefix(n);
    }
}

void decodeInto(Encoding encoding, std::string_view input, const DecodeControl& control,
                Decoded& result) {
    Output out(result.text, control.limit, expectedSize(encoding, input), control);
    Run run(input, control, result);
    switch (encoding) {
        case Encoding::gzip: {
            size_t decoded = 0;
            if (!gunzipFast(input, out, run, decoded)) {
                gunzipRest(input, out, run, decoded, control, result);
            }
            break;
        }
        case Encoding::zstd:
            unzstd(input, out, run);
            break;
        case Encoding::xz:
            unxz(input, out, run, control.limit);
            break;
        case Encoding::bzip2:
            bunzip2(input, out, run);
            break;
        default:
            run.corrupt(std::string(encodingName(encoding)) + ": not an archive");
            break;
    }
}

}  // namespace
