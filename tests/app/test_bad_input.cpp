// Hostile input through the headless report: each case gives its clear message and exit
// code, or its correct result, and never a crash, a hang or a wrong result. The window's
// side of the same files is in tests/views/test_bad_input_window.cpp.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "core/layout/DayScan.h"
#include "core/base/Diagnostics.h"
#include "core/records/EntryParser.h"
#include "core/input/File.h"
#include "JsonReader.h"

namespace {

using ::testing::AnyOf;
using ::testing::HasSubstr;
using namespace std::string_literals;
namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif

std::string fixture(const std::string& name) {
    return std::string(FIXTURES_DIR) + "/bad-input/" + name;
}

class Scratch {
  public:
    Scratch() {
        static int counter = 0;
        dir_ = fs::temp_directory_path() /
               ("qv-bad-input-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        fs::create_directories(dir_);
    }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

  private:
    fs::path dir_;
};

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string entry(const std::string& day, const std::string& time, const std::string& level,
                  const std::string& process, const std::string& message) {
    return day + " " + time + ",000 [" + level + "] [main] [" + process + "] - " + message + "\n";
}

// Days of 2026-03, each opened by a "Marker" error and filled with INFO lines, errors with a
// trace and warnings: a log large enough that a load takes a while.
std::string writeLongLog(const std::string& path, int days, int linesPerDay) {
    std::string text;
    for (int d = 1; d <= days; ++d) {
        char day[16];
        std::snprintf(day, sizeof day, "2026-03-%02d", d);
        text += entry(day, "00:00:00", "ERROR", "Marker", "day " + std::to_string(d) + " begins");
        for (int i = 0; i < linesPerDay; ++i) {
            char time[16];
            std::snprintf(time, sizeof time, "%02d:%02d:%02d", 1 + i / 3600 % 20, i / 60 % 60,
                          i % 60);
            if (i % 10 == 3) {
                text +=
                    entry(day, time, "ERROR", "Worker", "request " + std::to_string(i) + " failed");
                text += "java.lang.IllegalStateException: state " + std::to_string(i) + "\n";
            } else if (i % 10 == 7) {
                text += entry(day, time, "WARN", "Gateway", "slow reply " + std::to_string(i));
            } else {
                text += entry(day, time, "INFO", "Worker", "handled request " + std::to_string(i));
            }
        }
    }
    writeFile(path, text);
    return text;
}

ChildResult report(std::vector<std::string> args, const ChildOptions& options = {}) {
    args.insert(args.begin(), {QUORVANE_BINARY, "--report"});
    return runChild(args, options);
}

struct Occurrence {
    int64_t line;
    std::string thread;
    std::string trace;
};
struct Record {
    std::string title, process, text;
    std::vector<Occurrence> occurrences;
};

// What a case must produce. For exit 0: the three numbers and every record, in order.
struct Expected {
    int exitCode = 0;
    std::vector<std::string> messages;  // on standard error; "{path}" stands for the path
    int64_t lines = 0, logs = 0, discarded = 0;
    std::vector<Record> records;
};

Expected refused(int exitCode, std::vector<std::string> messages) {
    Expected e;
    e.exitCode = exitCode;
    e.messages = std::move(messages);
    return e;
}

Expected loaded(int64_t lines, int64_t logs, int64_t discarded, std::vector<Record> records) {
    Expected e;
    e.lines = lines;
    e.logs = logs;
    e.discarded = discarded;
    e.records = std::move(records);
    return e;
}

struct Case {
    const char* name;
    std::function<std::string(const Scratch&)> make;  // gives the path to load
    Expected expected;
};

std::string withPath(std::string text, const std::string& path) {
    const size_t at = text.find("{path}");
    return at == std::string::npos ? text : text.replace(at, 6, path);
}

void checkReport(const ChildResult& r, const std::string& path, const Expected& e) {
    ASSERT_FALSE(r.timedOut || r.signal) << describe(r);
    ASSERT_EQ(r.exitCode, e.exitCode) << describe(r);
    for (const std::string& m : e.messages) {
        EXPECT_THAT(r.err, HasSubstr(withPath(m, path)));
    }
    if (e.exitCode != 0) {
        EXPECT_EQ(r.out, "");
        return;
    }
    std::string error;
    const std::optional<Json> json = JsonReader::read(r.out, &error);
    ASSERT_TRUE(json) << error;
    EXPECT_EQ((*json)["lines"].integer(), e.lines);
    EXPECT_EQ((*json)["logs"].integer(), e.logs);
    EXPECT_EQ((*json)["discarded"].integer(), e.discarded);
    EXPECT_THAT(r.err, HasSubstr("Load logs result, lines: " + std::to_string(e.lines) +
                                 ", logs: " + std::to_string(e.logs) +
                                 ", discarded: " + std::to_string(e.discarded)));
    const Json& records = (*json)["records"];
    ASSERT_EQ(records.items.size(), e.records.size());
    for (size_t k = 0; k < e.records.size(); ++k) {
        const Json& got = records[k];
        const Record& want = e.records[k];
        SCOPED_TRACE("record " + std::to_string(k));
        EXPECT_EQ(got["title"].text, want.title);
        EXPECT_EQ(got["process"].text, want.process);
        EXPECT_TRUE(got["text"].text == want.text)
            << "text of " << got["text"].text.size() << " bytes, expected " << want.text.size();
        ASSERT_EQ(got["occurrences"].items.size(), want.occurrences.size());
        for (size_t o = 0; o < want.occurrences.size(); ++o) {
            const Json& occurrence = got["occurrences"][o];
            EXPECT_EQ(occurrence["line"].integer(), want.occurrences[o].line);
            EXPECT_EQ(occurrence["thread"].text, want.occurrences[o].thread);
            EXPECT_TRUE(occurrence["trace"].text == want.occurrences[o].trace)
                << "trace " << ::testing::PrintToString(occurrence["trace"].text.substr(0, 200));
        }
    }
}

std::function<std::string(const Scratch&)> committed(const std::string& name) {
    return [name](const Scratch&) { return fixture(name); };
}

constexpr size_t HUGE_LINE = size_t{200} << 20;
const std::string HUGE_PREFIX = "2026-03-04 10:00:00,000 [ERROR] [main] [Worker] - ";

const std::string UNRECOGNIZED =
    "quorvane: cannot read '{path}': unrecognized file contents (no dated line)\n";
const std::string FAILED = "quorvane: cannot open '{path}'";

TEST(BadInputReport, EachCaseGivesItsMessageOrItsResult) {
    const std::string inWords = "Disk\0 3 full"s;
    const Case cases[] = {
        {"empty file", committed("empty.log"), refused(3, {UNRECOGNIZED})},
        {"only newlines", committed("only-newlines.log"), refused(3, {UNRECOGNIZED})},
        {"no newline at the end", committed("no-final-newline.log"),
         loaded(3, 2, 1,
                {{"ERROR", "Worker", "Disk 3 full", {{0, "main", "Disk 3 full"}}},
                 {"WARN",
                  "Worker",
                  "last line without end",
                  {{2, "main", "last line without end"}}}})},
        {"NUL bytes", committed("nul-bytes.log"),
         loaded(
             5, 2, 0,
             {{"ERROR",
               "Wor\0ker"s,
               inWords,
               {{0, "ma\0in"s,
                 inWords +
                     "\n\0\0\0\n\0 2026-03-04 10:00:01,000 [ERROR] [main] [Worker] - not an entry"s}}},
              {"WARN", "Worker", "after\0"s, {{3, "main", "after\0\n"s}}}})},
        {"binary file", committed("binary.bin"), refused(3, {UNRECOGNIZED})},
        // Valid UTF-8 passes as it is; every other byte is its Latin-1 character.
        {"Latin-1 and invalid UTF-8", committed("latin1-invalid-utf8.log"),
         loaded(4, 3, 0,
                {{"ERROR",
                  "Caf\xc3\xa9",
                  "caf\xc3\xa9 cr\xc3\xa8me \xc3\xbf\xc3\xbe",
                  {{0, "main", "caf\xc3\xa9 cr\xc3\xa8me \xc3\xbf\xc3\xbe"}}},
                 {"ERROR",
                  "Worker",
                  "bad \xc3\x83( lone \xc2\x80 overlong \xc3\x80\xc2\xaf surrogate "
                  "\xc3\xad\xc2\xa0\xc2\x80 "
                  "cut \xc3\xa2\xc2\x82",
                  {{1, "main",
                    "bad \xc3\x83( lone \xc2\x80 overlong \xc3\x80\xc2\xaf surrogate "
                    "\xc3\xad\xc2\xa0\xc2\x80 cut \xc3\xa2\xc2\x82"}}},
                 {"WARN",
                  "Worker",
                  "valid na\xc3\xafve \xe2\x82\xac \xf0\x9f\x94\x8e",
                  {{2, "main", "valid na\xc3\xafve \xe2\x82\xac \xf0\x9f\x94\x8e\n"}}}})},
        // The message loses its carriage return; a trace line keeps it, as in the file.
        {"CRLF endings", committed("crlf.log"),
         loaded(4, 2, 0,
                {{"ERROR", "Worker", "Disk 3 full", {{0, "main", "Disk 3 full\n\tat frame\r"}}},
                 {"WARN", "Worker", "slow", {{2, "main", "slow\n"}}}})},
        {"a directory",
         [](const Scratch& s) {
             fs::create_directory(s.path("folder.log"));
             return s.path("folder.log");
         },
         refused(1, {FAILED, "Is a directory"})},
        {"a missing path", [](const Scratch& s) { return s.path("missing.log"); },
         refused(1, {FAILED, "No such file or directory"})},
        {"a FIFO without a writer",
         [](const Scratch& s) {
             const std::string path = s.path("fifo");
             EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
             return path;
         },
         refused(1, {FAILED, "Not a regular file"})},
        {"/dev/zero", [](const Scratch&) { return std::string("/dev/zero"); },
         refused(1, {FAILED, "Not a regular file"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch scratch;
        const std::string path = c.make(scratch);
        checkReport(report({"--json", path}), path, c.expected);
    }
}

// Its own test, so that it runs beside the others.
TEST(BadInputReport, OneLineOf200MegabytesIsOneRecord) {
    Scratch scratch;
    const std::string path = scratch.path("huge-line.log");
    const std::string message(HUGE_LINE - HUGE_PREFIX.size(), 'x');
    writeFile(path, HUGE_PREFIX + message);
    checkReport(report({"--json", path}), path,
                loaded(1, 1, 0, {{"ERROR", "Worker", message, {{0, "main", message}}}}));
}

// An entry 40,000 days before the only other day, which holds INFO alone: the load steps back
// over the whole gap, and the report must not run out of threads on the way (one thread per
// run, never joined, stops at about 32,000 on a default Linux).
TEST(BadInputReport, AnEntryFarBeforeTheLastDayIsFound) {
    Scratch scratch;
    const std::string path = scratch.path("gap.log");
    writeFile(path, entry("1917-04-14", "10:00:00", "ERROR", "Worker", "ancient") +
                        entry("2026-12-20", "10:00:00", "INFO", "Worker", "now"));
    checkReport(report({"--json", path}), path,
                loaded(3, 1, 1, {{"ERROR", "Worker", "ancient", {{0, "main", "ancient"}}}}));
}

// The file is cut to a third, or replaced by another file, when the load reaches a given
// diagnostic line: while it opens the file, right after it has mapped and split it, and when
// the day scan hands over to the parser.
const char* const LOAD_POINTS[] = {"Opening path: ", "Called loadDates()", "Called loadLogs()"};

std::function<void(const std::string&)> once(const char* point, std::function<void()> action) {
    auto done = std::make_shared<bool>(false);
    return [=](const std::string& err) {
        if (!*done && err.find(point) != std::string::npos) {
            *done = true;
            action();
        }
    };
}

const std::string CHANGED =
    "quorvane: the file changed while it was read: {path} (cut, rewritten or "
    "replaced; the report holds what was read)\n";
constexpr int CHANGED_STATUS = 4;

// A change made when the load printed `point` is seen when the load is done, unless it came
// only after the load had looked at the file again: the last point leaves only the parse,
// which a busy machine may finish before the test acts.
void checkChangeNoticed(const ChildResult& r, const std::string& path, const char* point) {
    const bool mayBeLate = std::string(point) == LOAD_POINTS[2];
    if (r.exitCode == 0 && mayBeLate) {
        EXPECT_THAT(r.err, ::testing::Not(HasSubstr("The file changed")));
        return;
    }
    EXPECT_EQ(r.exitCode, CHANGED_STATUS) << describe(r);
    EXPECT_THAT(r.err, HasSubstr(withPath(CHANGED, path)));
}

TEST(BadInputReport, AFileThatShrinksWhileItLoadsGivesWhatWasLeft) {
    for (const char* point : LOAD_POINTS) {
        SCOPED_TRACE(point);
        Scratch scratch;
        const std::string path = scratch.path("shrinking.log");
        const std::string text = writeLongLog(path, 14, 80000);
        const auto lineCount = static_cast<int64_t>(std::count(text.begin(), text.end(), '\n') + 1);
        ChildOptions options;
        options.onError =
            once(point, [&] { ASSERT_EQ(::truncate(path.c_str(), text.size() / 3), 0); });
        const ChildResult r =
            report({"--json", "--from", "2026-03-01", "--search", "Marker", path}, options);
        ASSERT_FALSE(r.timedOut || r.signal) << describe(r);
        checkChangeNoticed(r, path, point);
        std::string error;
        const std::optional<Json> json = JsonReader::read(r.out, &error);
        ASSERT_TRUE(json) << error;
        // Opened before the cut, the file keeps its lines.
        const int64_t lines = (*json)["lines"].integer();
        EXPECT_TRUE(lines == lineCount || std::string(point) == LOAD_POINTS[0]) << lines;
        ASSERT_EQ((*json)["records"].items.size(), 1u);
        const Json& marker = (*json)["records"][0];
        EXPECT_EQ(marker["process"].text, "Marker");
        ASSERT_FALSE(marker["occurrences"].items.empty());
        EXPECT_EQ(marker["occurrences"][0]["line"].integer(), 0);
        for (const Json& o : marker["occurrences"].items) {
            EXPECT_LT(o["line"].integer(), lines);
        }
    }
}

TEST(BadInputReport, AFileReplacedWhileItLoadsIsReadAsItWasOpened) {
    Scratch scratch;
    const std::string path = scratch.path("rotating.log");
    const std::string original = scratch.path("original.log");
    const std::string replacement = scratch.path("replacement.log");
    writeLongLog(original, 10, 60000);
    writeFile(replacement, entry("2026-04-01", "08:00:00", "FATAL", "Rotated", "new file"));
    const std::vector<std::string> args = {"--json", "--from", "2026-03-01", "--search", "Marker"};
    auto withFile = [&](const std::string& file) {
        std::vector<std::string> a = args;
        a.push_back(file);
        return a;
    };
    const std::string before = report(withFile(original)).out;
    const std::string after = report(withFile(replacement)).out;
    ASSERT_THAT(before, HasSubstr("\"Marker\""));

    for (const char* point : LOAD_POINTS) {
        SCOPED_TRACE(point);
        fs::copy_file(original, path, fs::copy_options::overwrite_existing);
        ChildOptions options;
        options.onError = once(point, [&] {
            const std::string staged = path + ".new";
            fs::copy_file(replacement, staged, fs::copy_options::overwrite_existing);
            fs::rename(staged, path);
        });
        const ChildResult r = report(withFile(path), options);
        ASSERT_FALSE(r.timedOut || r.signal) << describe(r);
        checkChangeNoticed(r, path, point);
        // Once opened, the file is the one the load reads to the end.
        if (std::string(point) == LOAD_POINTS[0]) {
            EXPECT_TRUE(r.out == before || r.out == after) << r.out.substr(0, 300);
        } else {
            EXPECT_EQ(r.out, before);
        }
    }
}

// A log written to while the report reads it: lines added at its end leave what was read
// the file's start, so the report stands, with a note; a file rewritten meanwhile does not.
TEST(BadInputReport, AFileThatOnlyGrewWhileItLoadedIsReportedWithANote) {
    Scratch scratch;
    const std::string path = scratch.path("growing.log");
    writeLongLog(path, 14, 80000);
    ChildOptions options;
    options.onError = once(LOAD_POINTS[0], [&] {
        std::ofstream(path, std::ios::binary | std::ios::app)
            << entry("2026-03-20", "10:00:00", "ERROR", "Late", "written meanwhile");
    });
    const ChildResult grown = report({"--from", "2026-03-01", "--search", "Marker", path}, options);
    ASSERT_FALSE(grown.timedOut || grown.signal) << describe(grown);
    EXPECT_EQ(grown.exitCode, 0) << describe(grown);
    EXPECT_THAT(grown.err, HasSubstr("quorvane: the file grew while it was read: " + path +
                                     " (lines added after it was opened are not in the report)\n"));
    EXPECT_THAT(grown.out, HasSubstr("Marker"));

    // Written over in place, its size kept: only its time tells.
    options.onError = once(LOAD_POINTS[0], [&] {
        std::fstream(path, std::ios::binary | std::ios::in | std::ios::out)
            << "2026-03-01 overwritten";
    });
    const ChildResult rewritten = report({"--from", "2026-03-01", path}, options);
    ASSERT_FALSE(rewritten.timedOut || rewritten.signal) << describe(rewritten);
    checkChangeNoticed(rewritten, path, LOAD_POINTS[0]);

    // Emptied: read before, it is reported as read; read after, it holds no dated line
    // because it changed, which is what is said.
    writeLongLog(path, 14, 80000);
    options.onError = once(LOAD_POINTS[0], [&] { fs::resize_file(path, 0); });
    const ChildResult emptied = report({"--from", "2026-03-01", path}, options);
    ASSERT_FALSE(emptied.timedOut || emptied.signal) << describe(emptied);
    checkChangeNoticed(emptied, path, LOAD_POINTS[0]);
}

// Below the report: the file cut right after it was read, before the day scan and the
// parse look at it. The text is the program's own copy, so it stays as it was read.
TEST(BadInputReport, AFileCutAfterItWasReadKeepsItsText) {
    setDiagnosticSink([](std::string_view) {});
    Scratch scratch;
    const std::string path = scratch.path("cut.log");
    const std::string text = writeLongLog(path, 6, 40000);
    const std::shared_ptr<File> file = File::open(path);
    ASSERT_TRUE(file);
    const size_t cut = text.size() / 3;
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(cut)), 0);

    EXPECT_TRUE(file->fileContent() == text);
    const std::string copyPath = scratch.path("as-read.log");
    writeFile(copyPath, text);
    const std::shared_ptr<File> copy = File::open(copyPath);
    ASSERT_TRUE(copy);
    EXPECT_EQ(scanDays(file->lines()), scanDays(copy->lines()));
    const ParseOutput got = parseEntries(file, 0);
    const ParseOutput want = parseEntries(copy, 0);
    EXPECT_EQ(got.discarded, want.discarded);
    EXPECT_TRUE(got.logs == want.logs);
    setDiagnosticSink({});
}

// Distinct messages, so that no two lines merge: the records take far more memory than the
// file.
std::string writeDistinctErrors(const std::string& path, size_t bytes) {
    std::string text;
    text.reserve(bytes + 100);
    for (uint64_t k = 0; text.size() < bytes; ++k) {
        std::string word;
        for (uint64_t v = k, n = 0; n < 6; ++n, v /= 26) {
            word.push_back(static_cast<char>('a' + v % 26));
        }
        text += entry("2026-03-04", "10:00:00", "ERROR", "Worker", "event " + word);
    }
    writeFile(path, text);
    return text;
}

TEST(BadInputReport, AFileLargerThanTheMemoryAllowedIsRefused) {
    if (SANITIZED) {
        GTEST_SKIP() << "a sanitizer's allocator needs terabytes of address space";
    }
    constexpr rlim_t LIMIT = rlim_t{512} << 20;
    struct Row {
        const char* name;
        std::function<void(const std::string&)> make;
        bool refusedWhenOpened;
        std::string alert;  // where it ran out, "{path}" for the path
    };
    const Row rows[] = {
        // Mapping it alone needs more than the limit.
        {"larger than the address space",
         [](const std::string& path) {
             writeFile(path, entry("2026-03-04", "10:00:00", "ERROR", "Worker", "first"));
             ASSERT_EQ(::truncate(path.c_str(), off_t{2} << 30), 0);
         },
         true, ": Not enough memory to read it (needs about 2.4 GB)\n"},
        // It maps, but its records do not fit.
        {"records larger than the address space",
         [](const std::string& path) { writeDistinctErrors(path, size_t{100} << 20); }, false,
         "quorvane: not enough memory to parse the entries of {path} (needs about "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Scratch scratch;
        const std::string path = scratch.path("big.log");
        row.make(path);
        ChildOptions options;
        options.addressSpaceLimit = LIMIT;
        // One malloc arena, so how much address space the child takes does not depend on
        // how many of its threads happened to allocate first.
        options.environment = {"MALLOC_ARENA_MAX=1"};
        const ChildResult r = report({"--json", path}, options);
        ASSERT_FALSE(r.timedOut || r.signal) << describe(r);
        EXPECT_EQ(r.exitCode, 1) << describe(r);
        EXPECT_THAT(r.err, HasSubstr("Cannot allocate memory"));
        if (row.refusedWhenOpened) {
            EXPECT_THAT(r.err, HasSubstr(withPath(FAILED, path)));
        }
        EXPECT_THAT(r.err, HasSubstr(withPath(row.alert, path)));
        EXPECT_EQ(r.out, "");
    }
}

// The least address space in which the program starts and prints its usage, to the MB.
rlim_t leastAddressSpaceToStart() {
    rlim_t low = 8, high = 1024;  // MB: too little for the libraries / surely enough
    while (high - low > 1) {
        const rlim_t mid = (low + high) / 2;
        ChildOptions options;
        options.addressSpaceLimit = mid << 20;
        options.environment = {"MALLOC_ARENA_MAX=1"};
        const ChildResult r = report({"--help"}, options);
        (r.exitCode == 0 && !r.signal ? high : low) = mid;
    }
    return high << 20;
}

// A little more than it takes to start, and less than one more thread's stack: the load
// cannot start its background work, or (run on the report's own thread) runs out of memory
// in the parse, and must say so instead of crashing.
TEST(BadInputReport, NoRoomForAnotherThreadEndsWithTheAlert) {
    if (SANITIZED) {
        GTEST_SKIP() << "a sanitizer's allocator needs terabytes of address space";
    }
    const std::string path = fixture("crlf.log");
    ChildOptions options;
    options.addressSpaceLimit = leastAddressSpaceToStart() + (rlim_t{4} << 20);
    options.environment = {"MALLOC_ARENA_MAX=1"};
    const ChildResult r = report({"--json", path}, options);
    ASSERT_FALSE(r.timedOut || r.signal) << describe(r);
    EXPECT_EQ(r.exitCode, 1) << describe(r);
    EXPECT_THAT(r.err, AnyOf(HasSubstr(withPath(FAILED, path)),
                             HasSubstr("quorvane: not enough memory to parse the entries of " +
                                       path + " (needs about ")));
    EXPECT_EQ(r.out, "");
}

}  // namespace

namespace {

bool holdsTerminalControl(const std::string& text) {
    return text.find_first_of("\x1b\x07\r"s + '\0') != std::string::npos ||
           text.find("\xe2\x80\xae") != std::string::npos ||
           text.find("\xc2\x9b") != std::string::npos;
}

// A file name and a message built to drive the terminal: retitle it, clear it, split a
// diagnostic line, show text reversed. The report's diagnostics, its messages and its output
// show all of it as escapes.
TEST(BadInputReport, NamesAndTextsCannotDriveTheTerminal) {
    Scratch scratch;
    const std::string name = "esc\x1b]0;pwned\x07\x1b[2J\nnext\xe2\x80\xae\xc2\x9b.log";
    const std::string shownName = "esc\\x1b]0;pwned\\x07\\x1b[2J\\x0anext\\u202e\\u009b.log";
    const std::string path = scratch.path(name);
    const std::string shownPath = scratch.path(shownName);
    writeFile(path, entry("2026-03-04", "10:00:00", "ERROR", "Worker",
                          "user \xe2\x80\xae"
                          "gnp.exe\xe2\x81\xa6 done"));

    const ChildResult text = report({path});
    ASSERT_FALSE(text.timedOut || text.signal) << describe(text);
    EXPECT_EQ(text.exitCode, 0) << describe(text);
    EXPECT_THAT(text.err, HasSubstr("Opening path: " + shownPath + "\n"));
    EXPECT_THAT(text.out, HasSubstr("user \\u202egnp.exe\\u2066 done"));
    const ChildResult json = report({"--json", path});
    EXPECT_THAT(json.out, HasSubstr("\"user \\u202egnp.exe\\u2066 done\""));
    std::string error;
    EXPECT_TRUE(JsonReader::read(json.out, &error)) << error;

    const ChildResult missing = report({path + ".gone"});
    EXPECT_EQ(missing.exitCode, 1) << describe(missing);
    EXPECT_THAT(missing.err, HasSubstr("Failed to open file " + shownPath + ".gone\n"));
    EXPECT_THAT(missing.err, HasSubstr("quorvane: cannot open '" + shownPath +
                                       ".gone': No such file or directory\n"));

    for (const ChildResult* r : {&text, &json, &missing}) {
        EXPECT_FALSE(holdsTerminalControl(r->err)) << r->err;
        EXPECT_FALSE(holdsTerminalControl(r->out)) << r->out;
    }
}

}  // namespace
