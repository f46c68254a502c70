#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <vector>

// Texts that a parse builds and keeps for as long as its records live: a few large blocks
// instead of one allocation per text. A text appended stays where it is until the arena
// goes, so the views handed out stay valid; moving the arena moves no text. One thread at a
// time appends to one arena.
class TextArena {
  public:
    TextArena() = default;
    explicit TextArena(size_t blockSize) : blockSize_(blockSize == 0 ? 1 : blockSize) {}

    std::string_view append(std::string_view text) { return append({text}); }
    // The parts one after another, as one text.
    std::string_view append(std::initializer_list<std::string_view> parts);

    // Bytes held in blocks, used or not.
    size_t capacity() const { return capacity_; }

  private:
    char* room(size_t size);

    size_t blockSize_ = size_t{1} << 20;
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* next_ = nullptr;
    size_t left_ = 0;
    size_t capacity_ = 0;
};
