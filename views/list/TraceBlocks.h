#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

// A trace cut into display blocks: each line of the text is one block, and a line longer
// than BLOCK_BYTES is cut into several (after a blank near the cut where there is one,
// never inside a UTF-8 sequence), so that no block is ever too long to lay out quickly.
// Only every CHECKPOINT-th block's start is kept, so the index costs a few hundred KB
// for a trace of millions of lines; any block is found from the nearest checkpoint.
class TraceBlocks {
  public:
    static constexpr size_t BLOCK_BYTES = 2048;
    static constexpr int64_t CHECKPOINT = 256;

    struct Block {
        size_t begin = 0;
        size_t end = 0;  // the line break, or the cut, is not part of the block
        // Where the block's line begins and ends in the text.
        bool startsLine = true;
        bool endsLine = true;
    };

    TraceBlocks() = default;
    // Walks the whole text once, in parallel parts for a large one.
    explicit TraceBlocks(std::string_view text);

    std::string_view text() const { return text_; }
    // At least one: an empty text is one empty block.
    int64_t count() const { return count_; }
    Block at(int64_t index) const;
    // The block that starts at `begin`, and where the one after it starts (npos after the last).
    static Block blockAt(std::string_view text, size_t begin, size_t* next);

  private:
    std::string_view text_;
    int64_t count_ = 1;
    // (block index, start offset), ascending.
    std::vector<std::pair<int64_t, size_t>> checkpoints_{{0, 0}};
};
