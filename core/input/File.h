#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/input/Buffer.h"
#include "core/input/Decompress.h"

// The lines of a file as views into its one buffer: only the start offset of each line is
// stored, so the cost is eight bytes a line on top of the file itself.
// What loading a file of `size` bytes (read from `fd` at `offset`) takes at least: its text
// and the index of its lines, whose number is estimated from a few windows of the file.
uint64_t estimatedLoadBytes(int fd, off_t offset, uint64_t size);
// Whether a load of `needed` bytes is to start with `allowed` left (see memoryAllowed).
bool fitsInMemory(uint64_t needed, uint64_t allowed);

class Lines {
  public:
    struct FreeDeleter {
        FreeDeleter() noexcept : owned(true) {}
        explicit FreeDeleter(bool owns) noexcept : owned(owns) {}
        // False for lines that borrow the starts of others (borrow()).
        bool owned;
        void operator()(int64_t* p) const {
            if (owned) {
                std::free(p);
            }
        }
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
    // The same lines, viewing this list's starts, which must outlive it.
    Lines borrow() const { return borrowed(content_, starts_.get(), count_, delimiterLength_); }
    // Lines viewing `count` starts owned by someone else, who keeps them in place meanwhile.
    static Lines borrowed(std::string_view content, const int64_t* starts, size_t count,
                          int64_t delimiterLength);

  private:
    std::string_view content_;
    // Not a vector: filling it from several threads must not pay for zeroing it first.
    Starts starts_;
    size_t count_ = 0;
    int64_t delimiterLength_ = 1;
};

// Consecutive lines of a text: line j is [starts[j], starts[j + 1] - delimiterLength), so
// there is one start more than lines (for the last line of a text, one past its end as if a
// delimiter followed).
struct LineRun {
    const char* text = nullptr;
    const int64_t* starts = nullptr;
    size_t count = 0;
    int64_t delimiterLength = 1;
    std::string_view operator[](size_t j) const {
        return {text + starts[j], static_cast<size_t>(starts[j + 1] - delimiterLength - starts[j])};
    }
};

// Work on the lines done while the read brings them in, each piece while its bytes are
// still in the CPU's cache, instead of in a pass of its own over the whole text afterwards.
// The text is read in parts side by side; every line is handed over once, to the part it
// begins in, and the lines of one part come in order, from one thread at a time.
class LineScan {
  public:
    virtual ~LineScan() = default;
    // Before any line.
    virtual void begin(size_t parts) = 0;
    // Lines of `part`, the first of them the part's line number `first` (from 0).
    virtual void scan(size_t part, size_t first, const LineRun& lines) = 0;
    // After the last line: the file's number of the first line of each part. A file cut
    // while it was read has fewer parts than begun; the lines of the others are not its own.
    virtual void end(const std::vector<size_t>& firstLines) = 0;
};

// The text of an archive and its lines while it is being decompressed, so that work on the
// first lines can begin before the last ones are there. Written by the opening thread as it
// splits the text; read from any thread through a Held view, during which neither the text
// nor the line starts move.
class LinesSoFar {
  public:
    struct Held {
        std::shared_lock<std::shared_mutex> text, starts;
        // The lines whose end is known: the first `whole` of `lines`.
        Lines lines;
        size_t whole = 0;
        // The text is all there, and `lines` are all its lines.
        bool ended = false;
        // No more lines come: the opening gave up, or the text moved (so any view into it
        // taken before is void), or the archive holds text that is not split here.
        bool over = false;
        const char* data = nullptr;
    };
    // Waits until `count` lines are whole, the text ended, or `stop` says so
    // (asked every few milliseconds); then holds what is there.
    Held hold(size_t count, const std::function<bool()>& stop);

    // For the opening thread. The text moves only while `textMoving` is held exclusively,
    // the starts only while `startsMoving` is, and whoever moves them says where they went
    // before letting go.
    std::shared_mutex& textMoving() { return textMoving_; }
    std::shared_mutex& startsMoving() { return startsMoving_; }
    void textAt(const char* data);
    void startsAt(const int64_t* starts);
    // `count` starts are written, and the text is there up to `size`.
    void grew(size_t size, size_t count);
    // The last line is whole too (complete), or no more lines come; once.
    void end(bool complete);
    // The text is about to go: waits until nobody holds it, and no hold gives it again.
    void abandon();

