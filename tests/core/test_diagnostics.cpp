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

#include <chrono>
#include <mutex>
#include <set>

#include "core/base/Parallel.h"
#include "core/base/Tuning.h"
#include "core/base/WorkContext.h"

// Two pieces of work side by side, each in a context of its own: every line said and every
// size read, on the thread of the work and on the pool threads that help it, is that
// context's; the process's sink hears nothing of either, and outside them all is the
// process's again.
TEST(Diagnostics, AWorkContextReachesThePoolThreadsOfItsWork) {
    std::vector<std::string> processLines;
    setDiagnosticSink([&processLines](std::string_view line) { processLines.emplace_back(line); });
    struct Work {
        std::mutex mutex;
        std::vector<std::string> lines;
        std::vector<size_t> waves;
        std::set<std::thread::id> threads;
    };
    Work works[2];
    std::vector<std::thread> threads;
    for (size_t w = 0; w < 2; ++w) {
        threads.emplace_back([&work = works[w], w] {
            Tuning own = Tuning::tiny();
            own.scanLinesPerWave = 100 + w;
            const ScopedWorkContext context(
                {Diagnostics([&work](std::string_view line) { work.lines.emplace_back(line); }),
                 own});
            parallelFor(64, [&](size_t i) {
                diag("work " + std::to_string(w) + " piece " + std::to_string(i));
                const size_t wave = tuning().scanLinesPerWave;
                {
                    std::lock_guard lock(work.mutex);
                    work.waves.push_back(wave);
                    work.threads.insert(std::this_thread::get_id());
                }
                // Long enough for the pool's threads to take pieces too.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            });
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    diag("the process's");
    setDiagnosticSink({});
    EXPECT_EQ(processLines, std::vector<std::string>{"the process's"});
    for (size_t w = 0; w < 2; ++w) {
        SCOPED_TRACE(w);
        ASSERT_EQ(works[w].lines.size(), 64u);
        for (const std::string& line : works[w].lines) {
            EXPECT_EQ(line.rfind("work " + std::to_string(w) + " piece ", 0), 0u) << line;
        }
        EXPECT_EQ(works[w].waves, std::vector<size_t>(64, 100 + w));
        EXPECT_GT(works[w].threads.size(), 1u);
    }
    EXPECT_EQ(tuning().scanLinesPerWave, Tuning().scanLinesPerWave);
}

// ScopedTuning changes the process's sizes, which a context with its own does not read; one
// without its own does, and both come back when their scopes end.
TEST(Diagnostics, AWorkContextWithoutTuningReadsTheProcesss) {
    {
        const ScopedTuning process(Tuning::tiny());
        EXPECT_EQ(tuning().scanLinesPerWave, Tuning::tiny().scanLinesPerWave);
        Tuning own;
        own.scanLinesPerWave = 3;
        {
            const ScopedWorkContext context({Diagnostics(), own});
            EXPECT_EQ(tuning().scanLinesPerWave, 3u);
            const ScopedWorkContext inner({Diagnostics(), std::nullopt});
            EXPECT_EQ(tuning().scanLinesPerWave, Tuning::tiny().scanLinesPerWave);
        }
        EXPECT_EQ(tuning().scanLinesPerWave, Tuning::tiny().scanLinesPerWave);
    }
    EXPECT_EQ(tuning().scanLinesPerWave, Tuning().scanLinesPerWave);
}

#include <unistd.h>

#include <cstdio>

#include "core/text/Visible.h"

// What a file name or a log text becomes in a printed line: nothing in it can drive the
// terminal or split the line, and every other character stays as it is.
TEST(Diagnostics, PrintedTextShowsControlsAndInvisibleCharactersAsEscapes) {
    using namespace std::string_literals;
    struct Case {
        const char* name;
        std::string bytes;
        std::string shown;
    };
    const Case cases[] = {
        {"title and clear screen", "esc\x1b]0;pwned\x07\x1b[2J.log",
         "esc\\x1b]0;pwned\\x07\\x1b[2J.log"},
        {"line breaks", "a\nb\rc", "a\\x0ab\\x0dc"},
        {"NUL and DEL", "a\0b\x7f"s, "a\\x00b\\x7f"},
        {"C1 CSI",
         "\xc2\x9b"
         "2J",
         "\\u009b2J"},
        {"right-to-left override",
         "\xe2\x80\xae"
         "gol.exe",
         "\\u202egol.exe"},
        {"isolates, zero width, separators",
         "\xe2\x81\xa6\xe2\x81\xa9\xe2\x80\x8b\xe2\x80\x8f\xe2\x80\xa8\xe2\x80\xa9\xd8\x9c\xef\xbb"
         "\xbf",
         "\\u2066\\u2069\\u200b\\u200f\\u2028\\u2029\\u061c\\ufeff"},
        {"tag character", "\xf3\xa0\x80\x81", "\\U000e0001"},
        {"bytes that are not UTF-8", "caf\xe9 \xc3", "caf\\xe9 \\xc3"},
        {"kept as they are", "/var/log/caf\xc3\xa9 \xe2\x82\xac\t'x' \\ \xf0\x9f\x94\x8e.log",
         "/var/log/caf\xc3\xa9 \xe2\x82\xac\t'x' \\ \xf0\x9f\x94\x8e.log"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(visibleText(c.bytes), c.shown) << c.name;
    }
}

// The stream gets the line as visibleText shows it; a sink gets it as it was said (above).
TEST(Diagnostics, APrintedLineCannotDriveTheTerminal) {
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    ::dup2(pipeEnds[1], STDOUT_FILENO);
    diag("Opening path: /tmp/esc\x1b]0;pwned\x07\nsecond \xe2\x80\xae.log");
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    ::close(pipeEnds[1]);
    std::string printed;
    char buffer[256];
    for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) {
        printed.append(buffer, static_cast<size_t>(n));
    }
    ::close(pipeEnds[0]);
    EXPECT_EQ(printed, "Opening path: /tmp/esc\\x1b]0;pwned\\x07\\x0asecond \\u202e.log\n");
}
