/*
 * Checks how log records are picked by exclude terms, plain searches and regular expressions. The
 * filter tests build a small vector of records, run filterLogs over it once per table row and
 * compare the result with the positions of the records that should remain. Other tests go below
 * that layer: parseTerms with escapeTerm for the written form of terms, SearchMatcher for refused
 * patterns, RegexSearch for exact hit ranges. Since positions are expected, reordering the sample
 * records changes what the tables mean.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/query/Filter.h"
#include "core/records/Log.h"
#include "core/query/RegexSearch.h"
#include "core/records/Templates.h"

namespace {

// Adds one occurrence per trace. Callers here pass string literals, whose storage lasts for the
// whole run, so a record stays usable even where it keeps only a view.
Log makeLog(Log::Title title, std::string_view process, std::string_view text,
            std::vector<std::string_view> traces, std::string_view thread = "main") {
    // Shared by all calls, so line numbers keep rising across records and tests. Their values
    // depend on which tests ran before; expect positions in the vector instead.
    static int64_t nextLine = 0;
    Log log;
    log.title = title;
    log.process = process;
    log.text = text;
    for (std::string_view trace : traces) {
        log.lineNum.push_back(nextLine++);
        log.dateAtLine.push_back(1614852000.0);
        log.threadAtLine.push_back(thread);
        log.traceAtLine.push_back(trace);
    }
    return log;
}

std::vector<Log> sampleLogs() {
    using T = Log::Title;
    // Only record 0 has two traces, and "12" stands just in the second. The literal \xc3\x89 is
    // cut before CHEC because a hex escape takes every hex digit after it, and C is one.
    return {
        makeLog(T::ERROR, "Worker", "Disk 3 full", {"Disk 3 full", "Disk 12 full\n  at retry()"}),
        makeLog(T::WARN, "Scheduler", "Late job", {"Late job\n  caused by timeout"}),
        makeLog(T::FATAL, "Kernel", "Panic", {"Panic"}, "heartbeat"),
        makeLog(T::ERROR, "Gateway",
                "\xc3\x89"
                "CHEC de connexion",
                {"\xc3\x89"
                 "CHEC"}),
        // Not UTF-8: the byte shows as the Latin-1 "é".
        makeLog(T::ERROR, "Legacy", "caf\xe9 closed", {"caf\xe9 closed"}),
        makeLog(T::WARN, "Worker", "Retry 4 of 5", {"Retry 4 of 5"}),
    };
}

// The two flags are neighbours of the same type, regex first, so a swap compiles silently and
// changes what a row tests.
Filter with(std::string search, bool regex, bool ignoreCase, std::vector<std::string> excludes,
            bool includeTrace = false) {
    Filter filter;
    filter.searchText = std::move(search);
    filter.regex = regex;
    filter.ignoreCase = ignoreCase;
    filter.excludeTerms = std::move(excludes);
    filter.includeTrace = includeTrace;
    return filter;
}

}  // namespace

TEST(ParseTerms, CommasSeparateAndBlanksAreTrimmed) {
    struct Case {
        const char* text;
        std::vector<std::string> terms;
    };
    // " disk , late job," gives two terms: blanks go at the ends but stay inside "late job", and
    // the empty piece after the last comma is dropped. In "a,b,a" the repeated term is kept once,
    // at its first place.
    const Case cases[] = {
        {"", {}},
        {"disk", {"disk"}},
        {" disk , late job,", {"disk", "late job"}},
        {",,  ,", {}},
        {"a,b,a", {"a", "b"}},
        {"\tcaf\xc3\xa9 \t", {"caf\xc3\xa9"}},
        // A comma after a backslash stays in its term; other backslashes are text.
        {"on <*>\\, retrying, disk", {"on <*>, retrying", "disk"}},
        {"C:\\logs, x\\", {"C:\\logs", "x\\"}},
        {"\\,", {","}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseTerms(c.text), c.terms) << '"' << c.text << '"';
    }
    // A term written by escapeTerm reads back as itself.
    for (const char* term : {"a, b", ",", "template:user <*>, again", "plain"}) {
        EXPECT_EQ(parseTerms(escapeTerm(term)), std::vector<std::string>{term}) << term;
    }
}

TEST(ExcludeTerms, HideRecordsWhoseProcessOrMessageHoldsAnyTerm) {
    const std::vector<Log> logs = sampleLogs();
    struct Case {
        const char* name;
        Filter filter;
        std::vector<int64_t> expected;
    };
    // Expected lists name the records that stay. For "worker" the process of 0 and 5 matches, so 1
    // to 4 remain. In the row with a search, "disk" finds record 0, which stays although "12"
    // occurs in its second trace: includeTrace widens the search, not the exclusion.
    const Case cases[] = {
        {"none", with("", false, true, {}), {0, 1, 2, 3, 4, 5}},
        {"a word of a message", with("", false, true, {"disk"}), {1, 2, 3, 4, 5}},
        {"a process", with("", false, true, {"worker"}), {1, 2, 3, 4}},
        {"any of several", with("", false, true, {"late", "panic"}), {0, 3, 4, 5}},
        {"case kept", with("", false, false, {"disk", "Panic"}), {0, 1, 3, 4, 5}},
        {"traces are not looked at",
         with("", false, true, {"timeout", "retry()"}),
         {0, 1, 2, 3, 4, 5}},
        {"threads are not looked at", with("", false, true, {"heartbeat"}), {0, 1, 2, 3, 4, 5}},
        {"Unicode case folding, as the search",
         with("", false, true,
              {"\xc3\xa9"
               "chec"}),
         {0, 1, 2, 4, 5}},
        {"a byte that is not UTF-8 shows as its Latin-1 letter",
         with("", false, true, {"CAF\xc3\x89"}),
         {0, 1, 2, 3, 5}},
        {"with a search", with("disk", false, true, {"12"}, true), {0}},
        {"exclude wins over the search", with("worker", false, true, {"retry"}), {0}},
        {"an empty term hides nothing", with("", false, true, {""}), {0, 1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(filterLogs(logs, c.filter), c.expected);
        // One record at a time says the same.
        std::vector<int64_t> one;
        for (size_t i = 0; i < logs.size(); ++i) {
            // passesFilter takes the prepared search from its caller. A TextSearch fits because no
            // row of this table turns regex on.
            if (passesFilter(logs[i], c.filter,
                             TextSearch(c.filter.searchText, c.filter.ignoreCase))) {
                one.push_back(static_cast<int64_t>(i));
            }
        }
        EXPECT_EQ(one, c.expected);
    }
}

TEST(ExcludeTerms, AProcessTermHidesThatProcessOnly) {
    using T = Log::Title;
    // Auth plays a different role in these records: the process of 0 and 3, a word in the message
    // of 1, the start of a longer process name in 2.
    const std::vector<Log> logs = {
        makeLog(T::ERROR, "Auth", "Token expired", {""}),
        makeLog(T::ERROR, "Gateway", "Auth failed for user", {""}),
        makeLog(T::WARN, "AuthProxy", "Forwarded", {""}),
        makeLog(T::WARN, "Auth", "Login refused", {""}),
    };
    struct Case {
        const char* name;
        Filter filter;
        std::vector<int64_t> expected;
    };
    // A process: term is compared with the whole name, so process:Auth leaves AuthProxy alone.
    // Plain Auth is looked for inside process and message, which hits all four records.
    const Case cases[] = {
        {"not the messages, nor longer names", with("", false, true, {"process:Auth"}), {1, 2}},
        {"case ignored", with("", false, true, {"process:AUTH"}), {1, 2}},
        {"case kept", with("", false, false, {"process:auth"}), {0, 1, 2, 3}},
        {"blanks after the colon", with("", false, true, {"process:  Auth"}), {1, 2}},
        {"no name hides nothing", with("", false, true, {"process:"}), {0, 1, 2, 3}},
        {"beside a plain term", with("", false, true, {"process:Auth", "forward"}), {1}},
        {"a plain term still looks at the messages", with("", false, true, {"Auth"}), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(filterLogs(logs, c.filter), c.expected);
    }
}

TEST(ExcludeTerms, ATemplateTermHidesThatTemplatesRecordsOnly) {
    using T = Log::Title;
    LogTemplate denied;
    denied.text = "user <*> denied on <*>";
    LogTemplate retrying;
    retrying.text = "user <*> denied on <*>, retrying";
    std::vector<Log> logs = {
        makeLog(T::ERROR, "Auth", "user bob denied on node-1", {""}),
        makeLog(T::ERROR, "Auth", "user dave denied on node-4, retrying", {""}),
        makeLog(T::WARN, "Gateway", "user erin denied on node-2", {""}),
        // Its message is the template's text, but it has no template (the digit merge).
        makeLog(T::ERROR, "Auth", "user <*> denied on <*>", {""}),
    };
    // The records point at the locals above, so both templates must live until the last filterLogs
    // call. Record 3 is given none, and template: terms pass over it.
    logs[0].logTemplate = &denied;
    logs[1].logTemplate = &retrying;
    logs[2].logTemplate = &denied;
    struct Case {
        const char* name;
        Filter filter;
        std::vector<int64_t> expected;
    };
    // A template: term must equal the full template text. The row with a comma uses parseTerms so
    // that the escaped comma arrives inside one term, which hides record 1 alone.
    const Case cases[] = {
        {"every process, not the longer template",
         with("", false, true, {"template:user <*> denied on <*>"}),
         {1, 3}},
        {"with a comma",
         with("", false, true, parseTerms("template:user <*> denied on <*>\\, retrying")),
         {0, 2, 3}},
        {"case ignored", with("", false, true, {"template:USER <*> DENIED ON <*>"}), {1, 3}},
        {"case kept", with("", false, false, {"template:USER <*> DENIED ON <*>"}), {0, 1, 2, 3}},
        {"a part of a template hides nothing",
         with("", false, true, {"template:user <*>"}),
         {0, 1, 2, 3}},
        {"no text hides nothing", with("", false, true, {"template:"}), {0, 1, 2, 3}},
        {"a plain term still looks at the messages", with("", false, true, {"denied on"}), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(filterLogs(logs, c.filter), c.expected);
    }
}

TEST(RegexFilter, MatchesWhatThePlainSearchWouldLookAt) {
    const std::vector<Log> logs = sampleLogs();
    struct Case {
        const char* name;
        Filter filter;
        std::vector<int64_t> expected;
    };
    // In "^late|kernel" the anchor belongs to the first branch only: record 1 has a message
    // starting with Late, record 2 the process Kernel. "r" matches 0, 1, 2 and 5, then "late"
    // removes 1 and "retry" removes 5.
    const Case cases[] = {
        {"digits", with("\\d+ full", true, true, {}), {0}},
        {"alternation over messages and processes", with("^late|kernel", true, true, {}), {1, 2}},
        {"case kept", with("^late|kernel", true, false, {}), {}},
        {"traces only with the trace scope", with("timeout$", true, true, {}), {}},
        {"traces", with("timeout$", true, true, {}, true), {1}},
        {"later occurrences through the traces", with("Disk 1\\d", true, true, {}, true), {0}},
        {"Unicode case folding",
         with("^\xc3\xa9"
              "chec",
              true, true, {}),
         {3}},
        {"a byte that is not UTF-8 is its Latin-1 character",
         with("caf\xc3\xa9 c", true, false, {}),
         {4}},
        {"any one character takes the whole letter", with("^caf. ", true, false, {}), {4}},
        {"with exclude terms", with("r", true, true, {"retry", "late"}), {0, 2}},
        {"a pattern that matches nothing everywhere",
         with("x*", true, true, {}),
         {0, 1, 2, 3, 4, 5}},
        {"without regex the same text is plain", with("\\d+ full", false, true, {}), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(filterLogs(logs, c.filter), c.expected);
    }
}

TEST(RegexFilter, AnInvalidPatternFindsNothingAndSaysWhy) {
    const std::vector<Log> logs = sampleLogs();
    for (const char* pattern : {"(disk", "disk)", "[a-", "a{2,1}", "*", "(?<name", "\\"}) {
        SCOPED_TRACE(pattern);
        // Here the last argument turns regex on, whereas with() takes regex as its first flag.
        const SearchMatcher matcher(pattern, true, true);
        EXPECT_FALSE(matcher.valid());
        EXPECT_FALSE(matcher.error().empty());
        EXPECT_FALSE(matcher.foundIn("disk full"));
        // The text holds the first pattern, "(disk", literally, so a matcher that fell back to
        // plain search would be caught here.
        EXPECT_TRUE(matcher.rangesIn("(disk").empty());
        // A broken pattern shows no records, rather than letting all pass as an empty search does.
        EXPECT_TRUE(filterLogs(logs, with(pattern, true, true, {})).empty());
        // As plain text the same characters are just a search.
        EXPECT_TRUE(SearchMatcher(pattern, true, false).valid());
    }
    EXPECT_TRUE(SearchMatcher("(disk", true, false).foundIn("(disk"));
    // A pattern too large to compile is refused like a malformed one.
    const SearchMatcher huge("((a{100}){100}){100}", true, true);
    EXPECT_FALSE(huge.valid());
    EXPECT_FALSE(huge.error().empty());
}

TEST(RegexSearch, HitsAreWholeCharactersLeftToRight) {
    struct Case {
        const char* name;
        const char* pattern;
        bool ignoreCase;
        std::string text;
        std::vector<TextRange> hits;
    };
    // Ranges are half-open byte offsets into the text as given: "o+" in "foo boo" yields 1 to 3
    // and 5 to 7. Where Latin-1 bytes precede x, each \xe9 would take two bytes in UTF-8 and move
    // the hits to 4 and 7, but 2 and 4 must be reported.
    const Case cases[] = {
        {"each match", "o+", false, "foo boo", {{1, 3}, {5, 7}}},
        {"case folding", "ERR", true, "an error, ERR", {{3, 6}, {10, 13}}},
        {"empty matches mark nothing", "x*", false, "abc", {}},
        {"empty and real", "b*", false, "abba", {{1, 3}}},
        {"a multi-byte letter", "\xc3\xa9+", false, "caf\xc3\xa9\xc3\xa9!", {{3, 7}}},
        {"a Latin-1 byte is one character", "f.!", false, "caf\xe9!", {{2, 5}}},
        {"after a Latin-1 byte, positions are bytes",
         "x",
         false,
         "\xe9\xe9x\xe9x",
         {{2, 3}, {4, 5}}},
        {"the Kelvin sign folds to k",
         "k",
         true,
         "\xe2\x84\xaa"
         "K",
         {{0, 3}, {3, 4}}},
        // Words the pattern needs are looked for first; every spelling it accepts must pass.
        {"a needed word in another case", "time(d)? ?out", true, "TIMED OUT", {{0, 9}}},
        {"a needed word with the Kelvin sign",
         "kelvin|ohm",
         true,
         "\xe2\x84\xaa"
         "ELVIN",
         {{0, 8}}},
        {"a needed word with the long s", "status", true, "\xc5\xbftatus", {{0, 7}}},
        {"a needed word in Latin-1 bytes", "caf\xc3\xa9 ", true, "CAF\xc9 ", {{0, 5}}},
        {"a needed word, case kept", "Disk", false, "disk DISK Disk", {{10, 14}}},
        {"a needed word that is missing", "[a-z]+-absent\\d", true, "x-absen 1", {}},
        {"anchored at the start of the text", "^a", false, "aaa", {{0, 1}}},
        {"no match", "z", false, "abc", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RegexSearch search(c.pattern, c.ignoreCase);
        ASSERT_TRUE(search.ok()) << search.error();
        EXPECT_EQ(search.rangesIn(c.text), c.hits);
        // foundIn counts an empty match while rangesIn leaves it out: "x*" in "abc" is found
        // without a range. Looking for '*' is enough for this table, where both such patterns
        // accept the empty string.
        EXPECT_EQ(search.foundIn(c.text),
                  !c.hits.empty() || std::string_view(c.pattern).find('*') != std::string::npos);
    }
}

// A backtracking engine takes exponential time on this; RE2 answers at once.
TEST(RegexSearch, APatternThatBacktracksBadlyStillAnswers) {
    const std::string text(5000, 'a');
    // The text has no b, so a backtracking engine fails only after trying every way to share 5000
    // letters between the two stars.
    const RegexSearch search("(a*)*b", false);
    ASSERT_TRUE(search.ok());
    EXPECT_FALSE(search.foundIn(text));
    EXPECT_TRUE(search.rangesIn(text).empty());
    EXPECT_TRUE(RegexSearch("(a|aa)+$", false).foundIn(text));
}
