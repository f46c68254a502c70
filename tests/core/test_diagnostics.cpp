#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/base/Diagnostics.h"

TEST(Diagnostics, SinkReceivesEachLineWhole) {
    std::vector<std::string> received;
    setDiagnosticSink([&received](std::string_view line) { received.emplace_back(line); });
    diag("Initializing Data");
    diag("");
    diag(std::string_view("a\0b", 3));
    setDiagnosticSink({});
    EXPECT_EQ(received,
              (std::vector<std::string>{"Initializing Data", "", std::string("a\0b", 3)}));
}

// The sink appends to a vector without a lock of its own, so any line delivered outside
// the diagnostics lock would race (ThreadSanitizer builds flag it; plain builds lose or
// tear lines).
TEST(Diagnostics, LinesFromManyThreadsNeverInterleave) {
    constexpr int THREADS = 8;
    constexpr int LINES_EACH = 2000;
    std::vector<std::string> received;
    setDiagnosticSink([&received](std::string_view line) { received.emplace_back(line); });
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([t] {
            const std::string line = "thread " + std::to_string(t) + " says hello";
            for (int i = 0; i < LINES_EACH; ++i) {
                diag(line);
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    setDiagnosticSink({});
    ASSERT_EQ(received.size(), static_cast<size_t>(THREADS * LINES_EACH));
    std::vector<int> perThread(THREADS, 0);
    for (const std::string& line : received) {
        ASSERT_EQ(line.size(), std::string("thread 0 says hello").size()) << line;
        ++perThread[line[7] - '0'];
    }
    for (int count : perThread) {
        EXPECT_EQ(count, LINES_EACH);
    }
}
