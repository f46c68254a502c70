// The report with --grouping: templates in the text lines and in the JSON with the values of
// their placeholders, and the digit grouping exactly as without the option.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "ChildProcess.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

// Puts its content in a temporary log file for one test and removes it when the object goes out of
// scope, so it must outlive the runs that read its path.
class Log {
  public:
    explicit Log(const std::string& content) {
        // The process id keeps test processes running side by side apart, and the counter does the
        // same for several logs within one process.
        path_ = (fs::temp_directory_path() / ("qv-report-grouping-" + std::to_string(::getpid()) +
                                              "-" + std::to_string(counter_++) + ".log"))
                    .string();
        // The unnamed stream is destroyed at the end of this statement, so the content is flushed
        // and closed before a child opens the file.
        std::ofstream(path_, std::ios::binary) << content;
    }
    ~Log() { fs::remove(path_); }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
    static inline int counter_ = 0;
};

// Five records and one trace line. The three Auth denials differ only in user and path, so
// templates can merge them, while no two messages become equal by their digits alone. The bell
// record holds a control character and a literal <*>, to show that a message may contain the
// placeholder's own text.
const std::string LOG =
    "2021-03-04 10:00:00,000 [ERROR] [t1] [Auth] - user alice denied on /srv/a\n"
    "2021-03-04 10:00:01,000 [ERROR] [t2] [Auth] - user bob denied on /srv/b\n"
    "  at trace\n"
    "2021-03-04 10:00:02,000 [WARN] [t3] [Disk] - disk sda1 full\n"
    "2021-03-04 10:00:03,000 [ERROR] [t4] [Auth] - user alice denied on /srv/c\n"
    "2021-03-04 10:00:04,000 [ERROR] [t5] [Auth] - bell \x07 rang <*>\n";

// The text lines up to their time ranges.
std::string withoutTimes(const std::string& out) {
    std::string kept;
    size_t begin = 0;
    // Walks the complete lines; text after the last newline is dropped.
    for (size_t end; (end = out.find('\n', begin)) != std::string::npos; begin = end + 1) {
        const std::string line = out.substr(begin, end - begin);
        // Cuts at the first " | ", so "1x WARN Disk disk sda1 full | ..." keeps its part up to
        // "full". A line without the separator is kept whole, since find then gives npos.
        kept += line.substr(0, line.find(" | ")) + "\n";
    }
    return kept;
}

TEST(ReportGrouping, TemplatesInTheTextLinesAndValuesInTheJson) {
    const Log log(LOG);
    const ChildResult text =
        runChild({QUORVANE_BINARY, "--report", "--grouping", "templates", log.path()});
    ASSERT_EQ(text.exitCode, 0) << describe(text);
    EXPECT_EQ(withoutTimes(text.out),
              "3x ERROR Auth user <*> denied on <*>\n"
              "1x WARN Disk disk sda<*> full\n"
              "1x ERROR Auth bell \\x07 rang <*>\n");
    // Six written lines count as 7 because the text ends in a newline. "logs" counts the groups, 3
    // here, not the five records.
    EXPECT_THAT(text.err, HasSubstr("Load logs result, lines: 7, logs: 3, discarded: 0"));

    // The option is given as --grouping=templates here and as two arguments above, so both
    // spellings are covered.
    const ChildResult json = runChild(
        {QUORVANE_BINARY, "--report", "--grouping=templates", "--json", "--ndjson", log.path()});
    ASSERT_EQ(json.exitCode, 0) << describe(json);
    EXPECT_THAT(json.out,
                HasSubstr("{\"id\": 0, \"title\": \"ERROR\", \"process\": \"Auth\", \"text\": "
                          "\"user alice denied on /srv/a\", \"template\": \"user <*> denied on "
                          "<*>\", \"count\": 3, "));
    // One inner list per placeholder, in template order: alice 2 and bob 1 add up to the count of
    // 3, as do the three paths with 1 each. That leaves 0 in "others" for both.
    EXPECT_THAT(json.out,
                HasSubstr("\"values\": [[{\"value\": \"alice\", \"count\": 2}, {\"value\": "
                          "\"bob\", \"count\": 1}], [{\"value\": \"/srv/a\", \"count\": 1}, "
                          "{\"value\": \"/srv/b\", \"count\": 1}, {\"value\": \"/srv/c\", "
                          "\"count\": 1}]], \"others\": [0, 0], \"occurrences\": [{\"line\": 0, "));
    // Only the digit is variable in sda1, so the value is "1" and not the whole word.
    EXPECT_THAT(json.out,
                HasSubstr("\"template\": \"disk sda<*> full\", \"count\": 1, \"first\": "
                          "\"2021-03-04T10:00:02.000Z\", \"last\": \"2021-03-04T10:00:02.000Z\", "
                          "\"values\": [[{\"value\": \"1\", \"count\": 1}]], \"others\": [0], "));
}

