// The command line and the application delegate in the test's own process: what Qt is
// handed, which bytes a file name keeps, and what the window does with a file the command
// line or a drop names.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/AppDelegate.h"
#include "app/CommandLine.h"
#include "core/document/Data.h"
#include "core/base/Diagnostics.h"
#include "core/document/Dispatch.h"
#include "views/window/LoadingView.h"
#include "views/window/MainWindow.h"
#include "ViewTestSupport.h"

namespace {

using ::testing::Contains;
using ::testing::ElementsAreArray;

CommandLine parse(std::vector<std::string> args) {
    args.insert(args.begin(), "quorvane");
    std::vector<const char*> argv;
    for (const std::string& a : args) {
        argv.push_back(a.c_str());
    }
    return parseCommandLine(static_cast<int>(argv.size()), argv.data());
}

TEST(CommandLineArguments, QtGetsOnlyItsOwnOptionsFromBeforeTheEnd) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> qt;  // after argv[0]
        std::vector<std::string> files;
    };
    const Case cases[] = {
        {{"--", "-reverse"}, {}, {"-reverse"}},
        {{"-reverse", "--", "-reverse"}, {"-reverse"}, {"-reverse"}},
        {{"-platform", "offscreen", "--style=fusion", "a.log"},
         {"-platform", "offscreen", "-style", "fusion"},
         {"a.log"}},
        {{"a.log", "--", "-platform", "offscreen"}, {}, {"a.log", "-platform", "offscreen"}},
        {{"-", "-widgetcount"}, {"-widgetcount"}, {"-"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const CommandLine commandLine = parse(c.args);
        ASSERT_EQ(commandLine.action, CommandLine::Action::window) << commandLine.error;
        std::vector<std::string> qt{"quorvane"};
        qt.insert(qt.end(), c.qt.begin(), c.qt.end());
        EXPECT_EQ(commandLine.qtArguments, qt);
        EXPECT_EQ(commandLine.files, c.files);
    }
}

// Each argument goes through Qt's text and back; none may change on the way.
TEST(CommandLineArguments, FileNamesAndValuesKeepTheirBytes) {
    const std::string names[] = {
        "bad\xff\xfename.log",       // not UTF-8 at all
        "caf\xc3\xa9.log",           // UTF-8
        "\xf0\x9f\x93\x9c.log",      // UTF-8 beyond the 16-bit range
        "\xed\xa0\x80.log",          // a surrogate written as UTF-8, which is not valid
        "\xc0\xaf.log",              // an overlong slash
        "cut\xe2\x82",               // a sequence cut short at the end
        "\xf4\x90\x80\x80.log",      // past U+10FFFF
        "\xf0\x9f\x93\x9c\xdc.log",  // a valid pair next to a stray byte
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(::testing::PrintToString(name));
        const CommandLine window = parse({name});
        ASSERT_EQ(window.action, CommandLine::Action::window) << window.error;
        EXPECT_THAT(window.files, ElementsAreArray({name}));
        const CommandLine report = parse({"--report", "--search=" + name, "--", name});
        ASSERT_EQ(report.action, CommandLine::Action::report) << report.error;
        EXPECT_THAT(report.files, ElementsAreArray({name}));
        EXPECT_EQ(report.filter.searchText, name);
    }
    const CommandLine unknown = parse({"--bad\xff"});
    EXPECT_EQ(unknown.error, "quorvane: unknown option '--bad\xff'; see 'quorvane --help'");
}

const QByteArray SAMPLE =
    "2021-03-05 09:30:00,000 [ERROR] [io-7] [Worker] - Disk 12 full\n"
    "2021-03-05 09:31:00,000 [WARN] [main] [Gate] - slow\n";

// The program's delegate, started as main() starts it, with the lines the load prints.
class ShellTest : public ::testing::Test {
  protected:
    ShellTest() : before_(installedDispatcher()) {
        setDiagnosticSink([this](std::string_view line) {
            std::lock_guard lock(mutex_);
            lines_.emplace_back(line);
        });
        delegate_->applicationDidFinishLaunching();
    }
    // A file under a name QString cannot hold, so it is made from its bytes.
    std::string writeRaw(const std::string& name) const {
        const std::string path = QFile::encodeName(dir_.path()).toStdString() + "/" + name;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::write(fd, SAMPLE.constData(), static_cast<size_t>(SAMPLE.size())),
                  SAMPLE.size());
        ::close(fd);
        written_.push_back(path);
        return path;
    }
    ~ShellTest() override {
        delegate_.reset();
        drainBackground();
        setDiagnosticSink({});
        installDispatcher(before_);
        // QTemporaryDir cannot remove what it cannot name.
        for (const std::string& path : written_) {
            ::unlink(path.c_str());
        }
    }
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    bool waitForLoad() {
        return pumpUntil([this] {
            for (const std::string& line : lines()) {
                if (line.rfind("Load logs result", 0) == 0 || line.rfind("alert: ", 0) == 0) {
                    return true;
                }
            }
            return false;
        });
    }

    Dispatcher* before_;
    std::mutex mutex_;
    std::vector<std::string> lines_;
    QTemporaryDir dir_;
    mutable std::vector<std::string> written_;
    // Ended before the sink and the dispatcher are put back. Its alert is a line here, so
    // a failed load ends the wait instead of leaving the test on a modal alert.
    std::unique_ptr<AppDelegate> delegate_ =
        std::make_unique<AppDelegate>(nullptr, [this](const std::string& message) {
            std::lock_guard lock(mutex_);
            lines_.push_back("alert: " + message);
        });
};

