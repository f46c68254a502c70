#pragma once

#include <cstddef>
#include <string_view>

// Byte searches that look at 16 or 32 bytes a step (SSE2 on every x86-64, AVX2 where the CPU
// has it, chosen when the program starts; plain loops elsewhere).

// Whether hay holds needle. With `fold`, the ASCII letters compare without regard to case and
// every other byte exactly. The places tried are those where needle[first] and needle[second]
// both match, a block at a time: a rare byte of the needle for `first` keeps them few.
// first and second are positions in a non-empty needle and may be the same.
bool holdsNeedle(std::string_view hay, std::string_view needle, size_t first, size_t second,
                 bool fold);

// For tests, for a scope: with `baseline`, the 16-byte steps alone, as on a CPU without AVX2
// (false: what the CPU allows). The scope ends with the choice before it again.
class ScopedBaselineByteSearch {
  public:
    explicit ScopedBaselineByteSearch(bool baseline);
    ~ScopedBaselineByteSearch();
    ScopedBaselineByteSearch(const ScopedBaselineByteSearch&) = delete;
    ScopedBaselineByteSearch& operator=(const ScopedBaselineByteSearch&) = delete;

  private:
    bool saved_;
};
