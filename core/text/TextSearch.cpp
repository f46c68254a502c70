#include "core/text/TextSearch.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "core/text/Utf8.h"

namespace {

constexpr uint64_t HIGH_BITS = 0x8080808080808080ULL;

char asciiFold(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// A-Z to a-z in eight ASCII bytes at once; no sum carries into the next byte.
uint64_t asciiFoldWord(uint64_t word) {
    const uint64_t fromA = word + 0x3f3f3f3f3f3f3f3fULL;  // high bit where the byte >= 'A'
    const uint64_t pastZ = word + 0x2525252525252525ULL;  // high bit where the byte > 'Z'
    return word | (((fromA ^ pastZ) & HIGH_BITS) >> 2);
}

uint64_t wordAt(const char* p) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    return word;
}

char32_t foldChar(char32_t c) {
    if (c < 0x80) {
        return static_cast<char32_t>(asciiFold(static_cast<char>(c)));
    }
    return static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
}

// The ASCII characters that some non-ASCII character folds to (with today's data k, from
// the Kelvin sign, and s, from the long s), taken from ICU's data once rather than listed,
// so a newer Unicode cannot add one unseen. Cased scripts all lie in the first two planes;
// the rest of the code space would only make the first search wait.
const std::array<bool, 128>& asciiFoldTargets() {
    static const std::array<bool, 128> targets = [] {
        std::array<bool, 128> t{};
        for (UChar32 c = 0x80; c <= 0x1FFFF; ++c) {
            const UChar32 folded = u_foldCase(c, U_FOLD_CASE_DEFAULT);
            if (folded < 0x80) {
                t[static_cast<size_t>(folded)] = true;
            }
        }
        return t;
    }();
    return targets;
}

bool hasNonAscii(std::string_view bytes) {
    const char* p = bytes.data();
    const size_t n = bytes.size();
    if (n < 8) {
        for (size_t i = 0; i < n; ++i) {
            if (static_cast<unsigned char>(p[i]) >= 0x80) {
                return true;
            }
        }
        return false;
    }
    size_t i = 0;
    // Four words a step: one test per 32 bytes.
    for (; i + 32 <= n; i += 32) {
        if ((wordAt(p + i) | wordAt(p + i + 8) | wordAt(p + i + 16) | wordAt(p + i + 24)) &
            HIGH_BITS) {
            return true;
        }
    }
    for (; i + 8 <= n; i += 8) {
        if (wordAt(p + i) & HIGH_BITS) {
            return true;
        }
    }
    // The last eight bytes, overlapping what was tested, instead of a loop over the rest.
    return (wordAt(p + n - 8) & HIGH_BITS) != 0;
}

// Decodes (and folds) the bytes into UTF-8 a block at a time and finds the key in that,
// so a trace of any length is searched in bounded memory. Both sides are well-formed
// UTF-8, so a byte search finds exactly the character matches. onHit(begin, end) gets the
// bytes of the matched characters and returns whether to go on.
template <bool WANT_RANGES, typename OnHit>
void searchShown(std::string_view bytes, std::string_view key, bool fold, OnHit onHit) {
    constexpr size_t BLOCK = size_t{1} << 16;
    thread_local std::string shown;
    // For each byte of `shown`, where its character starts in `bytes`.
    thread_local std::vector<size_t> origin;
    shown.clear();
    origin.clear();
    size_t next = 0;  // the first byte not decoded yet
    size_t from = 0;  // where in `shown` the next hit may start
    const char* const data = bytes.data();
    for (;;) {
        const size_t wanted = BLOCK + key.size();
        while (next < bytes.size() && shown.size() < wanted) {
            // Logs are mostly ASCII: runs of it are copied (and folded) eight bytes at a time.
            const size_t limit = std::min(bytes.size(), next + (wanted - shown.size()));
            size_t run = next;
            while (run + 8 <= limit && (wordAt(data + run) & HIGH_BITS) == 0) {
                run += 8;
            }
            while (run < limit && static_cast<unsigned char>(data[run]) < 0x80) {
                ++run;
            }
            if (run > next) {
                const size_t at = shown.size();
                shown.resize(at + (run - next));
                char* out = shown.data() + at;
                size_t k = next;
                if (fold) {
                    for (; k + 8 <= run; k += 8, out += 8) {
                        const uint64_t word = asciiFoldWord(wordAt(data + k));
                        std::memcpy(out, &word, 8);
                    }
                    for (; k < run; ++k) {
                        *out++ = asciiFold(data[k]);
                    }
                } else {
                    std::memcpy(out, data + next, run - next);
                }
                if constexpr (WANT_RANGES) {
                    for (k = next; k < run; ++k) {
                        origin.push_back(k);
                    }
                }
                next = run;
                continue;
            }
            const utf8::Decoded d = utf8::decodeAt(bytes, next);
            const size_t before = shown.size();
            utf8::append(shown, fold ? foldChar(d.codePoint) : d.codePoint);
            if constexpr (WANT_RANGES) {
                origin.insert(origin.end(), shown.size() - before, next);
            }
            next += d.length;
        }
        while (from + key.size() <= shown.size()) {
            const void* hit =
                memmem(shown.data() + from, shown.size() - from, key.data(), key.size());
            if (hit == nullptr) {
                break;
            }
            const auto at = static_cast<size_t>(static_cast<const char*>(hit) - shown.data());
            const size_t end = at + key.size();
            if constexpr (WANT_RANGES) {
                if (!onHit(origin[at], end < shown.size() ? origin[end] : next)) {
                    return;
                }
            } else if (!onHit(size_t{0}, size_t{0})) {
                return;
            }
            from = end;
        }
        if (next >= bytes.size()) {
            return;
        }
        // A hit that runs into the next block starts in the last key.size() - 1 bytes.
        const size_t keep = std::max(from, shown.size() - std::min(shown.size(), key.size() - 1));
        shown.erase(0, keep);
        if constexpr (WANT_RANGES) {
            origin.erase(origin.begin(), origin.begin() + static_cast<std::ptrdiff_t>(keep));
        }
        from = 0;
    }
}

}  // namespace

