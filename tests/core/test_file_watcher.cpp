#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>

#include "core/input/FileWatcher.h"
#include "TestSupport.h"

namespace {

using namespace std::chrono_literals;

// Counts the calls; waits for the next one. The wait's limit only keeps a broken watcher
// from hanging the suite.
struct Calls {
    std::mutex mutex;
    std::condition_variable signal;
    int count = 0;

    void called() {
        std::lock_guard lock(mutex);
        ++count;
        signal.notify_all();
    }
    bool waitBeyond(int seen) {
        std::unique_lock lock(mutex);
        return signal.wait_for(lock, 20s, [&] { return count > seen; });
    }
    int now() {
        std::lock_guard lock(mutex);
        return count;
    }
};

struct Change {
    const char* name;
    std::function<void(const std::string& path)> make;
};

const Change CHANGES[] = {
    {"append", [](const std::string& path) { std::ofstream(path, std::ios::app) << "more\n"; }},
    {"rename and create",
     [](const std::string& path) {
         std::filesystem::rename(path, path + ".1");
         std::ofstream(path) << "new\n";
     }},
    {"truncate", [](const std::string& path) { std::filesystem::resize_file(path, 0); }},
    {"delete", [](const std::string& path) { std::filesystem::remove(path); }},
};

TEST(FileWatcher, SeesEveryKindOfChangeWithEventsAndByPollingAlone) {
    for (const bool events : {true, false}) {
        for (const Change& change : CHANGES) {
            SCOPED_TRACE(std::string(change.name) + (events ? " (events)" : " (polling)"));
            TempFile file("first line\n");
            Calls calls;
            // With events on, the poll is too slow to be what answers.
            FileWatcher::Timing timing{events ? 60000ms : 50ms, 10ms, events};
            FileWatcher watcher(
                file.path(), [&] { calls.called(); }, timing);
            EXPECT_EQ(watcher.usesEvents(), events);
            const int before = calls.now();
            change.make(file.path());
            EXPECT_TRUE(calls.waitBeyond(before));
        }
    }
}

TEST(FileWatcher, AFileMadeAnewAfterADeleteIsWatchedAgain) {
    TempFile file("first line\n");
    Calls calls;
    FileWatcher watcher(file.path(), [&] { calls.called(); }, {60000ms, 10ms, true});
    int seen = calls.now();
    std::filesystem::remove(file.path());
    ASSERT_TRUE(calls.waitBeyond(seen));
    seen = calls.now();
    std::ofstream(file.path()) << "back\n";
    ASSERT_TRUE(calls.waitBeyond(seen));
    // Written after it came back: seen on the new file's own watch.
    std::this_thread::sleep_for(50ms);
    seen = calls.now();
    std::ofstream(file.path(), std::ios::app) << "more\n";
    EXPECT_TRUE(calls.waitBeyond(seen));
}

}  // namespace
