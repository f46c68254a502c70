/*
 * Checks how log lines are read under the named presets, under custom patterns and as JSON, and
 * how their times and levels are converted. Most tests go through load, which runs a text through
 * the document model and returns its records, day index, counts and diagnostics. The presets are
 * judged against the default layout: their fixtures must give the same records, which
 * expectSameRecords compares. The other tests call the readers directly, namely detectLayout,
 * classify, layoutLevel, levelWord, readIsoTimestamp and TimestampFormat, where one line or word
 * is enough.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "core/document/Data.h"
#include "core/layout/DayScan.h"
#include "core/records/EntryParser.h"
#include "core/layout/Layout.h"
#include "LayoutFixtures.h"
#include "TestSupport.h"
#include "core/layout/Timestamp.h"

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

struct Loaded {
    std::vector<Log> logs;
    // Holds parallel lists with one element per day: the day, its number of entries and the index
    // of its first entry.
    LoadingDatesData index;
    Data::LoadResult result;
    std::string layout;
    std::vector<std::string> diagnostics;
    std::vector<std::string> alerts;
};

// Loads a file through the document model, from its first day, as the report does.
Loaded load(const std::string& content, std::optional<Layout> choice = std::nullopt,
            bool fromFirstDay = true) {
    // An empty choice leaves the layout to detection, while a given one is used as it is. As in a
    // real load the work is queued, and nothing is complete until drain returns.
    ManualDispatcher dispatcher;
    DiagnosticCapture diagnostics;
    TempFile file(content);
    Loaded out;
    Services services;
    services.alert = [&](const std::string& m) { out.alerts.push_back(m); };
    {
        // Data lives in a block of its own, so it is gone before the dispatcher and the file are,
        // and before the captured result is returned. Everything the tests need is copied out
        // ahead of that.
        Data data(services);
        data.setLayoutChoice(choice);
        // Left empty, it makes the load choose its own starting day, the last one in the file.
        // Otherwise the load starts on 2026-12-19, the first day of the fixtures.
        std::optional<EquatableDate> first;
        if (fromFirstDay) {
            first = EquatableDate{*readShortDate("2026-12-19")};
        }
        data.loadFile(file.path(), first);
        dispatcher.drain();
        out.logs = data.logArray();
        out.index = data.loadingDatesData();
        out.result = data.loadResult();
        out.layout = data.layout().name();
    }
    out.diagnostics = diagnostics.lines();
    return out;
}

// The size check returns from this helper alone, and the calling test goes on after it. It has to
// come first because the loop indexes both lists by the same k. Layout name and diagnostics are
// not compared, since these differ between presets by design; threads says whether both sides have
// thread names to compare.
void expectSameRecords(const Loaded& got, const Loaded& want, bool threads) {
    ASSERT_EQ(got.logs.size(), want.logs.size());
    for (size_t k = 0; k < want.logs.size(); ++k) {
        SCOPED_TRACE("record " + std::to_string(k));
        const Log& g = got.logs[k];
        const Log& w = want.logs[k];
        EXPECT_EQ(g.title, w.title);
        EXPECT_EQ(g.process, w.process);
        EXPECT_EQ(g.text, w.text);
        EXPECT_EQ(g.lineNum, w.lineNum);
        EXPECT_EQ(g.dateAtLine, w.dateAtLine);
        EXPECT_EQ(g.traceAtLine, w.traceAtLine);
        if (threads) {
            EXPECT_EQ(g.threadAtLine, w.threadAtLine);
        }
    }
    EXPECT_EQ(got.index, want.index);
    EXPECT_EQ(got.result.discarded, want.result.discarded);
    // The line totals must agree as well, so a fixture in one layout needs as many lines as the
    // same fixture in the others.
    EXPECT_EQ(got.result.lines, want.result.lines);
}

TEST(LayoutPresets, EachPresetGivesTheRecordsOfTheDefaultLayoutWithoutBeingNamed) {
    const Loaded reference = load(layoutfixture::content("default"));
    ASSERT_EQ(reference.layout, "default");
    // The disk errors merged across days, the slow calls merged, the fatal, the unknown level.
    ASSERT_EQ(reference.logs.size(), 4u);
    ASSERT_EQ(reference.result.discarded, 2);
    // A load in the default layout writes no layout line at all; a preset's name is reported, as
    // checked at the end of the loop.
    EXPECT_THAT(reference.diagnostics, Not(Contains(HasSubstr("Layout: "))));

    for (const std::string name : {"log4j", "logback", "spring", "python", "jsonl"}) {
        SCOPED_TRACE(name);
        const Loaded got = load(layoutfixture::content(name));
        EXPECT_EQ(got.layout, name);
        // The python lines give no thread to compare with the reference, so that one field is left
        // out for them.
        expectSameRecords(got, reference, name != std::string("python"));
        // An unknown level keeps the spelling it has in the file, and the JSON fixture writes it
        // in lower case.
        EXPECT_THAT(got.diagnostics,
                    Contains(name == std::string("jsonl") ? "Could not find title note"
                                                          : "Could not find title NOTE"));
        // The layout is named right after the day count.
        const auto dates =
            std::find_if(got.diagnostics.begin(), got.diagnostics.end(),
                         [](const std::string& l) { return l.rfind("Load dates result", 0) == 0; });
        // The second check needs the first: dates + 1 may be formed only when dates is not already
        // the end, and it must not be the end itself before it is read.
        ASSERT_NE(dates, got.diagnostics.end());
        ASSERT_NE(dates + 1, got.diagnostics.end());
        EXPECT_EQ(*(dates + 1), "Layout: " + name);
    }
}

TEST(LayoutPresets, ALoadFromTheLastDayStepsBackAsInTheDefaultLayout) {
    const Loaded reference = load(layoutfixture::content("default"), std::nullopt, false);
    const Loaded got = load(layoutfixture::content("spring"), std::nullopt, false);
    expectSameRecords(got, reference, true);
    // Two empty lists would also compare as equal, so the test insists that something was loaded.
    ASSERT_FALSE(got.logs.empty());
}

// If the three bytes of the mark stayed in front of the first line, its date would not be
// recognised and the first entry would be missing. Threads are compared even for python, because
// both sides are in the same layout here.
TEST(LayoutPresets, AByteOrderMarkDoesNotHideTheFirstLine) {
    for (const std::string name : {"default", "log4j", "logback", "spring", "python", "jsonl"}) {
        SCOPED_TRACE(name);
        const Loaded plain = load(layoutfixture::content(name));
        const Loaded marked = load("\xEF\xBB\xBF" + layoutfixture::content(name));
        EXPECT_EQ(marked.layout, name);
        expectSameRecords(marked, plain, true);
    }
}

TEST(LayoutDetection, TheDefaultLayoutWinsTiesAndTheFirstPresetWinsOthers) {
    const std::string log4j = layoutfixture::entryLine("log4j", layoutfixture::entries()[1]);
    const std::string python = layoutfixture::entryLine("python", layoutfixture::entries()[2]);
    const std::string standard = layoutfixture::entryLine("default", layoutfixture::entries()[5]);
    struct Case {
        std::string content;
        const char* layout;
    };
    // The layout that reads the most lines wins. One line each is a tie, settled for the default
    // layout in the first case and for log4j, ahead of python, in the second. Two python lines
    // against one of log4j are no tie. Where no line can be read, the answer is the default
    // layout.
    const Case cases[] = {
        {standard + "\n" + log4j + "\n", "default"},
        {log4j + "\n" + python + "\n", "log4j"},
        {python + "\n" + log4j + "\n" + python + "\n", "python"},
        {"no dates here\n{\"not\": \"a log\"}\n", "default"},
        // Unknown level words do not count: the default layout still reads these lines.
        {"2026-12-19 09:00:00,000 [error] [t] [p] - m\n", "default"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        TempFile temp(c.content);
        const auto file = File::open(temp.path());
        ASSERT_TRUE(file);
        EXPECT_EQ(detectLayout(file->lines()).name(), c.layout);
    }
}

// The first line is valid JSON but has no time or level, so it is no entry. It must not rule out
// jsonl, which the three lines after it support.
TEST(LayoutDetection, SamplesThePlainFirstLinesToFindJson) {
    std::string content = "{\"note\": \"starting\"}\n";
    for (int k = 0; k < 3; ++k) {
        content += "{\"ts\": 1797670800.5, \"level\": \"ERROR\", \"msg\": \"m\"}\n";
    }
    TempFile temp(content);
    const auto file = File::open(temp.path());
    EXPECT_EQ(detectLayout(file->lines()).name(), "jsonl");
}

TEST(LayoutChoice, ACustomPatternReadsItsLines) {
    std::string error;
    const auto layout =
        Layout::fromText("[%d{dd/MM/yyyy HH:mm:ss}] %-5level %logger{36} (%t): %msg%n", error);
    ASSERT_TRUE(layout) << error;
    EXPECT_FALSE(layout->isPreset());
    const Loaded got = load(
        "[19/12/2026 09:00:01] ERROR  c.a.Disk (main): Disk 3 full\n"
        "\tat x\n"
        "[19/12/2026 09:00:02] INFO   c.a.Disk (main): fine\n"
        "[20/12/2026 09:00:02] error  c.a.Disk (io-1): Disk 4 full\n",
        layout);
    EXPECT_THAT(got.diagnostics,
                Contains("Layout: [%d{dd/MM/yyyy HH:mm:ss}] %-5level %logger{36} (%t): %msg%n"));
    ASSERT_EQ(got.logs.size(), 1u);
    const Log& log = got.logs[0];
    EXPECT_EQ(log.title, Log::Title::ERROR);
    EXPECT_EQ(log.process, "c.a.Disk");
    EXPECT_EQ(log.text, "Disk 3 full");
    EXPECT_EQ(log.lineNum, (std::vector<int64_t>{0, 3}));
    EXPECT_EQ(log.threadAtLine, (std::vector<std::string_view>{"main", "io-1"}));
    EXPECT_EQ(log.traceAtLine[0], "Disk 3 full\n\tat x");
    EXPECT_EQ(log.dateAtLine[1], *readShortDate("2026-12-20") + 9 * 3600 + 2);
    EXPECT_EQ(got.index.shortDatesList.size(), 2u);
    EXPECT_EQ(got.result.discarded, 1);
}

// A pattern that can't be used gives no layout and a message that names the fault. Only a part of
// each message is compared, so the wording around it is free to change.
TEST(LayoutChoice, ABadPatternSaysWhatIsWrong) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "the pattern is empty"},
        {"%p %m", "no date (%d)"},
        {"%d %p", "no message (%m)"},
        {"%d %p %q %m", "unknown conversion %q"},
        {"%d %p%t %m", "%p and %t need literal text between them"},
        {"%d %m [%p]", "%m must come last"},
        {"%d{HH:mm:ss} %p %m", "no year, month and day"},
        {"%d{yyyy-MM-dd GGG} %p %m", "the date field 'GGG' is not supported"},
        {"%d{yyyy-MM-dd %p %m", "is not closed"},
        {"%d %p %p %m", "%p appears more than once"},
        {"%d %p %m %", "lone '%'"},
        {"%d{yyyy-MM-dd}{Mars/Base} %p %m", "time zone 'Mars/Base'"},
        {"%(asctime)s %(levelname) %(message)s", "needs a type"},
        {"%clr(%d %p %m", "'(' in the pattern is not closed"},
    };
    for (const auto& [pattern, expected] : cases) {
        SCOPED_TRACE(pattern);
        // Declared anew for each pattern, so that a message left over from the case before can't
        // satisfy the check.
        std::string error;
        EXPECT_FALSE(Layout::fromText(pattern, error));
        EXPECT_THAT(error, HasSubstr(expected));
    }
    // The opposite case: colour wrappers and their options are accepted around the conversions,
    // and %n and %wEx may still follow %m although the message must otherwise come last.
    std::string error;
    EXPECT_TRUE(Layout::fromText("%clr(%d{ISO8601}){faint} %highlight(%-5p) %m%n%wEx", error))
        << error;
}

TEST(LayoutTimes, ZonesAreConvertedToUtcAndMoveTheDay) {
    // 00:30 at +01:00 is 23:30 UTC of the day before; 23:30 at -02:00 is the next day.
    const Loaded got = load(
        "2026-12-20T00:30:00.000+01:00 ERROR 1 --- [main] Disk : Disk 1 full\n"
        "2026-12-19T23:30:00-0200 ERROR 1 --- [main] Disk : Disk 2 full\n"
        "2026-12-19 12:00:00,5 ERROR 1 --- [main] Disk : Disk 3 full\n",
        Layout::preset("spring"));
    ASSERT_EQ(got.logs.size(), 1u);
    const double dec19 = *readShortDate("2026-12-19");
    const double dec20 = *readShortDate("2026-12-20");
    // Entries keep the order of the file, not that of their times: 23:30 on the 19th, 01:30 on the
    // 20th, then 12:00 on the 19th. The fraction ",5" is half a second, not five milliseconds.
    EXPECT_EQ(got.logs[0].dateAtLine, (std::vector<double>{dec19 + 23.5 * 3600, dec20 + 1.5 * 3600,
                                                           dec19 + 12 * 3600 + 0.5}));
    // The days are those of the converted times. The 19th has the first and third lines, so it
    // counts 2 and starts at index 0; the 20th has the second line alone, at index 1.
    EXPECT_EQ(got.index.shortDatesList, (std::vector<EquatableDate>{{dec19}, {dec20}}));
    EXPECT_EQ(got.index.occurancesList, (std::vector<int64_t>{2, 1}));
    EXPECT_EQ(got.index.firstIndexList, (std::vector<int64_t>{0, 1}));
}

// A zone named with the pattern is read with its summer time: Berlin is UTC+1 in winter and
// UTC+2 in summer; a zone written in the line still wins.
TEST(LayoutTimes, ANamedZoneOfThePatternFollowsItsSummerTime) {
    std::string error;
    const auto layout = Layout::fromText("%d{yyyy-MM-dd HH:mm:ss}{Europe/Berlin} %p %m", error);
    ASSERT_TRUE(layout) << error;
    // The parse starts on 2026-12-19 and goes to the end of the file whatever the days.
    const Loaded got = load(
        "2026-12-19 12:00:00 ERROR Disk 1 full\n"
        "2026-07-15 12:00:00 ERROR Disk 2 full\n"
        "2026-03-29 01:59:59 ERROR Disk 3 full\n"
        "2026-03-29 03:00:00 ERROR Disk 4 full\n"
        "2026-07-15 12:00:00Z ERROR Disk 5 full\n",
        layout);
    ASSERT_EQ(got.logs.size(), 1u);
    const double dec19 = *readShortDate("2026-12-19");
    const double jul15 = *readShortDate("2026-07-15");
    const double mar29 = *readShortDate("2026-03-29");
    // In winter 12:00 becomes 11:00 UTC and in July 10:00. On 29 March the clock jumps from 02:00
    // to 03:00, so 01:59:59 and 03:00:00 are one second apart: 00:59:59 and 01:00:00 UTC. The last
    // line has its own Z and stays at 12:00.
    EXPECT_EQ(got.logs[0].dateAtLine,
              (std::vector<double>{dec19 + 11 * 3600, jul15 + 10 * 3600, mar29 + 3600 - 1,
                                   mar29 + 3600, jul15 + 12 * 3600}));
}

TEST(LayoutLevels, WordsMapCaseInsensitivelyAndPaddingIsTrimmed) {
    // A null title stands for a level that is dropped. Words that are not known come back
    // unchanged, in their own case, and a known word inside a longer one, as in ERRORS, does not
    // count.
    const std::pair<const char*, const char*> words[] = {
        {"warning", "WARN"},    {"Warn", "WARN"},       {"CRITICAL", "FATAL"}, {"severe", "ERROR"},
        {"ERR", "ERROR"},       {"error", "ERROR"},     {"fatal", "FATAL"},    {"info", nullptr},
        {"TRACE", nullptr},     {"fine", nullptr},      {"Notice", nullptr},   {"debug", nullptr},
        {"verbose", "verbose"}, {"MISSING", "MISSING"}, {"ERRORS", "ERRORS"},
    };
    for (const auto& [word, title] : words) {
        SCOPED_TRACE(word);
        const auto got = layoutLevel(word);
        if (title == nullptr) {
            EXPECT_FALSE(got);
        } else {
            ASSERT_TRUE(got);
            EXPECT_EQ(*got, title);
        }
    }
    const Layout log4j = *Layout::preset("log4j");
    const Layout spring = *Layout::preset("spring");
    TextArena arena;
    EntryFields f;
    ASSERT_EQ(log4j.classify("2026-12-19 09:00:00,000  WARN  [t]  c.Foo  -  padded  ", f, arena),
              LineKind::entry);
    EXPECT_EQ(f.level, "WARN");
    EXPECT_EQ(f.thread, "t");
    EXPECT_EQ(f.process, "c.Foo");
    EXPECT_EQ(f.message, "padded");
    ASSERT_EQ(spring.classify("2026-12-19T09:00:00Z  warn 7 --- [  t ] c.Foo   :  m", f, arena),
              LineKind::entry);
    EXPECT_EQ(f.level, "WARN");
    EXPECT_EQ(f.thread, "t");
    // The line is complete and well formed, so its level alone discards it. It must not come back
    // as a continuation, or it would be added to the trace of the entry before it.
    EXPECT_EQ(spring.classify("2026-12-19T09:00:00Z  INFO 7 --- [t] c.Foo : m", f, arena),
              LineKind::discarded);
    // The default layout keeps its own mapping: "error" is not a known level there.
    const Loaded standard = load("2026-12-19 09:00:00,000 [error] [t] [p] - m\n");
    EXPECT_THAT(standard.diagnostics, Contains("Could not find title error"));
    ASSERT_EQ(standard.logs.size(), 1u);
    // A word the default layout doesn't know is kept as a record titled MISSING; it is not
    // dropped.
    EXPECT_EQ(standard.logs[0].title, Log::Title::MISSING);
}

TEST(LayoutLevels, EveryCommonSpellingHasItsLevel) {
    using L = LevelWord;
    // Single digits run the other way from the tens: 0 is the gravest and 7 is debug, while 10 is
    // trace and 60 fatal. A number in angle brackets is a syslog priority whose remainder by 8 is
    // such a digit: 34 gives 2, fatal, and 11 gives 3, error. 191 is the highest valid one, 23 * 8
    // + 7. An empty value means that the word is no level; spaces around a word are ignored, but
    // square brackets are not.
    const std::pair<const char*, std::optional<L>> words[] = {
        {"TRACE", L::trace},
        {"trace", L::trace},
        {"FINEST", L::trace},
        {"finer", L::trace},
        {"VRB", L::trace},
        {"trce", L::trace},
        {"V", L::trace},
        {"10", L::trace},
        {"DEBUG", L::debug},
        {"Dbg", L::debug},
        {"dbug", L::debug},
        {"FINE", L::debug},
        {"CONFIG", L::debug},
        {"d", L::debug},
        {"20", L::debug},
        {"7", L::debug},
        {"INFO", L::info},
        {"Information", {}},
        {"INF", L::info},
        {"NOTICE", L::info},
        {"I", L::info},
        {"30", L::info},
        {"6", L::info},
        {"5", L::info},
        {" WARN ", L::warn},
        {"Warning", L::warn},
        {"WRN", L::warn},
        {"W", L::warn},
        {"40", L::warn},
        {"4", L::warn},
        {"ERROR", L::error},
        {"err", L::error},
        {"EROR", L::error},
        {"SEVERE", L::error},
        {"fail", L::error},
        {"E", L::error},
        {"50", L::error},
        {"3", L::error},
        {"core:error", L::error},
        {"FATAL", L::fatal},
        {"FTL", L::fatal},
        {"CRITICAL", L::fatal},
        {"crit", L::fatal},
        {"ALERT", L::fatal},
        {"emerg", L::fatal},
        {"EMERGENCY", L::fatal},
        {"PANIC", L::fatal},
        {"F", L::fatal},
        {"A", L::fatal},
        {"60", L::fatal},
        {"0", L::fatal},
        {"2", L::fatal},
        {"<34>", L::fatal},
        {"<11>", L::error},
        {"<14>", L::info},
        {"<191>", L::debug},
        {"<192>", {}},
        {"<x>", {}},
        {"8", {}},
        {"70", {}},
        {"15", {}},
        {"verbose", {}},
        {"LOG", {}},
        {"[ERROR]", {}},
        {"ERRORS", {}},
        {"", {}},
        {"X", {}},
        {"error:", {}},
    };
    for (const auto& [word, level] : words) {
        SCOPED_TRACE(word);
        EXPECT_EQ(levelWord(word), level);
    }
    // The titles of the list: SEVERE and FAIL are errors, NOTICE is dropped with INFO.
    EXPECT_EQ(layoutLevel("SEVERE"), std::optional<std::string_view>("ERROR"));
    EXPECT_EQ(layoutLevel("fail"), std::optional<std::string_view>("ERROR"));
    EXPECT_EQ(layoutLevel("PANIC"), std::optional<std::string_view>("FATAL"));
    // An empty result and an unknown word are different answers: NOTICE is known and dropped,
    // while LOG is not known as a level and is kept under its own name.
    EXPECT_EQ(layoutLevel("NOTICE"), std::nullopt);
    EXPECT_EQ(layoutLevel("LOG"), std::optional<std::string_view>("LOG"));
}

TEST(LayoutJson, StackTracesEscapesAndInvalidLines) {
    const std::string content =
        "{\"ts\":1797670800.25,\"lvl\":\"error\",\"name\":\"db\",\"msg\":\"Pool 1 "
        "empty\",\"error\":{\"stack_trace\":\"java.io.IOException: x\\n\\tat a.B(B.java:1)\\n\"}}\n"
        "{\"ts\":1797670801250,\"lvl\":\"error\",\"name\":\"db\",\"msg\":\"Pool 2 empty\"\n"
        "not json at all\n"
        "{\"time\":\"2026-12-19T09:00:02Z\",\"timestamp\":\"2026-12-19 09:00:03,000\","
        "\"level\":\" WARN \",\"thread\":\"t\\u00e9\\ud83d\\ude00\",\"logger\":\"q\\\"x\","
        "\"message\":\"tab\\there\",\"exception\":\"E\"}\n"
        "{\"level\":\"ERROR\",\"message\":\"no time\"}\n";
    const Loaded got = load(content, Layout::preset("jsonl"));
    ASSERT_EQ(got.logs.size(), 2u);
    const Log& pool = got.logs[0];
    EXPECT_EQ(pool.text, "Pool 1 empty");
    EXPECT_EQ(pool.process, "db");
    // An entry without a thread still gets an element, an empty one, so the list stays in step
    // with the record's lines.
    EXPECT_EQ(pool.threadAtLine, (std::vector<std::string_view>{""}));
    // Seconds and milliseconds since 1970; the broken line and the plain text join the trace.
    EXPECT_EQ(pool.dateAtLine, (std::vector<double>{1797670800.25}));
    // The trace is the message, then the stack trace from the nested error object, then the lines
    // that were no entries. The line break that ends the stack trace does not add an empty line.
    // The second line lacks its closing brace, so it is kept as plain text and not read as an
    // entry.
    EXPECT_EQ(pool.traceAtLine[0],
              "Pool 1 empty\njava.io.IOException: x\n\tat a.B(B.java:1)\n"
              "{\"ts\":1797670801250,\"lvl\":\"error\",\"name\":\"db\",\"msg\":\"Pool 2 empty\"\n"
              "not json at all");
    const Log& warn = got.logs[1];
    EXPECT_EQ(warn.title, Log::Title::WARN);
    EXPECT_EQ(warn.lineNum, (std::vector<int64_t>{3}));
    // "timestamp" comes before "time" among the names, wherever it stands in the line.
    EXPECT_EQ(warn.dateAtLine[0], *readShortDate("2026-12-19") + 9 * 3600 + 3);
    // The first escape becomes the two bytes C3 A9. The other two are a surrogate pair for the one
    // character U+1F600, which takes four bytes in UTF-8; converting each half alone would give
    // invalid text.
    EXPECT_EQ(warn.threadAtLine[0], "t\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ(warn.process, "q\"x");
    EXPECT_EQ(warn.text, "tab\there");
    // The file's last line is empty and follows without a gap, as in the default layout.
    EXPECT_EQ(warn.traceAtLine[0], "tab\there\nE\n{\"level\":\"ERROR\",\"message\":\"no time\"}\n");
}

TEST(LayoutJson, ALineWithoutAMessageKeepsItsStackTrace) {
    const Loaded got = load("{\"ts\":1797670800,\"level\":\"ERROR\",\"stack_trace\":\"E: x\"}",
                            Layout::preset("jsonl"));
    ASSERT_EQ(got.logs.size(), 1u);
    EXPECT_EQ(got.logs[0].text, "");
    // The leading line break is the end of the empty message, since the stack trace starts on the
    // line after it. The entry is accepted without any message field.
    EXPECT_EQ(got.logs[0].traceAtLine, (std::vector<std::string_view>{"\nE: x"}));
}

TEST(LayoutJson, ObjectsOnlyAndBytesThatAreNotUtf8) {
    const Layout jsonl = *Layout::preset("jsonl");
    TextArena arena;
    EntryFields f;
    // Each line breaks one rule: an array, text after the object, a trailing comma, a number with
    // a leading zero, a raw tab inside a string, an unknown escape, text after the time, a time
    // that is neither number nor string, and an empty line. All are continuations, so in a load
    // they would join a trace and not be counted as discarded.
    const char* notEntries[] = {
        "[1, 2]",
        "{\"ts\": 1}{}",
        "{\"ts\": 1,}",
        "{\"ts\": 01, \"level\": \"ERROR\"}",
        "{\"ts\": \"2026-12-19T09:00:00Z\", \"level\": \"ERROR\", \"message\": \"a\tb\"}",
        "{\"ts\": \"2026-12-19T09:00:00Z\", \"level\": \"ERROR\", \"message\": \"\\x\"}",
        "{\"ts\": \"2026-12-19T09:00:00Z junk\", \"level\": \"ERROR\"}",
        "{\"ts\": true, \"level\": \"ERROR\"}",
        "",
    };
    for (const char* line : notEntries) {
        SCOPED_TRACE(line);
        EXPECT_EQ(jsonl.classify(line, f, arena), LineKind::continuation);
    }
    // A byte order mark and a space before the brace and a carriage return after it are tolerated.
    // The lone byte E9 is not valid UTF-8 but passes through unchanged, and a time of 0 is a real
    // time, not a missing one.
    ASSERT_EQ(
        jsonl.classify("\xEF\xBB\xBF {\"ts\":0,\"level\":\"FATAL\",\"message\":\"caf\xE9\"}\r", f,
                       arena),
        LineKind::entry);
    EXPECT_EQ(f.message, "caf\xE9");
    EXPECT_EQ(f.time, 0);
}

TEST(LayoutTimes, TheVariationsOfOneInstantAllRead) {
    const double at = *readShortDate("2026-12-20") + 14 * 3600 + 3 * 60 + 59;
    // Offsets are subtracted to reach UTC: 15:03:59.5 at +01:00 is 14:03:59.5, and 12:03:59 at
    // -0200 is 14:03:59. An offset may have a colon, no colon or hours alone, and the fraction may
    // have one to six digits.
    const std::pair<const char*, double> cases[] = {
        {"2026-12-20 14:03:59,120", at + 0.12},
        {"2026-12-20T14:03:59.120", at + 0.12},
        {"2026-12-20 14:03:59", at},
        {"2026-12-20T14:03:59Z", at},
        {"2026-12-20T15:03:59.5+01:00", at + 0.5},
        {"2026-12-20T12:03:59-0200", at},
        {"2026-12-20T16:03:59+02", at},
        {"2026-12-20T14:03:59.123456Z", at + 0.123456},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        const auto got = readIsoTimestamp(text);
        ASSERT_TRUE(got);
        EXPECT_DOUBLE_EQ(*got, expected);
    }
    // Milliseconds give the very value of the default layout's reader.
    EXPECT_EQ(*readIsoTimestamp("2026-12-20 14:03:59,120"),
              *readLongDate("2026-12-20 14:03:59,120"));
    // A day that its month doesn't have, hour 24, missing seconds, a wrong separator, an offset
    // beyond a day and the year 0 are all refused; none of them is carried over into a
    // neighbouring time.
    for (const char* bad :
         {"2026-02-30T10:00:00", "2026-12-20T24:00:00", "2026-12-20 14:03", "2026-12-20X14:03:59",
          "2026-12-20T14:03:59+25:00", "0000-01-01 00:00:00"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(readIsoTimestamp(bad));
    }
    std::string error;
    const auto named = TimestampFormat::compile("dd MMM yyyy HH:mm:ss,SSS", error);
    ASSERT_TRUE(named) << error;
    const auto read = named->read("20 dec 2026 14:03:59.120 rest");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->time, at + 0.12);
    // The date takes 11 characters, the space 1 and the time 12, so reading stops at 24, before "
    // rest". The month matched in lower case, and a point was accepted where the pattern has a
    // comma.
    EXPECT_EQ(read->length, 24u);
}

}  // namespace
