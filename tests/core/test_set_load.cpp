#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Archives.h"
#include "LayoutFixtures.h"
#include "TestSupport.h"
#include "core/document/Load.h"
#include "core/document/RotatedFiles.h"
#include "core/document/SetLoad.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Outcome = LoadResult::Outcome;

namespace {

std::string at(const std::string& day, const std::string& time, const std::string& level,
               const std::string& thread, const std::string& message) {
    return day + " " + time + ",000 [" + level + "] [" + thread + "] [Db] - " + message + "\n";
}

EquatableDate day(const char* text) {
    return EquatableDate{*readShortDate(text)};
}

// A fresh folder of files, removed with the object.
class Folder {
  public:
    Folder() : anchor_("", "anchor") {}
    std::string write(const std::string& name, const std::string& content) const {
        const std::string path = (anchor_.dir() / name).string();
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    std::string path(const std::string& name) const { return (anchor_.dir() / name).string(); }

  private:
    TempFile anchor_;
};

// A record as the user sees it, with each occurrence's time, thread, trace and the text of
// the line it stands for, so that a wrong file or line shows as a wrong text.
using LineAt = std::function<std::string_view(int64_t line)>;
std::vector<std::string> shown(const std::vector<Log>& logs, const LineAt& lineAt) {
    std::vector<std::string> out;
    for (const Log& log : logs) {
        std::string s = std::string(Log::rawValue(log.title)) + " " + std::string(log.process) +
                        " " + std::string(log.text) + " x" + std::to_string(log.occurrenceCount());
        for (size_t k = 0; k < log.occurrenceCount(); ++k) {
            // The empty line after a file's last line break ends the trace of its last entry,
            // as it does in the file alone; in one file of all the lines only the last has it.
            std::string_view trace = log.traceAtLine[k];
            if (!trace.empty() && trace.back() == '\n') {
                trace.remove_suffix(1);
            }
            s += "\n  " + std::to_string(log.dateAtLine[k]) + " [" +
                 std::string(log.threadAtLine[k]) + "] " + std::string(trace) + " @ " +
                 std::string(lineAt(log.lineNum[k]));
        }
        out.push_back(std::move(s));
    }
    return out;
}

std::vector<std::string> shown(const SetLoadResult& set) {
    return shown(set.logs, [&](int64_t ordinal) {
        const SetOrigin origin = set.origins.at(static_cast<size_t>(ordinal));
        return set.members.at(origin.file()).file->lines()[static_cast<size_t>(origin.line())];
    });
}

// The base names of the files an occurrence's record stands on, in occurrence order.
std::vector<std::string> filesOf(const SetLoadResult& set, const Log& log) {
    std::vector<std::string> names;
    for (const int64_t ordinal : log.lineNum) {
        const SetOrigin origin = set.origins.at(static_cast<size_t>(ordinal));
        names.push_back(
            std::filesystem::path(set.members.at(origin.file()).path).filename().string());
    }
    return names;
}

struct SetCase {
    const char* name;
    // Each file's name and text; a name ending in ".gz" is written as gzip.
    std::vector<std::pair<std::string, std::string>> files;
    // The same lines, concatenated in time order (ties: file order, then line).
    std::string concatenated;
    std::optional<const char*> firstDay;
    // Files named in the set that are not written.
    std::vector<std::string> missing;
};

}  // namespace

// A set loads into the records that one file of its lines, in time order, loads into: the same
// kinds, counts, times, threads and traces, each occurrence standing for the line it came from.
TEST(SetLoad, GivesTheRecordsOfItsLinesConcatenatedInTimeOrder) {
    const std::string d1 = "2021-03-03", d2 = "2021-03-04", d3 = "2021-03-05";
    const std::string a1 = at(d1, "09:00:00", "ERROR", "main", "Timeout after 10 ms");
    const std::string a2 = at(d2, "09:00:00", "ERROR", "main", "Timeout after 20 ms") +
                           "\tat Pool.get(Pool.java:12)\n";
    const std::string a3 = at(d3, "09:00:00", "WARN", "main", "Slow query 7");
    const std::string a4 = at(d3, "11:00:00", "ERROR", "main", "Timeout after 30 ms");
    const std::string h1 = at(d2, "10:00:00", "ERROR", "a", "Refused 1");
    const std::string h2 = at(d2, "10:00:01", "ERROR", "a", "Refused 2");
    const std::string k1 = at(d2, "10:00:00", "ERROR", "b", "Refused 3") + "  caused by reset\n";
    const std::string k2 = at(d2, "10:00:00", "WARN", "b", "Retry 4");
    const std::string k3 = at(d2, "10:00:02", "ERROR", "b", "Refused 5");
    const std::string info = at(d3, "12:00:00", "INFO", "main", "Started");
    const SetCase cases[] = {
        {"rotated, oldest named last, from the first day",
         {{"app.log", a3 + a4}, {"app.log.1", a2}, {"app.log.2", a1}},
         a1 + a2 + a3 + a4,
         "2021-03-01",
         {}},
        {"rotated, from the most recent day",
         {{"app.log", a3 + a4}, {"app.log.1", a1 + a2}},
         a1 + a2 + a3 + a4,
         {},
         {}},
        {"equal times across files: file order, then line",
         {{"host-a.log", h1 + h2}, {"host-b.log", k1 + k2 + k3}},
         h1 + k1 + k2 + h2 + k3,
         {},
         {}},
        {"an archive among them",
         {{"app.log", a4}, {"app.log.1.gz", a2 + a3}, {"app.log.2", a1}},
         a1 + a2 + a3 + a4,
         "2021-03-01",
         {}},
        {"one file missing",
         {{"app.log", a3}, {"app.log.2", a1}},
         a1 + a3,
         "2021-03-01",
         {"app.log.1"}},
        {"the most recent day without an entry steps back over the set",
         {{"app.log", info}, {"app.log.1", a1 + a2}},
         a1 + a2 + info,
         {},
         {}},
    };
    for (const SetCase& c : cases) {
        SCOPED_TRACE(c.name);
        Folder folder;
        std::vector<std::string> paths;
        for (const auto& [name, text] : c.files) {
            const bool gz = name.size() > 3 && name.substr(name.size() - 3) == ".gz";
            paths.push_back(folder.write(name, gz ? archive::gzip(text) : text));
        }
        for (const std::string& name : c.missing) {
            paths.push_back(folder.path(name));
        }
        LoadRequest request;
        if (c.firstDay) {
            request.firstDay = day(*c.firstDay);
        }
        const SetLoadResult set = runSetLoad(paths, request);
        ASSERT_EQ(set.outcome, Outcome::loaded) << set.alert;

        request.path = folder.write("concatenated", c.concatenated);
        const LoadResult one = runLoad(request);
        ASSERT_EQ(one.outcome, Outcome::loaded);
        EXPECT_EQ(shown(set), shown(one.logs, [&](int64_t line) {
                      return one.file->lines()[static_cast<size_t>(line)];
                  }));
        EXPECT_EQ(set.startingDay, one.startingDay);
        EXPECT_EQ(set.index->shortDatesList, one.index->shortDatesList);
        EXPECT_EQ(set.index->occurancesList, one.index->occurancesList);
        EXPECT_EQ(set.discarded, one.discarded);
        ASSERT_EQ(set.skipped.size(), c.missing.size());
        for (size_t i = 0; i < c.missing.size(); ++i) {
            EXPECT_EQ(set.skipped[i].path, folder.path(c.missing[i]));
            EXPECT_EQ(set.skipped[i].reason, "No such file or directory");
        }
    }
}

// Each occurrence carries its file: a kind seen in two files is one record whose occurrences
// go back and forth between them in time order.
TEST(SetLoad, OneKindFromTwoFilesIsOneRecordWithEachOccurrenceItsFile) {
    Folder folder;
    const std::string a =
        folder.write("api.log", at("2021-03-04", "10:00:00", "ERROR", "a", "Refused 1") +
                                    at("2021-03-04", "10:00:02", "ERROR", "a", "Refused 2"));
    const std::string b =
        folder.write("db.log", at("2021-03-04", "10:00:01", "ERROR", "b", "Refused 3"));
    const SetLoadResult set = runSetLoad({a, b}, {});
    ASSERT_EQ(set.outcome, Outcome::loaded);
    ASSERT_EQ(set.logs.size(), 1u);
    EXPECT_THAT(filesOf(set, set.logs[0]), ElementsAre("api.log", "db.log", "api.log"));
    EXPECT_THAT(set.origins, ElementsAre(SetOrigin{0, 0}, SetOrigin{1, 0}, SetOrigin{0, 1}));
    EXPECT_EQ(set.logs[0].text, "Refused 1");
}

// Each file is read in its own layout, so a service that changed how it logs is still one
// list: the same message from the old and the new file is one record.
TEST(SetLoad, FilesOfDifferentLayoutsAreOneList) {
    Folder folder;
    const std::string old =
        folder.write("svc.log.1", at("2021-03-04", "10:00:00", "ERROR", "main", "Disk 1 full") +
                                      at("2021-03-04", "10:00:05", "WARN", "main", "Slow 2"));
    const auto json = [](const std::string& time, const std::string& level,
                         const std::string& message) {
        return "{\"@timestamp\":\"2021-03-04T" + time + ".000Z\",\"level\":\"" + level +
               "\",\"thread_name\":\"main\",\"logger_name\":\"Db\",\"message\":" +
               layoutfixture::jsonString(message) + "}\n";
    };
    const std::string now = folder.write(
        "svc.log", json("11:00:00", "ERROR", "Disk 2 full") + json("11:00:01", "INFO", "Up"));
    const SetLoadResult set = runSetLoad({now, old}, {});
    ASSERT_EQ(set.outcome, Outcome::loaded);
    ASSERT_EQ(set.members.size(), 2u);
    EXPECT_NE(set.members[0].layout->name(), set.members[1].layout->name());
    ASSERT_EQ(set.logs.size(), 2u);
    EXPECT_EQ(set.logs[0].text, "Disk 1 full");
    EXPECT_THAT(filesOf(set, set.logs[0]), ElementsAre("svc.log.1", "svc.log"));
    EXPECT_EQ(set.logs[1].text, "Slow 2");
}

// Bad input among several files: each is named with its reason, the others load; a second
// name of a file is read once; when nothing loads, the outcome says so.
TEST(SetLoad, LeavesOutWhatCannotBeReadAndReadsEachFileOnce) {
    Folder folder;
    const std::string good =
        folder.write("app.log", at("2021-03-04", "10:00:00", "ERROR", "main", "Boom 1"));
    const std::string undated = folder.write("notes.txt", "no dates here\n");
    const std::string cut = folder.write(
        "app.log.1.gz",
        archive::gzip(at("2021-03-03", "10:00:00", "ERROR", "main", "Boom 2")).substr(0, 12));
    const std::string link = folder.path("current.log");
    std::filesystem::create_symlink(good, link);
    const std::string missing = folder.path("gone.log");

    const SetLoadResult set = runSetLoad({good, undated, cut, link, missing, good}, {});
    ASSERT_EQ(set.outcome, Outcome::loaded);
    ASSERT_EQ(set.members.size(), 1u);
    ASSERT_EQ(set.logs.size(), 1u);
    EXPECT_EQ(set.logs[0].occurrenceCount(), 1u);
    ASSERT_EQ(set.skipped.size(), 3u);
    EXPECT_EQ(set.skipped[0].path, undated);
    EXPECT_EQ(set.skipped[0].reason, "unrecognized file contents (no dated line)");
    EXPECT_EQ(set.skipped[1].path, cut);
    EXPECT_THAT(set.skipped[1].reason, ::testing::Not(IsEmpty()));
    EXPECT_EQ(set.skipped[2].path, missing);
    EXPECT_EQ(set.alert, "3 of 4 files were not loaded:\n" + undated +
                             ": unrecognized file contents (no dated line)\n" + cut + ": " +
                             set.skipped[1].reason + "\n" + missing +
                             ": No such file or directory");

    const SetLoadResult none = runSetLoad({missing, cut}, {});
    EXPECT_EQ(none.outcome, Outcome::failed);
    EXPECT_THAT(none.logs, IsEmpty());
    EXPECT_EQ(runSetLoad({undated, undated}, {}).outcome, Outcome::unrecognized);
}

// A thousand files open a few at a time: with room for far fewer descriptors than files, all
// of them load.
TEST(SetLoad, AThousandFilesLoadWithFewDescriptors) {
    Folder folder;
    std::vector<std::string> paths;
    for (int i = 0; i < 1000; ++i) {
        paths.push_back(folder.write(
            "host-" + std::to_string(i) + ".log",
            at("2021-03-04", "10:00:00", "ERROR", "main", "Refused " + std::to_string(i))));
    }
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    rlimit few = before;
    few.rlim_cur = 200;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &few), 0);
    const SetLoadResult set = runSetLoad(paths, {});
    ::setrlimit(RLIMIT_NOFILE, &before);
    ASSERT_EQ(set.outcome, Outcome::loaded) << set.alert;
    EXPECT_THAT(set.skipped, IsEmpty());
    EXPECT_EQ(set.members.size(), 1000u);
    ASSERT_EQ(set.logs.size(), 1u);
    EXPECT_EQ(set.logs[0].occurrenceCount(), 1000u);
    // Equal times: in the order the files were named.
    EXPECT_EQ(set.origins[999].file(), 999u);
}

