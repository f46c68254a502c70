/*
 * Checks that following a set of log files ends in the same list as loading those files afresh. A
 * test changes files in a temporary folder, calls followCheck() and drains the manual dispatcher,
 * which runs the look and publishes its result. The outcome is then compared with runSetLoad()
 * over reference files that hold the text the set should have by now. Scripted cases also fix
 * whether observers hear of growth or of a replacement, and seeded random scripts mix the same
 * file operations. Two further tests cover a thousand files under a low descriptor limit and a set
 * that contains an archive.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "Archives.h"
#include "TestSupport.h"
#include "core/document/Data.h"
#include "core/document/RecordList.h"
#include "core/document/SetLoad.h"
#include "core/input/FileWatcher.h"

using Status = Data::Status;

namespace {

// An entry at a second of 2021-03-05 (or of the 6th from 60 on).
std::string at(int second, const std::string& level, const std::string& message,
               const std::string& process = "Worker") {
    // Seconds from 60 on roll over to the next day, not the next minute: 61 gives 2021-03-06
    // 11:00:01, while 6 gives 2021-03-05 11:00:06. The day is written after a fixed "0", so the
    // stamp is well formed only for seconds from 0 to 299.
    const int day = 5 + second / 60;
    const int s = second % 60;
    return "2021-03-0" + std::to_string(day) + " 11:00:" + (s < 10 ? "0" : "") + std::to_string(s) +
           ",000 [" + level + "] [main] [" + process + "] - " + message + "\n";
}

// A fresh folder, removed with the object.
class Folder {
  public:
    // The process id keeps test processes that run side by side apart, and the counter does the
    // same for folders within one process, where a test's folder and its reference folder exist
    // together.
    Folder() {
        static int counter = 0;
        dir_ =
            std::filesystem::temp_directory_path() /
            ("quorvane-setfollow-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::create_directories(dir_);
    }
    // The error_code overload is used because a destructor must not throw. A folder that can't be
    // removed is left behind and the test goes on.
    ~Folder() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    // A copy would share the directory, and the first of the two to be destroyed would remove it
    // under the other.
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    // The stream is a temporary, so it is flushed and closed by the end of the statement and the
    // text is in the file before a look can follow. Under a name that was renamed away or removed
    // this makes a new file; an existing one is truncated and rewritten.
    void write(const std::string& name, const std::string& text) const {
        std::ofstream(path(name), std::ios::binary | std::ios::trunc) << text;
    }
    void append(const std::string& name, const std::string& text) const {
        std::ofstream(path(name), std::ios::binary | std::ios::app) << text;
    }
    void rename(const std::string& from, const std::string& to) const {
        std::filesystem::rename(path(from), path(to));
    }
    // copy_file throws if the target exists, so a rotation has to move the old target away first.
    void copy(const std::string& from, const std::string& to) const {
        std::filesystem::copy_file(path(from), path(to));
    }
    // Truncates in place: the name still leads to the same file, now with size 0. That sets it
    // apart from remove() followed by write(), which makes another file.
    void cut(const std::string& name) const { std::filesystem::resize_file(path(name), 0); }
    void remove(const std::string& name) const { std::filesystem::remove(path(name)); }

  private:
    std::filesystem::path dir_;
};

// What the list on view was told by a look.
enum class Told { nothing, grown, replaced };

// The set that should be on view: each file by name, in the set's order, with the text that
// a fresh load of it should read.
using Expected = std::vector<std::pair<std::string, std::string>>;

// One change to the folder and what a single look after it must give. `expected` describes the
// whole set after the step, not just the file that was touched.
struct Step {
    const char* what;
    std::function<void(const Folder&)> act;
    Told told;
    Expected expected;
};

// The steps run in order on one folder and one Data, so each starts from the files and the list
// that the step before left. Reordering them or dropping one changes what the later ones mean.
struct SetCase {
    const char* name;
    Expected initial;
    std::vector<Step> steps;
};

// The seconds decide how the pieces interleave: OLD_1 has 1 and 3, OLD_2 4, LIVE_1 5, LIVE_2 6,
// OLD_3 7 and NEW_1 8, while NEW_2 falls on the next day. The "disk N full" messages differ only
// in their number and count as occurrences of one record. These strings must stay above CASES,
// which copies them during static initialization.
const std::string OLD_1 = at(1, "ERROR", "disk 1 full") + at(3, "WARN", "slow 1");
const std::string LIVE_1 = at(5, "ERROR", "disk 2 full") + "\tat trace\n";
const std::string LIVE_2 = at(6, "ERROR", "disk 3 full") + at(6, "FATAL", "down");
const std::string OLD_2 = at(4, "ERROR", "disk 9 full");
const std::string OLD_3 = at(7, "WARN", "slow 2");
const std::string NEW_1 = at(8, "WARN", "slow 3") + at(8, "ERROR", "fresh start");
const std::string NEW_2 = at(61, "ERROR", "disk 4 full");

// Whether a step grows or replaces the list depends on where its lines fall. In the first case
// OLD_2 (second 4) goes in front of LIVE_1 (second 5), so the list is replaced, while OLD_3
// (second 7) comes after LIVE_2 (second 6), so it grows. A line that sorts earlier can still be
// growth if it only joins a record, as "x 3" does; "y" in a.log instead takes over the place of
// the record that b.log began, which is a replacement.
const std::vector<SetCase> CASES = {
    {"appends to the newest file and to an older one",
     {{"app.log.1", OLD_1}, {"app.log", LIVE_1}},
     {
         {"new records and occurrences after every line",
          [](const Folder& f) { f.append("app.log", LIVE_2); },
          Told::grown,
          {{"app.log.1", OLD_1}, {"app.log", LIVE_1 + LIVE_2}}},
         {"an older file's line before the newest file's",
          [](const Folder& f) { f.append("app.log.1", OLD_2); },
          Told::replaced,
          {{"app.log.1", OLD_1 + OLD_2}, {"app.log", LIVE_1 + LIVE_2}}},
         {"an older file's line after every other",
          [](const Folder& f) { f.append("app.log.1", OLD_3); },
          Told::grown,
          {{"app.log.1", OLD_1 + OLD_2 + OLD_3}, {"app.log", LIVE_1 + LIVE_2}}},
         {"a trace continued and a new day",
          [](const Folder& f) { f.append("app.log", "\tat the end\n" + NEW_2); },
          Told::grown,
          {{"app.log.1", OLD_1 + OLD_2 + OLD_3},
           {"app.log", LIVE_1 + LIVE_2 + "\tat the end\n" + NEW_2}}},
     }},
    {"equal times across files",
     {{"a.log", at(9, "ERROR", "x 1")}, {"b.log", at(9, "ERROR", "x 2")}},
     {
         {"the first file's line goes before the second's",
          [](const Folder& f) { f.append("a.log", at(9, "ERROR", "x 3")); },
          Told::grown,
          {{"a.log", at(9, "ERROR", "x 1") + at(9, "ERROR", "x 3")},
           {"b.log", at(9, "ERROR", "x 2")}}},
         {"the second file's after every line of the first",
          [](const Folder& f) { f.append("b.log", at(9, "WARN", "y")); },
          Told::grown,
          {{"a.log", at(9, "ERROR", "x 1") + at(9, "ERROR", "x 3")},
           {"b.log", at(9, "ERROR", "x 2") + at(9, "WARN", "y")}}},
         {"the first file's moves the second's record",
          [](const Folder& f) { f.append("a.log", at(9, "WARN", "y")); },
          Told::replaced,
          {{"a.log", at(9, "ERROR", "x 1") + at(9, "ERROR", "x 3") + at(9, "WARN", "y")},
           {"b.log", at(9, "ERROR", "x 2") + at(9, "WARN", "y")}}},
     }},
    {"rotation by rename, the old file still written",
     {{"app.log.1", OLD_1}, {"app.log", LIVE_1}},
     {
         {"rotated, a line more in the old file, the new one made",
          [](const Folder& f) {
              // The oldest file moves first, because renaming app.log onto app.log.1 before that
              // would overwrite OLD_1. LIVE_2 is then appended under the new name to the file that
              // was app.log, like a writer that still holds it open, so the look has to find
              // LIVE_2 there as well as the new app.log.
              f.rename("app.log.1", "app.log.2");
              f.rename("app.log", "app.log.1");
              f.append("app.log.1", LIVE_2);
              f.write("app.log", NEW_1);
          },
          Told::replaced,
          {{"app.log.2", OLD_1}, {"app.log.1", LIVE_1 + LIVE_2}, {"app.log", NEW_1}}},
         {"the new file followed",
          [](const Folder& f) { f.append("app.log", NEW_2); },
          Told::grown,
          {{"app.log.2", OLD_1}, {"app.log.1", LIVE_1 + LIVE_2}, {"app.log", NEW_1 + NEW_2}}},
     }},
    {"rotation by rename, the new file empty at first, another host beside",
     {{"a.log", OLD_1}, {"b.log", LIVE_1}},
     {
         {"renamed, an empty file made",
          [](const Folder& f) {
              // The new a.log has no text, so the expected set leaves it out and shows only the
              // renamed file. It enters the set in the next step with its first lines, between
              // a.log.1 and b.log.
              f.rename("a.log", "a.log.1");
              f.write("a.log", "");
          },
          Told::replaced,
          {{"a.log.1", OLD_1}, {"b.log", LIVE_1}}},
         {"the new file's first line",
          [](const Folder& f) { f.append("a.log", NEW_1); },
          Told::replaced,
          {{"a.log.1", OLD_1}, {"a.log", NEW_1}, {"b.log", LIVE_1}}},
         {"the other host goes on",
          [](const Folder& f) { f.append("b.log", NEW_2); },
          Told::grown,
          {{"a.log.1", OLD_1}, {"a.log", NEW_1}, {"b.log", LIVE_1 + NEW_2}}},
     }},
    {"copytruncate",
     {{"app.log.1", OLD_1}, {"app.log", LIVE_1}},
     {
         {"copied, cut and written",
          [](const Folder& f) {
              // The copy has to be taken before the cut, or LIVE_1 would be lost. Unlike in a
              // rename, app.log remains the same file and app.log.1 is the new one, so a look
              // can't tell the old lines from the new by the file's identity alone.
              f.rename("app.log.1", "app.log.2");
              f.copy("app.log", "app.log.1");
              f.cut("app.log");
              f.append("app.log", NEW_1);
          },
          Told::replaced,
          {{"app.log.2", OLD_1}, {"app.log.1", LIVE_1}, {"app.log", NEW_1}}},
         {"the cut file followed",
          [](const Folder& f) { f.append("app.log", NEW_2); },
          Told::grown,
          {{"app.log.2", OLD_1}, {"app.log.1", LIVE_1}, {"app.log", NEW_1 + NEW_2}}},
     }},
    {"a file removed, then made anew",
     {{"app.log.1", OLD_1}, {"app.log", LIVE_1}},
     {
         {"removed: its lines stay",
          [](const Folder& f) { f.remove("app.log.1"); },
          Told::nothing,
          {{"app.log.1", OLD_1}, {"app.log", LIVE_1}}},
         {"the others go on",
          [](const Folder& f) { f.append("app.log", LIVE_2); },
          Told::grown,
          {{"app.log.1", OLD_1}, {"app.log", LIVE_1 + LIVE_2}}},
         {"made anew: read in its place",
          [](const Folder& f) { f.write("app.log.1", OLD_2); },
          Told::replaced,
          {{"app.log.1", OLD_2}, {"app.log", LIVE_1 + LIVE_2}}},
     }},
    {"a file cut",
     {{"app.log.1", OLD_1}, {"app.log", LIVE_1}},
     {
         {"cut to nothing: its lines stay",
          [](const Folder& f) { f.cut("app.log"); },
          Told::nothing,
          {{"app.log.1", OLD_1}, {"app.log", LIVE_1}}},
         {"its new lines are read in place of the old",
          [](const Folder& f) { f.append("app.log", NEW_1); },
          Told::replaced,
          {{"app.log.1", OLD_1}, {"app.log", NEW_1}}},
     }},
};

// With ManualDispatcher nothing runs until a test drains it, so each look is finished before its
// result is checked.
struct SetFollowTest : ::testing::Test {
    ManualDispatcher dispatcher;
    DiagnosticCapture diagnostics;
    std::vector<std::string> alerts;

    // Only followCheck() looks at the files, at once; the alerts are the test's.
    Services services() {
        // The alert callback captures the fixture, so a Data made with these services must not
        // outlive it; the tests keep theirs as locals.
        Services given;
        given.alert = [this](const std::string& message) { alerts.push_back(message); };
        given.followWatcher = false;
        given.followInterval = std::chrono::milliseconds(0);
        return given;
    }

    // rfind with position 0 matches only at the start of a line, so this picks the lines that
    // begin with "Follow result". Callers compare the count before and after a look.
    std::vector<std::string> followResults() {
        std::vector<std::string> result;
        for (const std::string& l : diagnostics.lines()) {
            if (l.rfind("Follow result", 0) == 0) {
                result.push_back(l);
            }
        }
        return result;
    }

    // The followed list is that of a fresh set load of the files the set should hold now,
    // from the followed day: written anew in a folder of their own, under the same names.
    void expectFreshSetLoad(const Data& followed, const Expected& expected) {
        // A failed ASSERT leaves only this function, not the test that called it. A caller that
        // must not go on afterwards has to ask HasFatalFailure().
        ASSERT_EQ(followed.status(), Status::loaded);
        std::vector<std::string> names;
        for (const std::string& path : followed.setPaths()) {
            names.push_back(std::filesystem::path(path).filename().string());
        }
        std::vector<std::string> expectedNames;
        // The reference files live in their own folder, so full paths differ from those of the
        // followed set and only the file names are compared. Their order in `paths` is that of
        // `expected`, and the origins compared below depend on it.
        Folder reference;
        std::vector<std::string> paths;
        for (const auto& [name, text] : expected) {
            expectedNames.push_back(name);
            reference.write(name, text);
            paths.push_back(reference.path(name));
        }
        ASSERT_EQ(names, expectedNames);
        // The fresh load takes its first day and level choice from the followed data. Both then
        // cover the same range even after lines of a later day came in, as NEW_2 does.
        LoadRequest request;
        request.firstDay = followed.startingDate();
        request.allLevels = followed.allLevels();
        const SetLoadResult fresh = runSetLoad(paths, request);
        ASSERT_EQ(fresh.outcome, LoadResult::Outcome::loaded);
        EXPECT_EQ(followed.logArray(), fresh.logs);
        // A list loaded from a set must carry its set data; this has to hold before it is
        // dereferenced below.
        ASSERT_NE(followed.records()->set, nullptr);
        EXPECT_EQ(followed.records()->set->origins, fresh.origins);
        EXPECT_EQ(followed.loadingDatesData(), *fresh.index);
        // Each file's own days and layout, which the log view reads the file it shows with.
        const SetFiles& set = *followed.records()->set;
        // `indexes` and `layouts` run parallel to the members of the fresh load, one entry per
        // file in set order. The sizes are asserted first because the loop indexes all three with
        // the same f.
        ASSERT_EQ(set.indexes.size(), fresh.members.size());
        ASSERT_EQ(set.layouts.size(), fresh.members.size());
        for (size_t f = 0; f < fresh.members.size(); ++f) {
            ASSERT_NE(set.indexes[f], nullptr) << f;
            EXPECT_EQ(*set.indexes[f], *fresh.members[f].index) << f;
            ASSERT_NE(set.layouts[f], nullptr) << f;
            EXPECT_EQ(*set.layouts[f], *fresh.members[f].layout) << f;
        }
        // Following adds to these totals look by look, while the fresh load counts everything at
        // once, so a line counted twice or missed shows here even if the records agree.
        const Data::LoadResult a = followed.loadResult();
        EXPECT_EQ(std::vector<int64_t>({a.lines, a.logs, a.discarded}),
                  std::vector<int64_t>(
                      {fresh.lines, static_cast<int64_t>(fresh.logs.size()), fresh.discarded}));
    }
};

// Following on before the load (the set load keeps each file's records for it) and turned on
// after it (the first look parses each file again).
TEST_F(SetFollowTest, EachStepGivesWhatAFreshSetLoadOfTheFilesGives) {
    // Every case runs four times, with following turned on before or after the load and with or
    // without all levels. Each run gets its own folder and Data, so nothing carries over.
    for (const bool before : {true, false}) {
        for (const bool allLevels : {false, true}) {
            for (const SetCase& c : CASES) {
                SCOPED_TRACE(c.name);
                SCOPED_TRACE(std::string(before ? "on before the load" : "on after the load") +
                             (allLevels ? ", all levels" : ""));
                Folder folder;
                std::vector<std::string> paths;
                for (const auto& [name, text] : c.initial) {
                    folder.write(name, text);
                    paths.push_back(folder.path(name));
                }
                Data data(services());
                data.setAllLevels(allLevels);
                data.setFollowing(before);
                data.loadSet(paths);
                dispatcher.drain();
                // Repeats the setting when following was on before the load. Otherwise it turns
                // following on here, and the drain lets whatever that queues finish before the
                // observer is added.
                data.setFollowing(true);
                dispatcher.drain();
                ASSERT_TRUE(data.isFollowingFile());
                std::vector<Told> told;
                // Boils the notices of a look down to what the step expects. Consecutive notices
                // of growth, such as changed and then appended, become one `grown`; each
                // replacement is noted separately, so two of them in one look would fail the
                // comparison; aboutToBeReplaced is left out because it only announces a
                // replacement.
                data.addListObserver([&](const ListChange& change) {
                    if (change.kind == ListChange::Kind::replaced) {
                        told.push_back(Told::replaced);
                    } else if (change.kind != ListChange::Kind::aboutToBeReplaced &&
                               (told.empty() || told.back() != Told::grown)) {
                        told.push_back(Told::grown);
                    }
                });
                for (const Step& step : c.steps) {
                    SCOPED_TRACE(step.what);
                    told.clear();
                    // The diagnostics build up over all the runs of this test, so the step
                    // compares against the count before its look, not against 1.
                    const size_t printed = followResults().size();
                    step.act(folder);
                    data.followCheck();
                    dispatcher.drain();
                    if (step.told == Told::nothing) {
                        EXPECT_TRUE(told.empty());
                    } else {
                        // Exactly one entry is allowed: a look that both grows and replaces the
                        // list fails, even if the final content is right.
                        EXPECT_EQ(told, std::vector<Told>{step.told});
                        EXPECT_EQ(followResults().size(), printed + 1);
                    }
                    expectFreshSetLoad(data, step.expected);
                    // And every file of it is still followed, by its name now.
                    ASSERT_TRUE(data.isFollowingFile());
                    // This holds for a removed file too: after "removed: its lines stay",
                    // app.log.1 must still be watched, or making it anew would go unnoticed. After
                    // a rotation the renamed files are expected under their new names.
                    std::vector<std::string> watched = data.followedPaths();
                    for (const auto& [name, text] : step.expected) {
                        EXPECT_THAT(watched, ::testing::Contains(folder.path(name)));
                    }
                }
            }
        }
    }
    EXPECT_TRUE(alerts.empty());
}

// Random scripts of appends (at times that tie and step back across files), rotations by
// rename and by copytruncate, removals and files made anew, on a set of three: after each
// step the followed list is what a fresh set load of the files the set should hold gives.
TEST_F(SetFollowTest, RandomScriptsGiveWhatAFreshSetLoadGives) {
    const char* const levels[] = {"ERROR", "WARN", "FATAL", "INFO", "odd"};
    // The seed alone drives the choices, so a failing script can be repeated in the same build
    // from the seed in the trace. Each pick() uses up one draw, so adding or removing one changes
    // all later choices of that script.
    for (uint32_t seed = 1; seed <= 25; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        const auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
        // Moves the window of times forward by one second per step, with eight seconds to choose
        // from. Step 0 writes at seconds 20 to 27 and step 5 at 25 to 32, so new lines often tie
        // with or precede older ones. The last step reaches at most 13 + 20 + 7 = 40, which keeps
        // the whole script on one day.
        size_t later = 0;
        const auto lines = [&](size_t count) {
            std::string text;
            for (size_t i = 0; i < count; ++i) {
                // Later as the script goes on, yet often before the newest lines of another file.
                text += at(static_cast<int>(20 + later + pick(8)), levels[pick(5)],
                           "job " + std::to_string(pick(4)) + (pick(3) == 0 ? " slow" : ""),
                           pick(4) == 0 ? "Other" : "Worker");
                if (pick(4) == 0) {
                    text += "\tat frame " + std::to_string(pick(9)) + "\n";
                }
            }
            return text;
        };
        Folder folder;
        Expected expected = {{"a.log", lines(3)}, {"b.log", lines(3)}, {"c.log", lines(2)}};
        // Runs parallel to `expected`: gone[f] tells whether that file is missing from disk. An
        // insertion into one needs the same insertion into the other.
        std::vector<bool> gone(expected.size(), false);
        std::vector<std::string> paths;
        for (const auto& [name, text] : expected) {
            folder.write(name, text);
            paths.push_back(folder.path(name));
        }
        Data data(services());
        data.setFollowing(pick(2) == 0);
        data.loadSet(paths);
        dispatcher.drain();
        data.setFollowing(true);
        dispatcher.drain();
        ASSERT_TRUE(data.isFollowingFile());
        // What a grown list was told with: the records before `first` not named as changed
        // are those of the list before, at the same places.
        bool grown = false;
        std::vector<size_t> changed;
        // Notes only growth; a replaced list leaves `grown` false and skips the position checks
        // below. Positions come from the changed notice alone, since appended records lie beyond
        // the old list.
        data.addListObserver([&](const ListChange& change) {
            if (change.kind == ListChange::Kind::changed) {
                changed = change.positions;
            }
            grown = grown || change.kind == ListChange::Kind::appended ||
                    change.kind == ListChange::Kind::changed;
        });
        // Shared by all the files, so no rotated name is used twice: rotating a.log and then b.log
        // gives a.log.1 and b.log.2.
        int made = 0;
        for (int step = 0; step < 14; ++step) {
            later = static_cast<size_t>(step);
            const size_t f = pick(expected.size());
            // A copy, not a reference: the entry's name is overwritten and the vector may
            // reallocate during a rotation, while the old name is still needed for the new entry.
            const std::string name = expected[f].first;
            // A missing file can only be made anew, so it gets 4 without a draw. Otherwise 0 to 3
            // append, 4 removes, 5 and 6 rename and 7 does a copytruncate, which makes appends
            // half of the choices.
            const size_t op = gone[f] ? 4 : pick(8);
            std::string what;
            if (op <= 3) {
                what = "append to " + name;
                const std::string text = lines(1 + pick(3));
                folder.append(name, text);
                expected[f].second += text;
            } else if (op == 4) {
                what = gone[f] ? "made anew: " + name : "removed: " + name;
                // Only making the file anew changes the expected text. After a removal the lines
                // already read stay in the list, so `expected` is left as it was.
                if (gone[f]) {
                    expected[f].second = lines(2);
                    folder.write(name, expected[f].second);
                } else {
                    folder.remove(name);
                }
                gone[f] = !gone[f];
            } else {
                // Only a live file's name is taken up by its next file.
                const bool live = name.find('.', name.find('.') + 1) == std::string::npos;
                // A live name has a single dot: "a.log" passes, and "a.log.1" is skipped because
                // of its second one. The skipped step does no look, but the time window still
                // moves on.
                if (!live) {
                    continue;
                }
                const std::string rotated = name + "." + std::to_string(++made);
                const std::string next = lines(1 + pick(2));
                if (op == 5 || op == 6) {
                    what = "rename " + name;
                    folder.rename(name, rotated);
                    folder.write(name, next);
                } else {
                    what = "copytruncate " + name;
                    folder.copy(name, rotated);
                    folder.cut(name);
                    folder.append(name, next);
                }
                // The old text keeps its place under the rotated name, and the live name follows
                // it directly. Rotating a.log twice in a row gives a.log.1, a.log.2, a.log, oldest
                // first, which is the order the set must show.
                expected[f].first = rotated;
                expected.insert(expected.begin() + static_cast<ptrdiff_t>(f) + 1, {name, next});
                gone.insert(gone.begin() + static_cast<ptrdiff_t>(f) + 1, false);
            }
            SCOPED_TRACE("step " + std::to_string(step) + ": " + what);
            // Holds on to the list from before the look, so its records can be compared with the
            // new ones by position.
            const Records before = data.records();
            grown = false;
            changed.clear();
            data.followCheck();
            dispatcher.drain();
            expectFreshSetLoad(data, expected);
            if (grown) {
                const std::vector<Log>& now = data.logArray();
                ASSERT_GE(now.size(), before->logs.size());
                for (size_t i = 0; i < before->logs.size(); ++i) {
                    const bool named =
                        std::find(changed.begin(), changed.end(), i) != changed.end();
                    EXPECT_EQ(now[i].id(), before->logs[i].id()) << i;
                    // Checks both directions: a record that changed without being named fails, and
                    // so does one that was named but stayed equal. The id has to stay the same in
                    // either case.
                    EXPECT_EQ(now[i] == before->logs[i], !named) << i;
                }
            }
            // Ends the test here, because the next steps would build on a state already known to
            // be wrong and bury the first failure.
            if (HasFatalFailure()) {
                return;
            }
        }
    }
    EXPECT_TRUE(alerts.empty());
}

// A thousand files followed with room for far fewer descriptors than files: each look opens
// one file at a time, and one watcher watches them all.
TEST_F(SetFollowTest, AThousandFilesAreFollowedWithFewDescriptors) {
    Folder folder;
    std::vector<std::string> paths;
    for (int i = 0; i < 1000; ++i) {
        const std::string name = "host-" + std::to_string(i) + ".log";
        // The messages differ only in their number, so all thousand lines fold into one record.
        // That is why the list ends with just two records once "refused again" has come in.
        folder.write(name, at(10, "ERROR", "refused " + std::to_string(i)));
        paths.push_back(folder.path(name));
    }
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    rlimit few = before;
    // Only the soft limit is lowered, so the process may raise it again afterwards. The limit
    // holds for the whole process, hence no ASSERT stands between this change and the restoring
    // call: an early return would leave later tests with 200 descriptors.
    few.rlim_cur = 200;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &few), 0);
    Data data(services());
    data.setFollowing(true);
    data.loadSet(paths);
    dispatcher.drain();
    // These are declared outside the watcher's block because its callback uses them; they have to
    // outlive the watcher.
    std::mutex mutex;
    std::condition_variable signal;
    bool called = false;
    {
        FileWatcher watcher(paths, [&] {
            std::lock_guard lock(mutex);
            called = true;
            signal.notify_all();
        });
        // The append comes after the watcher is built, so there is a change for it to notice. The
        // same change is picked up by followCheck(), which doesn't depend on this watcher.
        folder.append("host-500.log", at(11, "ERROR", "refused again"));
        data.followCheck();
        dispatcher.drain();
        std::unique_lock lock(mutex);
        // The predicate covers a callback that came before the wait began, and the wait ends as
        // soon as `called` is set; 20 seconds is only the upper bound. The lock is declared after
        // the watcher and so is released before the watcher is destroyed.
        EXPECT_TRUE(signal.wait_for(lock, std::chrono::seconds(20), [&] { return called; }));
    }
    ::setrlimit(RLIMIT_NOFILE, &before);
    ASSERT_EQ(data.status(), Status::loaded);
    ASSERT_TRUE(data.isFollowingFile());
    EXPECT_EQ(data.followedPaths().size(), 1000u);
    ASSERT_EQ(data.logArray().size(), 2u);
    EXPECT_EQ(data.logArray()[1].text, "refused again");
    // Paths were added from host-0 upwards, so host-500.log has index 500 in the set, and the new
    // line is the second entry of that file, counted from 0.
    EXPECT_EQ(data.records()->set->origins.back(), SetOrigin(500, 1));
    EXPECT_TRUE(alerts.empty());
}

// An archive of a set is read once: the plain files beside it are followed, and it stays in
// the list as it was read.
TEST_F(SetFollowTest, AnArchiveOfTheSetIsNotWatchedAndStaysAsRead) {
    Folder folder;
    folder.write("app.log.2.gz", archive::gzip(OLD_1));
    folder.write("app.log", LIVE_1);
    const std::vector<std::string> paths = {folder.path("app.log.2.gz"), folder.path("app.log")};
    Data data(services());
    data.setFollowing(true);
    data.loadSet(paths);
    dispatcher.drain();
    ASSERT_TRUE(data.isFollowingFile());
    EXPECT_EQ(data.followedPaths(), std::vector<std::string>{folder.path("app.log")});
    folder.append("app.log", LIVE_2);
    data.followCheck();
    dispatcher.drain();
    LoadRequest request;
    request.firstDay = data.startingDate();
    // Loads the very files of the folder instead of using expectFreshSetLoad(), which would write
    // plain text under the .gz name. This works because the files on disk still hold everything
    // the list should show.
    const SetLoadResult fresh = runSetLoad(paths, request);
    ASSERT_EQ(fresh.outcome, LoadResult::Outcome::loaded);
    EXPECT_EQ(data.logArray(), fresh.logs);
    EXPECT_EQ(data.records()->set->origins, fresh.origins);
    // "disk N full" of both files, "slow 1" of the archive and "down".
    ASSERT_EQ(data.logArray().size(), 3u);
    EXPECT_EQ(data.logArray()[0].occurrenceCount(), 3u);
}

}  // namespace
