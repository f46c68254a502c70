#include "views/list/TraceBlocks.h"

#include <algorithm>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/base/Parallel.h"

namespace {

// Below this, one thread walks the text faster than parts can be handed out.
constexpr size_t SERIAL_BELOW = 4 << 20;
// How far back from a cut a blank is looked for, so that words stay whole.
constexpr size_t BLANK_REACH = 256;

bool continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Where a line that runs past `limit` is cut: after the last blank shortly before it, or else
// at the start of the character that `limit` falls in.
size_t cutBefore(std::string_view text, size_t begin, size_t limit) {
    for (size_t at = limit; at > begin && at + BLANK_REACH > limit; --at) {
        if (text[at - 1] == ' ' || text[at - 1] == '\t') {
            return at;
        }
    }
    size_t cut = limit;
    // A UTF-8 sequence is at most four bytes; a longer run of continuation bytes is not one.
    for (int back = 0; back < 3 && cut > begin + 1 && continuation(text[cut]); ++back) {
        --cut;
    }
    return continuation(text[cut]) ? limit : cut;
}

// Calls `found` with the offset of every '\n' in [begin, end), in order. Sixteen bytes are
// compared at once: traces of millions of short lines would spend more time in calls to
// memchr than in looking.
template <typename Found>
void forEachLineBreak(std::string_view text, size_t begin, size_t end, Found found) {
    size_t at = begin;
#if defined(__SSE2__)
    const __m128i newline = _mm_set1_epi8('\n');
    for (; at + 16 <= end; at += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
        auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, newline)));
        while (mask != 0) {
            found(at + static_cast<size_t>(__builtin_ctz(mask)));
            mask &= mask - 1;
        }
    }
#endif
    for (; at < end; ++at) {
        if (text[at] == '\n') {
            found(at);
        }
    }
}

struct Part {
    size_t begin = 0;
    size_t end = 0;
    int64_t count = 0;
    std::vector<size_t> checkpoints;  // starts of local blocks 0, CHECKPOINT, 2 CHECKPOINT ...
};

}  // namespace

TraceBlocks::Block TraceBlocks::blockAt(std::string_view text, size_t begin, size_t* next) {
    Block block;
    block.begin = begin;
    block.startsLine = begin == 0 || text[begin - 1] == '\n';
    const size_t limit = std::min(text.size(), begin + BLOCK_BYTES);
    // A line break right at the limit still ends the block there, leaving no empty block.
    const size_t look = std::min(text.size(), limit + 1);
    const void* found = std::memchr(text.data() + begin, '\n', look - begin);
    if (found != nullptr) {
        block.end = static_cast<size_t>(static_cast<const char*>(found) - text.data());
        *next = block.end + 1;
    } else if (limit == text.size()) {
        block.end = text.size();
        *next = std::string::npos;
    } else {
        block.end = cutBefore(text, begin, limit);
        block.endsLine = false;
        *next = block.end;
    }
    return block;
}

TraceBlocks::TraceBlocks(std::string_view text) : text_(text) {
    // Parts start at line starts, where the cutting starts afresh, so each part is walked on
    // its own; a line longer than a part simply leaves the parts after it empty.
    const size_t parts = text.size() < SERIAL_BELOW ? 1 : workerCount() * 2;
    std::vector<Part> walked(parts);
    for (size_t k = 0; k < parts; ++k) {
        size_t begin = text.size() * k / parts;
        if (k > 0) {
            // No line break after the split point: the part before runs to the end.
            const void* found = std::memchr(text.data() + begin, '\n', text.size() - begin);
            begin = found == nullptr
                        ? std::string::npos
                        : static_cast<size_t>(static_cast<const char*>(found) - text.data()) + 1;
            begin = std::max(begin, walked[k - 1].begin);
        }
        walked[k].begin = begin;
    }
    for (size_t k = 0; k + 1 < parts; ++k) {
        walked[k].end = walked[k + 1].begin;
    }
    // The last part also takes the empty block after a final line break.
    walked.back().end = std::string::npos;
    parallelFor(parts, [&](size_t k) {
        Part& part = walked[k];
        if (part.begin == part.end) {
            return;
        }
        const auto add = [&part](size_t begin) {
            if (part.count % CHECKPOINT == 0) {
                part.checkpoints.push_back(begin);
            }
            ++part.count;
        };
        // A line shorter than a block is one block; only longer lines are cut block by block.
        const size_t stop = std::min(part.end, text.size());
        size_t lineStart = part.begin;
        forEachLineBreak(text, part.begin, stop, [&](size_t lineBreak) {
            if (lineBreak - lineStart <= BLOCK_BYTES) {
                add(lineStart);
            } else {
                for (size_t at = lineStart; at <= lineBreak;) {
                    add(at);
                    blockAt(text, at, &at);
                }
            }
            lineStart = lineBreak + 1;
        });
        if (part.end == std::string::npos) {
            // The last line, without a line break after it; empty after a final one.
            for (size_t at = lineStart; at != std::string::npos;) {
                add(at);
                blockAt(text, at, &at);
            }
        }
    });
    checkpoints_.clear();
    count_ = 0;
    for (const Part& part : walked) {
        for (size_t c = 0; c < part.checkpoints.size(); ++c) {
            checkpoints_.emplace_back(count_ + static_cast<int64_t>(c) * CHECKPOINT,
                                      part.checkpoints[c]);
        }
        count_ += part.count;
    }
}

TraceBlocks::Block TraceBlocks::at(int64_t index) const {
    index = std::clamp<int64_t>(index, 0, count_ - 1);
    auto checkpoint = std::upper_bound(
        checkpoints_.begin(), checkpoints_.end(), index,
        [](int64_t i, const std::pair<int64_t, size_t>& c) { return i < c.first; });
    --checkpoint;
    size_t next = checkpoint->second;
    Block block = blockAt(text_, next, &next);
    for (int64_t i = checkpoint->first; i < index && next != std::string::npos; ++i) {
        block = blockAt(text_, next, &next);
    }
    return block;
}
