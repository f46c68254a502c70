#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The lines of a file as views into its one buffer: only the start offset of each line is
// stored, so the cost is eight bytes a line on top of the file itself.
class Lines {
  public:
    struct FreeDeleter {
        void operator()(int64_t* p) const { std::free(p); }
    };
    // Allocated with malloc, so that a list grown line by line can be enlarged in place.
    using Starts = std::unique_ptr<int64_t[], FreeDeleter>;

    Lines() = default;
    Lines(std::string_view content, std::vector<int64_t> starts, int64_t delimiterLength);
    Lines(std::string_view content, Starts starts, size_t count, int64_t delimiterLength);

    size_t size() const { return count_; }
    std::string_view operator[](size_t i) const {
        const int64_t begin = starts_[i];
        const int64_t end = i + 1 < count_ ? starts_[i + 1] - delimiterLength_
                                           : static_cast<int64_t>(content_.size());
        return {content_.data() + begin, static_cast<size_t>(end - begin)};
    }
    // Byte offset of line i in the file.
    int64_t offset(size_t i) const { return starts_[i]; }

  private:
    std::string_view content_;
    // Not a vector: filling it from several threads must not pay for zeroing it first.
    Starts starts_;
    size_t count_ = 0;
    int64_t delimiterLength_ = 1;
};

// One log file read whole into memory; nothing writes it after construction.
class File {
  public:
    // Prints "Opening path: " and the path; on failure prints "Failed to open file " and
    // the path, then the system's description of the failure, and gives nothing.
    // Only regular files are read, so a FIFO or a device never blocks the load.
    static std::shared_ptr<File> open(const std::string& path, std::string_view delimiter = "\n");

    const std::string& getPath() const { return path_; }
    std::string_view fileContent() const { return {data_, size_}; }
    const Lines& lines() const { return lines_; }
    // Whether the file was cut short on disk while it was mapped: the part that vanished
    // reads as NUL bytes instead of stopping the program.
    bool shrankWhileMapped() const;

    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

  private:
    File() = default;
    bool map(int fd, size_t size);

    const char* data_ = "";
    size_t size_ = 0;
    std::unique_ptr<char[]> buffer_;  // when the file could not be mapped
    void* mapping_ = nullptr;
    size_t mappingSize_ = 0;
    int guardSlot_ = -1;
    std::string path_;
    Lines lines_;
};
