#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <thread>

#include "core/document/Data.h"
#include "core/document/RecordList.h"
#include "TestSupport.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Status = Data::Status;

namespace {

std::string entry(const std::string& day, const std::string& level, const std::string& message) {
    return day + " 10:00:00,000 [" + level + "] [main] [Worker] - " + message + "\n";
}

EquatableDate day(const char* text) {
    return EquatableDate{*readShortDate(text)};
}

std::vector<std::string> texts(const Data& data) {
    std::vector<std::string> result;
    for (const Log& log : data.logArray()) {
        result.emplace_back(log.text);
    }
    return result;
}

// What the document model publishes from the moment it is watched; each time the status
// becomes waiting it also notes whether the list, the index and the counters were empty.
struct Watch {
    explicit Watch(Data& data) : data(data) {
        token = data.addObserver([this](Data::Property p) {
            if (p != Data::Property::status) {
                return;
            }
            statuses.push_back(this->data.status());
            if (this->data.status() == Status::waiting) {
                emptyAtWaiting.push_back(
                    this->data.logArray().empty() &&
                    this->data.loadingDatesData().shortDatesList.empty() &&
                    this->data.percentDatesLoaded() == 0 && this->data.percentLogsLoaded() == 0 &&
                    this->data.numDatesLoaded() == 0 && this->data.numLogsLoaded() == 0);
            }
        });
    }
    ~Watch() { data.removeObserver(token); }
    Data& data;
    int token = 0;
    std::vector<Status> statuses;
    std::vector<bool> emptyAtWaiting;
};

const std::vector<Status> FRESH_LOAD = {Status::waiting, Status::loading_file,
                                        Status::loading_dates, Status::loading_logs,
                                        Status::loaded};

struct ReopenTest : ::testing::Test {
    ManualDispatcher dispatcher;
    DiagnosticCapture diagnostics;
    // The first file: two days; the second: other messages on other days, so anything of
    // the first that leaks into the second load shows.
    TempFile first{entry("2021-03-04", "ERROR", "first old") +
                   entry("2021-03-05", "WARN", "first")};
    TempFile second{entry("2022-07-01", "ERROR", "second old") +
                    entry("2022-07-02", "WARN", "second")};

    // The alerts of the document models made with services().
    std::vector<std::string> alerts;
    Services services() {
        Services given;
        given.alert = [this](const std::string& message) { alerts.push_back(message); };
        return given;
    }

    void expectSecondLoaded(const Data& data) {
        EXPECT_EQ(data.status(), Status::loaded);
        EXPECT_EQ(data.getFilePath(), second.path());
        EXPECT_THAT(texts(data), ElementsAre("second"));
        EXPECT_THAT(data.loadingDatesData().shortDatesList,
                    ElementsAre(day("2022-07-01"), day("2022-07-02")));
        EXPECT_EQ(data.startingDate(), day("2022-07-02"));
        EXPECT_DOUBLE_EQ(data.percentDatesLoaded(), 100);
        EXPECT_EQ(data.numDatesLoaded(), 2);
    }
    int64_t linesWith(const std::string& text) {
        const auto lines = diagnostics.lines();
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        });
    }
};

TEST_F(ReopenTest, ALoadedFileGivesWayToAFreshLoadOfAnother) {
    Data data(services());
    data.loadFile(first.path());
    dispatcher.drain();
    ASSERT_THAT(texts(data), ElementsAre("first"));
    const uint64_t version = data.logArrayVersion();

    Watch watch(data);
    diagnostics.clear();
    data.reopen(second.path());
    // Back to waiting at once, before any background work, with nothing of the old file.
    EXPECT_EQ(data.status(), Status::waiting);
    EXPECT_GT(data.logArrayVersion(), version);
    EXPECT_EQ(data.getFilePath(), "");
    dispatcher.drain();

    EXPECT_EQ(watch.statuses, FRESH_LOAD);
    EXPECT_THAT(watch.emptyAtWaiting, ElementsAre(true));
    EXPECT_THAT(alerts, IsEmpty());
    expectSecondLoaded(data);
    EXPECT_THAT(
        diagnostics.lines(),
        ElementsAre("Begin loading file in BG", "Opening path: " + second.path(),
                    "Called loadDates()", "Called loadLogs()", "End of BG task for loadDates()",
                    "Load dates result, lines: 3, dates: 2", "End of BG task for loadLogs()",
                    "Load logs result, lines: 2, logs: 1, discarded: 0"));
}

