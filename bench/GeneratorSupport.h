#pragma once

// What the log generators share: a seeded random source, a block to write into, and the
// timestamp of an entry line.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>

// xorshift64*: fast, and the same sequence on every machine for the same seed.
class Rng {
  public:
    explicit Rng(uint64_t seed) {
        // splitmix64 spreads small seeds (0, 1, 2, ...) over the whole state space.
        uint64_t z = seed + 0x9E3779B97F4A7C15ull;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        state_ = (z ^ (z >> 31)) | 1;
    }
    uint64_t next() {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return state_ * 0x2545F4914F6CDD1Dull;
    }
    // Uniform in [0, n).
    uint64_t below(uint64_t n) { return static_cast<uint64_t>((__uint128_t(next()) * n) >> 64); }
    uint64_t between(uint64_t lo, uint64_t hi) { return lo + below(hi - lo + 1); }
    // Per million.
    bool chance(uint32_t perMillion) { return below(1000000) < perMillion; }
    // Skewed towards 0: a few templates are common, the tail is rare, as in real logs.
    size_t skewed(size_t n) {
        const double u = static_cast<double>(next() >> 11) * 0x1.0p-53;
        return std::min(n - 1, static_cast<size_t>(static_cast<double>(n) * u * u));
    }

  private:
    uint64_t state_;
};

// Appends into a fixed block with raw pointer writes; the caller makes room per entry.
class Out {
  public:
    explicit Out(size_t capacity) : buffer_(new char[capacity]), capacity_(capacity) {}
    void put(char c) { buffer_[pos_++] = c; }
    void put(std::string_view s) {
        std::memcpy(buffer_.get() + pos_, s.data(), s.size());
        pos_ += s.size();
    }
    void number(uint64_t v) {
        char tmp[20];
        int n = 0;
        do {
            tmp[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0);
        while (n > 0) {
            buffer_[pos_++] = tmp[--n];
        }
    }
    void padded(uint64_t v, int width) {
        for (int i = width - 1; i >= 0; --i) {
            buffer_[pos_ + i] = static_cast<char>('0' + v % 10);
            v /= 10;
        }
        pos_ += width;
    }
    // "yyyy-MM-dd HH:mm:ss,SSS" for a day already written as "yyyy-MM-dd ".
    void timestamp(std::string_view dayText, int64_t msInDay) {
        put(dayText);
        padded(msInDay / 3600000, 2);
        put(':');
        padded(msInDay / 60000 % 60, 2);
        put(':');
        padded(msInDay / 1000 % 60, 2);
        put(',');
        padded(msInDay % 1000, 3);
    }
    size_t size() const { return pos_; }
    size_t room() const { return capacity_ - pos_; }
    std::string_view view() const { return {buffer_.get(), pos_}; }
    void clear() { pos_ = 0; }

  private:
    std::unique_ptr<char[]> buffer_;
    size_t capacity_;
    size_t pos_ = 0;
};

// The numbers of the messages: their digits vary from line to line, which the merge of
// entries ignores.
inline void smallNumber(Out& out, Rng& rng) {
    out.number(rng.chance(900000) ? rng.between(1, 20) : rng.between(21, 999));
}
inline void largeNumber(Out& out, Rng& rng) {
    out.number(rng.between(1000, 9999999));
}
inline void milliseconds(Out& out, Rng& rng) {
    out.number(rng.chance(800000) ? rng.between(1, 999) : rng.between(1000, 60000));
}
inline void ipAddress(Out& out, Rng& rng) {
    out.put("10.");
    out.number(rng.below(8));
    out.put('.');
    out.number(rng.below(256));
    out.put('.');
    out.number(rng.between(1, 254));
}
inline void port(Out& out, Rng& rng) {
    out.number(rng.between(1024, 65535));
}

// Hands the block to sink once less than `room` is left in it, and empties it; false once
// sink refused a block. At the end, a room of SIZE_MAX hands over whatever is left.
inline bool handOver(Out& out, size_t room, uint64_t& flushed,
                     const std::function<bool(std::string_view)>& sink) {
    if (out.room() >= room || out.size() == 0) {
        return true;
    }
    flushed += out.size();
    const bool taken = sink(out.view());
    out.clear();
    return taken;
}
