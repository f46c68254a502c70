#include "core/records/TextArena.h"

#include <cstring>

std::string_view TextArena::append(std::initializer_list<std::string_view> parts) {
    size_t size = 0;
    for (std::string_view part : parts) {
        size += part.size();
    }
    if (size == 0) {
        return {};
    }
    char* const begin = room(size);
    char* at = begin;
    for (std::string_view part : parts) {
        // An empty part may view nothing at all, and memcpy takes no null pointer.
        if (!part.empty()) {
            std::memcpy(at, part.data(), part.size());
            at += part.size();
        }
    }
    return {begin, size};
}

char* TextArena::room(size_t size) {
    if (size > left_) {
        // A text larger than a quarter block gets a block of its own, so the room left in
        // the current block is not thrown away for it.
        if (size > blockSize_ / 4) {
            blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
            capacity_ += size;
            return blocks_.back().get();
        }
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(blockSize_));
        capacity_ += blockSize_;
        next_ = blocks_.back().get();
        left_ = blockSize_;
    }
    char* const at = next_;
    next_ += size;
    left_ -= size;
    return at;
}