TextSearch::TextSearch(std::string_view searchText, bool ignoreCase) : ignoreCase_(ignoreCase) {
    key_.reserve(searchText.size());
    for (size_t i = 0; i < searchText.size();) {
        const utf8::Decoded d = utf8::decodeAt(searchText, i);
        const char32_t c = ignoreCase ? foldChar(d.codePoint) : d.codePoint;
        utf8::append(key_, c);
        asciiKey_ = asciiKey_ && c < 0x80;
        latin1InKey_ = latin1InKey_ || (c >= 0x80 && c <= 0xFF);
        i += d.length;
    }
    const std::array<bool, 128>* targets = ignoreCase ? &asciiFoldTargets() : nullptr;
    size_t runStart = 0;
    for (size_t k = 0; k <= key_.size(); ++k) {
        const auto c = k < key_.size() ? static_cast<unsigned char>(key_[k]) : 0x80;
        const bool target = c < 0x80 && targets != nullptr && (*targets)[c];
        foldTargetInKey_ = foldTargetInKey_ || target;
        if (c >= 0x80 || target) {
            if (k - runStart > anchor_.size()) {
                anchor_ = key_.substr(runStart, k - runStart);
            }
            runStart = k + 1;
        }
    }
    keyPivot_ = rarestByte(key_);
    anchorPivot_ = rarestByte(anchor_);
}

bool TextSearch::foundIn(std::string_view bytes) const {
    if (key_.empty()) {
        return true;
    }
    // A hit in the bytes themselves is a hit in the shown text: both are the same
    // well-formed characters there. The byte search misses only hits that involve
    // characters it cannot see, and those still hold the anchor.
    if (ignoreCase_) {
        if (asciiKey_) {
            if (!foldTargetInKey_) {
                return containsFoldedAround(bytes, key_, keyPivot_);
            }
            if (!anchor_.empty() && !containsFoldedAround(bytes, anchor_, anchorPivot_)) {
                return false;
            }
            if (containsFoldedAround(bytes, key_, keyPivot_)) {
                return true;
            }
            if (!hasNonAscii(bytes)) {
                return false;
            }
        } else {
            if (!hasNonAscii(bytes)) {
                return false;
            }
            // Folding the ASCII letters alone is enough for a hit here: they fold to the
            // key's, and the other bytes are the key's own characters.
            if (containsFoldedAround(bytes, key_, keyPivot_)) {
                return true;
            }
            if (!anchor_.empty() && !containsFoldedAround(bytes, anchor_, anchorPivot_)) {
                return false;
            }
        }
    } else {
        if (containsText(bytes, key_, false)) {
            return true;
        }
        if (asciiKey_ || !latin1InKey_) {
            return false;
        }
        if (!anchor_.empty() && !containsText(bytes, anchor_, false)) {
            return false;
        }
        if (utf8::valid(bytes)) {
            return false;
        }
    }
    bool found = false;
    searchShown<false>(bytes, key_, ignoreCase_, [&](size_t, size_t) {
        found = true;
        return false;
    });
    return found;
}

std::vector<TextRange> TextSearch::rangesIn(std::string_view bytes) const {
    if (key_.empty()) {
        return {};
    }
    const bool careful = ignoreCase_ ? (!asciiKey_ || foldTargetInKey_) && hasNonAscii(bytes)
                                     : !asciiKey_ && latin1InKey_ && !utf8::valid(bytes);
    if (!careful) {
        if (!ignoreCase_) {
            return ranges(bytes, key_);
        }
        // An ASCII text holds no non-ASCII key, and a non-ASCII byte matches no ASCII key
        // character.
        return asciiKey_ ? ranges(asciiLower(bytes), key_) : std::vector<TextRange>{};
    }
    std::vector<TextRange> hits;
    searchShown<true>(bytes, key_, ignoreCase_, [&](size_t begin, size_t end) {
        hits.push_back({static_cast<int64_t>(begin), static_cast<int64_t>(end)});
        return true;
    });
    return hits;
}
