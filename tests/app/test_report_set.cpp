// The headless report of several files as one list.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../core/Archives.h"
#include "ChildProcess.h"

namespace {

using ::testing::HasSubstr;
namespace fs = std::filesystem;

// Builds one record in the default layout with fixed date, thread and process, so tests vary only
// time, level and message: at("10:00:00", "ERROR", "Boom 1") gives "2021-03-04 10:00:00,000
// [ERROR] [main] [Db] - Boom 1" and a newline.
std::string at(const std::string& time, const std::string& level, const std::string& message) {
    return "2021-03-04 " + time + ",000 [" + level + "] [main] [Db] - " + message + "\n";
}

// A directory of the test's own, so the rotated files found beside a log are just those the test
// wrote. The name depends on the process id alone: two Folders alive at once in one process would
// share the directory, and the first to go would delete it for both.
class Folder {
  public:
    Folder() : dir_(fs::temp_directory_path() / ("qv-report-set-" + std::to_string(::getpid()))) {
        fs::create_directories(dir_);
    }
    ~Folder() {
        std::error_code ec;
        // The error_code overload reports a failed removal through ec instead of throwing out of
        // the destructor.
        fs::remove_all(dir_, ec);
    }
    // Replaces a file of the same name and returns its full path, with the stream already closed.
    std::string write(const std::string& name, const std::string& content) const {
        const std::string path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    // Only builds the path and creates nothing, which is how the tests name missing files.
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

  private:
    fs::path dir_;
};

// Runs with -q, so a test can compare standard error as a whole. An empty input leaves the option
// unset and therefore cannot stand for an empty standard input.
ChildResult report(const std::vector<std::string>& args, const std::string& input = {}) {
    std::vector<std::string> argv{QUORVANE_BINARY, "--report", "-q"};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildOptions options;
    if (!input.empty()) {
        options.input = input;
    }
    return runChild(argv, options);
}

}  // namespace

// JSON names each occurrence's file and gives its line in that file; the text lines are the
// records of the whole set; standard input is one of the files.
TEST(ReportSet, NamesTheFileOfEachOccurrence) {
    Folder folder;
    const std::string api =
        folder.write("api.log", at("10:00:00", "ERROR", "Refused 1") + "  at Pool.get\n" +
                                    at("10:00:02", "ERROR", "Refused 2"));
    const std::string db = folder.write("db.log", at("10:00:01", "ERROR", "Refused 3"));
    const ChildResult json =
        report({"--json", "--ndjson", api, "-"},
               at("10:00:01", "WARN", "Slow 4") + at("10:00:03", "ERROR", "Refused 5"));
    ASSERT_EQ(json.exitCode, 0) << describe(json);
    EXPECT_EQ(json.out,
              "{\"id\": 0, \"title\": \"ERROR\", \"process\": \"Db\", \"text\": \"Refused 1\", "
              "\"count\": 3, \"first\": \"2021-03-04T10:00:00.000Z\", \"last\": "
              "\"2021-03-04T10:00:03.000Z\", \"occurrences\": [{\"line\": 0, \"file\": \"" +
                  api +
                  "\", \"time\": \"2021-03-04T10:00:00.000Z\", \"thread\": \"main\", \"trace\": "
                  "\"Refused 1\\n  at Pool.get\"}, {\"line\": 2, \"file\": \"" +
                  api +
                  "\", \"time\": \"2021-03-04T10:00:02.000Z\", \"thread\": \"main\", \"trace\": "
                  "\"Refused 2\\n\"}, {\"line\": 1, \"file\": \"-\", \"time\": "
                  "\"2021-03-04T10:00:03.000Z\", \"thread\": \"main\", \"trace\": \"Refused "
                  "5\\n\"}]}\n"
                  "{\"id\": 1, \"title\": \"WARN\", \"process\": \"Db\", \"text\": \"Slow 4\", "
                  "\"count\": 1, \"first\": \"2021-03-04T10:00:01.000Z\", \"last\": "
                  "\"2021-03-04T10:00:01.000Z\", \"occurrences\": [{\"line\": 0, \"file\": "
                  "\"-\", \"time\": \"2021-03-04T10:00:01.000Z\", \"thread\": \"main\", "
                  "\"trace\": \"Slow 4\"}]}\n");

    // db.log is named first, yet the group carries "Refused 1" from api.log: the order comes from
    // the times, not from the arguments. The db record at 10:00:01 falls inside the range.
    const ChildResult text = report({"--time-format", "iso", db, api});
    ASSERT_EQ(text.exitCode, 0) << describe(text);
    EXPECT_EQ(text.out,
              "3x ERROR Db Refused 1 | 2021-03-04T10:00:00.000Z - 2021-03-04T10:00:02.000Z\n");
}

// A file that cannot be read is named, also with --quiet, and the others are reported; when
// none can be read the report fails.
TEST(ReportSet, NamesWhatItLeftOutAndReportsTheRest) {
    Folder folder;
    const std::string good = folder.write("app.log", at("10:00:00", "ERROR", "Boom 1"));
    const std::string missing = folder.path("app.log.1");
    const ChildResult partial = report({good, missing});
    EXPECT_EQ(partial.exitCode, 0) << describe(partial);
    EXPECT_THAT(partial.out, HasSubstr("1x ERROR Db Boom 1 |"));
    // Compares all of standard error, so the missing file gets one line and nothing else is
    // printed.
    EXPECT_EQ(partial.err, "quorvane: left out '" + missing + "': No such file or directory\n");

    // With both files missing the exit code changes from 0 to 1 and standard output stays empty.
    const ChildResult none = report({missing, folder.path("app.log.2")});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_THAT(none.err, HasSubstr("none of the 2 files could be loaded"));
    EXPECT_TRUE(none.out.empty());
}

// The files a rotation left beside the named one are read with it, oldest first (one of
// them an archive); --no-rotated reads only the file it is named.
TEST(ReportSet, ReadsTheRotatedSiblingsUnlessAskedNotTo) {
    Folder folder;
    const std::string live = folder.write("app.log", at("12:00:00", "ERROR", "Boom 3"));
    // Each older file is one hour further back, so the group's first text and the start of its
    // range show whether the oldest was read.
    folder.write("app.log.1", at("11:00:00", "ERROR", "Boom 2"));
    {
        std::ofstream(folder.path("app.log.2.gz"), std::ios::binary)
            << archive::gzip(at("10:00:00", "ERROR", "Boom 1"));
    }
    const ChildResult alone = report({"--time-format", "iso", "--no-rotated", live});
    ASSERT_EQ(alone.exitCode, 0) << describe(alone);
    EXPECT_EQ(alone.out, "1x ERROR Db Boom 3 | 2021-03-04T12:00:00.000Z\n");
    const ChildResult set = report({"--time-format", "iso", live});
    ASSERT_EQ(set.exitCode, 0) << describe(set);
    // "Boom 1" and 10:00 can only come from the gzip file, so the archive was unpacked and placed
    // first.
    EXPECT_EQ(set.out,
              "3x ERROR Db Boom 1 | 2021-03-04T10:00:00.000Z - 2021-03-04T12:00:00.000Z\n");
}

// Two names of one file are that file's report, byte for byte.
TEST(ReportSet, TwoNamesOfOneFileAreThatFilesReport) {
    Folder folder;
    const std::string log = folder.write(
        "app.log", at("10:00:00", "ERROR", "Boom 1") + at("10:00:01", "ERROR", "Boom 2"));
    const std::string link = folder.path("current.log");
    fs::create_symlink(log, link);
    const ChildResult alone = report({"--json", log});
    ASSERT_EQ(alone.exitCode, 0) << describe(alone);
    // The file by name, through the symbolic link, and by name again. Reading it for each argument
    // would count 6 records instead of 2.
    const ChildResult twice = report({"--json", log, link, log});
    EXPECT_EQ(twice.exitCode, 0) << describe(twice);
    EXPECT_EQ(twice.out, alone.out);
}
