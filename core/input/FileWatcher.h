#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// Tells when a file may have changed: inotify on the file (written, closed after writing,
// moved, deleted, its attributes changed) and on its folder (a file of its name created or
// moved there, or removed), and, for file systems that send no events (network mounts), a
// look at the file's identity, size and times every poll interval. It only says "look
// again": what changed is for the caller to find out.
//
// `changed` runs on the watcher's own thread, at most once per minimum interval: a writer
// that appends thousands of times a second is answered a few times a second, and never more
// than once while the previous call has not returned.
//
// Several files (a set that is followed) share one watcher: one thread, one inotify instance
// and a watch per file and per folder, so that a set of many files takes a few descriptors,
// not a few per file; a change to any of them says "look again".
class FileWatcher {
  public:
    struct Timing {
        std::chrono::milliseconds poll{1000};
        std::chrono::milliseconds minInterval{100};
        // Off: polling alone, as on a file system that sends no events.
        bool events = true;
    };

    FileWatcher(std::vector<std::string> paths, std::function<void()> changed, Timing timing);
    FileWatcher(std::string path, std::function<void()> changed, Timing timing)
        : FileWatcher(std::vector<std::string>{std::move(path)}, std::move(changed), timing) {}
    explicit FileWatcher(std::string path, std::function<void()> changed)
        : FileWatcher(std::move(path), std::move(changed), Timing()) {}
    FileWatcher(std::vector<std::string> paths, std::function<void()> changed)
        : FileWatcher(std::move(paths), std::move(changed), Timing()) {}
    // Stops the thread and waits for it; `changed` is not called afterwards.
    ~FileWatcher();
    FileWatcher(const FileWatcher&) = delete;
    FileWatcher& operator=(const FileWatcher&) = delete;

    // Whether inotify watches the folder; false means polling alone.
    bool usesEvents() const { return inotify_ >= 0; }

  private:
    struct Seen;
    // One watched file: its path, the watch of its folder and its own.
    struct Watched {
        std::string path;
        std::string name;
        int folderWatch = -1;
        int fileWatch = -1;
    };
    static Seen look(const std::string& path);
    std::vector<Seen> lookAll() const;
    void run(std::vector<Seen> seen);
    void watchFile(Watched& watched);
    // Reads the queued events; true when one of them concerns a watched file.
    bool readEvents();

    std::vector<Watched> watched_;
    const std::function<void()> changed_;
    const Timing timing_;
    int inotify_ = -1;
    int stop_ = -1;  // an eventfd that ends the thread
    std::thread thread_;
};
