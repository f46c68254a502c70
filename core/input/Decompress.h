#pragma once

#include <cstddef>
#include <functional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/input/Buffer.h"

// How the bytes of a file hold its text, told by their first bytes alone: a rotated
// "app.log.3.gz" and a ".gz" renamed to ".log" are the same archive.
enum class Encoding { plain, gzip, zstd, xz, bzip2, utf16le, utf16be };

// The fewest leading bytes that tell every encoding apart.
constexpr size_t ENCODING_MAGIC_SIZE = 10;
Encoding detectEncoding(std::string_view head);
std::string_view encodingName(Encoding encoding);
bool isCompressed(Encoding encoding);

struct DecodeControl {
    // The most output bytes allowed; more is refused as tooLarge, whatever was declared.
    size_t limit = SIZE_MAX;
    // With the share of the input consumed so far, 0 to 1, after every block.
    std::function<void(double share)> progress;
    // Asked between blocks; true stops the work.
    std::function<bool()> cancelled;
    // After every block, with the text decoded so far, on the decoding thread: another
    // thread may work on that text while the next blocks are decoded. The text moves only
    // when its buffer grows, and only while the decoder holds `moving` exclusively, so a
    // reader holding it shared sees the text in place.
    std::function<void(std::string_view text)> written;
    std::shared_mutex* moving = nullptr;
};

struct Decoded {
    enum class Outcome { ok, corrupt, tooLarge, cancelled };
    Outcome outcome = Outcome::ok;
    // For corrupt: the decoder's reason, led by the format ("gzip: invalid block type").
    std::string reason;
    Buffer text;
};

// Decompresses a whole archive held in memory: every member of a multi-member gzip or
// bzip2 file, every frame of zstd, every stream of xz. Input that ends early, fails its
// checks or carries bytes after the last member is corrupt; nothing decoded before the
// fault is handed out. The decoder's own allocations failing throw std::bad_alloc.
Decoded decompress(Encoding encoding, std::string_view input, const DecodeControl& control);

// UTF-16 with its byte-order mark to UTF-8, without the mark. Every code unit 0x000A
// becomes one "\n", so lines keep their numbers; an unpaired surrogate or an odd last byte
// becomes U+FFFD.
Decoded transcodeUtf16(std::string_view input, bool bigEndian, const DecodeControl& control);

// The same decoding in slices of code units, each measured on every CPU at construction and
// then written at its place in a text of size() bytes, in any order and from any thread:
// what lets the text be split into lines a slice at a time as it is written.
class Utf16Slices {
  public:
    Utf16Slices(std::string_view input, bool bigEndian);
    size_t count() const { return offsets_.size() - 1; }
    // The bytes of the whole text.
    size_t size() const { return offsets_.back(); }
    // Where slice k begins in the text; offset(count()) is size().
    size_t offset(size_t k) const { return offsets_[k]; }
    void write(size_t k, char* text) const;

  private:
    std::string_view body_;
    bool bigEndian_;
    size_t units_ = 0;
    size_t sliceUnits_ = 1;
    std::vector<size_t> offsets_;
};
