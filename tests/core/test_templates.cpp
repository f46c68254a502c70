// Grouping by message template: what the masker takes for variable, which messages the
// grouping makes one record and which it keeps apart, the values of the placeholders, and
// records built from a file with both groupings.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "core/base/Tuning.h"
#include "core/document/Data.h"
#include "core/records/EntryParser.h"
#include "core/records/Templates.h"

using ::testing::ElementsAre;

namespace {

// The template of one message alone.
std::string templateOf(const std::string& message) {
    // The count of 1 makes position 0 the single position there is, so the lambda can ignore its
    // argument. With no second message to compare with, the text shows what masking by form does
    // before the words of other messages have a say.
    const TemplateGroups g = groupByTemplate(1, [&](size_t) {
        return TemplateKey{Log::Title::ERROR, "P", message};
    });
    // at() throws when there is no template, so an empty message has to give one as well: "" comes
    // back as "".
    return g.templates.at(0).text;
}

// A placeholder can cover less or more than one word. Quotes stay outside it, so 'my report.txt'
// with its blank becomes '<*>', and a number takes its unit along, so 35 ms is one <*>. A key
// keeps its name and sign (uid=0 gives uid=<*>), while logname= with nothing behind it stays as
// written. A date of five words gives five placeholders. The hyphenated node-12 is replaced whole,
// but eth0 loses just its digit and becomes eth<*>.
TEST(Masker, VariablePartsOfAMessageByTheirForm) {
    const std::pair<const char*, const char*> cases[] = {
        {"Receiving block blk_-1608999687919862906 src: /10.250.19.102:54106 dest: "
         "/10.250.19.102:50010",
         "Receiving block <*> src: <*> dest: <*>"},
        {"user=alice logged in from 10.0.0.1", "user=<*> logged in from <*>"},
        {"Failed to open 'my report.txt': not found", "Failed to open '<*>': not found"},
        {"tag=\"Wake lock\" released", "tag=\"<*>\" released"},
        {"Request 3f2a9c1e-0b4d-4e8f-9a7b-1c2d3e4f5a6b took 35 ms", "Request <*> took <*>"},
        {"Connection from fe80::1%eth0 port 22", "Connection from <*> port <*>"},
        {"Link aa:bb:cc:dd:ee:ff is up", "Link <*> is up"},
        {"Reading /var/log/syslog now", "Reading <*> now"},
        {"Fetching https://example.com/a?b=c failed", "Fetching <*> failed"},
        {"Mail to bob@example.com bounced", "Mail to <*> bounced"},
        {"Backup started Mon Dec 10 06:55:46 2005", "Backup started <*> <*> <*> <*> <*>"},
        {"Transfer of 1.5 MB done (0x1f3a)", "Transfer of <*> done (<*>)"},
        {"Worker node-12 lost, retrying in -3s", "Worker <*> lost, retrying in <*>"},
        {"pam_unix(sshd:auth): authentication failure; logname= uid=0 ruser= rhost=1.2.3.4",
         "pam_unix(sshd:auth): authentication failure; logname= uid=<*> ruser= rhost=<*>"},
        {"Reason: timeout", "Reason: <*>"},
        {"Exit code: 3, signal: KILL", "Exit code: <*>, signal: <*>"},
        // A word after a colon that is followed by more of the sentence stays a word.
        {"Error: connection refused by peer", "Error: connection refused by peer"},
        // Plain words, hyphens and hex without a digit are text.
        {"Cache is stale, re-reading deadbeef", "Cache is stale, re-reading deadbeef"},
        // A name ending in a number keeps its letters; a request line its method and path.
        {"open through proxy 10.1.1.1:1080 SOCKS5 on eth0",
         "open through proxy <*> SOCKS<*> on eth<*>"},
        {"10.0.0.2 \"GET /v2/servers/detail HTTP/1.1\" status: 200",
         "<*> \"GET <*> <*>\" status: <*>"},
        {"", ""},
    };
    // templateOf() returns a std::string, so the comparison with the C string is by content, not
    // by address. The message is printed because the loop has no other name for a case.
    for (const auto& [message, expected] : cases) {
        EXPECT_EQ(templateOf(message), expected) << message;
    }
}

// The message is 2,000,000 bytes of "w ". The masker has to give up soon after MAX_TEMPLATE_WORDS
// instead of building a million words, and the grouping then marks the template as whole.
TEST(Masker, AMessageOfAMillionWordsIsATemplateAsItStands) {
    std::string message;
    for (int i = 0; i < 1000000; ++i) {
        message += "w ";
    }
    // The bound allows one word past the limit, so a result longer than the limit can be told from
    // one that just reaches it.
    EXPECT_LE(maskMessage(message).size(), MAX_TEMPLATE_WORDS + 1);
    const TemplateGroups g = groupByTemplate(1, [&](size_t) {
        return TemplateKey{Log::Title::ERROR, "P", message};
    });
    EXPECT_TRUE(g.templates.at(0).whole);
}

// One input of the grouping. Its index in the vector is the position k by which the grouping asks
// for it and by which the expected groups name it.
struct Message {
    Log::Title title;
    std::string process;
    std::string text;
};

// The groups of messages as lists of the positions they hold, and each group's template.
std::pair<std::vector<std::vector<size_t>>, std::vector<std::string>> grouped(
    const std::vector<Message>& messages) {
    // The grouping pulls its input through this callback, so messages has to stay alive and
    // unchanged until groupByTemplate() returns.
    const TemplateGroups g = groupByTemplate(messages.size(), [&](size_t k) {
        return TemplateKey{messages[k].title, messages[k].process, messages[k].text};
    });
    // groupOf gives for each position an index into templates, so the list is sized by the
    // templates and at() throws if an index falls outside. A template to which no position belongs
    // would show up as an empty group.
    std::vector<std::vector<size_t>> groups(g.templates.size());
    for (size_t k = 0; k < messages.size(); ++k) {
        // Positions are visited in ascending order, so each group comes out sorted and can be
        // compared with a literal such as {0, 4}.
        groups.at(g.groupOf[k]).push_back(k);
    }
    std::vector<std::string> texts;
    for (const LogTemplate& t : g.templates) {
        texts.push_back(t.text);
    }
    // Both lists run in the order of g.templates: groups[i] holds the positions of the messages
    // with template texts[i].
    return {groups, texts};
}

// Title and process are the same for each message, so the text alone decides what is joined. Cases
// about level or process write out their messages in full.
std::vector<Message> errors(std::initializer_list<const char*> texts) {
    std::vector<Message> out;
    for (const char* t : texts) {
        out.push_back({Log::Title::ERROR, "P", t});
    }
    return out;
}

// The cases fix where plain words turn into values. Two or four different words in one place keep
// their records apart (Started, Stopped, Paused, Resumed), five join them (alpha to echo). After a
// naming word such as user, two are enough. Joining needs the same number of words, and a
// differing first word keeps messages apart. A word made a value by comparison loses the
// punctuation behind it: "user erin: login" gives "user <*> login", whereas a number masked by its
// form keeps its comma or colon outside.
TEST(Grouping, WordsThatVaryBecomePlaceholdersAndFixedWordsStayApart) {
    struct Case {
        const char* name;
        std::vector<Message> messages;
        // Positions into messages. The groups are compared in order, and that order is by the
        // first message of each group, as in {0, 2}, {1}.
        std::vector<std::vector<size_t>> groups;
        // Runs parallel to groups. A group of one message shows just what its form masks, so "user
        // bob logged in" keeps bob when nothing joins it.
        std::vector<std::string> templates;
    };
    const std::vector<Case> cases = {
        {"a name after a naming word",
         errors({"user alice logged in", "user bob logged in"}),
         {{0, 1}},
         {"user <*> logged in"}},
        {"programs, told by their form",
         errors({"chrome.exe - www.google.com:443 open through proxy p.example.com:5070 HTTPS",
                 "firefox.exe - mail.example.org:443 open through proxy p.example.com:5070 HTTPS"}),
         {{0, 1}},
         {"<*> - <*> open through proxy <*> HTTPS"}},
        {"after a naming word, what became of the thing is no name",
         errors({"service started on boot", "service stopped on boot", "node up since boot",
                 "node down since boot", "user erin: login disabled",
                 "user frank: login disabled"}),
         {{0}, {1}, {2}, {3}, {4, 5}},
         {"service started on boot", "service stopped on boot", "node up since boot",
          "node down since boot", "user <*> login disabled"}},
        {"two plain words: two kinds of events",
         errors({"connection opened to backend", "connection closed to backend"}),
         {{0}, {1}},
         {"connection opened to backend", "connection closed to backend"}},
        {"four states: still kinds of their own",
         errors({"[instance: 1a2b] VM Started (Lifecycle Event)",
                 "[instance: 3c4d] VM Stopped (Lifecycle Event)",
                 "[instance: 5e6f] VM Paused (Lifecycle Event)",
                 "[instance: 7a8b] VM Resumed (Lifecycle Event)",
                 "[instance: 9c0d] VM Started (Lifecycle Event)"}),
         {{0, 4}, {1}, {2}, {3}},
         {"[instance: <*>] VM Started (Lifecycle Event)",
          "[instance: <*>] VM Stopped (Lifecycle Event)",
          "[instance: <*>] VM Paused (Lifecycle Event)",
          "[instance: <*>] VM Resumed (Lifecycle Event)"}},
        {"many plain words in one place are values",
         errors({"Unknown command alpha from console", "Unknown command bravo from console",
                 "Unknown command charlie from console", "Unknown command delta from console",
                 "Unknown command echo from console"}),
         {{0, 1, 2, 3, 4}},
         {"Unknown command <*> from console"}},
        {"the first word is the event's own",
         errors({"Starting service cron", "Stopping service cron"}),
         {{0}, {1}},
         {"Starting service cron", "Stopping service cron"}},
        {"two places differing at once",
         errors({"Disk full on sda", "Disk error on sdb"}),
         {{0}, {1}},
         {"Disk full on sda", "Disk error on sdb"}},
        {"another word count",
         errors({"user alice logged in", "user bob logged in now"}),
         {{0}, {1}},
         {"user alice logged in", "user bob logged in now"}},
        {"a value that is a number one time and a word the next",
         errors({"close, lifetime <1 sec", "close, lifetime 00:02", "close, lifetime 01:17"}),
         {{0, 1, 2}},
         {"close, lifetime <*>"}},
        {"variables never join messages whose words differ",
         errors({"Failed to open 'a.txt'", "Failed to close 'a.txt'", "Failed to open 'b.txt'"}),
         {{0, 2}, {1}},
         {"Failed to open '<*>'", "Failed to close '<*>'"}},
        {"a single word has no rest to share", errors({"a.b", "c.d"}), {{0}, {1}}, {"a.b", "c.d"}},
        {"a name with a number is not a value for the word it replaces",
         errors(
             {"open through proxy 10.1.1.1:1080 HTTPS", "open through proxy 10.1.1.2:1080 SOCKS5"}),
         {{0}, {1}},
         {"open through proxy <*> HTTPS", "open through proxy <*> SOCKS<*>"}},
        {"names of constants are words",
         errors({"Processing event CONTAINER_REMOTE_LAUNCH for container c_1",
                 "Processing event CONTAINER_REMOTE_CLEANUP for container c_2"}),
         {{0}, {1}},
         {"Processing event CONTAINER_REMOTE_LAUNCH for container <*>",
          "Processing event CONTAINER_REMOTE_CLEANUP for container <*>"}},
        {"names in camel case are values",
         errors(
             {"Class FooSession is implemented in both", "Class BarHost is implemented in both"}),
         {{0, 1}},
         {"Class <*> is implemented in both"}},
        {"where one message has a value by its form, the others' words are values too",
         errors({"Lost executor 3 on node-7: killed", "Lost executor 4 on localhost: killed"}),
         {{0, 1}},
         {"Lost executor <*> on <*> killed"}},
        {"a word after a name and a colon is no value",
         errors({"Lost executor 3 on localhost: killed"}),
         {{0}},
         {"Lost executor <*> on localhost: killed"}},
        {"several places, each a value in one of the messages",
         errors({"LOGIN FROM (h-1) FOR alice, failure", "LOGIN FROM (h-2) FOR bob, failure",
                 "LOGIN FROM (h-3) FOR carol, failure", "LOGIN FROM (h-4) FOR dave, failure",
                 "LOGIN FROM (h-5) FOR erin, failure", "LOGIN FROM (localhost) FOR git, failure"}),
         {{0, 1, 2, 3, 4, 5}},
         {"LOGIN FROM <*> FOR <*> failure"}},
        {"a family of messages differing in several words at once",
         errors({"Feature flag gold-fjord evaluation failed for user alice: missing segment north",
                 "Feature flag beta-cedar evaluation failed for user bob: missing segment south",
                 "Feature flag promo-maple evaluation failed for user carol: missing segment promo",
                 "Feature flag north-dune evaluation failed for user dave: missing segment gold",
                 "Feature flag alpha-ridge evaluation failed for user erin: missing segment beta",
                 "Feature flag alpha-ridge evaluation passed for user erin: missing segment beta"}),
         {{0, 1, 2, 3, 4}, {5}},
         {"Feature flag <*> evaluation failed for user <*> missing segment <*>",
          "Feature flag alpha-ridge evaluation passed for user erin: missing segment beta"}},
        {"one word and one value have nothing in common",
         errors({"getRingerModeInternal", "cancelNotification,index:3"}),
         {{0}, {1}},
         {"getRingerModeInternal", "<*>"}},
        {"requests told apart by their method",
         errors({"10.0.0.2 \"GET /v2/a1/servers HTTP/1.1\" status: 200",
                 "10.0.0.3 \"POST /v2/b2/events HTTP/1.1\" status: 200"}),
         {{0}, {1}},
         {"<*> \"GET <*> <*>\" status: <*>", "<*> \"POST <*> <*>\" status: <*>"}},
        {"level and process keep records apart",
         {{Log::Title::ERROR, "P", "user alice logged in"},
          {Log::Title::WARN, "P", "user bob logged in"},
          {Log::Title::ERROR, "Q", "user carol logged in"},
          {Log::Title::ERROR, "P", "user dave logged in"}},
         {{0, 3}, {1}, {2}},
         {"user <*> logged in", "user bob logged in", "user carol logged in"}},
        {"records of title MISSING are never grouped",
         {{Log::Title::MISSING, "P", "job 1 done"}, {Log::Title::MISSING, "P", "job 2 done"}},
         {{0}, {1}},
         {"job <*> done", "job <*> done"}},
    };
    for (const Case& c : cases) {
        // Names the case in each failure below it, since the two checks are the same lines for the
        // whole table.
        SCOPED_TRACE(c.name);
        const auto [groups, templates] = grouped(c.messages);
        // Groups and texts are checked separately because either can be wrong alone: the right
        // messages may be joined under a template that masks too much or too little.
        EXPECT_EQ(groups, c.groups);
        EXPECT_EQ(templates, c.templates);
    }
}

// Two titles times two processes give the four groups expected at the end. The process comes from
// i % 2 and the step letter from i % 26, so an even i meets only a, c, e and so on: each of the
// four groups sees 13 different step words, well above the five that already count as values in
// the table of cases.
TEST(Grouping, TheSameWhateverTheOrderOfWorkAndTheNumberOfThreads) {
    std::vector<Message> messages;
    const char* users[] = {"alice", "bob", "carol", "dave", "erin", "frank"};
    for (int i = 0; i < 20000; ++i) {
        // For i = 8 this is an ERROR of process P0 with the text "user carol failed stepi 8". The
        // closing number is masked by its form; the name and the step word need the other messages
        // to become placeholders.
        messages.push_back(
            {i % 3 == 0 ? Log::Title::WARN : Log::Title::ERROR, "P" + std::to_string(i % 2),
             std::string("user ") + users[i % 6] + " failed step" +
                 std::string(1, static_cast<char>('a' + i % 26)) + " " + std::to_string(i)});
    }
    const auto once = grouped(messages);
    // The tuning is not handed to grouped() but is state shared with whatever runs afterwards. It
    // therefore has to go back to the default once the second run is done, or later tests would
    // run with the tiny settings.
    setTuning(Tuning::tiny());
    const auto tiny = grouped(messages);
    setTuning(Tuning{});
    // Compares the order of the groups and the template texts too, not just which messages belong
    // together.
    EXPECT_EQ(once, tiny);
    // Plain step words differ in 26 ways: values; the users are after a naming word.
    EXPECT_EQ(once.first.size(), 4u);
}

// valuesOf() reads a message that was not among those grouped, carol's, against the finished
// template. The values come in the order of the placeholders, and a number with its unit is one
// value, "10 ms".
TEST(Values, EachPlaceholderFromAnOccurrenceMessage) {
    const TemplateGroups g = groupByTemplate(2, [](size_t k) {
        return TemplateKey{
            Log::Title::ERROR, "P",
            k == 0 ? "user alice got user=x1 in 3 ms" : "user bob got user=y2 in 4 ms"};
    });
    // Has to stop the test when it fails, because the next line takes the first template without a
    // check.
    ASSERT_EQ(g.templates.size(), 1u);
    const LogTemplate& t = g.templates[0];
    EXPECT_EQ(t.text, "user <*> got user=<*> in <*>");
    EXPECT_THAT(*t.valuesOf("user carol got user=z9 in 10 ms"),
                ElementsAre("carol", "z9", "10 ms"));
    // Four words cannot fill a template of six. The answer is then no list at all, which a caller
    // has to test for before dereferencing, rather than a shorter list.
    EXPECT_FALSE(t.valuesOf("user carol got user=z9").has_value());
}

// Many stretches of occurrences, counted side by side: the values and counts of one pass in
// line order, with the values first seen after the limit among the others.
TEST(Values, CountedSideBySideAsInOnePass) {
    // Grouping one message is enough to get the template "id=<*> done": the value behind the
    // equals sign is masked by its form.
    const LogTemplate t = groupByTemplate(1, [](size_t) {
                              return TemplateKey{Log::Title::ERROR, "P", "id=x done"};
                          }).templates.at(0);
    std::vector<std::string> traces;
    for (int i = 0; i < 100000; ++i) {
        // Values come and go: some are first seen late, some recur across stretches.
        const int v = i % 7 == 0 ? i % 13 : (i * 7919) % (1 + i / 500);
        // The modulus 1 + i / 500 grows from 1 to 200, so new values keep appearing until late in
        // the input, while each seventh line returns to the small range 0 to 12. The product stays
        // below 800 million and fits an int.
        traces.push_back("id=v" + std::to_string(v) + " done");
    }
    Log log;
    log.text = "id=x done";
    // The record holds just a pointer, so the template has to outlive it. Here t is declared
    // before log and is destroyed after it.
    log.logTemplate = &t;
    for (const std::string& trace : traces) {
        log.traceAtLine.push_back(trace);
        log.lineNum.push_back(static_cast<int64_t>(log.lineNum.size()));
    }
    // At most 200 different values occur. A limit of 40 leaves some unlisted, while 100000 is
    // never reached, so both the capped and the complete count are covered.
    for (const size_t limit : {size_t{40}, size_t{100000}}) {
        SCOPED_TRACE(limit);
        // One pass, as plainly as it can be written.
        std::vector<std::pair<std::string, int64_t>> order;
        std::map<std::string, size_t> at;
        int64_t unlisted = 0;
        for (const std::string& trace : traces) {
            // Cuts away "id=" (3 bytes) and " done" (5 bytes): "id=v12 done" has 11 bytes, and 3
            // bytes from offset 3 are "v12".
            const std::string value = trace.substr(3, trace.size() - 8);
            if (at.count(value) != 0) {
                ++order[at[value]].second;
            } else if (order.size() < limit) {
                at[value] = order.size();
                order.emplace_back(value, 1);
            } else {
                // A value that comes after the list is full is counted by occurrence only. It gets
                // no entry, so how many different values were left out is not known.
                ++unlisted;
            }
        }
        // The sort has to be stable: values with equal counts stay in the order in which they were
        // first seen, and holeValues() is held to the same order for ties.
        std::stable_sort(order.begin(), order.end(),
                         [](const auto& a, const auto& b) { return a.second > b.second; });
        const std::vector<HoleValues> v = holeValues(log, 20, limit);
        // The template has one placeholder, hence one entry. These two checks end the test on
        // failure, as the loop below indexes 20 values.
        ASSERT_EQ(v.size(), 1u);
        ASSERT_EQ(v[0].top.size(), 20u);
        for (size_t k = 0; k < 20; ++k) {
            EXPECT_EQ(v[0].top[k].value, order[k].first) << k;
            EXPECT_EQ(v[0].top[k].count, order[k].second) << k;
        }
        // The remainder has two sources: occurrences never listed, and those of listed values
        // beyond the first 20.
        int64_t rest = unlisted;
        for (size_t k = 20; k < order.size(); ++k) {
            rest += order[k].second;
        }
        EXPECT_EQ(v[0].others, rest);
        // Counts listed values only. With the limit of 40 this is 40 - 20 = 20, however many more
        // were turned away.
        EXPECT_EQ(v[0].otherValues, static_cast<int64_t>(order.size()) - 20);
        EXPECT_EQ(v[0].capped, unlisted > 0);
    }
}

// A file of entries with both groupings.
struct TemplateParse : ::testing::Test {
    DiagnosticCapture diagnostics;
    // Declared before file and so destroyed after it: the fixture lets go of the open File before
    // the temporary file goes.
    std::unique_ptr<TempFile> temp;
    std::shared_ptr<File> file;
    void open(const std::string& content) {
        temp = std::make_unique<TempFile>(content);
        file = File::open(temp->path());
        // A failed ASSERT leaves only open(), not the test that called it, though the test still
        // counts as failed.
        ASSERT_TRUE(file);
    }
};

// For example line(3, "WARN", "Disk", "disk sda1 full") gives "2021-03-04 10:00:03,000 [WARN] [t3]
// [Disk] - disk sda1 full" and a line break. The thread carries the second, so a test can tell
// from t3 which line an occurrence came from. The second has to lie in 0 to 59 for the time to be
// valid.
std::string line(int second, const char* level, const char* process, const std::string& message) {
    return "2021-03-04 10:00:" + std::string(second < 10 ? "0" : "") + std::to_string(second) +
           ",000 [" + level + "] [t" + std::to_string(second) + "] [" + process + "] - " + message +
           "\n";
}

TEST_F(TemplateParse, RecordsOfATemplateAreTheUnionOfTheirOccurrences) {
    open(line(0, "ERROR", "Auth", "user alice denied on /srv/a") +    // 0
         line(1, "ERROR", "Auth", "user bob denied on /srv/b") +      // 1
         "  at trace line\n" +                                        // 2
         line(3, "WARN", "Disk", "disk sda1 full") +                  // 3
         line(4, "ERROR", "Auth", "user alice denied on /srv/a") +    // 4
         line(5, "INFO", "Auth", "user carol denied on /srv/c") +     // 5
         line(6, "ERROR", "Auth", "user carol denied on /srv/c") +    // 6
         line(7, "WARN", "Disk", "disk sdb2 full") +                  // 7
         line(8, "ERROR", "Auth", "user alice denied on /srv/a 2"));  // 8: another count

    const ParseOutput digits = parseEntries(file, 0);
    const ParseOutput templates = parseEntries(file, 0, {}, {}, false, Grouping::templates);
    ASSERT_EQ(digits.logs.size(), 6u);
    for (const Log& log : digits.logs) {
        EXPECT_EQ(log.logTemplate, nullptr);
    }
    ASSERT_EQ(templates.logs.size(), 3u);
    EXPECT_EQ(templates.discarded, digits.discarded);
    const Log& auth = templates.logs[0];
    // The id is the number of the record's first line, and text stays the message of that first
    // occurrence. Only shownText() gives the template.
    EXPECT_EQ(auth.id(), 0);
    EXPECT_THAT(auth.lineNum, ElementsAre(0, 1, 4, 6));
    EXPECT_EQ(auth.text, "user alice denied on /srv/a");
    EXPECT_EQ(shownText(auth), "user <*> denied on <*>");
    EXPECT_THAT(auth.threadAtLine, ElementsAre("t0", "t1", "t4", "t6"));
    EXPECT_EQ(auth.traceAtLine[1], "user bob denied on /srv/b\n  at trace line");
    // dateAt() is asked by line number, 6, while dateAtLine is indexed by occurrence. The last of
    // the four occurrences is that line.
    EXPECT_EQ(auth.dateAtLine.back(), *auth.dateAt(6));
    EXPECT_THAT(templates.logs[1].lineNum, ElementsAre(3, 7));
    EXPECT_EQ(shownText(templates.logs[1]), "disk <*> full");
    EXPECT_THAT(templates.logs[2].lineNum, ElementsAre(8));

    const std::vector<HoleValues> values = holeValues(auth);
    ASSERT_EQ(values.size(), 2u);
    ASSERT_EQ(values[0].top.size(), 3u);
    EXPECT_EQ(values[0].top[0].value, "alice");
    EXPECT_EQ(values[0].top[0].count, 2);
    EXPECT_EQ(values[0].top[1].value, "bob");
    EXPECT_EQ(values[0].top[2].value, "carol");
    EXPECT_EQ(values[0].others, 0);
}

TEST_F(TemplateParse, TheSameRecordsWhateverTheChunksAndTheCores) {
    std::string content;
    const char* users[] = {"alice", "bob", "carol", "dave"};
    for (int i = 0; i < 3000; ++i) {
        content += line(i % 60, i % 5 == 0 ? "WARN" : "ERROR", i % 7 == 0 ? "B" : "A",
                        std::string("user ") + users[i % 4] + " request " +
                            std::to_string(i * 7919 % 1000) + " to host" + std::to_string(i % 13) +
                            " kind" + std::string(1, static_cast<char>('a' + i % 3)) + " failed");
        // These 273 lines belong to the entry before them and shift the numbers of the entries
        // after them, so lineNum is not simply 0 to 2999.
        if (i % 11 == 0) {
            content += "  trace of " + std::to_string(i) + "\n";
        }
    }
    open(content);
    const ParseOutput whole = parseEntries(file, 0, {}, {}, false, Grouping::templates);
    setTuning(Tuning::tiny());
    const ParseOutput tiny = parseEntries(file, 0, {}, {}, false, Grouping::templates);
    // A second way to the same records, run under the tiny settings as well and held against the
    // same result.
    const ParseOutput exact =
        parseEntriesComparingTexts(file, 0, nullptr, false, Grouping::templates);
    // Stands before the first ASSERT on purpose: that check can leave the test early, and the tiny
    // settings would then remain for the tests that follow.
    setTuning(Tuning{});
    ASSERT_EQ(whole.logs.size(), tiny.logs.size());
    EXPECT_EQ(whole.logs, tiny.logs);
    EXPECT_EQ(whole.logs, exact.logs);
    // Every line in exactly one record, ids ascending.
    std::set<int64_t> seen;
    // Starts below the lowest possible id, so that a first record with id 0 passes the strict
    // comparison.
    int64_t lastId = -1;
    for (const Log& log : whole.logs) {
        EXPECT_GT(log.id(), lastId);
        lastId = log.id();
        for (const int64_t l : log.lineNum) {
            // insert() reports false for a number already present, which is how a line held by two
            // records is noticed.
            EXPECT_TRUE(seen.insert(l).second);
        }
    }
    // With no number seen twice, 3000 numbers mean that no entry was lost. Trace lines have no
    // number of their own in lineNum.
    EXPECT_EQ(seen.size(), 3000u);
}

TEST(Values, CountedWithinBoundsAndMostFrequentFirst) {
    // A record whose one placeholder takes a new value on almost every line.
    const LogTemplate t = groupByTemplate(1, [](size_t) {
                              return TemplateKey{Log::Title::ERROR, "P", "id=x done"};
                          }).templates.at(0);
    std::vector<std::string> traces;
    for (int i = 0; i < 5000; ++i) {
        // "hot" takes 1250 of the 5000 lines; the other 3750 values occur once each.
        traces.push_back(i % 4 == 0 ? "id=hot done" : "id=v" + std::to_string(i) + " done");
    }
    Log log;
    log.text = "id=x done";
    log.logTemplate = &t;
    for (const std::string& trace : traces) {
        log.traceAtLine.push_back(trace);
        log.lineNum.push_back(static_cast<int64_t>(log.lineNum.size()));
    }
    // Of at most 100 listed values the first 3 are wanted. The list fills up with hot and 99
    // single values, and the remaining 3651 occurrences go uncounted by value.
    const std::vector<HoleValues> v = holeValues(log, 3, 100);
    ASSERT_EQ(v.size(), 1u);
    ASSERT_EQ(v[0].top.size(), 3u);
    EXPECT_EQ(v[0].top[0].value, "hot");
    EXPECT_EQ(v[0].top[0].count, 1250);
    EXPECT_EQ(v[0].top[1].value, "v1");
    EXPECT_EQ(v[0].top[2].value, "v2");
    EXPECT_TRUE(v[0].capped);
    int64_t listed = 0;
    for (const auto& value : v[0].top) {
        listed += value.count;
    }
    // No occurrence may get lost: the top three hold 1250 + 1 + 1 = 1252, which leaves 3748 for
    // the others, made of 97 listed values and 3651 unlisted ones.
    EXPECT_EQ(listed + v[0].others, 5000);
    EXPECT_EQ(v[0].otherValues, 97);
}

}  // namespace

