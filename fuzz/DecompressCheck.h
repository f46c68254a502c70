#pragma once

// The check of the decompression fuzz target, also run by the regular tests on the saved
// inputs. Arbitrary bytes go through the detection, every decoder and the UTF-16 decoder
// under a memory bound chosen by the first byte; whatever they are, a decoder gives the
// text within the bound or refuses (with its format's name in the reason) and gives
// nothing. The bytes are also packed by each library and must come back whole, and the
// UTF-16 decoding is compared with a plain sequential one. The packed archive, opened as a
// file, is split as it is decompressed: its text, lines and days must be those of the bytes
// opened as a plain file.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "tests/core/Archives.h"
#include "core/input/Decompress.h"
#include "core/input/File.h"
#include "core/layout/DayScan.h"
#include "Reference.h"

namespace fuzzcheck {

using ref::check;

struct Watched {
    Decoded decoded;
    double lastShare = 0;
};

// Progress only grows and stays within 0 to 1.
inline Watched decodeWatched(Encoding encoding, std::string_view bytes, size_t limit) {
    Watched w;
    DecodeControl control;
    control.limit = limit;
    control.progress = [&w](double share) {
        check(share >= w.lastShare && share <= 1, "progress grows within 0 to 1");
        w.lastShare = share;
    };
    w.decoded = isCompressed(encoding)
                    ? decompress(encoding, bytes, control)
                    : transcodeUtf16(bytes, encoding == Encoding::utf16be, control);
    return w;
}

inline void checkOutcome(const Watched& w, Encoding encoding, size_t limit) {
    const Decoded& d = w.decoded;
    check(d.text.size() <= limit, "output within the bound");
    check(d.outcome != Decoded::Outcome::cancelled, "cancelled without being asked");
    if (d.outcome == Decoded::Outcome::ok) {
        check(w.lastShare == 1, "a finished decoding reports all of its input");
        return;
    }
    check(d.text.size() == 0, "nothing handed out after a fault");
    if (d.outcome == Decoded::Outcome::corrupt) {
        const std::string name(encodingName(encoding));
        check(d.reason.size() > name.size() + 2 &&
                  d.reason.compare(0, name.size() + 2, name + ": ") == 0,
              "the reason names the format");
    }
}

// What UTF-16 decoding must give, as code units: pairs kept, every other surrogate and an
// odd last byte replaced.
inline std::u16string expectedUnits(std::string_view bytes, bool bigEndian) {
    const std::string_view body = bytes.substr(std::min<size_t>(2, bytes.size()));
    std::u16string units;
    for (size_t i = 0; i + 1 < body.size(); i += 2) {
        const auto a = static_cast<unsigned char>(body[i]),
                   b = static_cast<unsigned char>(body[i + 1]);
        units.push_back(static_cast<char16_t>(bigEndian ? (a << 8 | b) : (b << 8 | a)));
    }
    std::u16string out;
    for (size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        if ((u & 0xFC00) == 0xD800 && i + 1 < units.size() && (units[i + 1] & 0xFC00) == 0xDC00) {
            out.push_back(u);
            out.push_back(units[++i]);
        } else {
            out.push_back((u & 0xF800) == 0xD800 ? u'\xFFFD' : u);
        }
    }
    if (body.size() % 2 != 0) {
        out.push_back(u'\xFFFD');
    }
    return out;
}

// The bytes as a file of their own, read with the day scan of the default layout.
struct Opened {
    std::shared_ptr<File> file;
    std::shared_ptr<StandardDayScan> scan = std::make_shared<StandardDayScan>();
};
inline Opened openBytes(std::string_view bytes) {
    Opened opened;
    const int fd = ::memfd_create("quorvane-fuzz", MFD_CLOEXEC);
    check(fd >= 0, "a memory file for the bytes");
    check(::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()),
          "the bytes written");
    OpenOptions options;
    options.scan = opened.scan;
    opened.file = File::read("/proc/self/fd/" + std::to_string(fd), options).file;
    ::close(fd);
    return opened;
}

