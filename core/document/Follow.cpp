#include "core/document/Follow.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/layout/DayScan.h"
#include "core/records/EntryParser.h"

namespace {

// The first bytes of the text: a file cut and written anew rarely starts as the old did.
constexpr size_t HEAD_BYTES = 4096;
// The bytes before the end of what was read: a file rewritten to at least its old length
// shows there.
constexpr size_t END_BYTES = 256;
// A file that replaced the followed one is loaded once it holds a dated line, or this much.
constexpr size_t WORTH_LOADING_BYTES = size_t{1} << 20;

class FdGuard {
  public:
    explicit FdGuard(int fd) : fd_(fd) {}
    ~FdGuard() { ::close(fd_); }
    FdGuard(const FdGuard&) = delete;
    FdGuard& operator=(const FdGuard&) = delete;

  private:
    int fd_;
};

// Up to `size` bytes at `offset`, fewer at the end of the file; false on a failed read.
bool readAt(int fd, std::string& into, size_t size, size_t offset) {
    into.resize(size);
    size_t got = 0;
    while (got < size) {
        const ssize_t n =
            ::pread(fd, into.data() + got, size - got, static_cast<off_t>(offset + got));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    into.resize(got);
    return true;
}

bool sameBytes(int fd, std::string_view expected, size_t offset) {
    std::string found;
    return readAt(fd, found, expected.size(), offset) && found == expected;
}

// A file made anew by a rotation is empty for a while, and a log starts with a dated line:
// the list on view stays until there is something to load in its place.
bool worthLoading(int fd, size_t size, const Layout& layout) {
    if (size >= WORTH_LOADING_BYTES) {
        return true;
    }
    std::string bytes;
    if (!readAt(fd, bytes, size, 0)) {
        return false;
    }
    for (size_t begin = 0;;) {
        const size_t end = bytes.find('\n', begin);
        if (end == std::string::npos) {
            return false;
        }
        if (layout.dayOf(std::string_view(bytes).substr(begin, end - begin))) {
            return true;
        }
        begin = end + 1;
    }
}

}  // namespace

bool worthLoading(const File& file, const Layout& layout) {
    const Lines& lines = file.lines();
    if (file.fileContent().size() >= WORTH_LOADING_BYTES) {
        return true;
    }
    // The last line is partial, or the empty one after the last newline.
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        if (layout.dayOf(lines[i])) {
            return true;
        }
    }
    return false;
}

bool canFollow(const File& file) {
    return file.getPath() != "-" && file.encoding() == Encoding::plain && !file.unwrapped() &&
           !(file.identity() == File::Identity{});
}

FollowLook lookAtFollowedFile(const File& base, const Layout& layout, size_t step) {
    return lookAtFollowedFile(base, base.getPath(), base.identity(), layout, step);
}

std::optional<File::Identity> holdsText(const std::string& path, std::string_view text) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return std::nullopt;
    }
    const FdGuard guard(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<size_t>(std::max<off_t>(info.st_size, 0)) < text.size()) {
        return std::nullopt;
    }
    const size_t endBytes = std::min(END_BYTES, text.size());
    if (!sameBytes(fd, text.substr(0, std::min(HEAD_BYTES, text.size())), 0) ||
        !sameBytes(fd, text.substr(text.size() - endBytes), text.size() - endBytes)) {
        return std::nullopt;
    }
    return File::Identity{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
}

