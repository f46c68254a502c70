/*
 * Runs the built program with --report on small logs and checks its exit code, its standard
 * output, mostly to the byte, and parts of its diagnostics. A test writes its log through a
 * LogFile, passes the path to run(), and compares the Result that comes back. run() starts the
 * program as a child, sends both streams to files and reads them once the child has ended. The
 * LogFile has to stay in scope until the last run that names its path, since its destructor
 * deletes the file.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// What one run left behind. An exit code of -1 means the program did not exit by itself, for
// example because a signal ended it.
struct Result {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs the program with the arguments, no shell in between, and collects both streams.
Result run(const std::vector<std::string>& args) {
    // Every run in this process uses the same directory and deletes it at the end, so runs must
    // follow one another. The process id keeps test programs running in parallel apart.
    const auto dir =
        std::filesystem::temp_directory_path() / ("qv-report-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string outPath = (dir / "out").string(), errPath = (dir / "err").string();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The pointers refer to the strings in args, which stay alive in the child until execv
        // replaces it. The list has to end with a null pointer.
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(QUORVANE_BINARY));
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // Both streams are redirected before execv, so the program inherits them already pointing
        // at the files.
        if (!std::freopen(outPath.c_str(), "w", stdout) ||
            !std::freopen(errPath.c_str(), "w", stderr))
            _exit(127);
        ::execv(QUORVANE_BINARY, argv.data());
        // Reached only if execv fails. _exit leaves without flushing buffers or running exit
        // handlers copied from the test process, and 127 is the shell's code for a command that
        // could not be run.
        _exit(127);
    }
    // Waits without a time limit. The files are read after this, when the child can no longer
    // write to them.
    int status = 0;
    ::waitpid(pid, &status, 0);
    auto slurp = [](const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    Result r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(outPath), slurp(errPath)};
    // The streams are already copied into r, so their files can go.
    std::filesystem::remove_all(dir);
    return r;
}

// A log file that exists as long as the object. Keep it as a named local: a copy would delete the
// same file when it is destroyed.
struct LogFile {
    explicit LogFile(const std::string& content) {
        path = (std::filesystem::temp_directory_path() /
                ("qv-report-log-" + std::to_string(::getpid()) + "-" + std::to_string(++counter)))
                   .string();
        std::ofstream(path, std::ios::binary) << content;
    }
    ~LogFile() { std::filesystem::remove(path); }
    std::string path;
    static inline int counter = 0;
};

// Two ERROR entries that differ only in their number and thread, on two days, and one entry each
// of INFO, WARN and FATAL. The quotes and backslash in the trace need escaping in JSON. The lone
// byte \xe9 is not valid UTF-8 and is expected back as the two bytes \xc3\xa9.
const std::string SAMPLE =
    "2021-03-04 10:00:00,000 [ERROR] [main] [Worker] - Disk 3 full\n"
    "\tat \"quoted\" \\ frame\n"
    "2021-03-04 10:00:01,250 [INFO] [main] [Worker] - started\n"
    "2021-03-05 09:30:00,000 [ERROR] [io-7] [Worker] - Disk 12 full\n"
    "2021-03-05 09:31:00,000 [WARN] [main] [Gate\xe9] - slow <b>x</b>\n"
    "2021-03-05 09:32:00,000 [FATAL] [main] [Worker] - dead\n";

// Pins the whole document, including key order and line breaks. "Disk 3 full" and "Disk 12 full"
// become one record with count 2, which takes its text from the first. Lines count from 0, and a
// record's id is the line of its first occurrence: 0, 4 and 5.
TEST(Report, JsonHoldsTheResultNumbersAndEveryOccurrence) {
    LogFile log(SAMPLE);
    const Result r = run({"--report", "--from", "2021-03-04", "--json", log.path});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(
        r.out,
        "{\"lines\": 7, \"logs\": 3, \"discarded\": 1, \"startingDate\": \"2021-03-04\", "
        "\"records\": [\n"
        "{\"id\": 0, \"title\": \"ERROR\", \"process\": \"Worker\", \"text\": \"Disk 3 full\", "
        "\"count\": 2, \"first\": \"2021-03-04T10:00:00.000Z\", \"last\": "
        "\"2021-03-05T09:30:00.000Z\", "
        "\"occurrences\": [{\"line\": 0, \"time\": \"2021-03-04T10:00:00.000Z\", \"thread\": "
        "\"main\", "
        "\"trace\": \"Disk 3 full\\n\\tat \\\"quoted\\\" \\\\ frame\"}, {\"line\": 3, \"time\": "
        "\"2021-03-05T09:30:00.000Z\", \"thread\": \"io-7\", \"trace\": \"Disk 12 full\"}]},\n"
        "{\"id\": 4, \"title\": \"WARN\", \"process\": \"Gate\xc3\xa9\", \"text\": \"slow "
        "<b>x</b>\", "
        "\"count\": 1, \"first\": \"2021-03-05T09:31:00.000Z\", \"last\": "
        "\"2021-03-05T09:31:00.000Z\", "
        "\"occurrences\": [{\"line\": 4, \"time\": \"2021-03-05T09:31:00.000Z\", \"thread\": "
        "\"main\", "
        "\"trace\": \"slow <b>x</b>\"}]},\n"
        "{\"id\": 5, \"title\": \"FATAL\", \"process\": \"Worker\", \"text\": \"dead\", "
        "\"count\": 1, \"first\": \"2021-03-05T09:32:00.000Z\", \"last\": "
        "\"2021-03-05T09:32:00.000Z\", "
        "\"occurrences\": [{\"line\": 5, \"time\": \"2021-03-05T09:32:00.000Z\", \"thread\": "
        "\"main\", "
        "\"trace\": \"dead\\n\"}]}]}\n");
    // The sample has six line breaks, and the empty rest after the last one counts as a seventh
    // line. The one discarded entry is the INFO line.
    EXPECT_THAT(r.err, ::testing::HasSubstr("Load logs result, lines: 7, logs: 3, discarded: 1"));
}

// With no --from, the ERROR of March 4 is left out, so the disk record shows 1x and the text of
// March 5.
TEST(Report, DefaultStartsAtTheLastDayAndFlagsChangeTheFilter) {
    LogFile log(SAMPLE);
    struct Case {
        std::vector<std::string> flags;
        std::vector<std::string> lines;
    };
    // Searching for "12" from March 4 finds nothing, because the merged record is titled "Disk 3
    // full". With --traces the text of its second occurrence matches, and the whole record is
    // listed as 2x. --no-errors drops ERROR but keeps FATAL, and it still applies alongside
    // --all-levels.
    const Case cases[] = {
        {{},
         {"1x ERROR Worker Disk 12 full | March 5, 2021 at 9:30\u202fAM",
          "1x WARN Gate\xc3\xa9 slow <b>x</b> | March 5, 2021 at 9:31\u202fAM",
          "1x FATAL Worker dead | March 5, 2021 at 9:32\u202fAM"}},
        {{"--no-errors", "--no-warns"}, {"1x FATAL Worker dead | March 5, 2021 at 9:32\u202fAM"}},
        {{"--search", "DISK"}, {"1x ERROR Worker Disk 12 full | March 5, 2021 at 9:30\u202fAM"}},
        {{"--search", "DISK", "--case-sensitive"}, {}},
        {{"--from", "2021-03-04", "--search", "12"}, {}},
        {{"--from", "2021-03-04", "--search", "12", "--traces"},
         {"2x ERROR Worker Disk 3 full | March 4, 2021 at 10:00\u202fAM - March 5, 2021 at "
          "9:30\u202fAM"}},
        {{"--from", "2021-03-04", "--all-levels", "--no-errors"},
         {"1x INFO Worker started | March 4, 2021 at 10:00\u202fAM",
          "1x WARN Gate\xc3\xa9 slow <b>x</b> | March 5, 2021 at 9:31\u202fAM",
          "1x FATAL Worker dead | March 5, 2021 at 9:32\u202fAM"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"--report"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        args.push_back(log.path);
        const Result r = run(args);
        SCOPED_TRACE(::testing::PrintToString(c.flags));
        // A search without a match is still a success: exit code 0 and an empty report.
        ASSERT_EQ(r.exitCode, 0) << r.err;
        std::string expected;
        for (const auto& line : c.lines)
            expected += line + "\n";
        EXPECT_EQ(r.out, expected);
    }
}

TEST(Report, AllLevelsNamesEveryLevelInTextAndJson) {
    // The two "Started" entries lie at both ends of the log and still form one record, listed at
    // the place of the first. The empty level is reported as NONE.
    LogFile log(
        "2021-03-04 10:00:00,000 [INFO] [main] [Worker] - Started 1\n"
        "2021-03-04 10:00:01,000 [DEBUG] [main] [Worker] - Poll\n"
        "  detail\n"
        "2021-03-04 10:00:02,000 [TRACE] [main] [Db] - Row\n"
        "2021-03-04 10:00:03,000 [] [main] [Db] - Plain\n"
        "2021-03-04 10:00:04,000 [INFO] [main] [Worker] - Started 2\n");
    const Result text = run({"--report", "--all-levels", log.path});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    // A record with several occurrences prints both ends of its range even when they read the same
    // to the minute, as with 10:00:00 and 10:00:04 here.
    EXPECT_EQ(text.out,
              "2x INFO Worker Started 1 | March 4, 2021 at 10:00\u202fAM - March 4, 2021 at "
              "10:00\u202fAM\n"
              "1x DEBUG Worker Poll | March 4, 2021 at 10:00\u202fAM\n"
              "1x TRACE Db Row | March 4, 2021 at 10:00\u202fAM\n"
              "1x NONE Db Plain | March 4, 2021 at 10:00\u202fAM\n");
    EXPECT_THAT(text.err,
                ::testing::HasSubstr("Load logs result, lines: 7, logs: 4, discarded: 0"));

    const Result json = run({"--report", "--all-levels", "--json", "--ndjson", log.path});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    std::vector<std::string> titles;
    // Picks the titles out by text search, in order of appearance, so the check does not depend on
    // how the records are framed.
    for (size_t at = json.out.find("\"title\": \""); at != std::string::npos;
         at = json.out.find("\"title\": \"", at + 1)) {
        // The key, colon, space and opening quote take 10 characters. The title runs to the next
        // quote, which works because no level name contains one.
        const size_t begin = at + 10;
        titles.push_back(json.out.substr(begin, json.out.find('"', begin) - begin));
    }
    EXPECT_THAT(titles, ::testing::ElementsAre("INFO", "DEBUG", "TRACE", "NONE"));
    EXPECT_THAT(json.out, ::testing::HasSubstr("\"trace\": \"Poll\\n  detail\""));

    // Without the option, the usual list: nothing but INFO and DEBUG lines and unknown levels.
    const Result plain = run({"--report", log.path});
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    EXPECT_EQ(plain.out, "");
    // The two INFO entries and the DEBUG entry are the 3 discarded. The TRACE and NONE records are
    // the 2 logs counted, though the report does not print them.
    EXPECT_THAT(plain.err,
                ::testing::HasSubstr("Load logs result, lines: 7, logs: 2, discarded: 3"));

    const Result windowOption = run({"--all-levels", log.path});
    EXPECT_EQ(windowOption.exitCode, 2);
    EXPECT_THAT(windowOption.err, ::testing::HasSubstr("'--all-levels' needs --report"));
}

TEST(Report, ALayoutWithoutALevelListsEveryEntryAndSaysSo) {
    // The layout has neither level nor process, hence NONE and the two spaces after it in the
    // expected line. The jobs differ only in their number and merge into one record.
    LogFile log(
        "2021-03-04 10:00:00 Job 1 done\n"
        "2021-03-04 10:00:05 Job 2 done\n");
    const Result r = run({"--report", "--layout", "%d{yyyy-MM-dd HH:mm:ss} %m", log.path});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out,
              "2x NONE  Job 1 done | March 4, 2021 at 10:00\u202fAM - March 4, 2021 at "
              "10:00\u202fAM\n");
    EXPECT_THAT(r.err, ::testing::HasSubstr("The layout has no level: every entry is listed\n"));
}

TEST(Report, ExitCodes) {
    // A file that opens and reads without trouble but holds no dated line, which separates exit
    // code 3 from the 1 of a file that cannot be opened.
    LogFile undated("no dates in here\n");
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string err;
    };
    // The wrong options are paired with a file that exists, so code 2 can come only from the
    // command line.
    const Case cases[] = {
        {{"--report", "/nonexistent/x.log"},
         1,
         "quorvane: cannot open '/nonexistent/x.log': No such file or directory\n"},
        {{"--report", undated.path},
         3,
         "quorvane: cannot read '" + undated.path + "': unrecognized file contents (no dated line)\n"},
        {{"--report", "--bogus", undated.path}, 2, "see 'quorvane --help'"},
        {{"--report", "--from", "2021-13-01", undated.path}, 2, "see 'quorvane --help'"},
        {{"--report"}, 2, "see 'quorvane --help'"},
        {{"--report", "--help"}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const Result r = run(c.args);
        EXPECT_EQ(r.exitCode, c.code);
        EXPECT_THAT(r.err, ::testing::HasSubstr(c.err));
        // Failures leave standard output empty, so whoever reads the report never takes an error
        // message for part of it.
        if (c.code != 0) {
            EXPECT_EQ(r.out, "");
        } else {
            EXPECT_THAT(r.out, ::testing::HasSubstr("Usage: quorvane"));
        }
    }
}

}  // namespace
