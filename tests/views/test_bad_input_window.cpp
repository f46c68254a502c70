// Hostile input through the window: the files of the report's bad-input table, dropped on
// the loading screen of a window like the program's. Each ends with its alert and the
// waiting screen again, or with the right list on view; never a crash, a hang, or a list
// that does not belong to the file.

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QLabel>
#include <QMimeData>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include "views/window/ContentView.h"
#include "views/window/LoadingView.h"
#include "views/list/LogView.h"
#include "views/window/MainLayout.h"
#include "views/window/MainWindow.h"
#include "views/list/RowText.h"
#include "ViewTestSupport.h"

namespace {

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

void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string entry(const std::string& day, const std::string& time, const std::string& level,
                  const std::string& process, const std::string& message) {
    return day + " " + time + ",000 [" + level + "] [main] [" + process + "] - " + message + "\n";
}

// Days of 2026-03, each opened by a "Marker" error, then INFO lines, errors with a trace
// and warnings.
std::string writeLongLog(const std::string& path, int days, int linesPerDay) {
    std::string text;
    for (int d = 1; d <= days; ++d) {
        char day[16];
        std::snprintf(day, sizeof day, "2026-03-%02d", d);
        text += entry(day, "00:00:00", "ERROR", "Marker", "day " + std::to_string(d) + " begins");
        for (int i = 0; i < linesPerDay; ++i) {
            const std::string time = "01:00:0" + std::to_string(i % 10);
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
    writeBytes(path, text);
    return text;
}

const QStringList WAITING = {"Drag and drop a file, or", "Select File..."};

// A window like the program's around its own document model. Files reach it as a drop on
// its loading screen.
class Window : public PipelineFixtureBase {
  public:
    Window() : window(std::make_unique<MainWindow>()) {
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        content = new ContentView(*bridge, window.get(), window.get());
        layout->addWidget(content);
        window->show();
    }
    ~Window() {
        drainBackground();
        window.reset();
    }

    std::string path(const std::string& name) const {
        return QFile::encodeName(dir.filePath(QString::fromStdString(name))).toStdString();
    }

    // Drops the file and waits until the load has come to rest.
    bool load(const std::string& file) {
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(QFile::decodeName(file.c_str()))});
        if (content->loadingView() == nullptr || !content->loadingView()->performDrop(&mime)) {
            return false;
        }
        const bool settled = waitUntilSettled();
        drainBackground();
        return settled;
    }

    std::unique_ptr<MainWindow> window;
    ContentView* content = nullptr;
};

struct Shown {
    Log::Title title;
    std::string process, text;  // bytes, as in the file
    std::vector<int64_t> lines;
    std::string decoded;  // the message as the row shows it, in UTF-8
};

// An alert text (with "{path}" for the path), or the load's result and its records.
struct Outcome {
    std::string alert;
    Data::LoadResult result;
    std::vector<Shown> records;
};

Outcome alert(const std::string& text) {
    return {text, {}, {}};
}

struct Case {
    const char* name;
    std::function<std::string(const Window&)> make;
    Outcome expected;
};

void checkRefused(Window& w, const std::string& path, const std::string& alert) {
    std::string message = alert;
    message.replace(message.find("{path}"), 6, path);
    EXPECT_EQ(w.data->status(), Data::Status::waiting);
    EXPECT_EQ(*w.alerts, std::vector<std::string>{message});
    EXPECT_TRUE(w.data->logArray().empty());
    EXPECT_EQ(w.content->mainLayout(), nullptr);
    ASSERT_NE(w.content->loadingView(), nullptr);
    EXPECT_EQ(visibleTexts(w.content->loadingView()->messageArea()), WAITING);
    EXPECT_EQ(w.window->windowTitle(), QFile::decodeName(path.c_str()));
}

void checkLoaded(Window& w, const Outcome& e) {
    ASSERT_EQ(w.data->status(), Data::Status::loaded) << ::testing::PrintToString(*w.alerts);
    EXPECT_TRUE(w.alerts->empty());
    const Data::LoadResult r = w.data->loadResult();
    EXPECT_EQ(r.lines, e.result.lines);
    EXPECT_EQ(r.logs, e.result.logs);
    EXPECT_EQ(r.discarded, e.result.discarded);
    const std::vector<Log>& logs = w.data->logArray();
    ASSERT_EQ(logs.size(), e.records.size());
    for (size_t k = 0; k < logs.size(); ++k) {
        SCOPED_TRACE("record " + std::to_string(k));
        EXPECT_EQ(logs[k].title, e.records[k].title);
        EXPECT_EQ(logs[k].process, e.records[k].process);
        EXPECT_TRUE(logs[k].text == e.records[k].text) << logs[k].text.size() << " bytes";
        EXPECT_EQ(logs[k].lineNum, e.records[k].lines);
        // Decoded, with what would draw nothing marked.
        QString shown = QString::fromStdString(e.records[k].decoded);
        RowText::markInvisible(shown);
        EXPECT_TRUE(RowText::decode(logs[k].text) == shown);
    }
    // The list is on view and its rows can be drawn.
    MainLayout* main = w.content->mainLayout();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(w.content->loadingView(), nullptr);
    EXPECT_EQ(main->countLabel()->text(), QString::number(logs.size()) + " logs");
    EXPECT_EQ(main->logView()->rowCount(), logs.size());
    EXPECT_FALSE(w.window->grab().isNull());
    EXPECT_FALSE(main->logView()->builtRows().empty());
}

const std::string UNRECOGNIZED = "Unrecognized file contents:\n{path}";
const std::string FAILED = "Failed to open file:\n{path}";
constexpr size_t HUGE_LINE = size_t{200} << 20;
const std::string HUGE_PREFIX = "2026-03-04 10:00:00,000 [ERROR] [main] [Worker] - ";

std::function<std::string(const Window&)> committed(const std::string& name) {
    return [name](const Window&) { return fixture(name); };
}

TEST(BadInputWindow, EachCaseEndsWithItsAlertOrItsList) {
    using T = Log::Title;
    const std::string nulText = "Disk\0 3 full"s;
    const Case cases[] = {
        {"empty file", committed("empty.log"), alert(UNRECOGNIZED)},
        {"only newlines", committed("only-newlines.log"), alert(UNRECOGNIZED)},
        {"no newline at the end",
         committed("no-final-newline.log"),
         {"",
          {3, 2, 1},
          {{T::ERROR, "Worker", "Disk 3 full", {0}, "Disk 3 full"},
           {T::WARN, "Worker", "last line without end", {2}, "last line without end"}}}},
        {"NUL bytes",
         committed("nul-bytes.log"),
         {"",
          {5, 2, 0},
          {{T::ERROR, "Wor\0ker"s, nulText, {0}, nulText},
           {T::WARN, "Worker", "after\0"s, {3}, "after\0"s}}}},
        {"binary file", committed("binary.bin"), alert(UNRECOGNIZED)},
        {"Latin-1 and invalid UTF-8",
         committed("latin1-invalid-utf8.log"),
         {"",
          {4, 3, 0},
          {{T::ERROR,
            "Caf\xe9",
            "caf\xe9 cr\xe8me \xff\xfe",
            {0},
            "caf\xc3\xa9 cr\xc3\xa8me \xc3\xbf\xc3\xbe"},
           {T::ERROR,
            "Worker",
            "bad \xc3\x28 lone \x80 overlong \xc0\xaf surrogate \xed\xa0\x80 cut \xe2\x82",
            {1},
            "bad \xc3\x83( lone \xc2\x80 overlong \xc3\x80\xc2\xaf surrogate "
            "\xc3\xad\xc2\xa0\xc2\x80 cut \xc3\xa2\xc2\x82"},
           {T::WARN,
            "Worker",
            "valid na\xc3\xafve \xe2\x82\xac \xf0\x9f\x94\x8e",
            {2},
            "valid na\xc3\xafve \xe2\x82\xac \xf0\x9f\x94\x8e"}}}},
        {"CRLF endings",
         committed("crlf.log"),
         {"",
          {4, 2, 0},
          {{T::ERROR, "Worker", "Disk 3 full", {0}, "Disk 3 full"},
           {T::WARN, "Worker", "slow", {2}, "slow"}}}},
        {"a directory",
         [](const Window& w) {
             fs::create_directory(w.path("folder.log"));
             return w.path("folder.log");
         },
         alert(FAILED)},
        {"a missing path", [](const Window& w) { return w.path("missing.log"); }, alert(FAILED)},
        {"a FIFO without a writer",
         [](const Window& w) {
             const std::string path = w.path("fifo");
             EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
             return path;
         },
         alert(FAILED)},
        {"/dev/zero", [](const Window&) { return std::string("/dev/zero"); }, alert(FAILED)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window w;
        const std::string path = c.make(w);
        ASSERT_TRUE(w.load(path)) << "the load did not come to rest";
        if (!c.expected.alert.empty()) {
            checkRefused(w, path, c.expected.alert);
        } else {
            checkLoaded(w, c.expected);
        }
    }
}

// Its own test, so that it runs beside the others: drawing its row takes seconds.
TEST(BadInputWindow, OneLineOf200MegabytesIsOneRow) {
    Window w;
    const std::string path = w.path("huge-line.log");
    const std::string message(HUGE_LINE - HUGE_PREFIX.size(), 'x');
    writeBytes(path, HUGE_PREFIX + message);
    ASSERT_TRUE(w.load(path));
    checkLoaded(w, {"", {1, 1, 0}, {{Log::Title::ERROR, "Worker", message, {0}, message}}});
}

// The status at which the file is cut or replaced: while it is opened, while its days are
// scanned, while its entries are parsed.
const Data::Status LOAD_STEPS[] = {Data::Status::loading_file, Data::Status::loading_dates,
                                   Data::Status::loading_logs};

void atStatus(Window& w, Data::Status status, std::function<void()> action) {
    auto done = std::make_shared<bool>(false);
    QObject::connect(w.bridge.get(), &DataBridge::statusChanged, [&w, status, action, done] {
        if (!*done && w.data->status() == status) {
            *done = true;
            action();
        }
    });
}

TEST(BadInputWindow, AFileThatShrinksWhileItLoadsShowsWhatWasLeft) {
    for (const Data::Status step : LOAD_STEPS) {
        SCOPED_TRACE(std::string(Data::rawValue(step)));
        Window w;
        const std::string path = w.path("shrinking.log");
        const std::string text = writeLongLog(path, 14, 60000);
        atStatus(w, step, [&] { ASSERT_EQ(::truncate(path.c_str(), text.size() / 3), 0); });
        ASSERT_TRUE(w.load(path));
        ASSERT_EQ(w.data->status(), Data::Status::loaded) << ::testing::PrintToString(*w.alerts);
        EXPECT_TRUE(w.alerts->empty());
        // Whatever the parse saw is a list of this file: each record's lines exist.
        const auto lines = static_cast<int64_t>(std::count(text.begin(), text.end(), '\n') + 1);
        for (const Log& log : w.data->logArray()) {
            EXPECT_LT(log.lineNum.back(), lines);
        }
        ASSERT_NE(w.content->mainLayout(), nullptr);
        EXPECT_FALSE(w.window->grab().isNull());
    }
}

// Title, process, text and lines of every record: what tells two lists apart.
std::vector<std::string> summary(const std::vector<Log>& logs) {
    std::vector<std::string> rows;
    for (const Log& log : logs) {
        std::string row = std::string(Log::rawValue(log.title)) + " " + std::string(log.process) +
                          " " + std::string(log.text) + " @";
        for (int64_t line : log.lineNum) {
            row += " " + std::to_string(line);
        }
        rows.push_back(row);
    }
    return rows;
}

TEST(BadInputWindow, AFileReplacedWhileItLoadsShowsTheFileAsItWasOpened) {
    Window reference;
    const std::string original = reference.path("original.log");
    writeLongLog(original, 14, 20000);
    ASSERT_TRUE(reference.load(original));
    const std::vector<std::string> expected = summary(reference.data->logArray());
    ASSERT_FALSE(expected.empty());

    for (const Data::Status step : {Data::Status::loading_dates, Data::Status::loading_logs}) {
        SCOPED_TRACE(std::string(Data::rawValue(step)));
        Window w;
        const std::string path = w.path("rotating.log");
        fs::copy_file(original, path);
        atStatus(w, step, [&] {
            writeBytes(path + ".new", entry("2026-04-01", "08:00:00", "FATAL", "Rotated", "new"));
            fs::rename(path + ".new", path);
        });
        ASSERT_TRUE(w.load(path));
        ASSERT_EQ(w.data->status(), Data::Status::loaded);
        EXPECT_EQ(summary(w.data->logArray()), expected);
    }
}

// Distinct messages, so no two lines merge and the records need far more than the file.
void writeDistinctErrors(const std::string& path, size_t bytes) {
    std::string text;
    text.reserve(bytes + 100);
    for (uint64_t k = 0; text.size() < bytes; ++k) {
        std::string word;
        for (uint64_t v = k, n = 0; n < 6; ++n, v /= 26) {
            word.push_back(static_cast<char>('a' + v % 26));
        }
        text += entry("2026-03-04", "10:00:00", "ERROR", "Worker", "event " + word);
    }
    writeBytes(path, text);
}

int64_t addressSpaceInUse() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmSize:", 0) == 0) {
            return std::stoll(line.substr(7)) * 1024;
        }
    }
    return -1;
}

