#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <latch>
#include <string>
#include <thread>

#include "core/document/Dispatch.h"

namespace {

TEST(LoopDispatcher, WaitingCallReturnsOnlyAfterItsStepRan) {
    LoopDispatcher loop;
    std::atomic<bool> ran{false};
    std::atomic<bool> seenAfterReturn{false};
    loop.postBackground([&] {
        loop.runMainAndWait([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ran = true;
        });
        seenAfterReturn = ran.load();
        loop.postMain([&] { loop.stop(); });
    });
    loop.run();
    loop.joinBackground();
    EXPECT_TRUE(seenAfterReturn);
}

TEST(LoopDispatcher, StoppedLoopReleasesWaitersWithoutRunningTheirSteps) {
    LoopDispatcher loop;
    std::atomic<bool> ran{false};
    loop.stop();
    std::thread waiter([&] { loop.runMainAndWait([&] { ran = true; }); });
    waiter.join();
    EXPECT_FALSE(ran);
}

TEST(LoopDispatcher, MainQueueIsFirstInFirstOut) {
    LoopDispatcher loop;
    std::vector<int> order;
    for (int i = 0; i < 5; ++i) {
        loop.postMain([&order, i] { order.push_back(i); });
    }
    loop.postMain([&] { loop.stop(); });
    loop.run();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

// The virtual size of this process in kB: a thread that has ended but was never joined keeps
// its stack mapped, so leaked threads show here even though they no longer run.
long virtualSizeKb() {
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = -1;
    while (status >> key) {
        if (key == "VmSize:") {
            status >> value;
            break;
        }
    }
    return value;
}

// A run that finds nothing starts the next run from a main-queue step, thousands of times in
// a row for a file that steps back over a long gap.
TEST(LoopDispatcher, AChainOfThousandsOfTasksReusesItsThreads) {
    LoopDispatcher loop;
    constexpr int RUNS = 3000;
    std::atomic<int> ran{0};
    std::function<void()> runOnce = [&] {
        if (++ran == RUNS) {
            loop.postMain([&] { loop.stop(); });
        } else {
            loop.postMain([&] { loop.postBackground(runOnce); });
        }
    };
    const long before = virtualSizeKb();
    loop.postBackground(runOnce);
    loop.run();
    // Each thread's stack is 8 MB: left unjoined, 3000 of them would map gigabytes.
    EXPECT_LT(virtualSizeKb() - before, 256 * 1024);
    loop.joinBackground();
    EXPECT_EQ(ran, RUNS);
    // Two take turns; a run's last lines held up longer than the dispatcher waits for them
    // (on a loaded machine) cost one more thread now and then.
    EXPECT_LE(loop.backgroundThreadCount(), 16u);
}

// Tasks that wait for each other (or for an alert on the main queue) must not wait for a
// thread: each task in flight has one.
TEST(LoopDispatcher, TasksInFlightRunSideBySide) {
    LoopDispatcher loop;
    constexpr int TASKS = 6;
    std::latch allStarted(TASKS);
    std::atomic<int> finished{0};
    for (int k = 0; k < TASKS; ++k) {
        loop.postBackground([&] {
            allStarted.arrive_and_wait();
            ++finished;
        });
    }
    loop.joinBackground();
    EXPECT_EQ(finished, TASKS);
    EXPECT_EQ(loop.backgroundThreadCount(), static_cast<size_t>(TASKS));
}

TEST(LoopDispatcher, JoinWaitsForTasksThatTasksStarted) {
    LoopDispatcher loop;
    std::atomic<int> depth{0};
    std::function<void()> nest = [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (++depth < 5) {
            loop.postBackground(nest);
        }
    };
    loop.postBackground(nest);
    loop.joinBackground();
    EXPECT_EQ(depth, 5);
}

}  // namespace