inline void checkSplitWhileDecompressed(std::string_view bytes, const std::string& packed) {
    const Opened plain = openBytes(bytes);
    const Opened archive = openBytes(packed);
    check(plain.file && archive.file, "both open");
    check(archive.file->fileContent() == plain.file->fileContent(), "the archive's text");
    const Lines& a = archive.file->lines();
    const Lines& p = plain.file->lines();
    check(a.size() == p.size(), "the archive's number of lines");
    for (size_t i = 0; i < a.size(); ++i) {
        check(a.offset(i) == p.offset(i), "the archive's lines");
    }
    check((archive.file->scannedBy() == nullptr) == (plain.file->scannedBy() == nullptr),
          "scanned while read as the plain file is");
    if (archive.file->scannedBy() != nullptr) {
        check(archive.scan->index() == plain.scan->index(), "the archive's days");
    }
}

}  // namespace fuzzcheck

inline void checkDecompress(std::string_view bytes) {
    using namespace fuzzcheck;
    // From 256 bytes to 16 MB: small bounds meet the growth of the output at every size.
    const size_t limit = size_t{1}
                         << (8 + (bytes.empty() ? 0 : static_cast<unsigned char>(bytes[0]) % 17));
    const Encoding detected = detectEncoding(bytes.substr(0, ENCODING_MAGIC_SIZE));
    check(detectEncoding(bytes) == detected, "detection reads the first bytes only");

    for (Encoding e : {Encoding::gzip, Encoding::zstd, Encoding::xz, Encoding::bzip2}) {
        checkOutcome(decodeWatched(e, bytes, limit), e, limit);
    }

    // Packed by a library, the bytes come back whole; one byte less room is too little.
    // One format per input, chosen by its second byte: the encoders' setup costs more
    // than all the rest.
    const int format = bytes.size() < 2 ? 0 : static_cast<unsigned char>(bytes[1]) % 4;
    const std::pair<Encoding, std::string> packed =
        format == 0   ? std::pair(Encoding::gzip, archive::gzip(bytes, 1))
        : format == 1 ? std::pair(Encoding::zstd, archive::zstd(bytes, 1))
        : format == 2 ? std::pair(Encoding::xz, archive::xz(bytes, 0))
                      : std::pair(Encoding::bzip2, archive::bzip2(bytes, 1));
    check(detectEncoding(packed.second) == packed.first, "a packed archive is detected");
    const Watched whole = decodeWatched(packed.first, packed.second, bytes.size());
    check(whole.decoded.outcome == Decoded::Outcome::ok, "a packed archive decodes");
    check(whole.decoded.text.view() == bytes, "a packed archive gives the bytes back");
    // An archive in the archive is its bytes, where the plain file would be decompressed.
    if (!isCompressed(detected)) {
        checkSplitWhileDecompressed(bytes, packed.second);
    }
    if (!bytes.empty()) {
        const Watched tight = decodeWatched(packed.first, packed.second, bytes.size() - 1);
        check(tight.decoded.outcome == Decoded::Outcome::tooLarge, "one byte past the bound");
    }

    for (const bool bigEndian : {false, true}) {
        const Encoding e = bigEndian ? Encoding::utf16be : Encoding::utf16le;
        const Watched w = decodeWatched(e, bytes, limit);
        checkOutcome(w, e, limit);
        if (w.decoded.outcome == Decoded::Outcome::ok) {
            const std::string_view text = w.decoded.text.view();
            check(ref::validUtf8(text), "UTF-16 gives valid UTF-8");
            check(ref::utf16(ref::decode(text)) == expectedUnits(bytes, bigEndian),
                  "UTF-16 against the sequential decoding");
        } else {
            check(w.decoded.outcome == Decoded::Outcome::tooLarge, "UTF-16 refuses only for size");
        }
    }
}