// A load of the first file is cut off at every point of its pipeline: B runs its oldest
// background task, M its queued main-queue steps. Whatever of it still runs after the
// reopen publishes nothing.
TEST_F(ReopenTest, ARunInFlightIsSupersededAtAnyPoint) {
    for (const std::string cut : {"", "B", "BM", "BB", "BBM", "BBB", "BBBM", "BBBB", "BBBMB"}) {
        SCOPED_TRACE("cut after \"" + cut + "\"");
        Data data(services());
        data.loadFile(first.path());
        for (char step : cut) {
            if (step == 'B') {
                dispatcher.runOneBackground();
            } else {
                dispatcher.runMain();
            }
        }
        Watch watch(data);
        diagnostics.clear();
        data.reopen(second.path());
        dispatcher.drain();

        EXPECT_EQ(watch.statuses, FRESH_LOAD);
        EXPECT_THAT(watch.emptyAtWaiting, ElementsAre(true));
        EXPECT_THAT(alerts, IsEmpty());
        expectSecondLoaded(data);
        EXPECT_EQ(linesWith("Load logs result"), 1);
    }
}

TEST_F(ReopenTest, AReloadInFlightIsSuperseded) {
    Data data(services());
    data.loadFile(first.path());
    dispatcher.drain();
    data.setStartingDate(day("2021-03-04"));
    data.loadLogs(false);
    dispatcher.runOneBackground();  // the parser ran; its steps wait on the main queue

    Watch watch(data);
    data.reopen(second.path());
    dispatcher.drain();
    EXPECT_EQ(watch.statuses, FRESH_LOAD);
    expectSecondLoaded(data);
}

// An old load that fails after the reopen must neither alert nor bring back waiting.
TEST_F(ReopenTest, ASupersededLoadThatFailsStaysSilent) {
    TempFile undated("no day stamp here\n");
    for (const std::string& path : {std::string("/nonexistent/quorvane.log"), undated.path()}) {
        SCOPED_TRACE(path);
        Data data(services());
        data.loadFile(path);
        dispatcher.runOneBackground();  // the open task ran: a failure or a day scan is queued
        alerts.clear();                 // only what comes after the reopen counts
        Watch watch(data);
        data.reopen(second.path());
        dispatcher.drain();
        EXPECT_EQ(watch.statuses, FRESH_LOAD);
        EXPECT_THAT(alerts, IsEmpty());
        expectSecondLoaded(data);
    }
}

TEST_F(ReopenTest, AFreshLoadThatFailsEndsInWaitingWithItsAlert) {
    Data data(services());
    data.loadFile(first.path());
    dispatcher.drain();
    Watch watch(data);
    data.reopen("/nonexistent/other.log");
    dispatcher.drain();
    EXPECT_THAT(watch.statuses,
                ElementsAre(Status::waiting, Status::loading_file, Status::waiting));
    EXPECT_THAT(watch.emptyAtWaiting, ElementsAre(true, true));
    EXPECT_THAT(alerts, ElementsAre("Failed to open file:\n/nonexistent/other.log"));
    EXPECT_EQ(data.getFilePath(), "");
}