// The names a rotation gives, and the names it does not.
TEST(RotatedFiles, KnowsTheNamesOfARotation) {
    struct Case {
        const char* log;
        const char* candidate;
        std::optional<RotationKey> key;
    };
    const Case cases[] = {
        {"app.log", "app.log.1", RotationKey{0, 1}},
        {"app.log", "app.log.12.gz", RotationKey{0, 12}},
        {"app.log", "app.log.3.zst", RotationKey{0, 3}},
        {"app.log", "app.log.4.xz", RotationKey{0, 4}},
        {"app.log", "app.log.5.bz2", RotationKey{0, 5}},
        {"app.log", "app.log-20240131", RotationKey{20240131, 0}},
        {"app.log", "app.log-20240131.gz", RotationKey{20240131, 0}},
        {"app.log", "app-2024-01-31.log", RotationKey{20240131, 0}},
        {"app.log", "app-2024-01-31.log.gz", RotationKey{20240131, 0}},
        {"syslog", "syslog.2.gz", RotationKey{0, 2}},
        {"app.log", "app.log", std::nullopt},
        {"app.log", "app.log.gz", std::nullopt},
        {"app.log", "app.log.old", std::nullopt},
        {"app.log", "app.log.1.tmp", std::nullopt},
        {"app.log", "app.log-20241331", std::nullopt},
        {"app.log", "app.logger.1", std::nullopt},
        {"app.log", "other.log.1", std::nullopt},
        {"app.log", "app-2024-01-31.txt", std::nullopt},
        {"app.log", "myapp.log.1", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.log) + " / " + c.candidate);
        const std::optional<RotationKey> key = rotationOf(c.log, c.candidate);
        ASSERT_EQ(key.has_value(), c.key.has_value());
        if (key) {
            EXPECT_EQ(key->date, c.key->date);
            EXPECT_EQ(key->number, c.key->number);
        }
    }
}

// The siblings in the folder, oldest first: days in their order, then numbers from the
// largest; folders, other logs and the log itself are not among them.
TEST(RotatedFiles, FindsTheSiblingsOldestFirst) {
    Folder folder;
    for (const char* name :
         {"app.log", "app.log.1", "app.log.2.gz", "app.log.10.zst", "app-2024-01-30.log.gz",
          "app.log-20240131", "other.log.1", "app.log.bak"}) {
        folder.write(name, "x\n");
    }
    std::filesystem::create_directory(folder.path("app.log.3"));
    const std::vector<std::string> found = rotatedSiblings(folder.path("app.log"));
    std::vector<std::string> names;
    for (const std::string& path : found) {
        EXPECT_EQ(std::filesystem::path(path).parent_path(),
                  std::filesystem::path(folder.path("app.log")).parent_path());
        names.push_back(std::filesystem::path(path).filename().string());
    }
    EXPECT_THAT(names, ElementsAre("app-2024-01-30.log.gz", "app.log-20240131", "app.log.10.zst",
                                   "app.log.2.gz", "app.log.1"));
    EXPECT_THAT(rotatedSiblings(folder.path("gone/app.log")), IsEmpty());
}
