// The report's writers on records made here: what a hostile log line becomes in each form,
// and texts long enough to be decoded in several blocks.

#include <gtest/gtest.h>

#include <cerrno>
#include <deque>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "fuzz/ReportCheck.h"
#include "core/text/Formatters.h"
#include "JsonReader.h"
#include "core/records/Log.h"
#include "app/ReportWriter.h"
#include "core/text/Text.h"
#include "core/base/Tuning.h"

namespace {

using namespace std::string_literals;

constexpr double TIME = 1614852000;  // 2021-03-04 10:00:00 UTC

Log record(std::string_view process, std::string_view text) {
    Log log;
    log.title = Log::Title::ERROR;
    log.process = process;
    log.text = text;
    log.lineNum = {7};
    log.dateAtLine = {TIME};
    log.threadAtLine = {"main"};
    log.traceAtLine = {text};
    return log;
}

std::string written(const std::function<void(ReportOut&)>& write) {
    std::string out;
    ReportOut sink([&](std::string_view bytes) {
        out.append(bytes);
        return 0;
    });
    write(sink);
    EXPECT_EQ(sink.finish(), 0);
    return out;
}

std::string textLine(const Log& log) {
    return written([&](ReportOut& out) { writeTextReport(out, {log}, {0}); });
}

std::string json(const Log& log) {
    return written([&](ReportOut& out) {
        writeJsonReport(out, {1, 1, 0}, EquatableDate{TIME - 36000}, {log}, {0});
    });
}

// What a log line can send to the terminal that prints the report, and what the text report
// shows instead.
TEST(ReportWriter, ControlCharactersShowAsEscapes) {
    struct Case {
        const char* name;
        std::string message;
        std::string shown;  // in the text report
        std::string json;   // the JSON string, quotes left out
    };
    const Case cases[] = {
        {"clear screen", "\x1b[2J\x1b[H gone", "\\x1b[2J\\x1b[H gone", "\\u001b[2J\\u001b[H gone"},
        {"window title", "\x1b]0;owned\x07 x", "\\x1b]0;owned\\x07 x", "\\u001b]0;owned\\u0007 x"},
        {"carriage return", "ok\rFAKE", "ok\\x0dFAKE", "ok\\rFAKE"},
        {"bell and backspace", "ding\x07\x08", "ding\\x07\\x08", "ding\\u0007\\b"},
        {"NUL and DEL", "a\0b\x7f"s, "a\\x00b\\x7f", "a\\u0000b\x7f"},
        {"C1 CSI in UTF-8",
         "\xc2\x9b"
         "31m red",
         "\\u009b31m red", "\\u009b31m red"},
        {"C1 CSI as a lone byte",
         "\x9b"
         "31m red",
         "\\u009b31m red", "\\u009b31m red"},
        {"C1 OSC and ST",
         "\xc2\x9d"
         "0;t\xc2\x9c",
         "\\u009d0;t\\u009c", "\\u009d0;t\\u009c"},
        // Characters that draw nothing but reorder or hide the text around them.
        {"right-to-left override",
         "\xe2\x80\xae"
         "gpj.exe",
         "\\u202egpj.exe", "\\u202egpj.exe"},
        {"isolates and embeddings", "\xe2\x81\xa6x\xe2\x81\xa9\xe2\x80\xaay\xe2\x80\xac",
         "\\u2066x\\u2069\\u202ay\\u202c", "\\u2066x\\u2069\\u202ay\\u202c"},
        {"zero width and line separator",
         "a\xe2\x80\x8b"
         "b\xe2\x80\xa8"
         "c\xe2\x80\xa9",
         "a\\u200bb\\u2028c\\u2029", "a\\u200bb\\u2028c\\u2029"},
        {"byte order mark and Arabic letter mark",
         "\xef\xbb\xbf"
         "x\xd8\x9c",
         "\\ufeffx\\u061c", "\\ufeffx\\u061c"},
        {"tag character", "a\xf3\xa0\x80\x81", "a\\U000e0001", "a\\udb40\\udc01"},
        {"soft hyphen as a lone byte", "ad\xadmin", "ad\\u00admin", "ad\\u00admin"},
        {"tab stays", "a\tb", "a\tb", "a\\tb"},
        {"letters stay", "caf\xe9 \xc2\xa0\xc3\xa9\xe2\x82\xac",
         "caf\xc3\xa9 \xc2\xa0\xc3\xa9\xe2\x82\xac", "caf\xc3\xa9 \xc2\xa0\xc3\xa9\xe2\x82\xac"},
    };
    const std::string range = " | " + formatShortText(TIME) + "\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Log log = record("W\x1b[0morker", c.message);
        EXPECT_EQ(textLine(log), "1x ERROR W\\x1b[0morker " + c.shown + range);

        const std::string j = json(log);
        EXPECT_NE(j.find("\"text\": \"" + c.json + "\""), std::string::npos) << j;
        EXPECT_NE(j.find("\"process\": \"W\\u001b[0morker\""), std::string::npos) << j;
        std::string error;
        const auto read = JsonReader::read(j, &error);
        ASSERT_TRUE(read) << error;
        EXPECT_EQ((*read)["records"][0]["text"].text, decodeToUtf8(c.message));
    }
}

// Texts are decoded and escaped in blocks of 64 KB: a character cut by a block's end must come
// out whole, wherever the cut falls in it.
TEST(ReportWriter, CharactersAcrossDecodingBlocksComeOutWhole) {
    const std::string piece = "\xf0\x9f\x94\x8e\xe2\x82\xac\xc3\xa9\x9b\xc2\x9b\xe9\xc3\x1b";
    for (size_t shift = 0; shift < piece.size() + 4; ++shift) {
        SCOPED_TRACE("shift " + std::to_string(shift));
        std::string message(shift, 'x');
        while (message.size() < (size_t{1} << 16) + 64) {
            message += piece;
        }
        std::string shown;
        for (size_t k = 0; k < shift; ++k) {
            shown += 'x';
        }
        for (size_t at = shift; at < message.size(); at += piece.size()) {
            shown += "\xf0\x9f\x94\x8e\xe2\x82\xac\xc3\xa9\\u009b\\u009b\xc3\xa9\xc3\x83\\x1b";
        }
        const Log log = record("Worker", message);
        const std::string line = textLine(log);
        const std::string expected = "1x ERROR Worker " + shown + " | ";
        ASSERT_EQ(line.substr(0, expected.size()), expected);

        const auto read = JsonReader::read(json(log));
        ASSERT_TRUE(read);
        EXPECT_EQ((*read)["records"][0]["text"].text, decodeToUtf8(message));
    }
}

// Texts are escaped sixteen bytes a step, the escapes of a step written together and long
// plain runs passed on as they are: wherever an escape falls in a step, next to a character
// of 0x80 or more, at the text's end or in a crowd that fills the gathered output, both forms
// must come out as the reference gives them.
TEST(ReportWriter, EscapesAnywhereInAStepMatchTheReference) {
    const std::string trace =
        "java.lang.IllegalStateException: \"closed\"\n\tat com.acme.Pool.take(Pool.java:88)\n"
        "\tat com.acme.Worker.run(Worker.java:12)\r\n\tat C:\\app\\main.py";
    const struct {
        const char* name;
        std::string message;
    } cases[] = {
        {"stack trace", trace + trace},
        {"escapes only", std::string(40, '\n') + std::string(17, '"') + std::string(33, '\\')},
        {"every control and DEL", [] {
             std::string s;
             for (int c = 0; c < 0x20; ++c) {
                 s += static_cast<char>(c);
                 s += c % 2 ? "\"" : "a";
             }
             return s + "\x7f\\\t";
         }()},
        {"non-ASCII right after escapes",
         "\n\xc3\xa9\"\xe2\x80\xae\\\xc2\x9b\t\xf0\x9f\x94\x8e\r\xe2\x82\xac\x1b\xc2\xa0"},
        {"undecodable bytes between escapes", "\t\xe9\n\xff\"\x9b\\\xc3\r\xe2\x82\n\xad\x01"},
        {"long runs around an escape", std::string(200, 'x') + "\n" + std::string(300, 'y')},
        {"runs of every length between escapes and characters", [] {
             std::string s;
             for (size_t length = 0; length <= 140; ++length) {
                 s += std::string(length, static_cast<char>('a' + length % 26));
                 s += length % 3 == 0 ? "\n" : length % 3 == 1 ? "\xc3\xa9" : "\xe2\x80\x8b";
             }
             return s;
         }()},
        {"more escapes than the gathered output holds", [] {
             std::string s;
             for (int k = 0; k < 300; ++k) {
                 s += k % 3 ? "\x01" : "ab\"\t";
             }
             return s;
         }()},
    };
    const std::string time = " | " + formatShortText(TIME) + "\n";
    for (const auto& c : cases) {
        // Moved through every place in a step, and cut at each of the last bytes so that the
        // text ends anywhere in a step too.
        for (size_t shift = 0; shift <= 17; ++shift) {
            const std::string whole = std::string(shift, 'w') + c.message;
            for (size_t cut = 0; cut <= std::min<size_t>(20, whole.size()); ++cut) {
                const std::string message = whole.substr(0, whole.size() - cut);
                SCOPED_TRACE(std::string(c.name) + ", shift " + std::to_string(shift) +
                             ", cut " + std::to_string(cut));
                const Log log = record("Worker", message);
                ASSERT_EQ(textLine(log),
                          "1x ERROR Worker " + fuzzcheck::referenceText(message) + time);
                const std::string j = json(log);
                const std::string shown = fuzzcheck::referenceJson(message);
                ASSERT_NE(j.find("\"text\": " + shown + ", "), std::string::npos) << j;
                ASSERT_NE(j.find("\"trace\": " + shown + "}"), std::string::npos) << j;
            }
        }
    }
}

TEST(ReportWriter, NothingReachesASinkAfterItFailed) {
    std::vector<Log> logs;
    std::vector<int64_t> positions;
    const std::string message(1000, 'm');
    for (int k = 0; k < 2000; ++k) {
        logs.push_back(record("Worker", message));
        positions.push_back(k);
    }
    int calls = 0;
    ReportOut out([&](std::string_view) {
        ++calls;
        return calls == 2 ? ENOSPC : 0;
    });
    writeTextReport(out, logs, positions);
    EXPECT_TRUE(out.failed());
    EXPECT_EQ(out.finish(), ENOSPC);
    EXPECT_EQ(calls, 2);
}

// Records of every size: most small, some with many occurrences, a few with a trace far
// larger than the rest; texts with escapes, undecodable bytes and non-ASCII characters;
// times spread over many minutes, some absent.
fuzzcheck::Built manyRecords(std::deque<std::string>& texts) {
    std::mt19937 rng(5);
    const std::string pieces[] = {"disk full ", "caf\xc3\xa9 ", "\x1b[2J",           "q\"uote\\ ",
                                  "\xe9\x9b ",  "\t\r\n",       "\xf0\x9f\x94\x8e ", "id 42 "};
    auto text = [&](size_t words) {
        std::string t;
        for (size_t k = 0; k < words; ++k) {
            t += pieces[rng() % std::size(pieces)];
        }
        return t;
    };
    auto keep = [&](std::string t) -> std::string_view { return texts.emplace_back(std::move(t)); };
    fuzzcheck::Built b;
    int64_t line = 0;
    double time = TIME;
    for (int r = 0; r < 1000; ++r) {
        Log log;
        log.title = static_cast<Log::Title>(rng() % 5);
        log.process = keep(text(1 + rng() % 2));
        log.text = keep(text(1 + rng() % 12));
        const size_t n = rng() % 50 == 0 ? 200 + rng() % 300 : 1 + rng() % 6;
        for (size_t k = 0; k < n; ++k) {
            log.lineNum.push_back(line);
            line += 1 + static_cast<int64_t>(rng() % 3);
            time += (rng() % 1000) * 0.173;
            log.dateAtLine.push_back(rng() % 97 == 0 ? std::nan("") : time);
            log.threadAtLine.push_back(keep(text(rng() % 2)));
            log.traceAtLine.push_back(keep(rng() % 1000 == 0 ? text(5000) : text(rng() % 20)));
        }
        b.logs.push_back(std::move(log));
        if (rng() % 10 != 0) {
            b.positions.push_back(r);
        }
    }
    b.result = {line, static_cast<int64_t>(b.logs.size()), 17};
    b.startingDate = EquatableDate{TIME - 36000};
    return b;
}

std::string writtenJson(const fuzzcheck::Built& b) {
    return written([&](ReportOut& out) {
        writeJsonReport(out, b.result, b.startingDate, b.logs, b.positions);
    });
}

// The records of a JSON report, one a line: its texts hold no raw line break, so the
// records of its array are the lines between its first and its last.
std::string jsonLinesOf(const std::string& json) {
    const std::string open = "\"records\": [\n";
    const size_t begin = json.find(open);
    const size_t end = json.rfind("]}\n");
    if (begin == std::string::npos || end == std::string::npos || end < begin + open.size()) {
        return {};
    }
    std::string lines;
    size_t at = begin + open.size();
    while (at < end) {
        size_t next = json.find('\n', at);
        if (next == std::string::npos || next > end) {
            next = end;
        }
        std::string_view record(json.data() + at, next - at);
        if (!record.empty() && record.back() == ',') {
            record.remove_suffix(1);
        }
        lines.append(record).push_back('\n');
        at = next + 1;
    }
    return lines;
}

// The records are formatted side by side in pieces and written in order; texts too large to
// hold are written as they are formatted. Whatever the pieces, both forms must be those the
// rules give, and a sink that fails must see nothing after its failure.
TEST(ReportWriter, RecordsFormattedSideBySideAreWrittenInOrder) {
    std::deque<std::string> texts;  // where the records' views point
    const fuzzcheck::Built b = manyRecords(texts);
    const std::string text = fuzzcheck::expectedText(b);
    const std::string json = fuzzcheck::expectedJson(b);
    Tuning small;
    small.workers = 4;
    small.reportPieceBytes = 3000;
    small.reportStreamAbove = 20000;
    small.reportOutputBlock = 4096;
    const std::pair<const char*, Tuning> tunings[] = {
        {"default", Tuning{}}, {"small pieces", small}, {"tiny", Tuning::tiny()}};
    for (const auto& [name, tuned] : tunings) {
        SCOPED_TRACE(name);
        const ScopedTuning pieces(tuned);
        EXPECT_TRUE(written([&](ReportOut& out) { writeTextReport(out, b.logs, b.positions); }) ==
                    text);
        EXPECT_TRUE(writtenJson(b) == json);
        EXPECT_TRUE(written([&](ReportOut& out) {
                        writeJsonLinesReport(out, b.logs, b.positions);
                    }) == jsonLinesOf(json));
        // Every record in its order, with no list of positions, is the list 0, 1, 2, ...
        std::vector<int64_t> each(b.logs.size());
        std::iota(each.begin(), each.end(), 0);
        const ReportPositions every = ReportPositions::every(b.logs.size());
        EXPECT_TRUE(written([&](ReportOut& out) { writeTextReport(out, b.logs, every); }) ==
                    written([&](ReportOut& out) { writeTextReport(out, b.logs, each); }));
        EXPECT_TRUE(written([&](ReportOut& out) {
                        writeJsonReport(out, b.result, b.startingDate, b.logs, every);
                    }) == written([&](ReportOut& out) {
                        writeJsonReport(out, b.result, b.startingDate, b.logs, each);
                    }));
        EXPECT_TRUE(written([&](ReportOut& out) { writeJsonLinesReport(out, b.logs, every); }) ==
                    written([&](ReportOut& out) { writeJsonLinesReport(out, b.logs, each); }));
        for (const int failAt : {1, 2, 9}) {
            for (const bool asJson : {false, true}) {
                int calls = 0;
                int afterFailure = 0;
                ReportOut out([&](std::string_view) {
                    afterFailure += calls >= failAt;
                    return ++calls == failAt ? EPIPE : 0;
                });
                if (asJson) {
                    writeJsonReport(out, b.result, b.startingDate, b.logs, b.positions);
                } else {
                    writeTextReport(out, b.logs, b.positions);
                }
                // The small text report of the default tuning takes fewer calls than 9.
                const int error = out.finish();
                EXPECT_EQ(error, calls >= failAt ? EPIPE : 0) << failAt << " " << asJson;
                EXPECT_EQ(afterFailure, 0) << failAt << " " << asJson;
            }
        }
    }
}

}  // namespace
