#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Dispatch.h"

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

}  // namespace
