// A writer appends and rotates the log as fast as it can while the window follows it, on
// the real watcher, queue hops and background threads; run under ThreadSanitizer in CI.
// It runs for 5 seconds, or for QUORVANE_FOLLOW_STRESS_SECONDS (e.g. 30) when set.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "core/document/Data.h"
#include "views/window/DataBridge.h"
#include "LogFixtures.h"
#include "views/list/LogView.h"
#include "views/window/MainLayout.h"
#include "ViewTestSupport.h"

namespace {

// atoi gives 0 for text that is not a number, so such a value, zero and negatives all fall back to
// 5 seconds.
std::chrono::seconds stressDuration() {
    const char* text = std::getenv("QUORVANE_FOLLOW_STRESS_SECONDS");
    const int seconds = text != nullptr ? std::atoi(text) : 0;
    return std::chrono::seconds(seconds > 0 ? seconds : 5);
}

// Runs on its own thread and shares nothing with the window but the file. The two counters are
// atomic so that another thread can read them while run() is working.
class Writer {
  public:
    explicit Writer(std::string path) : path_(std::move(path)) {}

    // Each turn rotates the file about twice in a hundred times, then appends 1 to 300 lines. The
    // fixed seed repeats the same choices, though how many turns fit depends on the machine. The
    // deadline is checked between turns only.
    void run(std::chrono::steady_clock::time_point until) {
        std::mt19937 random(7);
        const std::string day = utcDay(0).toStdString();
        while (std::chrono::steady_clock::now() < until) {
            const unsigned what = random() % 100;
            if (what == 0) {
                // Rotation by renaming: for a moment no file has this name, then a new empty one
                // does.
                std::filesystem::rename(path_, path_ + ".1");
                std::ofstream(path_, std::ios::binary);
                ++rotations_;
            } else if (what == 1) {
                // Rotation by copy and truncate: the file stays the same but shrinks to nothing.
                // An earlier rotation may have left a copy, which copy_file would otherwise refuse
                // to replace.
                std::filesystem::copy_file(path_, path_ + ".1",
                                           std::filesystem::copy_options::overwrite_existing);
                std::filesystem::resize_file(path_, 0);
                ++rotations_;
            }
            // Opened anew each turn, because a stream kept across a rename would go on writing to
            // the renamed file.
            std::ofstream out(path_, std::ios::binary | std::ios::app);
            const unsigned lines = 1 + random() % 300;
            for (unsigned i = 0; i < lines; ++i) {
                const uint64_t n = written_++;
                // The first match wins: 35 divides by both 5 and 7 and is a WARN.
                const char* level = n % 5 == 0 ? "WARN" : n % 7 == 0 ? "INFO" : "ERROR";
                out << day << " 10:00:00,000 [" << level << "] [t" << n % 3 << "] [Worker] - item "
                    << n % 50 << " of " << n << "\n";
                if (n % 11 == 0) {
                    out << "\tat trace " << n << "\n";
                }
            }
            // Now and then the last line is left partial for a moment.
            if (random() % 4 == 0) {
                // The flush puts the unfinished line into the file, and yielding gives the
                // follower a chance to read it before the rest arrives.
                out << day << " 10:00:00,000 [ERROR] [t] [Worker] - part" << std::flush;
                std::this_thread::yield();
                out << "ial " << written_++ << "\n";
            }
        }
    }

    uint64_t written() const { return written_.load(); }
    int rotations() const { return rotations_.load(); }

  private:
    std::string path_;
    std::atomic<uint64_t> written_{0};
    std::atomic<int> rotations_{0};
};

class FollowStress : public PipelineFixtureBase, public ::testing::Test {};

TEST_F(FollowStress, AWriterAppendingAndRotatingWhileTheWindowFollows) {
    const std::string path =
        writeFile(dir, "busy.log", logLine(utcDay(0), 1, "ERROR", "Worker", "first"));
    data->setFollowing(true);
    data->loadFile(path);
    ASSERT_TRUE(waitUntilSettled());
    MainLayout layout(*bridge, nullptr);
    layout.resize(1000, 600);
    layout.show();

    Writer writer(path);
    const auto until = std::chrono::steady_clock::now() + stressDuration();
    std::thread writing([&] { writer.run(until); });
    std::mt19937 random(11);
    int updates = 0;
    uint64_t seenVersion = data->logArrayVersion();
    while (std::chrono::steady_clock::now() < until) {
        // The condition never holds, so this just runs the event loop until the short timeout
        // ends.
        pumpUntil([] { return false; }, 20);
        if (data->logArrayVersion() != seenVersion) {
            seenVersion = data->logArrayVersion();
            // Versions are compared once per turn, so several updates within one turn count as
            // one.
            ++updates;
        }
        // What a user does meanwhile.
        switch (random() % 40) {
            case 0:
                layout.searchField()->setText("item 1");
                break;
            case 1:
                layout.searchField()->clear();
                break;
            case 2:
                // A rotation or the search may have left the list empty, with no row 0 to toggle.
                if (layout.logView()->rowCount() > 0) {
                    layout.logView()->toggleRow(0);
                }
                break;
            case 3:
                data->setFollowing(false);
                data->setFollowing(true);
                break;
        }
    }
    // The writer must be finished before the closing line is added, or its own lines could land
    // after it.
    writing.join();
    layout.searchField()->clear();

    // Once the writer is done, the list catches up with the file exactly.
    std::ofstream(path, std::ios::binary | std::ios::app)
        << logLine(utcDay(0), 2, "FATAL", "Worker", "the end").toStdString();
    // The closing text occurs once and is last in the file, so finding it in the last record means
    // that everything before it has been read.
    ASSERT_TRUE(pumpUntil(
        [&] {
            return data->status() == Data::Status::loaded && !data->logArray().empty() &&
                   data->logArray().back().text == "the end";
        },
        20000))
        << "status " << Data::rawValue(data->status()) << ", following " << data->isFollowingFile()
        << ", records " << data->logArray().size();
    // A plain load of the finished file from the same starting day gives the expected records.
    // Sizes are compared first, so the loop cannot index past either array.
    Data fresh;
    fresh.loadFile(path, data->startingDate());
    ASSERT_TRUE(pumpUntil([&] { return fresh.status() == Data::Status::loaded; }));
    ASSERT_EQ(data->logArray().size(), fresh.logArray().size());
    for (size_t i = 0; i < fresh.logArray().size(); ++i) {
        ASSERT_EQ(data->logArray()[i], fresh.logArray()[i]) << "record " << i;
    }
    // Holds because the search was cleared above, so no record is filtered out.
    EXPECT_EQ(layout.logView()->rowCount(), fresh.logArray().size());
    // Without these two a run in which nothing was followed or rotated would pass as well.
    EXPECT_GT(updates, 0);
    EXPECT_GT(writer.rotations(), 0);
    EXPECT_TRUE(alerts->empty());
    std::printf("follow stress: %llu lines written, %d rotations, %d list updates\n",
                static_cast<unsigned long long>(writer.written()), writer.rotations(), updates);
}

}  // namespace
