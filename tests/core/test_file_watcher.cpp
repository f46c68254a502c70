/*
 * Changes real files under a FileWatcher and checks that its callback comes. Each test starts a
 * watcher whose callback raises a shared counter, notes the count, changes a file and blocks until
 * the count has passed the noted value. The count has to be read before the change: read
 * afterwards, it could already include the answer, and the wait would run out. The counter is
 * declared before the watcher, so it outlives the watcher that calls into it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

    // The count is raised under the mutex, so a waiter cannot test it and then miss the signal
    // before it goes to sleep.
    void called() {
        std::lock_guard lock(mutex);
        ++count;
        signal.notify_all();
    }
    // Gives true at once if the count has already passed seen, so a call that came before the wait
    // is not lost. With seen at 2 it returns on the third call, or false when the limit runs out.
    bool waitBeyond(int seen) {
        std::unique_lock lock(mutex);
        return signal.wait_for(lock, 20s, [&] { return count > seen; });
    }
    int now() {
        std::lock_guard lock(mutex);
        return count;
    }
};

// One way of changing a file. The path is passed in at the call, so one table serves tests with
// one file and with two.
struct Change {
    const char* name;
    std::function<void(const std::string& path)> make;
};

const Change CHANGES[] = {
    {"append", [](const std::string& path) { std::ofstream(path, std::ios::app) << "more\n"; }},
    {"rename and create",
     [](const std::string& path) {
         // Between these two steps the watched name does not exist; afterwards it names a
         // different file from the one the watcher started on.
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
    // The delete must be answered before the file is made anew, or one call could stand for both
    // steps.
    ASSERT_TRUE(calls.waitBeyond(seen));
    seen = calls.now();
    std::ofstream(file.path()) << "back\n";
    ASSERT_TRUE(calls.waitBeyond(seen));
    // Written after it came back: seen on the new file's own watch.
    std::this_thread::sleep_for(50ms);
    // Taken again after the pause, so that calls still arriving for the re-creation are not
    // mistaken for the answer to the append.
    seen = calls.now();
    std::ofstream(file.path(), std::ios::app) << "more\n";
    EXPECT_TRUE(calls.waitBeyond(seen));
}

// One watcher of several files, in two folders, answers a change to any of them.
TEST(FileWatcher, OneWatcherOfSeveralFilesSeesAChangeToEachOfThem) {
    for (const bool events : {true, false}) {
        for (const Change& change : CHANGES) {
            // Only the chosen file is changed and the other is left alone, so a watcher that
            // looked at just one of the two would fail one of the rounds.
            for (const bool second : {false, true}) {
                SCOPED_TRACE(std::string(change.name) + (events ? " (events)" : " (polling)") +
                             (second ? ", the second file" : ", the first file"));
                TempFile one("first line\n");
                TempFile two("first line\n");
                Calls calls;
                FileWatcher::Timing timing{events ? 60000ms : 50ms, 10ms, events};
                FileWatcher watcher(
                    std::vector<std::string>{one.path(), two.path()}, [&] { calls.called(); },
                    timing);
                EXPECT_EQ(watcher.usesEvents(), events);
                const int before = calls.now();
                change.make(second ? two.path() : one.path());
                EXPECT_TRUE(calls.waitBeyond(before));
            }
        }
    }
}

// A rotation renames one watched name onto another (app.log to app.log.1) and makes the first
// anew: both names are watched on, each on the file it names now.
TEST(FileWatcher, ANameRenamedOntoAnotherWatchedNameIsWatchedOnBoth) {
    TempFile live("live\n", "app.log");
    const std::string older = (live.dir() / "app.log.1").string();
    std::ofstream(older) << "older\n";
    Calls calls;
    FileWatcher watcher(std::vector<std::string>{older, live.path()}, [&] { calls.called(); },
                        {60000ms, 10ms, true});
    int seen = calls.now();
    // The older file moves out of the way first, so the next rename does not replace it.
    // Afterwards app.log.1 names the file that was live, and app.log a new one.
    std::filesystem::rename(older, (live.dir() / "app.log.2").string());
    std::filesystem::rename(live.path(), older);
    std::ofstream(live.path()) << "new\n";
    ASSERT_TRUE(calls.waitBeyond(seen));
    std::this_thread::sleep_for(50ms);
    for (const std::string& path : {older, live.path()}) {
        SCOPED_TRACE(path);
        seen = calls.now();
        std::ofstream(path, std::ios::app) << "more\n";
        EXPECT_TRUE(calls.waitBeyond(seen));
        // Lets late calls for this append arrive before the next count is read; otherwise the
        // second path could pass on the first one's change.
        std::this_thread::sleep_for(50ms);
    }
}

}  // namespace