TEST_F(ShellTest, StandardInputIsLoadedUnderItsOwnTitle) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::write(fds[1], SAMPLE.constData(), static_cast<size_t>(SAMPLE.size())),
              SAMPLE.size());
    ::close(fds[1]);
    const int savedInput = ::dup(STDIN_FILENO);
    ::dup2(fds[0], STDIN_FILENO);
    ::close(fds[0]);

    delegate_->openFile("-");
    const bool loaded = waitForLoad();
    ::dup2(savedInput, STDIN_FILENO);
    ::close(savedInput);
    ASSERT_TRUE(loaded);
    EXPECT_THAT(lines(), Contains("Opening path: -"));
    EXPECT_THAT(lines(), Contains("Load logs result, lines: 3, logs: 2, discarded: 0"));
    EXPECT_EQ(delegate_->window()->windowTitle(), QStringLiteral("standard input"));
}

TEST_F(ShellTest, CommandLineFileNotInUtf8IsLoadedByItsBytes) {
    const std::string path = writeRaw("bad\xff\xfename.log");
    delegate_->openFile(path);
    ASSERT_TRUE(waitForLoad());
    EXPECT_THAT(lines(), Contains("Opening path: " + path));
    EXPECT_THAT(lines(), Contains("Load logs result, lines: 3, logs: 2, discarded: 0"));
    EXPECT_EQ(delegate_->window()->windowTitle(), QFile::decodeName(path.c_str()));
}

// What a file manager drops for such a name: the bytes percent-encoded in the URL.
TEST_F(ShellTest, DroppedFileNotInUtf8IsLoadedByItsBytes) {
    const std::string path = writeRaw("bad\xff\xfename.log");
    QMimeData mime;
    mime.setData(QStringLiteral("text/uri-list"),
                 "file://" + QByteArray::fromStdString(path).toPercentEncoding("/") + "\r\n");
    auto* loadingView = delegate_->window()->findChild<LoadingView*>();
    ASSERT_NE(loadingView, nullptr);
    ASSERT_TRUE(loadingView->performDrop(&mime));
    ASSERT_TRUE(waitForLoad());
    EXPECT_THAT(lines(), Contains("Opening path: " + path));
    EXPECT_THAT(lines(), Contains("Load logs result, lines: 3, logs: 2, discarded: 0"));
}

}  // namespace

namespace {

// The command line's one log comes with the rotated file beside it, the setting being on
// until the user turns it off.
TEST_F(ShellTest, CommandLineLogOpensWithItsRotatedFiles) {
    const std::string live = writeRaw("app.log");
    writeRaw("app.log.1");
    delegate_->openFiles({live});
    ASSERT_TRUE(waitForLoad());
    EXPECT_THAT(lines(), Contains("Begin loading 2 files as one set"));
    EXPECT_EQ(delegate_->window()->windowTitle(), QStringLiteral("app.log and 1 rotated file"));
}

}  // namespace
