/*
 * Drives the document model from loading a file to publishing its records, on dispatchers that
 * hold background and main-queue steps until a test runs them. A test attaches observers, calls
 * loadFile and drains; to reload, it sets a starting day, calls loadLogs and drains again. What is
 * checked is the trail this leaves: statuses, alerts, progress values, list changes and diagnostic
 * lines, with their order. Later tests make runs fail or overtake each other through a parse hook
 * or a dispatcher that refuses work, destroy a document with steps still queued, and give
 * documents services of their own.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <system_error>
#include <utility>

#include "core/document/Data.h"
#include "core/document/Load.h"
#include "core/document/RecordList.h"
#include "TestSupport.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Status = Data::Status;

namespace {

// Ends in a newline, so a file built from entries has one more, empty, last line: two entries are
// reported as 3 lines.
std::string entry(const std::string& day, const std::string& level, const std::string& message,
                  const std::string& process = "Worker", const std::string& time = "10:00:00,000") {
    return day + " " + time + " [" + level + "] [main] [" + process + "] - " + message + "\n";
}

double dayOf(const char* text) {
    return *readShortDate(text);
}

// A document model that records every status it publishes, and the alerts with the status
// that was current when each was shown; its parse hook runs `parseHook` while one is set.
struct Recorder {
    // services() runs before data is built, so its lambdas capture this and read data when they
    // are called, not before.
    Recorder() : data(services()) {
        data.addObserver([this](Data::Property p) {
            if (p == Data::Property::status) {
                statuses.push_back(data.status());
            }
        });
    }
    Services services() {
        Services given;
        given.alert = [this](const std::string& message) {
            alerts.push_back(message);
            statusAtAlert.push_back(data.status());
        };
        // The model gets this wrapper once, at construction; it looks parseHook up at every call,
        // which lets a test set or clear the hook later. The check is needed because calling an
        // empty std::function throws.
        given.parseHook = [this] {
            if (parseHook) {
                parseHook();
            }
        };
        return given;
    }
    std::vector<Status> statuses;
    std::vector<std::string> alerts;
    std::vector<Status> statusAtAlert;
    std::function<void()> parseHook;
    // Declared last, so that the vectors and the hook exist before the model whose callbacks use
    // them and are destroyed after it.
    Data data;
};

struct PipelineTest : ::testing::Test {
    // Not handed to the documents, yet those without a dispatcher of their own queue their steps
    // here, so a test has to drain it before it looks at a result.
    ManualDispatcher dispatcher;
    DiagnosticCapture diagnostics;
};

TEST_F(PipelineTest, FirstLoadPublishesTheStatusesInOrderAndPrintsTheDiagnostics) {
    TempFile file(entry("2021-03-04", "ERROR", "Disk 3 full") + "  at trace\n" +
                  entry("2021-03-05", "INFO", "hello") + entry("2021-03-05", "WARN", "slow"));
    Recorder rec;
    Data& data = rec.data;
    data.loadFile(file.path());
    dispatcher.drain();

    EXPECT_THAT(rec.statuses, ElementsAre(Status::loading_file, Status::loading_dates,
                                          Status::loading_logs, Status::loaded));
    EXPECT_THAT(rec.alerts, IsEmpty());
    // The first run starts from the day listed last in the index, so the error of 2021-03-04 is
    // left out.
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
    Recorder rec;
    Data& data = rec.data;
    const std::string path = "/nonexistent/quorvane/missing.log";
    data.loadFile(path);
    dispatcher.drain();
    EXPECT_THAT(rec.statuses, ElementsAre(Status::loading_file, Status::waiting));
    EXPECT_THAT(rec.alerts, ElementsAre("Failed to open file:\n" + path));
    // The alert comes after the status step, so whoever handles it already sees the model back at
    // waiting.
    EXPECT_THAT(rec.statusAtAlert, ElementsAre(Status::waiting));
    EXPECT_THAT(data.logArray(), IsEmpty());
    EXPECT_THAT(data.loadingDatesData().shortDatesList, IsEmpty());
}

TEST_F(PipelineTest, FileWithoutDayStampsIsUnrecognized) {
    // The second line is a day with no blank after it, which the day index does not count.
    TempFile file("no dates here\n2021-03-04\nanother line\n");
    Recorder rec;
    Data& data = rec.data;
    data.loadFile(file.path());
    dispatcher.drain();
    EXPECT_THAT(rec.statuses,
                ElementsAre(Status::loading_file, Status::loading_dates, Status::waiting));
    EXPECT_THAT(rec.alerts, ElementsAre("Unrecognized file contents:\n" + file.path()));
    EXPECT_THAT(rec.statusAtAlert, ElementsAre(Status::waiting));
    EXPECT_DOUBLE_EQ(data.percentDatesLoaded(), 100);
    EXPECT_EQ(data.numDatesLoaded(), 0);
    // A load that finds no day gives up before it says this line.
    for (const auto& line : diagnostics.lines()) {
        EXPECT_NE(line, "End of BG task for loadDates()");
    }
}

TEST_F(PipelineTest, ReloadGoesThroughReloadingAndShowsTheNewStartingDay) {
    TempFile file(entry("2021-03-04", "ERROR", "old") + entry("2021-03-05", "ERROR", "new"));
    Recorder rec;
    Data& data = rec.data;
    data.loadFile(file.path());
    dispatcher.drain();
    ASSERT_EQ(data.logArray().size(), 1u);
    const uint64_t version = data.logArrayVersion();
    rec.statuses.clear();

    data.setStartingDate(EquatableDate{dayOf("2021-03-04")});
    data.loadLogs();
    // Runs the background part first, so the run's main-queue steps are already waiting when
    // drain() publishes them.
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
    Recorder rec;
    Data& data = rec.data;
    std::vector<std::string> texts;
    // The text has to be taken inside the observer, because by the time drain() returns the status
    // is loaded again. The day is written as month, day and two-digit year, so 2021-03-04 gives
    // 3/4/21.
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
    // 2021-03-05 and 2021-03-04 hold nothing but discarded levels, so the run goes back twice and
    // loading_logs is published three times, once for each day tried.
    TempFile file(entry("2021-03-03", "ERROR", "found") + entry("2021-03-04", "DEBUG", "a") +
                  entry("2021-03-05", "INFO", "b"));
    Recorder rec;
    Data& data = rec.data;
    data.loadFile(file.path());
    dispatcher.drain();
    EXPECT_THAT(rec.statuses,
                ElementsAre(Status::loading_file, Status::loading_dates, Status::loading_logs,
                            Status::loading_logs, Status::loading_logs, Status::loaded));
    EXPECT_EQ(data.startingDate(), EquatableDate{dayOf("2021-03-03")});
    ASSERT_EQ(data.logArray().size(), 1u);
    int results = 0;
    for (const auto& line : diagnostics.lines()) {
        // rfind with position 0 can match at the start alone, so this adds 1 for each line with
        // that prefix. Runs that found nothing and were followed by a step back print no result.
        results += line.rfind("Load logs result", 0) == 0;
    }
    EXPECT_EQ(results, 1);
    EXPECT_EQ(diagnostics.lines().back(), "Load logs result, lines: 4, logs: 1, discarded: 2");
}

TEST_F(PipelineTest, SteppingBackEndsAtTheFirstDayWithAnEmptyList) {
    // Every entry is INFO or DEBUG: without an end this would step back forever.
    TempFile file(entry("2021-03-04", "DEBUG", "a") + entry("2021-03-05", "INFO", "b"));
    Recorder rec;
    Data& data = rec.data;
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
    Recorder rec;
    Data& data = rec.data;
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
    Recorder rec;
    Data& data = rec.data;
    data.loadFile(file.path());
    dispatcher.drain();
    const uint64_t version = data.logArrayVersion();

    // Both runs are asked for before either can publish. The older one would give 2 records; its
    // result is dropped, and the version moves up by 1, not 2.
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
        // Digits are ignored in messages but not in process names, so the odd lines merge into
        // five records, P0 to P4, whatever number the message has.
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
    // Four writes for the first load, from loading_file to loaded, and two for the reload.
    EXPECT_EQ(statusWrites, 6);
}

// Every announcement of the list and every status write, in order, with the list that
// records() held at each.
struct ListRecorder {
    // The parameter hides the member and is not captured, so the lambdas must say this->data.
    explicit ListRecorder(Data& data) : data(data) {
        data.addListObserver([this](const ListChange& change) {
            std::string event;
            switch (change.kind) {
                case ListChange::Kind::aboutToBeReplaced:
                    event = "aboutToBeReplaced";
                    break;
                case ListChange::Kind::replaced:
                    event = "replaced";
                    break;
                case ListChange::Kind::appended:
                    event = "appended " + std::to_string(change.first) + "+" +
                            std::to_string(change.count);
                    break;
                case ListChange::Kind::changed:
                    event = "changed";
                    for (const size_t position : change.positions) {
                        event += " " + std::to_string(position);
                    }
                    break;
            }
            // Each event is stored with the list of that moment, so events and lists stay in step
            // and an index found in one holds in the other.
            events.push_back(event);
            lists.push_back(this->data.records());
        });
        data.addObserver([this](Data::Property p) {
            if (p == Data::Property::status) {
                events.push_back(std::string("status ") +
                                 std::string(Data::rawValue(this->data.status())));
                lists.push_back(this->data.records());
            }
        });
    }
    Data& data;
    std::vector<std::string> events;
    // Each element holds its list, so one recorded here stays alive after the model has replaced
    // it.
    std::vector<Records> lists;
};

TEST_F(PipelineTest, AReplacedListIsAnnouncedBeforeItsStatusAndStaysWholeForItsHolders) {
    TempFile file(entry("2021-03-04", "ERROR", "old") + "  at old trace\n" +
                  entry("2021-03-05", "ERROR", "new"));
    Data data;
    data.loadFile(file.path());
    dispatcher.drain();
    ASSERT_EQ(data.logArray().size(), 1u);
    const Records held = data.records();
    ListRecorder rec(data);

    data.setStartingDate(EquatableDate{dayOf("2021-03-04")});
    data.loadLogs();
    dispatcher.drain();
    ASSERT_THAT(rec.events,
                ElementsAre("status reloading", "aboutToBeReplaced", "replaced", "status loaded"));
    // By the order just asserted, index 1 is aboutToBeReplaced and index 2 is replaced; that
    // assertion is fatal because these lookups depend on it.
    EXPECT_EQ(rec.lists[1], held) << "about to be replaced: still the old list";
    EXPECT_NE(rec.lists[2], held);
    EXPECT_EQ(rec.lists[2], data.records()) << "replaced: already the new list";
    EXPECT_EQ(data.logArray().size(), 2u);

    // Another file: the old lists and the file they were read from stay whole for whoever
    // holds them, after the background has let go of its share.
    TempFile other(entry("2021-03-06", "WARN", "elsewhere"));
    const Records second = data.records();
    rec.lists.clear();
    data.reopen(other.path());
    dispatcher.drain();
    ASSERT_EQ(data.logArray().size(), 1u);
    EXPECT_EQ(data.logArray()[0].text, "elsewhere");
    ASSERT_EQ(held->logs.size(), 1u);
    EXPECT_EQ(held->logs[0].text, "new");
    ASSERT_EQ(second->logs.size(), 2u);
    EXPECT_EQ(second->logs[0].text, "old");
    // Read after the other file has taken over, so the held list must still reach the text of its
    // own file.
    EXPECT_EQ(second->logs[0].traceAt(0).value_or(""), "old\n  at old trace");
    EXPECT_EQ(second->file->getPath(), file.path());
}

TEST_F(PipelineTest, StringToTitle) {
    struct Case {
        const char* text;
        Log::Title title;
        bool diagnostic;
    };
    // The match is exact, with no trimming and no change of case. DEBUG has no title, and
    // "MISSING" is not found either: it gives MISSING together with the diagnostic, as an unknown
    // level does.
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

namespace {

int countLines(const std::vector<std::string>& lines, const std::string& text) {
    return static_cast<int>(std::count(lines.begin(), lines.end(), text));
}

// Sets the hook every entry-parser run of a recorded document model calls before it parses,
// for one scope.
struct ParseHook {
    // Puts the new hook in and keeps the old one in a single step, for the destructor to put back
    // on any way out of the scope. The recorder is held by reference and must outlive this object.
    ParseHook(Recorder& rec, std::function<void()> hook)
        : rec(rec), saved(std::exchange(rec.parseHook, std::move(hook))) {}
    ~ParseHook() { rec.parseHook = std::move(saved); }
    Recorder& rec;
    std::function<void()> saved;
};

// Throws as std::thread does when the system has no room for another thread.
struct ThreadRefusingDispatcher : ManualDispatcher {
    bool refuse = false;
    void postBackground(Task task) override {
        if (refuse) {
            // Thrown before the task is passed on, so a refused task is not queued and does not
            // turn up once refuse is cleared.
            throw std::system_error(
                std::make_error_code(std::errc::resource_unavailable_try_again));
        }
        ManualDispatcher::postBackground(std::move(task));
    }
};

// Every value written to the four progress counters, in order.
struct ProgressRecorder {
    explicit ProgressRecorder(Data& data) {
        // data is a reference parameter, so the capture refers to the model itself and stays valid
        // after the constructor returns.
        data.addObserver([this, &data](Data::Property p) {
            switch (p) {
                case Data::Property::percentDatesLoaded:
                    percentDates.push_back(data.percentDatesLoaded());
                    break;
                case Data::Property::numDatesLoaded:
                    numDates.push_back(data.numDatesLoaded());
                    break;
                case Data::Property::percentLogsLoaded:
                    percentLogs.push_back(data.percentLogsLoaded());
                    break;
                case Data::Property::numLogsLoaded:
                    numLogs.push_back(data.numLogsLoaded());
                    break;
                // Named one by one instead of by a default, so a compiler that checks enum
                // switches points here when a property is added.
                case Data::Property::status:
                case Data::Property::fileStage:
                case Data::Property::percentFileLoaded:
                    break;
            }
        });
    }
    void clear() {
        percentDates.clear();
        numDates.clear();
        percentLogs.clear();
        numLogs.clear();
    }
    std::vector<double> percentDates;
    std::vector<int64_t> numDates;
    std::vector<double> percentLogs;
    std::vector<int64_t> numLogs;
};

// 1000 lines of one day, half of them INFO, merging into five records.
std::string thousandLines() {
    std::string content;
    for (int i = 0; i < 1000; ++i) {
        content += entry("2021-03-04", i % 2 ? "ERROR" : "INFO", "message " + std::to_string(i % 7),
                         "P" + std::to_string(i % 5));
    }
    content.pop_back();
    return content;
}

}  // namespace

TEST_F(PipelineTest, SteppingBackSkipsTheDaysWithoutLines) {
    // 123 bytes: an error in the year 1 and INFO alone 739,970 days later.
    TempFile file(
        "0001-01-01 10:00:00,000 [ERROR] [main] [Worker] - ancient bug!\n"
        "2026-12-20 10:00:00,000 [INFO] [main] [Worker] - recent one\n");
    Recorder rec;
    Data& data = rec.data;
    data.loadFile(file.path());
    dispatcher.drain();
    // Two runs for two stamped days: the days in between have no lines, so parsing for each of
    // them would begin at the same line again and again.
    EXPECT_EQ(countLines(diagnostics.lines(), "Called loadLogs()"), 2);
    EXPECT_EQ(countLines(diagnostics.lines(), "End of BG task for loadLogs()"), 2);
    EXPECT_THAT(rec.statuses,
                ElementsAre(Status::loading_file, Status::loading_dates, Status::loading_logs,
                            Status::loading_logs, Status::loaded));
    EXPECT_THAT(rec.alerts, IsEmpty());
    EXPECT_EQ(data.startingDate(), EquatableDate{dayOf("0001-01-01")});
    ASSERT_EQ(data.logArray().size(), 1u);
    EXPECT_EQ(data.logArray()[0].text, "ancient bug!");
    EXPECT_EQ(diagnostics.lines().back(), "Load logs result, lines: 3, logs: 1, discarded: 1");
}

// The step back gives the records and the starting day that stepping one calendar day at a
// time gives, with one run per start line that could find an entry. Where days come out of
// order, a day without lines parses from the first line of the earliest-listed later day.
TEST_F(PipelineTest, SteppingBackLandsWhereDayByDaySteppingLands) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        const char* startingDay;
        size_t records;
        int runs;
        const char* result;
    };
    const auto e = [](const char* day, const char* level) {
        return entry(day, level, std::string("at ") + day);
    };
    const Case cases[] = {
        {"a gap of days without lines",
         {e("2021-03-01", "ERROR"), e("2021-03-05", "INFO")},
         "2021-03-01",
         1,
         2,
         "Load logs result, lines: 3, logs: 1, discarded: 1"},
        {"nothing but INFO ends at the earliest day with an empty list",
         {e("2021-03-01", "INFO"), e("2021-01-10", "DEBUG"), e("2021-03-10", "INFO")},
         "2021-01-10",
         0,
         3,
         "Load logs result, lines: 3, logs: 0, discarded: 2"},
        {"the day before the start parses from the earliest-listed later day",
         {e("2021-03-05", "ERROR"), e("2021-03-01", "INFO"), e("2021-03-03", "INFO")},
         "2021-03-02",
         1,
         2,
         "Load logs result, lines: 4, logs: 1, discarded: 2"},
        {"days whose lines were parsed already are not parsed again",
         {e("2021-03-01", "ERROR"), e("2021-03-09", "INFO"), e("2021-03-05", "INFO"),
          e("2021-03-07", "INFO")},
         "2021-03-01",
         1,
         3,
         "Load logs result, lines: 5, logs: 1, discarded: 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string content;
        for (const std::string& line : c.lines) {
            content += line;
        }
        TempFile file(content);
        Data data;
        // Cleared after the document is built, which leaves just this case's load in the captured
        // lines; the count of runs relies on that.
        diagnostics.clear();
        data.loadFile(file.path());
        dispatcher.drain();
        EXPECT_EQ(data.status(), Status::loaded);
        EXPECT_EQ(data.startingDate(), EquatableDate{dayOf(c.startingDay)});
        EXPECT_EQ(data.logArray().size(), c.records);
        EXPECT_EQ(countLines(diagnostics.lines(), "Called loadLogs()"), c.runs);
        EXPECT_EQ(diagnostics.lines().back(), c.result);
    }
}

TEST_F(PipelineTest, EveryLoadAndEveryRunPublishesItsProgressFromZero) {
    TempFile undated("no dates here\n");
    TempFile file(thousandLines());
    Recorder rec;
    Data& data = rec.data;
    ProgressRecorder progress(data);
    data.loadFile(undated.path());
    dispatcher.drain();
    ASSERT_EQ(data.status(), Status::waiting);
    EXPECT_DOUBLE_EQ(data.percentDatesLoaded(), 100);

    // After the failed load: from 0, not from its 100.
    progress.clear();
    data.loadFile(file.path());
    dispatcher.drain();
    ASSERT_EQ(data.status(), Status::loaded);
    EXPECT_THAT(progress.percentDates, ElementsAre(0, 99, 100));
    EXPECT_THAT(progress.numDates, ElementsAre(0, 1, 1));
    EXPECT_THAT(progress.percentLogs, ElementsAre(0, 99));
    EXPECT_THAT(progress.numLogs, ElementsAre(0, 5));

    // A reload after a finished run.
    progress.clear();
    data.loadLogs();
    dispatcher.drain();
    EXPECT_THAT(progress.percentLogs, ElementsAre(0, 99));
    EXPECT_THAT(progress.numLogs, ElementsAre(0, 5));

    // A reload that fails, and the one after it.
    {
        // Throws before parsing starts, so the run has written its zeros and nothing else. The
        // block takes the hook away before the next reload.
        ParseHook failing(rec, [] { throw std::bad_alloc(); });
        progress.clear();
        data.loadLogs();
        dispatcher.drain();
    }
    EXPECT_THAT(progress.percentLogs, ElementsAre(0));
    EXPECT_THAT(progress.numLogs, ElementsAre(0));
    progress.clear();
    data.loadLogs();
    dispatcher.drain();
    EXPECT_THAT(progress.percentLogs, ElementsAre(0, 99));
    EXPECT_THAT(progress.numLogs, ElementsAre(0, 5));
    // A reload uses the day index it has, so the day counters are not written.
    EXPECT_THAT(progress.percentDates, IsEmpty());
}

TEST_F(PipelineTest, AFailedReloadReturnsToTheListOnViewWithTheAlert) {
    TempFile file(entry("2021-03-04", "ERROR", "old") + entry("2021-03-05", "ERROR", "new"));
    Recorder rec;
    Data& data = rec.data;
    data.loadFile(file.path());
    dispatcher.drain();
    const uint64_t version = data.logArrayVersion();
    rec.statuses.clear();

    ParseHook failing(rec, [] { throw std::bad_alloc(); });
    data.setStartingDate(EquatableDate{dayOf("2021-03-04")});
    data.loadLogs();
    dispatcher.drain();
    // Ends at loaded, not waiting, because the list of the earlier run is still on view.
    EXPECT_THAT(rec.statuses, ElementsAre(Status::reloading, Status::loaded));
    // Where it ran out, and about how much the parse needs (the least the message gives).
    EXPECT_THAT(rec.alerts, ElementsAre("Not enough memory to parse the entries of " + file.path() +
                                        " (needs about 0.1 GB)"));
    EXPECT_THAT(rec.statusAtAlert, ElementsAre(Status::loaded));
    // No list was published, so the version stands still and the record of 2021-03-05 is still
    // shown, though the day asked for was 2021-03-04.
    EXPECT_EQ(data.logArrayVersion(), version);
    ASSERT_EQ(data.logArray().size(), 1u);
    EXPECT_EQ(data.logArray()[0].text, "new");
    EXPECT_EQ(data.loadingDatesData().shortDatesList.size(), 2u);
}

TEST_F(PipelineTest, AReloadWithoutAThreadKeepsAnEmptyListOnView) {
    // Made after the fixture's dispatcher and before the document, which then queues its steps
    // here; this is why the test drains refusing instead.
    ThreadRefusingDispatcher refusing;
    TempFile file(entry("2021-03-04", "INFO", "only info"));
    Recorder rec;
    Data& data = rec.data;
    data.loadFile(file.path());
    refusing.drain();
    ASSERT_EQ(data.status(), Status::loaded);
    ASSERT_THAT(data.logArray(), IsEmpty());
    rec.statuses.clear();

    refusing.refuse = true;
    data.loadLogs();
    refusing.refuse = false;
    refusing.drain();
    // The thread is refused before the run begins, so reloading does not appear and loaded is
    // written again. The list is empty, so the status to return to cannot be judged by whether
    // there are records.
    EXPECT_THAT(rec.statuses, ElementsAre(Status::loaded));
    EXPECT_THAT(rec.alerts, ElementsAre("Failed to open file:\n" + file.path()));
    EXPECT_THAT(rec.statusAtAlert, ElementsAre(Status::loaded));
    EXPECT_EQ(data.loadingDatesData().shortDatesList.size(), 1u);
}

TEST_F(PipelineTest, ARunReplacedBeforeItFailsPublishesNothing) {
    TempFile file(entry("2021-03-04", "ERROR", "old") + entry("2021-03-05", "ERROR", "new"));
    Recorder rec;
    Data& data = rec.data;
    data.loadFile(file.path());
    dispatcher.drain();
    rec.statuses.clear();
    diagnostics.clear();

    // The user chooses another day while the first reload runs out of memory.
    bool first = true;
    ParseHook failing(rec, [&] {
        // exchange clears the flag on the first call. Without it the second run would also start
        // another reload and throw, and so on without end.
        if (std::exchange(first, false)) {
            data.setStartingDate(EquatableDate{dayOf("2021-03-04")});
            data.loadLogs();
            throw std::bad_alloc();
        }
    });
    data.loadLogs();
    dispatcher.drain();
    // The first run fails when a newer one has already replaced it, so its failure raises no alert
    // and writes no status of its own.
    EXPECT_THAT(rec.alerts, IsEmpty());
    EXPECT_THAT(rec.statuses, ElementsAre(Status::reloading, Status::loaded));
    ASSERT_EQ(data.logArray().size(), 2u);
    // Both runs say that their background task ended, the failed one included, but the result line
    // is printed once, by the run that publishes.
    EXPECT_THAT(diagnostics.lines(),
                ElementsAre("Called loadLogs()", "Called loadLogs()",
                            "End of BG task for loadLogs()", "End of BG task for loadLogs()",
                            "Load logs result, lines: 3, logs: 2, discarded: 0"));
}

// A document closed while its load is under way leaves main-queue steps behind: progress,
// statuses, results. They must find the document gone and touch nothing of it. The load is
// cut after every background task, so each kind of step is left over at least once.
TEST_F(PipelineTest, StepsLeftQueuedByADestroyedDocumentTouchNothing) {
    TempFile file(thousandLines());
    for (int tasks = 0; tasks <= 4; ++tasks) {
        SCOPED_TRACE(std::to_string(tasks) + " background tasks run");
        auto data = std::make_unique<Data>();
        int notified = 0;
        data->addObserver([&](Data::Property) { ++notified; });
        data->loadFile(file.path());
        for (int i = 0; i < tasks; ++i) {
            dispatcher.runOneBackground();
        }
        data->setStartingDate(EquatableDate{dayOf("2021-03-04")});
        data->loadLogs();
        // Finishes the background work and leaves the main-queue steps it produced waiting, which
        // are what the document must leave behind.
        dispatcher.runBackground();
        // Reset just before the document goes, so that whatever is counted from here on can come
        // from the leftover steps alone.
        notified = 0;
        data.reset();
        dispatcher.drain();
        EXPECT_EQ(notified, 0);
    }
}

// Each document model runs on the services it was given, its own queues and its own alerts,
// beside another one and beside what the process has installed.
TEST_F(PipelineTest, TwoDocumentsLiveSideBySideOnTheirOwnServices) {
    TempFile file(entry("2021-03-04", "ERROR", "a") + entry("2021-03-05", "WARN", "b"));
    const std::string missing = "/nonexistent/quorvane/missing.log";
    struct Own {
        ManualDispatcher queues{false};
        std::vector<std::string> alerts;
        Services services() {
            Services given;
            given.dispatcher = &queues;
            given.alert = [this](const std::string& message) { alerts.push_back(message); };
            return given;
        }
    };
    // Each document gets the address of these queues, so an Own has to outlive the document built
    // on it; declaring a and b before first and second sees to that.
    Own a;
    Own b;
    Data first(a.services());
    Data second(b.services());
    first.loadFile(missing);
    second.loadFile(file.path());

    dispatcher.drain();  // the process's queues: nothing of either document
    a.queues.drain();
    EXPECT_THAT(a.alerts, ElementsAre("Failed to open file:\n" + missing));
    // For first, waiting is where the failed load ended; for second it is the status before its
    // first step, since even loading_file is published by a queued step.
    EXPECT_EQ(first.status(), Status::waiting);
    EXPECT_EQ(second.status(), Status::waiting);  // its steps wait on its own queues

    b.queues.drain();
    EXPECT_EQ(second.status(), Status::loaded);
    ASSERT_EQ(second.logArray().size(), 1u);
    EXPECT_EQ(second.logArray()[0].text, "b");
    EXPECT_THAT(b.alerts, IsEmpty());
    EXPECT_THAT(a.alerts, ElementsAre("Failed to open file:\n" + missing));
    // Nothing went the process's way, where an alert with no handler is a diagnostic line.
    for (const std::string& line : diagnostics.lines()) {
        EXPECT_EQ(line.rfind("Alert: ", 0), std::string::npos) << line;
    }

    // A reload of one leaves the other as it is.
    second.setStartingDate(EquatableDate{dayOf("2021-03-04")});
    second.loadLogs();
    b.queues.drain();
    EXPECT_EQ(second.logArray().size(), 2u);
    EXPECT_EQ(first.status(), Status::waiting);
}

// Each document model says its diagnostic lines where its services send them and cuts its
// work by its own sizes, beside another that does both the process's way; so does a load that
// runLoad is asked for with its own. Lines of an unknown level are said by the merge, which
// with the tiny sizes runs on a thread of its own for every wave but the last.
TEST_F(PipelineTest, TwoDocumentsSayTheirDiagnosticsAndCutTheirWorkByTheirOwnServices) {
    std::string content;
    for (int i = 0; i < 40; ++i) {
        // Every fourth line has an unknown level, 10 of 40, and each starts a record of its own,
        // since "oops" is no title's name. The 30 ERROR lines differ in a digit alone and merge
        // into one, which makes 11 records.
        content +=
            entry("2021-03-04", i % 4 == 0 ? "oops" : "ERROR", "kind " + std::to_string(i % 3));
    }
    TempFile file(content);
    struct Own {
        // Lines can come from the merge's thread as well as from the one that runs the load, so
        // writing to lines is locked.
        std::mutex mutex;
        std::vector<std::string> lines;
        std::vector<size_t> waves;  // as each run starts, on its thread
        Services services(std::optional<Tuning> tuning) {
            Services given;
            given.diagnostics = Diagnostics([this](std::string_view line) {
                std::lock_guard lock(mutex);
                lines.emplace_back(line);
            });
            // May be empty: the document then works with the default sizes, as the check of
            // standard.waves shows.
            given.tuning = tuning;
            // The qualified name is needed because the parameter tuning hides the function. Called
            // inside the run, it gives the sizes in force there, not the ones passed in.
            given.parseHook = [this] { waves.push_back(::tuning().parseLinesPerWave); };
            return given;
        }
    };
    Own tiny;
    Own standard;
    Data small(tiny.services(Tuning::tiny()));
    Data plain(standard.services(std::nullopt));
    small.loadFile(file.path());
    plain.loadFile(file.path());
    dispatcher.drain();
    ASSERT_EQ(small.status(), Status::loaded);
    ASSERT_EQ(plain.status(), Status::loaded);

    EXPECT_THAT(diagnostics.lines(), IsEmpty());
    // Built by a lambda called on the spot, so the list can be const. Both documents must say the
    // same lines in the same order, whatever their sizes.
    const std::vector<std::string> expected = [&] {
        std::vector<std::string> lines = {"Initializing Data",
                                          "Begin loading file in BG",
                                          "Opening path: " + file.path(),
                                          "Called loadDates()",
                                          "Called loadLogs()",
                                          "End of BG task for loadDates()",
                                          "Load dates result, lines: 41, dates: 1"};
        for (int i = 0; i < 10; ++i) {
            lines.emplace_back("Could not find title oops");
        }
        lines.emplace_back("End of BG task for loadLogs()");
        lines.emplace_back("Load logs result, lines: 41, logs: 11, discarded: 0");
        return lines;
    }();
    EXPECT_EQ(tiny.lines, expected);
    EXPECT_EQ(standard.lines, expected);
    EXPECT_THAT(tiny.waves, ElementsAre(Tuning::tiny().parseLinesPerWave));
    EXPECT_THAT(standard.waves, ElementsAre(Tuning().parseLinesPerWave));
    EXPECT_EQ(small.logArray().size(), plain.logArray().size());

    // A load run directly, with its own sink and sizes.
    std::vector<std::string> loadLines;
    LoadRequest request;
    request.path = file.path();
    request.diagnostics =
        Diagnostics([&loadLines](std::string_view line) { loadLines.emplace_back(line); });
    request.tuning = Tuning::tiny();
    const LoadResult loaded = runLoad(request);
    EXPECT_EQ(loaded.logs.size(), 11u);
    // The first expected line is said when a document is built, and here there is none, so the
    // comparison starts at the second.
    EXPECT_EQ(loadLines, std::vector<std::string>(expected.begin() + 1, expected.end()));
    EXPECT_THAT(diagnostics.lines(), IsEmpty());
}