namespace {

// The document model with the grouping by template: a followed file's new lines and a reload
// give the records a fresh load gives.
struct TemplateDocument : ::testing::Test {
    ManualDispatcher dispatcher;
    DiagnosticCapture diagnostics;
    // Only followCheck() looks at the file, at once.
    static Services services() {
        Services given;
        given.followWatcher = false;
        given.followInterval = std::chrono::milliseconds(0);
        return given;
    }
    // The grouping is chosen before the load, so the first records are already built by template.
    // The status is looked at after drain(), once the dispatcher has delivered the result.
    void load(Data& data, const std::string& path) {
        data.setGrouping(Grouping::templates);
        data.loadFile(path);
        dispatcher.drain();
        ASSERT_EQ(data.status(), Data::Status::loaded);
    }
    // Loads the file into a second document that has followed nothing, which gives the records to
    // compare with. They are returned by value because other ends with the function.
    std::vector<Log> fresh(const std::string& path) {
        Data other;
        load(other, path);
        return other.logArray();
    }
};

TEST_F(TemplateDocument, FollowAndReloadGiveTheRecordsOfAFreshLoad) {
    TempFile file(line(1, "ERROR", "Auth", "user alice denied on node-1") +
                  line(2, "WARN", "Disk", "disk full on sda"));
    Data data(services());
    load(data, file.path());
    data.setFollowing(true);
    dispatcher.drain();
    ASSERT_TRUE(data.isFollowingFile());
    ASSERT_EQ(data.logArray().size(), 2u);
    // With one denial in the file, alice is still a plain word; node-1 is a value by its form.
    EXPECT_EQ(shownText(data.logArray()[0]), "user alice denied on <*>");

    // The stream is a temporary and is closed at the end of this statement, so both lines are in
    // the file before followCheck() looks. Append mode leaves the first two lines as they are.
    std::ofstream(file.path(), std::ios::binary | std::ios::app)
        << line(3, "ERROR", "Auth", "user bob denied on node-2")
        << line(4, "ERROR", "Auth", "user carol denied on node-3");
    data.followCheck();
    dispatcher.drain();
    ASSERT_EQ(data.logArray().size(), 2u);
    EXPECT_EQ(shownText(data.logArray()[0]), "user <*> denied on <*>");
    EXPECT_THAT(data.logArray()[0].lineNum, ElementsAre(0, 2, 3));
    EXPECT_EQ(data.logArray(), fresh(file.path()));

    ASSERT_TRUE(data.reload());
    dispatcher.drain();
    EXPECT_EQ(data.logArray(), fresh(file.path()));
    EXPECT_EQ(data.grouping(), Grouping::templates);
}

}  // namespace