  private:
    std::shared_mutex textMoving_, startsMoving_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    const char* data_ = nullptr;
    const int64_t* starts_ = nullptr;
    size_t size_ = 0, count_ = 0;
    bool moved_ = false, ended_ = false, over_ = false;
};

// What the opening of a file is doing, for the loading screen: most files are only read;
// an archive is decompressed first, and UTF-16 text is decoded to UTF-8.
enum class FileStage { opening, decompressing, decoding };

struct OpenOptions {
    std::string_view delimiter = "\n";
    // Archives are decompressed and UTF-16 text is decoded; off, the bytes are taken as
    // they are.
    bool decode = true;
    // With the stage and how far it is, 0 to 100, as the work goes on; from the opening
    // thread.
    std::function<void(FileStage stage, double percent)> progress;
    // Asked now and then while reading and decoding (from the reading threads); true stops
    // the opening, which then gives nothing.
    std::function<bool()> cancelled;
    // Shown every line as it is split; the file keeps it when the lines it saw are the
    // file's lines (File::scannedBy).
    std::shared_ptr<LineScan> scan;
    // Told of the lines of an archive as they are split, after `scan` saw them.
    std::shared_ptr<LinesSoFar> soFar;
};

// Why an opening gave nothing, beyond the lines it printed.
struct OpenFailure {
    std::string description;
    // The bytes are an archive or text that cannot be decoded: the description is the
    // decoder's reason, which the user must see.
    bool undecodable = false;
    bool cancelled = false;
    // Memory ran out (or the text would pass memoryAllowed()) while the file was read or
    // decoded: its size, and how it was encoded, tell how much it needs.
    bool outOfMemory = false;
    uint64_t fileBytes = 0;
    Encoding encoding = Encoding::plain;
};

class File;

// A file read whole, or why it could not be read: the failure is a value beside the file,
// never a null pointer with an out-parameter.
struct FileOrFailure {
    // Implicit both ways, so that a reader returns whichever it has.
    FileOrFailure(std::shared_ptr<File> read) : file(std::move(read)) {}  // NOLINT
    FileOrFailure(OpenFailure why) : failure(std::move(why)) {}           // NOLINT
    explicit operator bool() const { return file != nullptr; }

    std::shared_ptr<File> file;
    // Only without a file.
    OpenFailure failure;
};

// One log file read whole into memory the program owns, so that whatever happens to the
// file afterwards (appends, writes in place, truncation, deletion) the text stays as read.
// Nothing writes it after construction.
class File {
  public:
    // Prints "Opening path: " and the path; on failure prints "Failed to open file " and
    // the path, then the system's description of the failure, and gives nothing.
    // Only regular files are read, so a FIFO or a device never blocks the load; the path
    // "-" is standard input, read to its end whatever it is.
    static std::shared_ptr<File> open(const std::string& path, std::string_view delimiter = "\n");
    static FileOrFailure read(const std::string& path, const OpenOptions& options);
    // read(), for callers that need only the file.
    static std::shared_ptr<File> open(const std::string& path, const OpenOptions& options,
                                      OpenFailure* failure = nullptr);

    const std::string& getPath() const { return path_; }
    std::string_view fileContent() const {
        return grown_ ? std::string_view(grown_->data(), grownSize_) : text_.view();
    }
    const Lines& lines() const { return lines_; }
    // How the file stored its text; what the lines hold is always the decoded text.
    Encoding encoding() const { return encoding_; }
    // Whether the lines are not the file's bytes as they are: a container runtime's wrapping
    // or colour codes were taken off (Unwrap.h). Line numbers are the file's all the same.
    bool unwrapped() const { return unwrapped_; }
    // The lines left empty because their text was joined to the line before them (a
    // container runtime's parts of one long line), ascending.
    const std::vector<int64_t>& foldedLines() const { return folded_; }
    // The scan the opening was given, when it saw every line of the file as lines() holds
    // them; none when the lines were unwrapped or the opening could not show them.
    const LineScan* scannedBy() const { return scanned_.get(); }

    // The file the text was read from, as it was when opened: a path that names another
    // file since (renamed away and created anew) is told by these. Zero for standard input.
    struct Identity {
        uint64_t device = 0;
        uint64_t inode = 0;
        bool operator==(const Identity&) const = default;
    };
    Identity identity() const { return identity_; }

    // The text of `base` followed by `added`, split at "\n" as open() splits it: a followed
    // file that grew, without reading again what was read before (which the file may no
    // longer hold). The path and identity are those of `base`. Throws std::bad_alloc when
    // memory runs out.
    static std::shared_ptr<File> extended(const File& base, std::string_view added);

    File(const File&) = delete;
    File& operator=(const File&) = delete;

  private:
    File() = default;
    // Takes a container runtime's wrapping and colour codes off the lines, when they have any.
    // `escapes`: whether the text holds an escape byte, when the read found out.
    // `soFar`: told that the text moved, when the lines were shown to it as they came.
    void unwrap(std::optional<bool> escapes = std::nullopt, LinesSoFar* soFar = nullptr);

    Buffer text_;
    // The text of a followed file, once it grew: one buffer with room to spare, shared by
    // the files that extend one another. Each of them reads only its first grownSize_
    // bytes, which nothing writes again; the bytes past them are written by at most one
    // extension (the one that claims `extendedInPlace_`), before its file is handed on.
    std::shared_ptr<Buffer> grown_;
    size_t grownSize_ = 0;
    mutable std::atomic<bool> extendedInPlace_{false};
    Encoding encoding_ = Encoding::plain;
    bool unwrapped_ = false;
    std::vector<int64_t> folded_;
    Identity identity_;
    std::string path_;
    Lines lines_;
    std::shared_ptr<const LineScan> scanned_;
};