// Compares the whole output of both runs over the same file, once as JSON and once as text with
// traces, so a change to the default grouping shows up here.
TEST(ReportGrouping, DigitsIsTheReportWithoutTheOption) {
    const Log log(LOG);
    for (const char* form : {"--json", "--traces"}) {
        SCOPED_TRACE(form);
        const ChildResult plain = runChild({QUORVANE_BINARY, "--report", form, log.path()});
        const ChildResult digits =
            runChild({QUORVANE_BINARY, "--report", "--grouping", "digits", form, log.path()});
        ASSERT_EQ(plain.exitCode, 0) << describe(plain);
        EXPECT_EQ(digits.out, plain.out);
        // Without templates the alice and bob denials stay apart, which gives 5 groups instead of
        // 3.
        EXPECT_THAT(digits.err, HasSubstr("Load logs result, lines: 7, logs: 5, discarded: 0"));
        EXPECT_THAT(plain.err, HasSubstr("Load logs result, lines: 7, logs: 5, discarded: 0"));
        // The log itself lacks this word, so finding it would mean that a template field was
        // printed.
        EXPECT_THAT(plain.out, Not(HasSubstr("template")));
    }
}

TEST(ReportGrouping, AnUnknownGroupingIsNamed) {
    const Log log(LOG);
    const ChildResult r =
        runChild({QUORVANE_BINARY, "--report", "--grouping", "words", log.path()});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err,
              "quorvane: invalid grouping 'words' for '--grouping' (expected digits or "
              "templates); see 'quorvane --help'\n");
}

// The term "Hide entries like this" adds with templates: that template's records only, not a
// record whose message holds its words; commas inside a term written "\\,".
TEST(ReportGrouping, ATemplateTermLeavesOutThatTemplateOnly) {
    // The two added messages contain the words of the first template but end in ", retrying", so
    // they form a template of their own with a comma in it.
    const Log log(LOG +
                  "2021-03-04 10:00:05,000 [ERROR] [t6] [Auth] - user carol denied on /srv/d, "
                  "retrying\n"
                  "2021-03-04 10:00:06,000 [ERROR] [t7] [Auth] - user dave denied on /srv/e, "
                  "retrying\n");
    const auto report = [&](const std::string& exclude) {
        const ChildResult result = runChild({QUORVANE_BINARY, "--report", "--grouping", "templates",
                                             "--exclude", exclude, log.path()});
        // EXPECT rather than ASSERT, because a fatal assertion returns void and this lambda
        // returns a string.
        EXPECT_EQ(result.exitCode, 0) << describe(result);
        return withoutTimes(result.out);
    };
    EXPECT_EQ(report("template:user <*> denied on <*>"),
              "1x WARN Disk disk sda<*> full\n"
              "1x ERROR Auth bell \\x07 rang <*>\n"
              "2x ERROR Auth user <*> denied on <*>, retrying\n");
    // The program receives "\," for the comma inside the first term; the plain comma after
    // "retrying" separates the two terms.
    EXPECT_EQ(report("template:user <*> denied on <*>\\, retrying, template:disk sda<*> full"),
              "3x ERROR Auth user <*> denied on <*>\n"
              "1x ERROR Auth bell \\x07 rang <*>\n");
    // The plain term hides both templates, as it always did.
    EXPECT_EQ(report("denied on"),
              "1x WARN Disk disk sda<*> full\n"
              "1x ERROR Auth bell \\x07 rang <*>\n");
}

}  // namespace
