/*
 * Grows, cuts, replaces and deletes log files under a Data object that follows them, and holds its
 * list against what a fresh load of the same file gives. The usual round is: load() reads the file
 * and turns following on, append() or write() changes it, look() makes one check and drains the
 * dispatcher, and expectFreshLoad() compares. The file watcher is switched off, so a change is
 * taken in only when look() is called. Two tests leave Data out and work on lookAtFollowedFile()
 * and File::extended() directly.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/document/Data.h"
#include "core/document/RecordList.h"
#include "core/document/Follow.h"
#include "TestSupport.h"

using ::testing::ElementsAre;
using Status = Data::Status;

namespace {

// Three days in rising order. Each stamp is 23 characters and a closing blank, so that the level
// can follow directly.
const std::string D1 = "2021-03-04 10:00:00,000 ";
const std::string D2 = "2021-03-05 11:00:00,000 ";
const std::string D3 = "2021-03-06 12:00:00,000 ";

// One whole log line with its newline: line(D2, "ERROR", "a") gives "2021-03-05 11:00:00,000
// [ERROR] [main] [Worker] - a". A line without its newline has to be spelled out by the test,
// since this always adds one.
std::string line(const std::string& stamp, const std::string& level, const std::string& message,
                 const std::string& process = "Worker") {
    return stamp + "[" + level + "] [main] [" + process + "] - " + message + "\n";
}

// The stream is a temporary, closed at the end of the statement, so the text is in the file before
// the next look. Binary mode keeps each newline a single byte on every platform.
void append(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::app) << text;
}

// Rewrites the file under the same name without renaming or deleting it, which is how the tests
// cut a file or replace its text in place.
void write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Keeps the order in which the lines were captured, so the last element belongs to the latest
// follow.
std::vector<std::string> followResults(DiagnosticCapture& diagnostics) {
    std::vector<std::string> result;
    for (const std::string& l : diagnostics.lines()) {
        if (l.rfind("Follow result", 0) == 0) {
            result.push_back(l);
        }
    }
    return result;
}

// State shared by the helpers. Each test makes its Data in its own body, so that object is gone
// before the alerts it reports into and the dispatcher that runs its work.
struct FollowTest : ::testing::Test {
    ManualDispatcher dispatcher;
    DiagnosticCapture diagnostics;
    std::vector<std::string> alerts;

    // Only followCheck() looks at the file, at once; the alerts are the test's.
    Services services() {
        Services given;
        given.alert = [this](const std::string& message) { alerts.push_back(message); };
        given.followWatcher = false;
        given.followInterval = std::chrono::milliseconds(0);
        return given;
    }

    // Leaves the file loaded and followed. The status is read only after drain(), when the load's
    // result has been delivered. A failed ASSERT ends this helper but not the calling test.
    void load(Data& data, const std::string& path) {
        data.loadFile(path);
        dispatcher.drain();
        ASSERT_EQ(data.status(), Status::loaded);
        data.setFollowing(true);
        dispatcher.drain();
    }

    // One full step of the follow: the check and then the work it posted. Without the drain a test
    // would compare the list from before the change.
    void look(Data& data) {
        data.followCheck();
        dispatcher.drain();
    }

    // The followed list and numbers are those of a fresh load of the file as it now is,
    // from the followed starting day, and the follow printed that load's numbers.
    void expectFreshLoad(const Data& followed, const std::string& path, const std::string& when) {
        // The caller must have had at least one follow result since the diagnostics were last
        // cleared, as the last printed line is compared too. Grouping is not copied to the fresh
        // object, so the test that groups by template has a comparison of its own.
        SCOPED_TRACE(when);
        Data fresh;
        fresh.setLayoutChoice(followed.layoutChoice());
        fresh.setAllLevels(followed.allLevels());
        // The followed object's starting day is passed on, because a load that chose its own day
        // could list a different range and differ for that reason alone.
        fresh.loadFile(path, followed.startingDate());
        dispatcher.drain();
        ASSERT_EQ(fresh.status(), Status::loaded);
        EXPECT_EQ(followed.logArray(), fresh.logArray());
        EXPECT_EQ(followed.loadingDatesData(), fresh.loadingDatesData());
        const Data::LoadResult a = followed.loadResult();
        const Data::LoadResult b = fresh.loadResult();
        EXPECT_EQ(std::vector<int64_t>({a.lines, a.logs, a.discarded}),
                  std::vector<int64_t>({b.lines, b.logs, b.discarded}));
        const std::vector<std::string> printed = followResults(diagnostics);
        ASSERT_FALSE(printed.empty());
        EXPECT_EQ(printed.back(), "Follow result, lines: " + std::to_string(b.lines) +
                                      ", logs: " + std::to_string(b.logs) +
                                      ", discarded: " + std::to_string(b.discarded));
    }
};

// A file's first text and the pieces added to it one after the other, with a look after each
// piece.
struct AppendCase {
    const char* name;
    std::string initial;
    std::vector<std::string> appends;
};

// Each append is followed and compared with a fresh load; the seams fall where the rules of
// one parse would see them only if the follow undoes nothing wrongly.
const std::vector<AppendCase> APPEND_CASES = {
    {"new occurrences, new records and a new day",
     line(D1, "ERROR", "disk 1 full") + line(D2, "ERROR", "disk 2 full"),
     {line(D2, "ERROR", "disk 3 full") + line(D2, "WARN", "slow"), line(D3, "ERROR", "disk 4 full"),
      line(D3, "FATAL", "gone")}},
    {"a trace continued across the seam",
     line(D2, "ERROR", "boom") + "\tat a\n",
     {"\tat b\n", "\tat c\n" + line(D2, "ERROR", "boom"), "\tat d\n"}},
    {"an INFO line closes the trace, across the seam",
     line(D2, "ERROR", "boom"),
     {line(D2, "INFO", "fine"), "\tafter info\n", line(D2, "ERROR", "boom") + "\tat x\n"}},
    {"MISSING lines join records of their key from before",
     line(D2, "odd", "x 1") + line(D2, "other", "x 2"),
     {line(D2, "MISSING", "x 3") + "\ttrace\n", line(D2, "MISSING", "x 4"),
      line(D2, "odd", "x 5", "Other")}},
    {"a partial last line waits for its newline",
     line(D2, "ERROR", "a 1"),
     {D2 + "[ERROR] [main] [Worker] - a", " 2\n", line(D2, "WARN", "b") + "2021-03-0",
      "6 09:00:00,000 [ERROR] [main] [Worker] - c\n"}},
    {"the text loaded ended in a partial line",
     line(D2, "ERROR", "a 1") + D2 + "[ERROR] [ma",
     {"in] [Worker] - a 2\n", line(D2, "ERROR", "a 3")}},
    {"the text loaded ended in a partial line of a day of its own",
     line(D1, "ERROR", "a") + D2 + "[ERR",
     {"OR] [main] [Worker] - b\n", line(D2, "ERROR", "b")}},
    {"the text loaded ended in a line too short to have a day",
     line(D1, "ERROR", "a") + "2021-03-0",
     {"6 12:00:00,000 [ERROR] [main] [Worker] - c\n"}},
    {"discarded and undated lines",
     line(D2, "ERROR", "a") + "no date here\n",
     {"2021-03-05 broken\n", "plain\n" + line(D2, "ERROR", "a")}},
};

// Following on before the load (its run keeps its records for the follow) and turned on
// after it (the first look parses the whole range).
TEST_F(FollowTest, AppendsGiveWhatAFreshLoadGives) {
    for (const bool before : {true, false}) {
        for (const AppendCase& c : APPEND_CASES) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(before ? "on before the load" : "on after the load");
            TempFile file(c.initial);
            Data data(services());
            // load() turns following on in either case. With before false, the switch therefore
            // comes only once the list exists.
            data.setFollowing(before);
            load(data, file.path());
            ASSERT_TRUE(data.isFollowingFile());
            for (size_t i = 0; i < c.appends.size(); ++i) {
                append(file.path(), c.appends[i]);
                look(data);
                const std::string& text = c.appends[i];
                // A piece that ends inside a line is looked at but not compared: a fresh load
                // would read the unfinished line, while the follow waits for its newline. In the
                // case of the partial last line, "- a" is skipped and the comparison comes after "
                // 2" and the newline have completed it as "a 2".
                if (!text.empty() && text.back() == '\n') {
                    expectFreshLoad(data, file.path(), "after append " + std::to_string(i));
                }
            }
        }
    }
    EXPECT_TRUE(alerts.empty());
}

// A list of every level is followed as one: INFO and DEBUG lines come in as records.
TEST_F(FollowTest, AppendsToAListOfEveryLevelGiveWhatAFreshLoadGives) {
    for (const AppendCase& c : APPEND_CASES) {
        SCOPED_TRACE(c.name);
        TempFile file(c.initial);
        Data data(services());
        // Set before the load, so the first list already holds every level. expectFreshLoad()
        // copies the setting to the object it compares with.
        data.setAllLevels(true);
        load(data, file.path());
        ASSERT_TRUE(data.isFollowingFile());
        for (size_t i = 0; i < c.appends.size(); ++i) {
            append(file.path(), c.appends[i]);
            look(data);
            const std::string& text = c.appends[i];
            if (!text.empty() && text.back() == '\n') {
                expectFreshLoad(data, file.path(), "after append " + std::to_string(i));
                // The setting must survive the follow as well; equal records alone would not show
                // it for a text without INFO or DEBUG lines.
                EXPECT_TRUE(data.listsAllLevels());
            }
        }
    }
    EXPECT_TRUE(alerts.empty());
}

// Appended lines are read in the layout of the lines on view, also after a layout reload.
TEST_F(FollowTest, AppendsAreReadInTheLayoutOnView) {
    // Builds a line in the other layout. The stamp's closing blank is cut off at 23 characters,
    // since " - " follows: "2021-03-05 11:00:00,000 - Worker - ERROR - disk 1 full".
    const auto python = [](const std::string& stamp, const std::string& level,
                           const std::string& message) {
        return stamp.substr(0, 23) + " - Worker - " + level + " - " + message + "\n";
    };
    TempFile file(python(D2, "ERROR", "disk 1 full") + "Traceback:\n");
    Data data(services());
    data.setLayoutChoice(Layout::preset("python"));
    load(data, file.path());
    ASSERT_EQ(data.layout().name(), "python");
    // The first appended line continues the traceback that ended the file, so the seam falls
    // inside a trace.
    append(file.path(),
           "  line 2\n" + python(D2, "WARNING", "slow") + python(D3, "ERROR", "disk 2 full"));
    look(data);
    expectFreshLoad(data, file.path(), "python");
    // Three messages but two records: "disk 1 full" and "disk 2 full" differ only in their number
    // and are grouped, and "slow" stands alone.
    EXPECT_EQ(data.logArray().size(), 2u);
    // The layout is the same one, yet the list is loaded again, and the follow has to carry on
    // from that new list.
    data.reloadWithLayout(Layout::preset("python"));
    dispatcher.drain();
    ASSERT_TRUE(data.isFollowingFile());
    append(file.path(), python(D3, "CRITICAL", "gone"));
    look(data);
    expectFreshLoad(data, file.path(), "after the layout reload");
}

// With grouping by template the records of one template grow as one, also when a new message
// joins a template made from earlier ones; a cut of the file after merged appends is loaded
// anew.
TEST_F(FollowTest, AppendsUnderTemplateGroupingAndACutAfterMergedAppends) {
    TempFile file(line(D2, "ERROR", "user alice logged out") +
                  line(D2, "ERROR", "user bob logged out"));
    Data data(services());
    data.setGrouping(Grouping::templates);
    load(data, file.path());
    // Stands in for expectFreshLoad() while templates are on: it sets the same grouping on the
    // fresh object before loading, and compares the records and the discarded count.
    const auto freshWithTemplates = [&](const std::string& when) {
        SCOPED_TRACE(when);
        Data fresh;
        fresh.setGrouping(Grouping::templates);
        fresh.loadFile(file.path(), data.startingDate());
        dispatcher.drain();
        ASSERT_EQ(fresh.status(), Status::loaded);
        EXPECT_EQ(data.logArray(), fresh.logArray());
        EXPECT_EQ(data.loadResult().discarded, fresh.loadResult().discarded);
    };
    // Each name is new to the list, so every append has to join the template that "alice" and
    // "bob" already formed. The trace line makes the new occurrence longer than the first two.
    for (const char* user : {"carol", "dave", "erin", "frank"}) {
        append(file.path(),
               line(D2, "ERROR", std::string("user ") + user + " logged out") + "\tat trace\n");
        look(data);
        freshWithTemplates(user);
    }
    append(file.path(), line(D3, "WARN", "disk 1 slow"));
    look(data);
    freshWithTemplates("a new day");
    // Digits again, merged in place from here on; then the file is cut.
    data.setGrouping(Grouping::digits);
    // The new grouping takes effect through a load. From here on the fresh object's default
    // grouping is the right one, and expectFreshLoad() can be used.
    data.loadLogs();
    dispatcher.drain();
    ASSERT_TRUE(data.isFollowingFile());
    append(file.path(), line(D3, "WARN", "disk 2 slow") + "\tat x\n");
    look(data);
    expectFreshLoad(data, file.path(), "digits after templates");
    // One line in place of all the earlier ones: the file is now shorter than the text already
    // read, so it cannot be taken as an append.
    write(file.path(), line(D3, "ERROR", "after the cut"));
    look(data);
    // Nothing from before the cut may remain, neither as a record of its own nor as an occurrence.
    ASSERT_EQ(data.logArray().size(), 1u);
    EXPECT_EQ(data.logArray()[0].text, "after the cut");
    append(file.path(), line(D3, "ERROR", "after the cut") + "\tat y\n");
    look(data);
    expectFreshLoad(data, file.path(), "followed after the cut");
    EXPECT_TRUE(alerts.empty());
}

// Without its newline the line is not whole yet. The look must neither move the list's version nor
// print a result, even though the file has grown.
TEST_F(FollowTest, PartialLineAloneChangesNothing) {
    TempFile file(line(D2, "ERROR", "a"));
    Data data(services());
    load(data, file.path());
    const uint64_t version = data.logArrayVersion();
    append(file.path(), D2 + "[ERROR] [main] [Worker] - b");
    look(data);
    EXPECT_EQ(data.logArrayVersion(), version);
    EXPECT_TRUE(followResults(diagnostics).empty());
}

// The small appends are compared only once, after the fortieth, so a slip in any single step must
// still show in the sum of them.
TEST_F(FollowTest, ManySmallAppendsAndOneBurst) {
    TempFile file(line(D1, "ERROR", "start"));
    Data data(services());
    load(data, file.path());
    for (int i = 0; i < 40; ++i) {
        // Mixes the kinds of entry: i = 0 gives a WARN with a trace line, i = 1 an ERROR without
        // one, and i = 5 an ERROR with one.
        append(file.path(), line(D1, i % 3 ? "ERROR" : "WARN", "item " + std::to_string(i)) +
                                (i % 5 ? "" : "\tat trace\n"));
        look(data);
    }
    expectFreshLoad(data, file.path(), "after the small appends");
    std::string burst;
    // The first 10000 lines are of D1 and the rest of D2, so a new day starts inside the burst.
    // Apart from their numbers the messages come in two forms, with and without " x", each as
    // ERROR and as WARN, so thousands of lines fall into few records.
    for (int i = 0; i < 20000; ++i) {
        burst += line(i < 10000 ? D1 : D2, i % 7 ? "ERROR" : "WARN",
                      "burst " + std::to_string(i % 1000) + (i % 2 ? " x" : ""));
    }
    append(file.path(), burst);
    look(data);
    expectFreshLoad(data, file.path(), "after the burst");
}

// A burst longer than one look takes comes in steps that end at line ends; a line longer
// than a step still comes whole.
TEST(FollowLook, ABurstComesInStepsOfWholeLines) {
    TempFile file(line(D1, "ERROR", "start"));
    std::shared_ptr<File> text = File::open(file.path());
    // A line of 551 bytes, far over the step of 100 used below.
    const std::string longLine = line(D1, "ERROR", std::string(500, 'x'));
    std::string burst;
    for (int i = 0; i < 30; ++i) {
        burst += i == 7 ? longLine : line(D1, "WARN", "n " + std::to_string(i));
    }
    append(file.path(), burst + "2021-03-04 partial");
    int looks = 0;
    for (;;) {
        // A short line such as "n 0" takes 53 bytes, so a step of 100 holds one whole line and
        // part of a second. The text passed in is what the earlier looks have gathered, and each
        // look goes on from its end.
        FollowLook look = lookAtFollowedFile(*text, Layout(), 100);
        if (look.kind != FollowLook::Kind::appended) {
            break;
        }
        ++looks;
        ASSERT_EQ(look.file->fileContent().back(), '\n');
        // The bound on one step: the step size plus the longest line, here 651 bytes. It leaves
        // room for the long line to come whole without allowing the entire burst at once.
        ASSERT_LE(look.file->fileContent().size() - text->fileContent().size(),
                  100 + longLine.size());
        // The grown text becomes the start of the next look. Without this every look would find
        // the same first step again.
        text = look.file;
        if (!look.more) {
            break;
        }
    }
    // Shows that the burst really was split: a single look taking all of it would pass the other
    // checks.
    EXPECT_GT(looks, 10);
    EXPECT_EQ(text->fileContent(), line(D1, "ERROR", "start") + burst);
    std::shared_ptr<File> fresh = File::open(file.path());
    // The same lines, but for the partial one, which waits.
    ASSERT_EQ(text->lines().size(), fresh->lines().size());
    // The text ends in a newline, so its last line is empty, where the fresh file has "2021-03-04
    // partial". Both count the same number of lines, and the loop below leaves out that last one.
    EXPECT_EQ(text->lines()[text->lines().size() - 1], "");
    for (size_t i = 0; i + 1 < text->lines().size(); ++i) {
        ASSERT_EQ(text->lines()[i], fresh->lines()[i]);
    }
}

// A text grown in place is never written again: a second extension of the same text (a
// look that was dropped, and the next one) gets a copy of its own.
TEST(FollowLook, ExtendingOneTextTwiceLeavesTheFirstExtensionAsItWas) {
    TempFile file(line(D1, "ERROR", "start"));
    std::shared_ptr<File> read = File::open(file.path());
    std::shared_ptr<File> grown = File::extended(*read, line(D1, "ERROR", "a"));
    std::shared_ptr<File> first = File::extended(*grown, line(D1, "ERROR", "first"));
    // Extends grown a second time, after first has already been built on it. Bytes written behind
    // grown's end would land in first's text.
    std::shared_ptr<File> second = File::extended(*grown, line(D1, "ERROR", "second"));
    // Goes on from first and not from second, so it must hold first's line followed by its own.
    std::shared_ptr<File> third = File::extended(*first, line(D1, "ERROR", "third"));
    const std::string base = line(D1, "ERROR", "start") + line(D1, "ERROR", "a");
    EXPECT_EQ(grown->fileContent(), base);
    EXPECT_EQ(first->fileContent(), base + line(D1, "ERROR", "first"));
    EXPECT_EQ(second->fileContent(), base + line(D1, "ERROR", "second"));
    EXPECT_EQ(third->fileContent(), base + line(D1, "ERROR", "first") + line(D1, "ERROR", "third"));
    // The lines "start", "a" and "first", and the empty one after the last newline. Lines are held
    // without their newline, hence the shortened strings in the comparisons here.
    EXPECT_EQ(first->lines().size(), 4u);
    EXPECT_EQ(first->lines()[2],
              line(D1, "ERROR", "first").substr(0, line(D1, "ERROR", "first").size() - 1));
    EXPECT_EQ(third->lines()[3],
              line(D1, "ERROR", "third").substr(0, line(D1, "ERROR", "third").size() - 1));
}

TEST_F(FollowTest, AGrownListIsAnnouncedByWhatItAppendedAndChangedAndTheChosenDayStays) {
    TempFile file(line(D1, "ERROR", "first") + line(D2, "ERROR", "second"));
    Data data(services());
    load(data, file.path());
    // Moves the start back to the first day, so that both records are listed and the follow has a
    // chosen day to keep.
    data.setStartingDate(EquatableDate{*readShortDate("2021-03-04")});
    data.loadLogs();
    dispatcher.drain();
    ASSERT_EQ(data.logArray().size(), 2u);
    ASSERT_TRUE(data.isFollowingFile());
    // Holds on to the list as it was. The observer compares with it, and the checks after the
    // first append read its old records.
    const Records before = data.records();
    std::vector<std::string> events;
    // Both observers write to the same vector, so the order between list changes and the status
    // notice can be checked as well.
    data.addListObserver([&](const ListChange& change) {
        ASSERT_NE(data.records(), before) << "told after the list grew";
        // Written as first position and count: "appended 2+1" is one new record at position 2.
        if (change.kind == ListChange::Kind::appended) {
            events.push_back("appended " + std::to_string(change.first) + "+" +
                             std::to_string(change.count));
        } else if (change.kind == ListChange::Kind::changed) {
            std::string event = "changed";
            for (const size_t position : change.positions) {
                event += " " + std::to_string(position);
            }
            events.push_back(event);
        } else {
            events.emplace_back("replaced");
        }
    });
    data.addObserver([&](Data::Property p) {
        if (p == Data::Property::status) {
            events.emplace_back("status");
        }
    });

    // "third" makes a new record at position 2, and the second "second" adds an occurrence to the
    // record at position 1. One look therefore announces both an append and a change, the append
    // first.
    append(file.path(), line(D3, "ERROR", "third") + line(D2, "ERROR", "second"));
    look(data);
    EXPECT_THAT(events, ElementsAre("appended 2+1", "changed 1", "status"));
    ASSERT_EQ(data.logArray().size(), 3u);
    // A new day came in with "third", but the start stays where it was set.
    EXPECT_EQ(data.startingDate(), EquatableDate{*readShortDate("2021-03-04")});
    EXPECT_EQ(data.logArray()[1].occurrenceCount(), 2u);
    EXPECT_EQ(data.logArray()[2].text, "third");
    // The list the follow grew is still the one it was.
    ASSERT_EQ(before->logs.size(), 2u);
    EXPECT_EQ(before->logs[1].occurrenceCount(), 1u);
    EXPECT_EQ(before->logs[1].text, "second");

    // Only a new occurrence: changed alone; the entry that ended the file has its trace
    // ended by the line after it now.
    events.clear();
    // Position 0 gains the occurrence. Position 1 is named because "second" was the last entry in
    // the file until now.
    append(file.path(), line(D3, "ERROR", "first"));
    look(data);
    EXPECT_THAT(events, ElementsAre("changed 0 1", "status"));
    EXPECT_EQ(data.logArray()[0].occurrenceCount(), 2u);

    // A continuation line grows the trace of the last entry: that record changed.
    events.clear();
    // The last entry is now the second "first", which belongs to the record at position 0.
    append(file.path(), "  at the end\n");
    look(data);
    EXPECT_THAT(events, ElementsAre("changed 0", "status"));

    // A line that makes no record (once the last entry's trace has been ended by one): the
    // same records, of the grown text, which the views move to all the same.
    append(file.path(), line(D3, "INFO", "quiet"));
    // This first quiet line ends the open trace, which is a change to a record. Its events are
    // cleared, so the next append is the one that touches no record.
    look(data);
    events.clear();
    const Records equal = data.records();
    append(file.path(), line(D3, "INFO", "quiet"));
    look(data);
    // No positions follow the word, as no record differs.
    EXPECT_THAT(events, ElementsAre("changed", "status"));
    // A different list object with equal records: the pointers differ while the contents compare
    // equal.
    EXPECT_NE(data.records(), equal);
    EXPECT_EQ(data.logArray(), equal->logs);
}

// What was read stays as read: a followed file rewritten in place is loaded again, and the
// records taken from it before, held elsewhere, still read as they did.
TEST_F(FollowTest, RecordsStayAsReadWhenTheFileChanges) {
    TempFile file(line(D2, "ERROR", "kept 1") + "\tat trace\n");
    Data data(services());
    load(data, file.path());
    append(file.path(), line(D2, "ERROR", "kept 2") + line(D2, "WARN", "later"));
    look(data);
    // Copies of the records, taken while the follow holds them. They must stay readable after Data
    // has moved on to another text.
    const std::vector<Log> held = data.logArray();
    ASSERT_EQ(held.size(), 2u);
    // Copied into a string of its own, so the later comparison does not rest on the memory being
    // checked.
    const std::string trace(held[0].traceAtLine[0]);
    // The new text is 201 bytes long and the old one 179, so the file has not become shorter and
    // its size alone does not tell that it was rewritten.
    write(file.path(), std::string(200, 'X') + "\n");
    look(data);
    std::filesystem::remove(file.path());
    dispatcher.drain();
    EXPECT_EQ(held[0].text, "kept 1");
    // "kept 1" and "kept 2" differ only in their number and were joined by the append, so the held
    // record has two occurrences.
    EXPECT_EQ(held[0].occurrenceCount(), 2u);
    EXPECT_EQ(held[0].traceAtLine[0], trace);
    EXPECT_EQ(held[1].text, "later");
}

// One way of putting a new text in a log's place. The functions capture nothing, so a plain
// function pointer can hold them.
struct RotationCase {
    const char* name;
    void (*rotate)(const std::string& path, const std::string& next);
};

// The first way puts another file under the name, the second empties the same file and fills it
// again, and the third rewrites it. The third writes next twice, 220 bytes against the 112 there
// before, so the file ends up longer than it was.
const RotationCase ROTATIONS[] = {
    {"rename and create",
     [](const std::string& path, const std::string& next) {
         std::filesystem::rename(path, path + ".1");
         write(path, next);
     }},
    {"copytruncate",
     [](const std::string& path, const std::string& next) {
         std::filesystem::copy_file(path, path + ".1");
         std::filesystem::resize_file(path, 0);
         append(path, next);
     }},
    {"written anew, longer",
     [](const std::string& path, const std::string& next) { write(path, next + next); }},
};

TEST_F(FollowTest, RotationLoadsTheNewFileKeepingTheChosenDay) {
    for (const RotationCase& c : ROTATIONS) {
        SCOPED_TRACE(c.name);
        TempFile file(line(D1, "ERROR", "old 1") + line(D2, "ERROR", "old 2"));
        Data data(services());
        load(data, file.path());
        data.setStartingDate(EquatableDate{*readShortDate("2021-03-05")});
        data.loadLogs();
        dispatcher.drain();
        // Drops the lines of the loads made so far, so the load result looked for below can only
        // come from the rotation.
        diagnostics.clear();
        c.rotate(file.path(), line(D2, "WARN", "new 2") + line(D3, "WARN", "new 3"));
        look(data);
        ASSERT_EQ(data.status(), Status::loaded);
        EXPECT_EQ(data.startingDate(), EquatableDate{*readShortDate("2021-03-05")});
        std::vector<std::string> texts;
        for (const Log& log : data.logArray()) {
            texts.emplace_back(log.text);
        }
        // "new 2" and "new 3" are grouped, so the record shows the text of the first of them. An
        // "old 2" in the list would mean that the new text had been added to the old.
        EXPECT_THAT(texts, ::testing::Contains("new 2"));
        EXPECT_THAT(texts, ::testing::Not(::testing::Contains("old 2")));
        EXPECT_THAT(diagnostics.lines(),
                    ::testing::Contains(::testing::StartsWith("Load logs result")));
        // And it is followed again.
        ASSERT_TRUE(data.isFollowingFile());
        // The rotation printed a load result, not necessarily a follow result. This append makes
        // the follow print one, which expectFreshLoad() needs.
        append(file.path(), line(D3, "ERROR", "after"));
        look(data);
        expectFreshLoad(data, file.path(), "after the rotation");
    }
    EXPECT_TRUE(alerts.empty());
}

// A missing file is no reason to empty the list or to raise an alert: the records and their
// version stay until there is a new text to load.
TEST_F(FollowTest, DeletedFileKeepsTheListUntilOneComesBack) {
    TempFile file(line(D2, "ERROR", "here"));
    Data data(services());
    load(data, file.path());
    const uint64_t version = data.logArrayVersion();
    std::filesystem::remove(file.path());
    look(data);
    EXPECT_EQ(data.status(), Status::loaded);
    EXPECT_EQ(data.logArrayVersion(), version);
    ASSERT_EQ(data.logArray().size(), 1u);
    EXPECT_EQ(data.logArray()[0].text, "here");
    // Made anew, empty at first: nothing to load yet.
    write(file.path(), "");
    look(data);
    EXPECT_EQ(data.logArrayVersion(), version);
    append(file.path(), line(D2, "ERROR", "back"));
    look(data);
    // One record and not two: the new file's line takes the place of "here" and is not added to
    // it.
    ASSERT_EQ(data.logArray().size(), 1u);
    EXPECT_EQ(data.logArray()[0].text, "back");
    EXPECT_TRUE(alerts.empty());
}

// Loads without the load() helper, which would turn following on, and so sees the setting as it is
// by default. Switching it on and off on a loaded file shows at once, with no drain between.
TEST_F(FollowTest, NotFollowed) {
    TempFile file(line(D2, "ERROR", "a"));
    Data data(services());
    data.loadFile(file.path());
    dispatcher.drain();
    EXPECT_FALSE(data.following());
    EXPECT_FALSE(data.isFollowingFile());
    data.setFollowing(true);
    EXPECT_TRUE(data.isFollowingFile());
    data.setFollowing(false);
    EXPECT_FALSE(data.isFollowingFile());
    append(file.path(), line(D2, "ERROR", "b"));
    look(data);
    EXPECT_EQ(data.logArray()[0].occurrenceCount(), 1u);
}

}  // namespace
