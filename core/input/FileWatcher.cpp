#include "core/input/FileWatcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t FILE_EVENTS =
    IN_MODIFY | IN_CLOSE_WRITE | IN_MOVE_SELF | IN_DELETE_SELF | IN_ATTRIB;
constexpr uint32_t FOLDER_EVENTS = IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE;

}  // namespace

// What a poll compares: a file replaced, cut or written shows in one of these.
struct FileWatcher::Seen {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
    timespec ctime{};

    bool operator==(const Seen& o) const {
        return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size &&
               mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec &&
               ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

FileWatcher::Seen FileWatcher::look(const std::string& path) {
    struct stat info {};
    Seen seen;
    if (::stat(path.c_str(), &info) == 0) {
        seen = {true, info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
    }
    return seen;
}

FileWatcher::FileWatcher(std::string path, std::function<void()> changed, Timing timing)
    : path_(std::move(path)), changed_(std::move(changed)), timing_(timing) {
    const std::filesystem::path p(path_);
    folder_ = p.has_parent_path() ? p.parent_path().string() : std::string(".");
    name_ = p.filename().string();
    stop_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Without inotify (no instances left, or none on this system) the poll does it all.
    inotify_ = timing_.events ? ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK) : -1;
    if (inotify_ >= 0) {
        folderWatch_ = ::inotify_add_watch(inotify_, folder_.c_str(), FOLDER_EVENTS);
        if (folderWatch_ < 0) {
            ::close(inotify_);
            inotify_ = -1;
        } else {
            watchFile();
        }
    }
    // Taken here, not on the thread: a change made before the thread runs is still seen.
    thread_ = std::thread([this, seen = look(path_)] { run(seen); });
}

FileWatcher::~FileWatcher() {
    const uint64_t one = 1;
    if (stop_ >= 0) {
        [[maybe_unused]] const ssize_t n = ::write(stop_, &one, sizeof one);
    }
    if (thread_.joinable()) {
        thread_.join();
    }
    if (inotify_ >= 0) {
        ::close(inotify_);
    }
    if (stop_ >= 0) {
        ::close(stop_);
    }
}

void FileWatcher::watchFile() {
    // A watch on a path follows its inode: after a rename it watches the old file, so the
    // name is watched anew whenever the folder says a file of that name appeared.
    const int wd = ::inotify_add_watch(inotify_, path_.c_str(), FILE_EVENTS);
    if (wd >= 0) {
        if (fileWatch_ >= 0 && fileWatch_ != wd) {
            ::inotify_rm_watch(inotify_, fileWatch_);
        }
        fileWatch_ = wd;
    }
}

bool FileWatcher::readEvents() {
    alignas(inotify_event) char buffer[16384];
    bool relevant = false;
    bool nameAppeared = false;
    for (;;) {
        const ssize_t n = ::read(inotify_, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                relevant = true;
            } else if (event->wd == fileWatch_) {
                relevant = true;
                if (event->mask & IN_IGNORED) {
                    fileWatch_ = -1;
                }
            } else if (event->wd == folderWatch_ && event->len > 0 &&
                       std::strcmp(event->name, name_.c_str()) == 0) {
                relevant = true;
                nameAppeared = nameAppeared || (event->mask & (IN_CREATE | IN_MOVED_TO)) != 0;
            }
        }
    }
    if (nameAppeared) {
        watchFile();
    }
    return relevant;
}

void FileWatcher::run(Seen seen) {
    auto nextPoll = Clock::now() + timing_.poll;
    auto lastCall = Clock::now() - timing_.minInterval;
    bool pending = false;
    for (;;) {
        const auto now = Clock::now();
        auto wake = nextPoll;
        if (pending) {
            wake = std::min(wake, lastCall + timing_.minInterval);
        }
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(wake - now);
        pollfd fds[2] = {{stop_, POLLIN, 0}, {inotify_, POLLIN, 0}};
        const int count = inotify_ >= 0 ? 2 : 1;
        const int ready = ::poll(fds, count, static_cast<int>(std::max<int64_t>(0, wait.count())));
        if (ready < 0 && errno != EINTR) {
            return;
        }
        if (fds[0].revents != 0) {
            return;
        }
        if (count == 2 && (fds[1].revents & POLLIN) && readEvents()) {
            pending = true;
        }
        if (Clock::now() >= nextPoll) {
            nextPoll = Clock::now() + timing_.poll;
            const Seen now = look(path_);
            if (!(now == seen)) {
                seen = now;
                pending = true;
                // A file that came back without the folder saying so.
                if (inotify_ >= 0 && fileWatch_ < 0 && now.exists) {
                    watchFile();
                }
            }
        }
        if (pending && Clock::now() >= lastCall + timing_.minInterval) {
            pending = false;
            // What the caller reads next is at least as new as this look.
            seen = look(path_);
            changed_();
            lastCall = Clock::now();
        }
    }
}
