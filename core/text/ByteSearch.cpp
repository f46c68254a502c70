/*
 * Answers whether a needle occurs in a hay by testing two chosen needle bytes against a whole
 * block of start positions at once, running the full comparison only where both match. holdsNeedle
 * settles empty and overlong needles, packs the rest into a Search and hands it to the kernel
 * picked for the CPU. The AVX2 kernel passes its remainder to the SSE2 one, which passes its own
 * to the scalar loop. The one piece of mutable shared state is an atomic flag that the scoped
 * switch sets and puts back.
 */
#include "core/text/ByteSearch.h"

#include <atomic>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// Bytes below 'A' wrap to large values, so one compare checks both ends: '@' gives 255, 'Z' gives
// 25, '[' gives 26.
unsigned char foldByte(unsigned char c) {
    return static_cast<unsigned char>(c - 'A') < 26 ? static_cast<unsigned char>(c | 0x20) : c;
}

// What a block's bytes are compared with for one needle byte. For a letter the bytes are
// or-ed with 0x20 first: only the letter's two cases give its lower case then.
struct Probe {
    unsigned char byte;
    unsigned char orMask;
};

Probe probeOf(unsigned char c, bool fold) {
    const unsigned char lower = foldByte(c);
    if (fold && lower >= 'a' && lower <= 'z') {
        return {lower, 0x20};
    }
    // Non-letters keep a zero mask, since or-ing would merge different bytes: '[' (0x5B) would
    // become '{' (0x7B).
    return {c, 0};
}

template <bool FOLD>
bool equalAt(const char* at, const char* needle, size_t n) {
    if constexpr (!FOLD) {
        return std::memcmp(at, needle, n) == 0;
    } else {
        for (size_t k = 0; k < n; ++k) {
            if (foldByte(static_cast<unsigned char>(at[k])) !=
                foldByte(static_cast<unsigned char>(needle[k]))) {
                return false;
            }
        }
        return true;
    }
}

bool probeMatches(unsigned char c, Probe p) {
    return static_cast<unsigned char>(c | p.orMask) == p.byte;
}

// The start positions from `from` to `last` one by one.
template <bool FOLD>
bool scalarFrom(const char* hay, size_t from, size_t last, const char* needle, size_t n,
                size_t first, Probe p1) {
    // An empty range is fine: the SSE2 loop may arrive with `from` equal to last + 1. The second
    // probe is not needed here, because equalAt decides.
    for (size_t s = from; s <= last; ++s) {
        if (probeMatches(static_cast<unsigned char>(hay[s + first]), p1) &&
            equalAt<FOLD>(hay + s, needle, n)) {
            return true;
        }
    }
    return false;
}

// One search's inputs, borrowed and not owned. A hay of 100 bytes and a needle of 5 give last =
// 95, so 96 starts.
struct Search {
    const char* hay;
    size_t last;  // the last start position
    const char* needle;
    size_t n, first, second;
    Probe p1, p2;
};

#if defined(__x86_64__)

template <bool FOLD>
bool searchSse2(const Search& s) {
    const __m128i b1 = _mm_set1_epi8(static_cast<char>(s.p1.byte));
    const __m128i b2 = _mm_set1_epi8(static_cast<char>(s.p2.byte));
    const __m128i m1 = _mm_set1_epi8(static_cast<char>(s.p1.orMask));
    const __m128i m2 = _mm_set1_epi8(static_cast<char>(s.p2.orMask));
    // A block needs 16 valid starts. With last = 95 six blocks cover everything and `at` ends at
    // 96; with last = 99 four starts are left for the scalar loop.
    size_t at = 0;
    // Every byte loaded lies at or before the last start position plus the probe's offset,
    // inside the hay.
    for (; at + 16 <= s.last + 1; at += 16) {
        const __m128i v1 = _mm_or_si128(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.hay + at + s.first)), m1);
        const __m128i v2 = _mm_or_si128(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.hay + at + s.second)), m2);
        // Bit k is set when both probes match for the start at + k.
        auto mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(v1, b1), _mm_cmpeq_epi8(v2, b2))));
        while (mask != 0) {
            // __builtin_ctz is undefined for zero, which the loop condition rules out.
            const size_t bit = static_cast<size_t>(__builtin_ctz(mask));
            if (equalAt<FOLD>(s.hay + at + bit, s.needle, s.n)) {
                return true;
            }
            // Clears the lowest set bit, moving on to the next candidate.
            mask &= mask - 1;
        }
    }
    return scalarFrom<FOLD>(s.hay, at, s.last, s.needle, s.n, s.first, s.p1);
}