FollowLook lookAtFollowedFile(const File& base, const std::string& path, File::Identity expected,
                              const Layout& layout, size_t step) {
    FollowLook gone;
    gone.moved = true;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // Deleted, or moved away with nothing in its place yet: what is loaded stays.
        return gone;
    }
    const FdGuard guard(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        return gone;
    }
    const std::string_view text = base.fileContent();
    const auto size = static_cast<size_t>(std::max<off_t>(info.st_size, 0));
    const File::Identity identity{static_cast<uint64_t>(info.st_dev),
                                  static_cast<uint64_t>(info.st_ino)};
    const size_t endBytes = std::min(END_BYTES, text.size());
    const bool same = identity == expected && size >= text.size() &&
                      sameBytes(fd, text.substr(0, std::min(HEAD_BYTES, text.size())), 0) &&
                      sameBytes(fd, text.substr(text.size() - endBytes), text.size() - endBytes);
    if (!same) {
        FollowLook look;
        look.moved = true;
        if (worthLoading(fd, size, layout)) {
            look.kind = FollowLook::Kind::rotated;
        }
        return look;
    }
    if (size == text.size()) {
        return {};
    }
    // A step at a time, and on until a line ends, so a line longer than a step still comes.
    std::string added;
    size_t lineEnd = std::string::npos;
    while (lineEnd == std::string::npos && text.size() + added.size() < size) {
        std::string piece;
        const size_t want = std::min(step, size - text.size() - added.size());
        if (!readAt(fd, piece, want, text.size() + added.size()) || piece.empty()) {
            break;
        }
        const size_t before = added.size();
        added += piece;
        const size_t found = piece.rfind('\n');
        if (found != std::string::npos) {
            lineEnd = before + found;
        }
    }
    if (lineEnd == std::string::npos) {
        // A partial last line waits for its newline.
        return {};
    }
    FollowLook look;
    look.kind = FollowLook::Kind::appended;
    look.file = File::extended(base, std::string_view(added).substr(0, lineEnd + 1));
    look.more = look.file->fileContent().size() < size;
    return look;
}

LoadingDatesData extendDays(const LoadingDatesData& beforeIndex, const Lines& before,
                            const Lines& lines, const Layout& layout) {
    LoadingDatesData index = beforeIndex;
    std::vector<EquatableDate>& days = index.shortDatesList;
    std::unordered_map<double, size_t> position;
    for (size_t i = 0; i < days.size(); ++i) {
        position.emplace(days[i].d, i);
    }
    size_t from = 0;
    if (before.size() > 0) {
        from = before.size() - 1;
        // What the last line counted when it was partial is taken back.
        if (auto day = layout.dayOf(before[from])) {
            const size_t at = position.at(*day);
            if (--index.occurancesList[at] == 0) {
                // First seen on that line, so the newest day of the index.
                position.erase(*day);
                days.erase(days.begin() + static_cast<ptrdiff_t>(at));
                index.occurancesList.erase(index.occurancesList.begin() +
                                           static_cast<ptrdiff_t>(at));
                index.firstIndexList.erase(index.firstIndexList.begin() +
                                           static_cast<ptrdiff_t>(at));
            }
        }
    }
    size_t last = days.size();
    for (size_t i = from; i < lines.size(); ++i) {
        const auto day = layout.dayOf(lines[i]);
        if (!day) {
            continue;
        }
        if (last < days.size() && days[last].d == *day) {
            ++index.occurancesList[last];
            continue;
        }
        auto [it, inserted] = position.try_emplace(*day, days.size());
        if (inserted) {
            days.push_back(EquatableDate{*day});
            index.occurancesList.push_back(1);
            index.firstIndexList.push_back(static_cast<int64_t>(i));
        } else {
            ++index.occurancesList[it->second];
        }
        last = it->second;
    }
    return index;
}

FollowParse parseFollowed(const std::shared_ptr<const File>& file, const File& before,
                          const LoadingDatesData& beforeIndex, const Layout& layout,
                          EquatableDate startingDay, const std::function<bool()>& cancelled,
                          bool allLevels, Grouping grouping) {
    FollowParse result;
    auto index = std::make_shared<LoadingDatesData>(
        extendDays(beforeIndex, before.lines(), file->lines(), layout));
    const auto lineCount = static_cast<int64_t>(file->lines().size());
    const int64_t startLine = findStartLine(*index, startingDay, lineCount);
    ParseOutput parsed = parseEntries(file, layout, startLine, {}, cancelled, allLevels, grouping);
    if (parsed.cancelled) {
        result.cancelled = true;
        return result;
    }
    result.index = std::move(index);
    result.logs = std::move(parsed.logs);
    result.lines = parsed.lineCount - parsed.startLine;
    result.discarded = parsed.discarded;
    return result;
}

std::optional<std::vector<size_t>> changesOfGrowth(const std::vector<Log>& from,
                                                   const std::vector<Log>& to) {
    if (to.size() < from.size()) {
        return std::nullopt;
    }
    std::vector<size_t> changed;
    for (size_t i = 0; i < from.size(); ++i) {
        if (from[i].id() != to[i].id()) {
            return std::nullopt;
        }
        if (from[i].occurrenceCount() != to[i].occurrenceCount() || !(from[i] == to[i])) {
            changed.push_back(i);
        }
    }
    return changed;
}
