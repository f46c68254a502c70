// The command line as a user meets it, through the real program: what needs no window
// answers with no display at all, a mistake gets one line and exit code 2, a value may be
// written either way, "-" is standard input, and a file reaches the window by its bytes.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "ChildProcess.h"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
namespace fs = std::filesystem;

const std::string SAMPLE =
    "2021-03-04 10:00:00,000 [ERROR] [main] [Worker] - Disk 3 full\n"
    "\tat frame\n"
    "2021-03-04 10:00:01,250 [INFO] [main] [Worker] - started\n"
    "2021-03-05 09:30:00,000 [ERROR] [io-7] [Worker] - Disk 12 full\n"
    "2021-03-05 09:31:00,000 [WARN] [main] [Gate] - slow\n"
    "2021-03-05 09:32:00,000 [FATAL] [main] [Worker] - dead\n";

class Scratch {
  public:
    Scratch() {
        static int counter = 0;
        dir_ = fs::temp_directory_path() /
               ("qv-command-line-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        fs::create_directories(dir_);
    }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string dir() const { return dir_.string(); }
    std::string write(const std::string& name, const std::string& bytes) const {
        const std::string path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

  private:
    fs::path dir_;
};

// No display of any kind: whatever reaches Qt's X11 plugin aborts there.
ChildOptions headless() {
    ChildOptions options;
    options.environment = {"QT_QPA_PLATFORM=xcb"};
    options.unset = {"DISPLAY", "WAYLAND_DISPLAY"};
    options.watchdog = std::chrono::seconds(60);
    return options;
}

ChildResult quorvane(std::vector<std::string> args, const ChildOptions& options = headless()) {
    args.insert(args.begin(), QUORVANE_BINARY);
    return runChild(args, options);
}

std::string seeHelp(const std::string& reason) {
    return "quorvane: " + reason + "; see 'quorvane --help'\n";
}

TEST(CommandLine, AnswersWithoutADisplay) {
    Scratch scratch;
    const std::string log = scratch.write("a.log", SAMPLE);
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string out;  // exact, or the start of it for the usage
        std::string err;  // exact
    };
    const std::string version = std::string("quorvane ") + QUORVANE_VERSION + "\n";
    const std::string usage = "Usage: quorvane [OPTION]... [FILE]\n";
    const Case cases[] = {
        {{"--version"}, 0, version, ""},
        {{"-v"}, 0, version, ""},
        {{"--help"}, 0, usage, ""},
        {{"-h"}, 0, usage, ""},
        {{"--report", "--help"}, 0, usage, ""},
        {{"--frm"}, 2, "", seeHelp("unknown option '--frm'")},
        {{"--report", "--frm=2021-03-04", log}, 2, "", seeHelp("unknown option '--frm'")},
        {{"--report", "-x", log}, 2, "", seeHelp("unknown option '-x'")},
        {{"--report"}, 2, "", seeHelp("'--report' needs a FILE")},
        {{"--json", log}, 2, "", seeHelp("'--json' needs --report")},
        {{"--search", "disk", log}, 2, "", seeHelp("'--search' needs --report")},
        {{"--report", "--from", "2021-13-01", log},
         2,
         "",
         seeHelp("invalid day '2021-13-01' for '--from' (expected YYYY-MM-DD)")},
        {{"--report", log, "--from"}, 2, "", seeHelp("missing value after '--from'")},
        {{"--report", "--json=yes", log}, 2, "", seeHelp("unexpected value after '--json'")},
        // The reason quotes the pattern from the command line it fails.
        {{"--report", "--regex", "--search", "(", log},
         2,
         "",
         seeHelp("invalid regular expression '(' for '--search': missing ): (")},
        // The window itself cannot open here: one line instead of Qt's abort.
        {{log},
         1,
         "",
         "quorvane: no display to open the window on (DISPLAY is not set); 'quorvane --report "
         "FILE' needs none\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const ChildResult r = quorvane(c.args);
        ASSERT_FALSE(r.timedOut || r.signal) << describe(r);
        EXPECT_EQ(r.exitCode, c.code);
        EXPECT_EQ(r.err, c.err);
        if (c.out == usage) {
            EXPECT_THAT(r.out, StartsWith(usage));
        } else {
            EXPECT_EQ(r.out, c.out);
        }
    }
    EXPECT_TRUE(std::regex_match(version, std::regex("quorvane [0-9]+\\.[0-9]+\\.[0-9]+\n")));
}

// The help lists every option the program takes, each with its value's name.
TEST(CommandLine, HelpNamesEveryOption) {
    const ChildResult r = quorvane({"--help"});
    ASSERT_EQ(r.exitCode, 0) << describe(r);
    for (const char* line :
         {"  -h, --help ", "  -v, --version ", "      --report ", "      --from DAY ",
          "      --search TEXT ", "      --case-sensitive ", "      --traces ",
          "      --no-errors ", "      --no-warns ", "      --json ", "Exit status: 0 done, 1 "}) {
        EXPECT_THAT(r.out, HasSubstr(std::string("\n") + line)) << line;
    }
}

TEST(CommandLine, ValuesMayBeWrittenEitherWay) {
    Scratch scratch;
    const std::string log = scratch.write("a.log", SAMPLE);
    const std::string expected =
        "2x ERROR Worker Disk 3 full | March 4, 2021 at 10:00\u202fAM - March 5, 2021 at "
        "9:30\u202fAM\n";
    const std::vector<std::string> forms[] = {
        {"--from", "2021-03-04", "--search", "disk", log},
        {"--from=2021-03-04", "--search=disk", log},
        {"-from", "2021-03-04", "-search=disk", log},
        {log, "--search", "disk", "--from", "2021-03-04"},
        {"--search", "nothing", "--search", "disk", "--from", "2021-03-04", "--", log},
    };
    for (std::vector<std::string> args : forms) {
        SCOPED_TRACE(::testing::PrintToString(args));
        args.insert(args.begin(), "--report");
        const ChildResult r = quorvane(args);
        ASSERT_EQ(r.exitCode, 0) << describe(r);
        EXPECT_EQ(r.out, expected);
    }
    // After "--", what looks like an option is a file.
    const ChildResult r = quorvane({"--report", "--", "--json"});
    EXPECT_EQ(r.exitCode, 1) << describe(r);
    EXPECT_THAT(r.err, HasSubstr("quorvane: cannot open '--json': No such file or directory\n"));
}

// Larger than the first block read, so the memory has to grow while a pipe is read.
std::string largeLog() {
    std::string text;
    for (int i = 0; i < 250000; ++i) {
        char line[160];
        std::snprintf(line, sizeof line,
                      "2021-03-05 %02d:%02d:%02d,000 [%s] [main] [Worker] - request %d of kind "
                      "%d failed\n",
                      i / 3600, i / 60 % 60, i % 60, i % 3 == 0 ? "WARN" : "ERROR", i, i % 7);
        text += line;
    }
    return text;
}

TEST(CommandLine, ReportReadsStandardInput) {
    Scratch scratch;
    struct Case {
        std::string content;
        std::vector<std::string> flags;
    };
    const Case cases[] = {
        {SAMPLE, {}},
        {SAMPLE, {"--from", "2021-03-04", "--json"}},
        {largeLog(), {"--no-warns"}},
    };
    for (const auto& [content, flags] : cases) {
        SCOPED_TRACE(::testing::PrintToString(flags));
        const std::string log = scratch.write("in.log", content);
        std::vector<std::string> fromFile{"--report"}, fromInput{"--report"};
        fromFile.insert(fromFile.end(), flags.begin(), flags.end());
        fromInput.insert(fromInput.end(), flags.begin(), flags.end());
        fromFile.push_back(log);
        fromInput.push_back("-");
        const ChildResult expected = quorvane(fromFile);
        ASSERT_EQ(expected.exitCode, 0) << describe(expected);
        EXPECT_FALSE(expected.out.empty());
        // Through a pipe, which is read to its end, and from "< FILE", which is mapped.
        ChildOptions piped = headless(), redirected = headless();
        piped.input = content;
        redirected.inputFile = log;
        for (const ChildOptions& options : {piped, redirected}) {
            const ChildResult r = quorvane(fromInput, options);
            ASSERT_EQ(r.exitCode, 0) << describe(r);
            EXPECT_EQ(r.out, expected.out);
            EXPECT_THAT(r.err, HasSubstr("Opening path: -\n"));
        }
    }
    // No standard input at all: the file cannot be read.
    const ChildResult closed = quorvane({"--report", "-"});
    EXPECT_EQ(closed.exitCode, 1) << describe(closed);
    EXPECT_THAT(closed.err, HasSubstr("quorvane: cannot open '-'"));
}

// The report has always read its argument's bytes; the window goes through Qt's text.
TEST(CommandLine, ReportOpensANameThatIsNotUtf8) {
    Scratch scratch;
    const std::string log = scratch.write("bad\xff\xfename.log", SAMPLE);
    const ChildResult r = quorvane({"--report", "--no-warns", log});
    ASSERT_EQ(r.exitCode, 0) << describe(r);
    EXPECT_EQ(r.out,
              "1x ERROR Worker Disk 12 full | March 5, 2021 at 9:30\u202fAM\n"
              "1x FATAL Worker dead | March 5, 2021 at 9:32\u202fAM\n");
}

// The window, on Qt's offscreen platform, until its load is done. "-platform offscreen" is
// the only way it finds a screen here, so each case also shows that Qt gets its options.
TEST(CommandLine, WindowOpensWhatTheCommandLineNames) {
    Scratch scratch;
    const std::string badName = "bad\xff\xfename.log";
    scratch.write(badName, SAMPLE);
    scratch.write("-reverse", SAMPLE);
    struct Case {
        std::vector<std::string> args;
        bool fromInput;
        std::string opened;  // as the diagnostic prints it: bytes that are not UTF-8 escaped
    };
    const std::string printedBadName = "bad\\xff\\xfename.log";
    const Case cases[] = {
        {{scratch.dir() + "/" + badName}, false, scratch.dir() + "/" + printedBadName},
        {{badName}, false, scratch.dir() + "/" + printedBadName},
        {{"--", "-reverse"}, false, scratch.dir() + "/-reverse"},
        {{"-reverse", "--", "-reverse"}, false, scratch.dir() + "/-reverse"},
        {{"-"}, true, "-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        std::vector<std::string> args{"-platform", "offscreen"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ChildOptions options = headless();
        options.workingDirectory = scratch.dir();
        options.environment.push_back("XDG_CONFIG_HOME=" + scratch.dir() + "/config");
        if (c.fromInput) {
            options.input = SAMPLE;
        }
        // A file that fails to load would leave the window on its alert.
        options.stopWhenOutput = [](const std::string& out) {
            return out.find("Load logs result") != std::string::npos ||
                   out.find("Failed to open file") != std::string::npos;
        };
        const ChildResult r = quorvane(args, options);
        ASSERT_FALSE(r.timedOut) << describe(r);
        EXPECT_TRUE(r.signal == SIGTERM || r.exitCode == 0) << describe(r);
        EXPECT_THAT(r.out, HasSubstr("Opening path: " + c.opened + "\n"));
        EXPECT_THAT(r.out, HasSubstr("Load logs result, lines: 4, logs: 3, discarded: 0\n"));
    }
}

}  // namespace
