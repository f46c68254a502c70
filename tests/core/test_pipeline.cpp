#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Data.h"
#include "TestSupport.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Status = Data::Status;

namespace {

std::string entry(const std::string& day, const std::string& level, const std::string& message,
                  const std::string& process = "Worker", const std::string& time = "10:00:00,000") {
    return day + " " + time + " [" + level + "] [main] [" + process + "] - " + message + "\n";
}

double dayOf(const char* text) {
    return *readShortDate(text);
}

// Records every status the document model publishes, and the alerts with the status that
// was current when each was shown.
struct Recorder {
    explicit Recorder(Data& data) : data(data) {
        data.addObserver([this](Data::Property p) {
            if (p == Data::Property::status) {
                statuses.push_back(this->data.status());
            }
        });
        Data::setAlertHandler([this](const std::string& message) {
            alerts.push_back(message);
            statusAtAlert.push_back(this->data.status());
        });
    }
    ~Recorder() { Data::setAlertHandler({}); }
    Data& data;
    std::vector<Status> statuses;
    std::vector<std::string> alerts;
    std::vector<Status> statusAtAlert;
};

struct PipelineTest : ::testing::Test {
    ManualDispatcher dispatcher;
    DiagnosticCapture diagnostics;
};

TEST_F(PipelineTest, FirstLoadPublishesTheStatusesInOrderAndPrintsTheDiagnostics) {
    TempFile file(entry("2021-03-04", "ERROR", "Disk 3 full") + "  at trace\n" +
                  entry("2021-03-05", "INFO", "hello") + entry("2021-03-05", "WARN", "slow"));
    Data data;
    Recorder rec(data);
    data.loadFile(file.path());
    dispatcher.drain();

    EXPECT_THAT(rec.statuses, ElementsAre(Status::loading_file, Status::loading_dates,
                                          Status::loading_logs, Status::loaded));
    EXPECT_THAT(rec.alerts, IsEmpty());
    EXPECT_EQ(data.startingDate(), EquatableDate{dayOf("2021-03-05")});
    ASSERT_EQ(data.logArray().size(), 1u);
    EXPECT_EQ(data.logArray()[0].text, "slow");
    EXPECT_DOUBLE_EQ(data.percentDatesLoaded(), 100);
    EXPECT_EQ(data.numDatesLoaded(), 2);
    EXPECT_THAT(
        diagnostics.lines(),
        ElementsAre("Initializing Data", "Begin loading file in BG", "Opening path: " + file.path(),
                    "Called loadDates()", "Called loadLogs()", "End of BG task for loadDates()",
                    "Load dates result, lines: 5, dates: 2", "End of BG task for loadLogs()",
                    "Load logs result, lines: 3, logs: 1, discarded: 1"));
}

TEST_F(PipelineTest, UnreadableFileReturnsToWaitingBeforeTheAlert) {
    Data data;
    Recorder rec(data);
    const std::string path = "/nonexistent/quorvane/missing.log";
    data.loadFile(path);
    dispatcher.drain();
    EXPECT_THAT(rec.statuses, ElementsAre(Status::loading_file, Status::waiting));
    EXPECT_THAT(rec.alerts, ElementsAre("Failed to open file:\n" + path));
    EXPECT_THAT(rec.statusAtAlert, ElementsAre(Status::waiting));
    EXPECT_THAT(data.logArray(), IsEmpty());
    EXPECT_THAT(data.loadingDatesData().shortDatesList, IsEmpty());
}

TEST_F(PipelineTest, FileWithoutDayStampsIsUnrecognized) {
    TempFile file("no dates here\n2021-03-04\nanother line\n");
    Data data;
    Recorder rec(data);
    data.loadFile(file.path());
    dispatcher.drain();
    EXPECT_THAT(rec.statuses,
                ElementsAre(Status::loading_file, Status::loading_dates, Status::waiting));
    EXPECT_THAT(rec.alerts, ElementsAre("Unrecognized file contents:\n" + file.path()));
    EXPECT_THAT(rec.statusAtAlert, ElementsAre(Status::waiting));
    EXPECT_DOUBLE_EQ(data.percentDatesLoaded(), 100);
    EXPECT_EQ(data.numDatesLoaded(), 0);
    for (const auto& line : diagnostics.lines()) {
        EXPECT_NE(line, "End of BG task for loadDates()");
    }
}

TEST_F(PipelineTest, ReloadGoesThroughReloadingAndShowsTheNewStartingDay) {
    TempFile file(entry("2021-03-04", "ERROR", "old") + entry("2021-03-05", "ERROR", "new"));
    Data data;
    Recorder rec(data);
    data.loadFile(file.path());
    dispatcher.drain();
    ASSERT_EQ(data.logArray().size(), 1u);
    const uint64_t version = data.logArrayVersion();
    rec.statuses.clear();

    data.setStartingDate(EquatableDate{dayOf("2021-03-04")});
    data.loadLogs();
    dispatcher.runBackground();
    // The status step runs before anything else of the run.
    dispatcher.drain();
    EXPECT_THAT(rec.statuses, ElementsAre(Status::reloading, Status::loaded));
    ASSERT_EQ(data.logArray().size(), 2u);
    EXPECT_EQ(data.logArray()[0].text, "old");
    EXPECT_GT(data.logArrayVersion(), version);
}

TEST_F(PipelineTest, ReloadStatusTextNamesTheNewDay) {
    TempFile file(entry("2021-03-04", "ERROR", "old") + entry("2021-03-05", "ERROR", "new"));
    Data data;
    Recorder rec(data);
    std::vector<std::string> texts;
    data.addObserver([&](Data::Property p) {
        if (p == Data::Property::status && data.status() == Status::reloading) {
            texts.push_back(data.toString(data.status()));
        }
    });
    data.loadFile(file.path());
    dispatcher.drain();
    data.setStartingDate(EquatableDate{dayOf("2021-03-04")});
    data.loadLogs();
    dispatcher.drain();
    EXPECT_THAT(texts, ElementsAre("Parsing logs starting at 3/4/21..."));
}

TEST_F(PipelineTest, FirstRunStepsBackWhileTheStartingDayHasNoEntries) {
    TempFile file(entry("2021-03-03", "ERROR", "found") + entry("2021-03-04", "DEBUG", "a") +
                  entry("2021-03-05", "INFO", "b"));
    Data data;
    Recorder rec(data);
    data.loadFile(file.path());
    dispatcher.drain();
    EXPECT_THAT(rec.statuses,
                ElementsAre(Status::loading_file, Status::loading_dates, Status::loading_logs,
                            Status::loading_logs, Status::loading_logs, Status::loaded));
    EXPECT_EQ(data.startingDate(), EquatableDate{dayOf("2021-03-03")});
    ASSERT_EQ(data.logArray().size(), 1u);
    int results = 0;
    for (const auto& line : diagnostics.lines()) {
        results += line.rfind("Load logs result", 0) == 0;
    }
    EXPECT_EQ(results, 1);
    EXPECT_EQ(diagnostics.lines().back(), "Load logs result, lines: 4, logs: 1, discarded: 2");
}

TEST_F(PipelineTest, SteppingBackEndsAtTheFirstDayWithAnEmptyList) {
    // Every entry is INFO or DEBUG: without an end this would step back forever.
    TempFile file(entry("2021-03-04", "DEBUG", "a") + entry("2021-03-05", "INFO", "b"));
    Data data;
    Recorder rec(data);
    data.loadFile(file.path());
    dispatcher.drain();
    EXPECT_EQ(data.status(), Status::loaded);
    EXPECT_THAT(data.logArray(), IsEmpty());
    EXPECT_EQ(data.startingDate(), EquatableDate{dayOf("2021-03-04")});
    EXPECT_EQ(diagnostics.lines().back(), "Load logs result, lines: 3, logs: 0, discarded: 2");
}

TEST_F(PipelineTest, StartingDayOutsideTheIndex) {
    TempFile file(entry("2021-03-02", "ERROR", "a") + entry("2021-03-05", "ERROR", "b") +
                  entry("2021-03-05", "WARN", "c"));
    Data data;
    Recorder rec(data);
    data.loadFile(file.path());
    dispatcher.drain();

    struct Case {
        const char* day;
        size_t records;
        const char* result;
    };
    const Case cases[] = {
        {"2021-03-03", 2, "Load logs result, lines: 3, logs: 2, discarded: 0"},  // the next day
        {"2021-03-01", 3, "Load logs result, lines: 4, logs: 3, discarded: 0"},  // before all
        {"2021-03-09", 0, "Load logs result, lines: 0, logs: 0, discarded: 0"},  // after all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.day);
        data.setStartingDate(EquatableDate{dayOf(c.day)});
        data.loadLogs();
        dispatcher.drain();
        EXPECT_EQ(data.status(), Status::loaded);
        EXPECT_EQ(data.logArray().size(), c.records);
        EXPECT_EQ(diagnostics.lines().back(), c.result);
    }
}

TEST_F(PipelineTest, OnlyTheNewestOfOverlappingRunsPublishes) {
    TempFile file(entry("2021-03-04", "ERROR", "old") + entry("2021-03-05", "ERROR", "new"));
    Data data;
    Recorder rec(data);
    data.loadFile(file.path());
    dispatcher.drain();
    const uint64_t version = data.logArrayVersion();

    data.setStartingDate(EquatableDate{dayOf("2021-03-04")});
    data.loadLogs();
    data.setStartingDate(EquatableDate{dayOf("2021-03-05")});
    data.loadLogs();
    dispatcher.drain();
    EXPECT_EQ(data.status(), Status::loaded);
    ASSERT_EQ(data.logArray().size(), 1u);
    EXPECT_EQ(data.logArray()[0].text, "new");
    EXPECT_EQ(data.logArrayVersion(), version + 1);
}

TEST_F(PipelineTest, ProgressIsPublishedWithItsFinalValues) {
    std::string content;
    for (int i = 0; i < 1000; ++i) {
        content += entry("2021-03-04", i % 2 ? "ERROR" : "INFO", "message " + std::to_string(i % 7),
                         "P" + std::to_string(i % 5));
    }
    content.pop_back();  // exactly 1000 lines
    TempFile file(content);
    Data data;
    std::vector<double> percents;
    data.addObserver([&](Data::Property p) {
        if (p == Data::Property::percentLogsLoaded) {
            percents.push_back(data.percentLogsLoaded());
        }
    });
    data.loadFile(file.path());
    dispatcher.drain();
    ASSERT_FALSE(percents.empty());
    // The last multiple of 99 below 1000 is 990; the parser never reports 100 itself.
    EXPECT_DOUBLE_EQ(percents.back(), 99.0);
    EXPECT_EQ(data.numLogsLoaded(), 5);
    EXPECT_DOUBLE_EQ(data.percentDatesLoaded(), 100);
    EXPECT_EQ(data.numDatesLoaded(), 1);
}

TEST_F(PipelineTest, EveryWriteNotifiesAlsoWithAnEqualValue) {
    TempFile file(entry("2021-03-04", "ERROR", "a"));
    Data data;
    int statusWrites = 0;
    data.addObserver([&](Data::Property p) { statusWrites += p == Data::Property::status; });
    data.loadFile(file.path());
    dispatcher.drain();
    data.loadLogs();  // the same starting day: loaded, reloading, loaded
    dispatcher.drain();
    EXPECT_EQ(statusWrites, 6);
}

TEST_F(PipelineTest, ToggleShowDetailsFlipsEveryRecordWithTheSameTextAndLevel) {
    TempFile file(entry("2021-03-04", "ERROR", "same", "A") +
                  entry("2021-03-04", "ERROR", "same", "B") +
                  entry("2021-03-04", "WARN", "same", "A"));
    Data data;
    data.loadFile(file.path());
    dispatcher.drain();
    ASSERT_EQ(data.logArray().size(), 3u);
    data.toggleShowDetails(data.logArray()[0]);
    EXPECT_TRUE(data.logArray()[0].showDetails);
    EXPECT_TRUE(data.logArray()[1].showDetails);
    EXPECT_FALSE(data.logArray()[2].showDetails);
    data.toggleShowDetails(data.logArray()[1]);
    EXPECT_FALSE(data.logArray()[0].showDetails);
}

TEST_F(PipelineTest, StringToTitle) {
    struct Case {
        const char* text;
        Log::Title title;
        bool diagnostic;
    };
    const Case cases[] = {
        {"ERROR", Log::Title::ERROR, false},   {"INFO", Log::Title::INFO, false},
        {"WARN", Log::Title::WARN, false},     {"FATAL", Log::Title::FATAL, false},
        {"error", Log::Title::MISSING, true},  {"", Log::Title::MISSING, true},
        {"DEBUG", Log::Title::MISSING, true},  {"MISSING", Log::Title::MISSING, true},
        {" ERROR", Log::Title::MISSING, true},
    };
    for (const Case& c : cases) {
        diagnostics.clear();
        EXPECT_EQ(Data::stringToTitle(c.text), c.title) << c.text;
        if (c.diagnostic) {
            EXPECT_THAT(diagnostics.lines(),
                        ElementsAre(std::string("Could not find title ") + c.text));
        } else {
            EXPECT_THAT(diagnostics.lines(), IsEmpty());
        }
    }
}

TEST_F(PipelineTest, FormattedNumbersAreGrouped) {
    EXPECT_EQ(Data::getFormattedNumber(0), "0");
    EXPECT_EQ(Data::getFormattedNumber(999), "999");
    EXPECT_EQ(Data::getFormattedNumber(1234567), "1,234,567");
}

}  // namespace
