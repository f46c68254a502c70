#include "app/FileChange.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string>

namespace FileChange {

namespace {

// How much of the start and of the end of what was read is compared with the file: a file
// rewritten larger differs there unless written with the same bytes.
constexpr size_t SAMPLE = size_t{64} * 1024;

bool sameBytes(int fd, std::string_view read, size_t at) {
    const size_t length = std::min(SAMPLE, read.size() - at);
    std::string now(length, '\0');
    size_t got = 0;
    while (got < length) {
        const ssize_t n = ::pread(fd, now.data() + got, length - got, static_cast<off_t>(at + got));
        if (n <= 0) {
            return false;
        }
        got += static_cast<size_t>(n);
    }
    return now == read.substr(at, length);
}

bool stillStartsWith(const std::string& path, std::string_view read) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    const bool same =
        sameBytes(fd, read, 0) && sameBytes(fd, read, read.size() - std::min(SAMPLE, read.size()));
    ::close(fd);
    return same;
}

}  // namespace

std::optional<State> stateOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return State{info.st_dev, info.st_ino, info.st_size, info.st_mtim};
}

Change since(const std::string& path, const State& before, std::optional<std::string_view> read) {
    const std::optional<State> after = stateOf(path);
    if (!after || after->device != before.device || after->inode != before.inode ||
        after->size < before.size) {
        return Change::changed;
    }
    const bool sameTime = after->modified.tv_sec == before.modified.tv_sec &&
                          after->modified.tv_nsec == before.modified.tv_nsec;
    if (after->size == before.size) {
        return sameTime ? Change::none : Change::changed;
    }
    // It grew. The read took the file as it stood when opened, at least the size seen
    // before the load.
    if (read && read->size() >= static_cast<size_t>(before.size) &&
        read->size() <= static_cast<size_t>(after->size) && stillStartsWith(path, *read)) {
        return Change::appended;
    }
    return Change::changed;
}

}  // namespace FileChange