void rewrite(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// F5 reads the file again from disk; a starting day the user chose stays while the file
// still spans it, anything else starts again from the newest day.
TEST_F(ReopenTest, ReloadKeepsAChosenStartingDayWhileTheFileSpansIt) {
    struct Case {
        const char* name;
        const char* chosen;  // null: the day the load found itself
        std::string content;
        const char* startingDay;
        std::vector<std::string> logs;
    };
    const std::string threeDays = entry("2021-03-04", "ERROR", "four") +
                                  entry("2021-03-05", "WARN", "five") +
                                  entry("2021-03-06", "WARN", "six");
    const std::vector<Case> cases = {
        {"chosen day kept", "2021-03-04", threeDays, "2021-03-04", {"four", "five", "six"}},
        {"default follows the new last day", nullptr, threeDays, "2021-03-06", {"six"}},
        {"chosen day gone",
         "2021-03-04",
         entry("2021-03-05", "WARN", "five") + entry("2021-03-06", "WARN", "six"),
         "2021-03-06",
         {"six"}},
        // A day without lines inside the range is still a day to start from.
        {"chosen day inside a gap",
         "2021-03-04",
         entry("2021-03-03", "ERROR", "three") + entry("2021-03-06", "WARN", "six"),
         "2021-03-04",
         {"six"}},
        {"default steps back over an empty last day",
         nullptr,
         entry("2021-03-05", "WARN", "five") + "2021-03-06 10:00:00,000 [INFO] [m] [W] - quiet\n",
         "2021-03-05",
         {"five"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFile file(entry("2021-03-04", "ERROR", "four") + entry("2021-03-05", "WARN", "five"));
        Data data(services());
        data.loadFile(file.path());
        dispatcher.drain();
        if (c.chosen != nullptr) {
            data.setStartingDate(day(c.chosen));
            data.loadLogs(false);
            dispatcher.drain();
        }
        rewrite(file.path(), c.content);
        Watch watch(data);
        ASSERT_TRUE(data.reload());
        dispatcher.drain();
        // A step back repeats loading_logs.
        auto& seen = watch.statuses;
        seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
        EXPECT_EQ(seen, FRESH_LOAD);
        EXPECT_EQ(data.getFilePath(), file.path());
        EXPECT_EQ(data.startingDate(), day(c.startingDay));
        EXPECT_EQ(texts(data), c.logs);
    }
}

TEST_F(ReopenTest, ReloadOnlyWithAListOnView) {
    Data data(services());
    EXPECT_FALSE(data.reload());  // nothing open
    data.loadFile(first.path());
    dispatcher.runOneBackground();
    dispatcher.runMain();
    EXPECT_EQ(data.status(), Status::loading_file);
    EXPECT_FALSE(data.reload());  // a first load is under way
    dispatcher.drain();
    Watch watch(data);
    EXPECT_TRUE(data.reload());
    dispatcher.drain();
    EXPECT_EQ(watch.statuses, FRESH_LOAD);
}

// Standard input is read once; reading it again would replace the list with nothing.
TEST_F(ReopenTest, StandardInputIsNeverReloaded) {
    TempFile input(entry("2021-03-05", "WARN", "piped"));
    const int saved = ::dup(STDIN_FILENO);
    ASSERT_TRUE(std::freopen(input.path().c_str(), "rb", stdin));
    {
        Data data(services());
        data.loadFile("-");
        dispatcher.drain();
        EXPECT_THAT(texts(data), ElementsAre("piped"));
        // Standard input is still the used-up file: a reload would find it empty.
        EXPECT_FALSE(data.reload());
        dispatcher.drain();
        EXPECT_EQ(data.status(), Status::loaded);
        EXPECT_THAT(texts(data), ElementsAre("piped"));
    }
    ::dup2(saved, STDIN_FILENO);
    ::close(saved);
}

}  // namespace

namespace {

// With real threads, a reopen can land while the old file is still being scanned: the old
// load must then not start a parser that outranks the new one's. A long first file and a
// short second one, and the reopen sent at a spread of moments.
TEST(ReopenThreads, TheNewFileWinsWheneverTheReopenLands) {
    // The first file is long to scan; the second is quick to scan but slow to parse (all
    // its entries on its one day), so the first scan can end while the second parse runs.
    std::string longScan;
    for (int i = 0; i < 250000; ++i) {
        longScan += i < 249999 ? "2021-03-04 10:00:00,000 x\n" : entry("2021-03-05", "WARN", "old");
    }
    std::string longParse;
    for (int i = 0; i < 100000; ++i) {
        longParse += entry("2022-07-02", "ERROR", "new");
    }
    TempFile first(longScan);
    TempFile second(longParse);
    for (int delayUs : {0, 300, 1000, 2000, 4000}) {
        SCOPED_TRACE(delayUs);
        LoopDispatcher loop;
        installDispatcher(&loop);
        {
            Data data;
            std::vector<std::string> shown;
            std::atomic<bool> done{false};
            data.addObserver([&](Data::Property p) {
                if (p == Data::Property::status && data.status() == Status::loaded) {
                    shown = texts(data);
                    if (data.getFilePath() == second.path()) {
                        done = true;
                        loop.stop();
                    }
                }
            });
            UI([&] { data.loadFile(first.path()); });
            std::thread later([&] {
                std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
                UI([&] { data.reopen(second.path()); });
            });
            // Only a broken build gets here: the new load never ends.
            std::thread guard([&] {
                for (int i = 0; i < 1000 && !done; ++i) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
                loop.stop();
            });
            loop.run();
            later.join();
            guard.join();
            EXPECT_THAT(shown, ElementsAre("new"));
            EXPECT_EQ(data.getFilePath(), second.path());
        }
        loop.joinBackground();
        installDispatcher(nullptr);
    }
}

}  // namespace
