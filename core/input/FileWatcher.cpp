/*
 * Turns changes to a set of files into calls of one callback on a background thread. The
 * constructor sets up the watches and takes a first snapshot before it starts the thread; from
 * then on only that thread uses the list of files, so no lock is needed. The loop sleeps until an
 * inotify event, the next timed look or the end of the minimum interval. Events and differing
 * snapshots both just set a pending flag, which one call later clears. An eventfd ends the loop.
 */
#include "core/input/FileWatcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

// A file deleted while a program still holds it open sends IN_ATTRIB at once, as its link count
// drops; IN_DELETE_SELF waits for the last holder.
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
    // Moves even when a writer keeps the size and sets mtime back.
    timespec ctime{};

    bool operator==(const Seen& o) const {
        return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size &&
               mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec &&
               ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

// A failed stat gives the default value, so a file missing in two looks compares equal, and its
// coming or going shows in `exists`.
FileWatcher::Seen FileWatcher::look(const std::string& path) {
    struct stat info {};
    Seen seen;
    if (::stat(path.c_str(), &info) == 0) {
        seen = {true, info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
    }
    return seen;
}

// Keeps the order of `watched_`: run() pairs the two by index.
std::vector<FileWatcher::Seen> FileWatcher::lookAll() const {
    std::vector<Seen> seen;
    seen.reserve(watched_.size());
    for (const Watched& w : watched_) {
        seen.push_back(look(w.path));
    }
    return seen;
}

FileWatcher::FileWatcher(std::vector<std::string> paths, std::function<void()> changed,
                         Timing timing)
    : changed_(std::move(changed)), timing_(timing) {
    stop_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Without inotify (no instances left, or none on this system) the poll does it all.
    inotify_ = timing_.events ? ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK) : -1;
    watched_.reserve(paths.size());
    for (std::string& path : paths) {
        const std::filesystem::path p(path);
        Watched w;
        w.name = p.filename().string();
        // "app.log" has no parent and gives ".", "/var/log/app.log" gives "/var/log".
        const std::string folder = p.has_parent_path() ? p.parent_path().string() : ".";
        w.path = std::move(path);
        if (inotify_ >= 0) {
            // A folder watched already gives its watch again.
            w.folderWatch = ::inotify_add_watch(inotify_, folder.c_str(), FOLDER_EVENTS);
            if (w.folderWatch < 0) {
                ::close(inotify_);
                // One folder that can't be watched ends events for the whole set; the remaining
                // rounds still fill in names and paths for polling.
                inotify_ = -1;
            }
        }
        watched_.push_back(std::move(w));
    }
    // Folders come first, so a file created before its own watch is placed is still reported by
    // its folder.
    if (inotify_ >= 0) {
        for (Watched& w : watched_) {
            watchFile(w);
        }
    }
    // Taken here, not on the thread: a change made before the thread runs is still seen.
    thread_ = std::thread([this, seen = lookAll()] { run(seen); });
}

// The order matters: wake the thread, join it, then close what it polls. This must not run inside
// `changed`, since a thread can't join itself.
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

void FileWatcher::watchFile(Watched& watched) {
    // A watch on a path follows its inode: after a rename it watches the old file, so the
    // name is watched anew whenever the folder says a file of that name appeared.
    const int wd = ::inotify_add_watch(inotify_, watched.path.c_str(), FILE_EVENTS);
    if (wd >= 0) {
        // Say app.log (watch 3) was renamed to app.log.1, which then took watch 3 too. When a new
        // app.log gets watch 5, old is 3, still held by app.log.1, so it is kept.
        const int old = std::exchange(watched.fileWatch, wd);
        // Another watched name may hold that file now (a rotation renames one onto another).
        const bool shared = std::any_of(watched_.begin(), watched_.end(),
                                        [old](const Watched& w) { return w.fileWatch == old; });
        if (old >= 0 && old != wd && !shared) {
            ::inotify_rm_watch(inotify_, old);
        }
    }
}

bool FileWatcher::readEvents() {
    alignas(inotify_event) char buffer[16384];
    bool relevant = false;
    std::vector<bool> nameAppeared(watched_.size(), false);
    for (;;) {
        const ssize_t n = ::read(inotify_, buffer, sizeof buffer);
        // The descriptor doesn't block: an empty queue ends the loop here.
        if (n <= 0) {
            break;
        }
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            // Events were lost, so any file may have changed. This event's wd is -1, which would
            // otherwise match an entry without a file watch.
            if (event->mask & IN_Q_OVERFLOW) {
                relevant = true;
                continue;
            }
            for (size_t i = 0; i < watched_.size(); ++i) {
                Watched& w = watched_[i];
                // No break after a match: several entries can share one watch.
                if (event->wd == w.fileWatch) {
                    relevant = true;
                    if (event->mask & IN_IGNORED) {
                        // The kernel has dropped this watch; -1 lets the timed look in run() place
                        // a new one.
                        w.fileWatch = -1;
                    }
                } else if (event->wd == w.folderWatch && event->len > 0 &&
                           std::strcmp(event->name, w.name.c_str()) == 0) {
                    relevant = true;
                    if ((event->mask & (IN_CREATE | IN_MOVED_TO)) != 0) {
                        nameAppeared[i] = true;
                    }
                }
            }
        }
    }
    // Done once the queue is drained, so queued events are matched against the old watch numbers.
    for (size_t i = 0; i < watched_.size(); ++i) {
        if (nameAppeared[i]) {
            watchFile(watched_[i]);
        }
    }
    return relevant;
}

void FileWatcher::run(std::vector<Seen> seen) {
    auto nextPoll = Clock::now() + timing_.poll;
    // Set back by one interval, so the first change is reported without delay.
    auto lastCall = Clock::now() - timing_.minInterval;
    bool pending = false;
    for (;;) {
        const auto now = Clock::now();
        auto wake = nextPoll;
        // With a 100 ms interval, a change 30 ms after the last call waits 70 ms more; further
        // changes meanwhile join the same call.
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
            const std::vector<Seen> now = lookAll();
            for (size_t i = 0; i < watched_.size(); ++i) {
                if (!(now[i] == seen[i])) {
                    pending = true;
                    // A file that came back without the folder saying so.
                    if (inotify_ >= 0 && watched_[i].fileWatch < 0 && now[i].exists) {
                        watchFile(watched_[i]);
                    }
                }
            }
            seen = now;
        }
        if (pending && Clock::now() >= lastCall + timing_.minInterval) {
            // Cleared before the call, and the snapshot renewed too, so a change made while the
            // callback runs leads to another call.
            pending = false;
            // What the caller reads next is at least as new as this look.
            seen = lookAll();
            changed_();
            // Taken after the callback returns: a slow one still gets a full interval of rest.
            lastCall = Clock::now();
        }
    }
}
