// UTF-16 to UTF-8 for transcodeUtf16 and Utf16Slices (Decompress.h), on every CPU: each
// slice of code units is measured, then written at its place in one buffer of the exact size.

#include <algorithm>
#include <vector>

#include "core/input/Decompress.h"
#include "core/base/Parallel.h"
#include "core/base/Tuning.h"

namespace {

constexpr char REPLACEMENT[] = "\xef\xbf\xbd";

class Units {
  public:
    Units(std::string_view bytes, bool bigEndian)
        : bytes_(reinterpret_cast<const unsigned char*>(bytes.data())),
          count_(bytes.size() / 2),
          bigEndian_(bigEndian) {}

    size_t size() const { return count_; }
    uint32_t operator[](size_t i) const {
        const unsigned a = bytes_[2 * i], b = bytes_[2 * i + 1];
        return bigEndian_ ? (a << 8 | b) : (b << 8 | a);
    }
    bool high(size_t i) const { return i < count_ && ((*this)[i] & 0xFC00) == 0xD800; }
    bool low(size_t i) const { return i < count_ && ((*this)[i] & 0xFC00) == 0xDC00; }

  private:
    const unsigned char* bytes_;
    size_t count_;
    bool bigEndian_;
};

// Walks the units [begin, end) as characters. A pair that straddles the end belongs to
// this slice (it peeks past it); a low surrogate at the begin whose high one lies in the
// slice before belongs to that slice, so every unit is written exactly once.
template <typename Emit>
void walk(const Units& units, size_t begin, size_t end, Emit&& emit) {
    size_t i = begin;
    if (i > 0 && units.low(i) && units.high(i - 1)) {
        ++i;
    }
    while (i < end) {
        const uint32_t u = units[i];
        if (u < 0x80) {
            emit(u, 1);
            ++i;
        } else if (u < 0x800) {
            emit(u, 2);
            ++i;
        } else if ((u & 0xFC00) == 0xD800 && units.low(i + 1)) {
            emit(0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00), 4);
            i += 2;
        } else if ((u & 0xF800) == 0xD800) {
            emit(0xFFFD, 3);  // a surrogate without its partner
            ++i;
        } else {
            emit(u, 3);
            ++i;
        }
    }
}

char* put(char* out, uint32_t c, int length) {
    switch (length) {
        case 1:
            *out++ = static_cast<char>(c);
            break;
        case 2:
            *out++ = static_cast<char>(0xC0 | c >> 6);
            *out++ = static_cast<char>(0x80 | (c & 0x3F));
            break;
        case 3:
            *out++ = static_cast<char>(0xE0 | c >> 12);
            *out++ = static_cast<char>(0x80 | (c >> 6 & 0x3F));
            *out++ = static_cast<char>(0x80 | (c & 0x3F));
            break;
        default:
            *out++ = static_cast<char>(0xF0 | c >> 18);
            *out++ = static_cast<char>(0x80 | (c >> 12 & 0x3F));
            *out++ = static_cast<char>(0x80 | (c >> 6 & 0x3F));
            *out++ = static_cast<char>(0x80 | (c & 0x3F));
            break;
    }
    return out;
}

}  // namespace

Utf16Slices::Utf16Slices(std::string_view input, bool bigEndian)
    : body_(input.substr(std::min<size_t>(2, input.size()))), bigEndian_(bigEndian) {
    const Units units(body_, bigEndian_);
    units_ = units.size();
    sliceUnits_ = tuning().utf16SliceUnits;
    const size_t slices = (units_ + sliceUnits_ - 1) / sliceUnits_;
    offsets_.assign(slices + 1, 0);
    parallelFor(slices, [&](size_t k) {
        size_t bytes = 0;
        walk(units, k * sliceUnits_, std::min(units_, (k + 1) * sliceUnits_),
             [&bytes](uint32_t, int length) { bytes += static_cast<size_t>(length); });
        offsets_[k + 1] = bytes;
    });
    for (size_t k = 0; k < slices; ++k) {
        offsets_[k + 1] += offsets_[k];
    }
    if (body_.size() % 2 != 0) {
        // The odd last byte, as a character of its own after the last slice.
        offsets_.push_back(offsets_.back() + 3);
    }
}

void Utf16Slices::write(size_t k, char* text) const {
    char* out = text + offsets_[k];
    const Units units(body_, bigEndian_);
    if (k * sliceUnits_ >= units_) {
        std::copy(REPLACEMENT, REPLACEMENT + 3, out);
        return;
    }
    walk(units, k * sliceUnits_, std::min(units_, (k + 1) * sliceUnits_),
         [&out](uint32_t c, int length) { out = put(out, c, length); });
}

Decoded transcodeUtf16(std::string_view input, bool bigEndian, const DecodeControl& control) {
    Decoded result;
    const Utf16Slices slices(input, bigEndian);
    const size_t total = slices.size();
    if (total > control.limit) {
        result.outcome = Decoded::Outcome::tooLarge;
        return result;
    }
    result.text.reserve(total);

    // Written in rounds of a slice per CPU, so progress and cancellation are looked at
    // between them.
    const size_t round = workerCount();
    for (size_t first = 0; first < slices.count(); first += round) {
        if (control.cancelled && control.cancelled()) {
            result.outcome = Decoded::Outcome::cancelled;
            result.text = Buffer();
            return result;
        }
        const size_t count = std::min(round, slices.count() - first);
        parallelFor(count, [&](size_t j) { slices.write(first + j, result.text.data()); });
        if (control.progress && first + count < slices.count()) {
            control.progress(static_cast<double>(first + count) /
                             static_cast<double>(slices.count()));
        }
    }
    result.text.resize(total);
    if (control.progress) {
        control.progress(1);
    }
    return result;
}