// In a child process (the death-test machinery starts one): the address space is capped a
// little above what the window already uses, then the file is dropped. Exits 0 when the
// load ends with one alert that starts with `alert` ("{path}" standing for the path) and the
// waiting screen.
[[noreturn]] void loadUnderTightAddressSpace(const std::function<void(const std::string&)>& make,
                                             const std::string& alert) {
    Window w;
    const std::string path = w.path("big.log");
    make(path);
    // One malloc arena, so how much address space is taken does not depend on which
    // threads happened to allocate first.
    mallopt(M_ARENA_MAX, 1);
    const auto limit = static_cast<rlim_t>(addressSpaceInUse() + (int64_t{512} << 20));
    const rlimit capped{limit, RLIM_INFINITY};
    if (::setrlimit(RLIMIT_AS, &capped) != 0) {
        std::fprintf(stderr, "setrlimit failed\n");
        std::_Exit(2);
    }
    const bool settled = w.load(path);
    std::string expected = alert;
    expected.replace(expected.find("{path}"), 6, path);
    const bool refused = settled && w.data->status() == Data::Status::waiting &&
                         w.alerts->size() == 1 && w.alerts->front().rfind(expected, 0) == 0 &&
                         w.content->mainLayout() == nullptr;
    if (!refused) {
        for (const std::string& shown : *w.alerts) {
            std::fprintf(stderr, "alert: %s\n", shown.c_str());
        }
    }
    std::fprintf(stderr, "%s\n", refused ? "refused with the alert" : "not refused");
    std::fflush(stderr);
    // _Exit runs no destructor, so the temporary folder would outlive the test with its
    // file of a hundred megabytes.
    w.dir.remove();
    std::_Exit(refused ? 0 : 1);
}

TEST(BadInputWindowDeathTest, AFileLargerThanTheMemoryAllowedIsRefused) {
    if (SANITIZED) {
        GTEST_SKIP() << "a sanitizer's allocator needs terabytes of address space";
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Mapping it alone needs more than the limit.
    EXPECT_EXIT(loadUnderTightAddressSpace(
                    [](const std::string& path) {
                        writeBytes(path,
                                   entry("2026-03-04", "10:00:00", "ERROR", "Worker", "first"));
                        if (::truncate(path.c_str(), off_t{2} << 30) != 0) {
                            std::_Exit(2);
                        }
                    },
                    "Failed to open file:\n{path}\n"
                    "Not enough memory to read it (needs about 2.4 GB)"),
                ::testing::ExitedWithCode(0), "refused with the alert");
    // It maps, but its records do not fit: the alert says which stage ran out.
    EXPECT_EXIT(loadUnderTightAddressSpace(
                    [](const std::string& path) { writeDistinctErrors(path, size_t{100} << 20); },
                    "Not enough memory to parse the entries of {path} (needs about "),
                ::testing::ExitedWithCode(0), "refused with the alert");
}

}  // namespace
