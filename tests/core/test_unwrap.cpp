/*
 * Checks that unwrapLines strips a container runtime's envelope (CRI lines or Docker's JSON) and
 * terminal escape sequences from a log. A text is cut into lines by splitAtBreaks, goes through
 * unwrapLines, and comes back from unwrapped once its line count and starts are found to fit it.
 * Line numbers must survive, so a part joined to an earlier line leaves an empty line behind, and
 * its zero-based index goes into folded. The last test takes the same path through File::open.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "core/document/Follow.h"
#include "core/input/File.h"
#include "core/input/Unwrap.h"

namespace {

// A text ending in a break gets a last, empty line: "a\n" gives the starts 0 and 2. An empty text
// still has one line, at 0.
Lines splitAtBreaks(const std::string& text) {
    std::vector<int64_t> starts{0};
    for (size_t k = 0; k < text.size(); ++k) {
        if (text[k] == '\n') {
            starts.push_back(static_cast<int64_t>(k + 1));
        }
    }
    return Lines(text, std::move(starts), 1);
}

// The unwrapped text, or the text itself when unwrapLines leaves it as it is.
std::string unwrapped(const std::string& text, Unwrapped* details = nullptr) {
    const Lines lines = splitAtBreaks(text);
    std::optional<Unwrapped> u = unwrapLines(text, lines);
    if (!u) {
        return text;
    }
    EXPECT_EQ(u->count, lines.size()) << "one line for each line of the file";
    const std::string out(u->text.view());
    // The starts are moved out of u here, so they cannot be handed on through details afterwards.
    const Lines after(out, std::move(u->starts), u->count, 1);
    std::string joined;
    for (size_t i = 0; i < after.size(); ++i) {
        joined += std::string(after[i]) + (i + 1 < after.size() ? "\n" : "");
    }
    EXPECT_EQ(joined, out) << "the starts are those of the text";
    // Only these three fields are filled in, and none after the early return above, so a reused
    // Unwrapped can still hold an earlier call's values.
    if (details != nullptr) {
        details->wrapper = u->wrapper;
        details->keptTime = u->keptTime;
        details->folded = u->folded;
    }
    return out;
}

TEST(Unwrap, EscapeSequencesOfEveryKindAreRemovedAndNothingElse) {
    // Some literals are split because a hex escape takes every hex digit that follows: \x1b7 in
    // one piece would be one character, not ESC and 7.
    const std::pair<std::string, std::string> cases[] = {
        {"\x1b[31mred\x1b[0m plain", "red plain"},
        {"\x1b[1;38;5;208mbold\x1b[m", "bold"},
        {"a\x1b[2K\x1b[1Gb\x1b[?25l", "ab"},
        {"\x1b]0;title\x07text", "text"},
        {"\x1b]8;;http://x\x1b\\link\x1b]8;;\x1b\\", "link"},
        {"\x1b(Bascii\x1b"
         "7\x1b"
         "8",
         "ascii"},
        {"cut \x1b[31", "cut "},
        {"cut \x1b]0;never closed", "cut "},
        {"ends in \x1b", "ends in "},
        {"tab\tand \x7f stay", "tab\tand \x7f stay"},
    };
    for (const auto& [in, out] : cases) {
        SCOPED_TRACE(in);
        // The line after the case shows that a sequence left open ends at its own line's break and
        // does not swallow "next".
        EXPECT_EQ(unwrapped("2026-12-20 14:00:00,000 [ERROR] [t] [p] - " + in + "\nnext"),
                  "2026-12-20 14:00:00,000 [ERROR] [t] [p] - " + out + "\nnext");
    }
}

TEST(Unwrap, PlainTextAndOtherLayoutsAreLeftAsTheyAre) {
    const std::string texts[] = {
        "2026-12-20 14:00:00,000 [ERROR] [t] [p] - x\n\tat y\n",
        "2026-12-20T14:00:00.120Z ERROR [main] App - started\n",
        // A time of its own after the time in front, but too few such lines.
        "{\"log\":\"x\\n\"}\n{\"ts\":1}\n",
        "",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        // Asked directly, since unwrapped returns the same string for an untouched text and for
        // one rewritten to itself.
        EXPECT_FALSE(unwrapLines(text, splitAtBreaks(text)));
    }
}

TEST(Unwrap, TextsWithoutATimeOfTheirOwnKeepTheRuntimesTime) {
    Unwrapped u;
    // The line at index 1 is a part (P), completed by the F line at index 2: "connection reset "
    // and "by peer" become one line, followed by an empty one. The space before the break belongs
    // to the message; without it the words would run together.
    EXPECT_EQ(unwrapped("2026-12-20T14:00:00.1Z stdout F listening on :80\n"
                        "2026-12-20T14:00:01Z stderr P connection \x1b[1mreset\x1b[0m \n"
                        "2026-12-20T14:00:01Z stderr F by peer\n"
                        "2026-12-20T14:00:02Z stdout F\n",
                        &u),
              "2026-12-20T14:00:00.1Z listening on :80\n"
              "2026-12-20T14:00:01Z connection reset by peer\n"
              "\n"
              "2026-12-20T14:00:02Z \n");
    EXPECT_EQ(u.wrapper, Wrapper::cri);
    EXPECT_TRUE(u.keptTime);
    // The byte order mark must not hide the first line's time, and it is dropped. This call does
    // not pass u, so the folded check below still reads the first call's result.
    EXPECT_EQ(unwrapped("\xEF\xBB\xBF"
                        "2026-12-20T14:00:00.1Z stdout F listening\n"
                        "2026-12-20T14:00:01Z stdout F bye"),
              "2026-12-20T14:00:00.1Z listening\n2026-12-20T14:00:01Z bye");
    EXPECT_EQ(u.folded, (std::vector<int64_t>{2}));
    // The break that ends the log field is dropped. A record without that field still yields a
    // line, its time and a space, which keeps the line count.
    EXPECT_EQ(
        unwrapped("{\"log\":\"GET / 200\\n\",\"stream\":\"stdout\",\"time\":\"2026-12-20T14:00:"
                  "00.5Z\"}\n{\"stream\":\"stdout\",\"time\":\"2026-12-20T14:00:01Z\"}",
                  &u),
        "2026-12-20T14:00:00.5Z GET / 200\n2026-12-20T14:00:01Z ");
    EXPECT_EQ(u.wrapper, Wrapper::dockerJson);
    // `docker logs --timestamps` of such texts is already in that form.
    const std::string timestamps = "2026-12-20T14:00:00.1Z listening\n2026-12-20T14:00:01Z bye\n";
    EXPECT_FALSE(unwrapLines(timestamps, splitAtBreaks(timestamps)));
}

TEST(Unwrap, ALineOfAnotherWriterAmongWrappedOnesStaysAsItIs) {
    std::string text;
    for (int k = 0; k < 12; ++k) {
        text += "2026-12-20T14:00:00Z stdout F 2026-12-20 14:00:00,000 [ERROR] [t] [p] - " +
                std::to_string(k) + "\n";
    }
    text += "a line the runtime did not write\n";
    // A last part that no F line completes, here without even a break, must still come out.
    text += "2026-12-20T14:00:00Z stdout P 2026-12-20 14:00:00,000 [ERROR] [t] [p] - cut";
    Unwrapped u;
    const std::string out = unwrapped(text, &u);
    EXPECT_FALSE(u.keptTime);
    EXPECT_NE(out.find("\n2026-12-20 14:00:00,000 [ERROR] [t] [p] - 11\na line the runtime did "
                       "not write\n2026-12-20 14:00:00,000 [ERROR] [t] [p] - cut"),
              std::string::npos)
        << out;
    // A JSON line that is not Docker's, or a broken one, is no part either.
    std::string good;
    for (int k = 0; k < 20; ++k) {
        good +=
            "{\"log\":\"2026-12-20 14:00:00,000 [ERROR] [t] [p] - "
            "x\\n\",\"stream\":\"stdout\",\"time\":\"2026-12-20T14:00:00Z\"}\n";
    }
    const std::string broken =
        good +
        "{\"log\":\"2026-12-20 14:00:00,000 [ERROR] [t] [p] - a\\n\",\"stream\":\"stdout\","
        "\"time\":\"2026-12-20T14:00:00Z\"}\n"
        "{\"log\":\"b\\n\",\"stream\":\"stdin\",\"time\":\"2026-12-20T14:00:00Z\"}\n"
        "{\"log\":\"c\\u00e9\\ud83d\\ude00\\u000a\",\"stream\":\"stderr\",\"time\":\"2026-12-20T14:"
        "00:"
        "00Z\",\"attrs\":{\"a\":[1,{\"b\":\"}\"}]}}\n"
        "{\"log\":\"d\\n\",\"stream\":\"stdout\",\"time\":\"yesterday\"}\n";
    std::string tabs;
    for (int k = 0; k < 20; ++k) {
        tabs += "2026-12-20 14:00:00,000 [ERROR] [t] [p] - x\n";
    }
    EXPECT_EQ(unwrapped(broken, &u),
              tabs +
                  "2026-12-20 14:00:00,000 [ERROR] [t] [p] - a\n"
                  "{\"log\":\"b\\n\",\"stream\":\"stdin\",\"time\":\"2026-12-20T14:00:00Z\"}\n"
                  "c\xC3\xA9\xF0\x9F\x98\x80 \n"
                  "{\"log\":\"d\\n\",\"stream\":\"stdout\",\"time\":\"yesterday\"}\n");
}

TEST(Unwrap, ManyLinesUnwrapSideBySideAsInOnePass) {
    // Runs of parts everywhere, so some straddle where the work is cut into slices.
    std::string text;
    std::string want;
    std::vector<int64_t> folded;
    const int lines = 100000;
    for (int i = 0; i < lines;) {
        const std::string n = std::to_string(i);
        // Runs of three start at 3, 10, 17 and so on, with four single lines between. The bound
        // keeps a run inside the text: 99998 also leaves 3, but 99998 + 2 is not below 100000, so
        // it becomes a plain line.
        if (i % 7 == 3 && i + 2 < lines) {
            text += "2026-12-20T14:00:00Z stdout P 2026-12-20 14:00:00,000 [ERROR] [t] [p] - " + n +
                    "\n2026-12-20T14:00:00Z stdout P +\n2026-12-20T14:00:00Z stdout F \x1b[1m-\n";
            want += "2026-12-20 14:00:00,000 [ERROR] [t] [p] - " + n + "+-\n\n\n";
            folded.push_back(i + 1);
            folded.push_back(i + 2);
            i += 3;
            continue;
        }
        text +=
            "2026-12-20T14:00:00Z stderr F 2026-12-20 14:00:00,000 [WARN] [t] [p] - " + n + "\n";
        want += "2026-12-20 14:00:00,000 [WARN] [t] [p] - " + n + "\n";
        ++i;
    }
    Unwrapped u;
    EXPECT_EQ(unwrapped(text, &u), want);
    // Indexes count from the start of the whole text, in ascending order: the run at 3 adds 4 and
    // 5.
    EXPECT_EQ(u.folded, folded);
}

// What is read is no longer the file's bytes, which following compares with the file: such a
// file is read once, as an archive is.
TEST(Unwrap, AnOpenedFileHoldsTheUnwrappedTextAndIsNotFollowed) {
    DiagnosticCapture quiet;
    TempFile wrapped(
        "2026-12-20T14:00:00Z stdout F 2026-12-20 14:00:00,000 [ERROR] [t] [p] - x\n"
        "2026-12-20T14:00:01Z stdout P 2026-12-20 14:00:01,000 [ERROR] [t] [p] - a\n"
        "2026-12-20T14:00:01Z stdout F b\n");
    const auto file = File::open(wrapped.path());
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->unwrapped());
    EXPECT_EQ(file->fileContent(),
              "2026-12-20 14:00:00,000 [ERROR] [t] [p] - x\n"
              "2026-12-20 14:00:01,000 [ERROR] [t] [p] - ab\n\n");
    // Three lines of the file, the folded one now empty, and the empty line after the last break.
    EXPECT_EQ(file->lines().size(), 4u);
    EXPECT_EQ(file->foldedLines(), (std::vector<int64_t>{2}));
    EXPECT_FALSE(canFollow(*file));
    OpenOptions raw;
    raw.decode = false;
    const auto asIs = File::open(wrapped.path(), raw);
    ASSERT_TRUE(asIs);
    EXPECT_FALSE(asIs->unwrapped());
    EXPECT_TRUE(canFollow(*asIs));
}

}  // namespace