// The target attribute allows AVX2 instructions in this function alone, so it may run only after
// the CPU check in kernels().
template <bool FOLD>
__attribute__((target("avx2"))) bool searchAvx2(const Search& s) {
    const __m256i b1 = _mm256_set1_epi8(static_cast<char>(s.p1.byte));
    const __m256i b2 = _mm256_set1_epi8(static_cast<char>(s.p2.byte));
    const __m256i m1 = _mm256_set1_epi8(static_cast<char>(s.p1.orMask));
    const __m256i m2 = _mm256_set1_epi8(static_cast<char>(s.p2.orMask));
    size_t at = 0;
    for (; at + 32 <= s.last + 1; at += 32) {
        const __m256i v1 = _mm256_or_si256(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s.hay + at + s.first)), m1);
        const __m256i v2 = _mm256_or_si256(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s.hay + at + s.second)), m2);
        auto mask = static_cast<unsigned>(_mm256_movemask_epi8(
            _mm256_and_si256(_mm256_cmpeq_epi8(v1, b1), _mm256_cmpeq_epi8(v2, b2))));
        while (mask != 0) {
            const size_t bit = static_cast<size_t>(__builtin_ctz(mask));
            if (equalAt<FOLD>(s.hay + at + bit, s.needle, s.n)) {
                return true;
            }
            mask &= mask - 1;
        }
    }
    // When the blocks covered every start, `at` is last + 1 and the subtraction below would wrap
    // to a huge count.
    if (at > s.last) {
        return false;
    }
    // What is left is shorter than a step of 32: the 16-byte steps take it.
    Search rest = s;
    // Hay and last move together; first and second stay, being offsets from a start. With last =
    // 99, `at` is 96 and the rest has last = 3.
    rest.hay += at;
    rest.last -= at;
    return searchSse2<FOLD>(rest);
}

using SearchFn = bool (*)(const Search&);

struct Kernels {
    SearchFn exact;
    SearchFn folded;
};

constexpr Kernels BASELINE{searchSse2<false>, searchSse2<true>};

std::atomic<bool> baselineOnly{false};

// The CPU is asked once, on the first call, under the thread-safe initialization of a local
// static. The override is read on every call, so it affects searches on all threads.
const Kernels& kernels() {
    static const Kernels best = [] {
        // Needed in case a search runs from a static initializer, before the CPU data is filled
        // in.
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx2")) {
            return Kernels{searchAvx2<false>, searchAvx2<true>};
        }
        return BASELINE;
    }();
    return baselineOnly.load(std::memory_order_relaxed) ? BASELINE : best;
}

#endif

}  // namespace

#if defined(__x86_64__)
// exchange returns the previous choice in the same step, so nested scopes unwind in order.
ScopedBaselineByteSearch::ScopedBaselineByteSearch(bool baseline)
    : saved_(baselineOnly.exchange(baseline)) {}
ScopedBaselineByteSearch::~ScopedBaselineByteSearch() {
    baselineOnly.store(saved_);
}
#else
// Plain loops are the only kind there.
ScopedBaselineByteSearch::ScopedBaselineByteSearch(bool) : saved_(false) {}
ScopedBaselineByteSearch::~ScopedBaselineByteSearch() = default;
#endif

bool holdsNeedle(std::string_view hay, std::string_view needle, size_t first, size_t second,
                 bool fold) {
    const size_t n = needle.size();
    // Must come before needle[first] is read, as an empty needle has no valid position.
    if (n == 0) {
        return true;
    }
    // Keeps hay.size() - n below from wrapping.
    if (n > hay.size()) {
        return false;
    }
    // Both positions must be less than n; they are not checked here.
    const Search s{hay.data(),
                   hay.size() - n,
                   needle.data(),
                   n,
                   first,
                   second,
                   probeOf(static_cast<unsigned char>(needle[first]), fold),
                   probeOf(static_cast<unsigned char>(needle[second]), fold)};
#if defined(__x86_64__)
    return fold ? kernels().folded(s) : kernels().exact(s);
#else
    return fold ? scalarFrom<true>(s.hay, 0, s.last, s.needle, n, first, s.p1)
                : scalarFrom<false>(s.hay, 0, s.last, s.needle, n, first, s.p1);
#endif
}
