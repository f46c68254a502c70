// Several files opened in the window as one list: through the document model and as a drop
// of several files onto the loading screen.

#include <gtest/gtest.h>
#include <QMimeData>
#include <QSettings>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "ViewTestSupport.h"
#include "core/document/RecordList.h"
#include "core/document/RotatedFiles.h"
#include "views/window/ContentView.h"
#include "views/window/LoadingView.h"
#include "views/window/MainLayout.h"
#include "views/window/MainWindow.h"
#include "views/window/StatusLine.h"
#include "views/list/LineDetails.h"
#include "views/list/LineView.h"
#include "views/list/LogView.h"
#include "views/list/ShownRecords.h"
#include "views/settings/EditorCommand.h"
#include <QFile>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <numeric>

namespace {

// A rotation: app.log.1 holds the older lines, app.log the newer; one kind of error is in
// both, its occurrences interleaved in time.
struct Rotation {
    std::string older;
    std::string newer;
};
Rotation writeRotation(const QTemporaryDir& dir) {
    const std::string older =
        writeFile(dir, "app.log.1",
                  "2026-03-03 09:00:00,000 [ERROR] [w-1] [Orders] - Payment 7 failed\n"
                  "2026-03-04 10:00:00,000 [ERROR] [w-1] [Orders] - Payment 11 failed\n"
                  "2026-03-04 10:02:00,000 [WARN] [w-1] [Orders] - Slow disk 3\n");
    const std::string newer =
        writeFile(dir, "app.log",
                  "2026-03-04 10:01:00,000 [ERROR] [w-2] [Orders] - Payment 22 failed\n"
                  "2026-03-04 10:03:00,000 [ERROR] [w-2] [Orders] - Queue full\n");
    return {older, newer};
}

const Log* recordWithText(const std::vector<Log>& logs, std::string_view part) {
    const auto found = std::find_if(logs.begin(), logs.end(), [&](const Log& log) {
        return log.text.find(part) != std::string_view::npos;
    });
    return found == logs.end() ? nullptr : &*found;
}

// (file, line) of each occurrence of `log`, in its order.
std::vector<std::pair<uint32_t, int64_t>> originsOf(const RecordList& list, const Log& log) {
    std::vector<std::pair<uint32_t, int64_t>> out;
    for (size_t k = 0; k < log.lineNum.size(); ++k) {
        const SetOrigin origin = list.set->origins.at(static_cast<size_t>(log.lineNum[k]));
        out.emplace_back(origin.file(), origin.line());
    }
    return out;
}

class SetModelTest : public ::testing::Test, public PipelineFixtureBase {};

TEST_F(SetModelTest, LoadsSeveralFilesAsOneListOverTheUnionOfTheirDays) {
    const Rotation files = writeRotation(dir);
    data->loadSet({files.older, files.newer});
    ASSERT_TRUE(waitUntilSettled());
    ASSERT_EQ(data->status(), Data::Status::loaded);
    EXPECT_TRUE(alerts->empty());
    EXPECT_EQ(data->setPaths(), (std::vector<std::string>{files.older, files.newer}));
    // The days of both files; the list starts at the newest.
    ASSERT_EQ(data->loadingDatesData().shortDatesList.size(), 2U);
    EXPECT_EQ(data->startingDate(), data->loadingDatesData().shortDatesList.back());

    const Records list = data->records();
    ASSERT_NE(list->set, nullptr);
    EXPECT_EQ(list->set->paths, data->setPaths());
    ASSERT_EQ(list->logs.size(), 3U);
    // One record for the kind both files hold, its occurrences in time across the files.
    const Log* payment = recordWithText(list->logs, "Payment");
    ASSERT_NE(payment, nullptr);
    EXPECT_EQ(originsOf(*list, *payment),
              (std::vector<std::pair<uint32_t, int64_t>>{{0, 1}, {1, 0}}));
    const Log* queue = recordWithText(list->logs, "Queue full");
    ASSERT_NE(queue, nullptr);
    EXPECT_EQ(originsOf(*list, *queue), (std::vector<std::pair<uint32_t, int64_t>>{{1, 1}}));
    EXPECT_NE(recordWithText(list->logs, "Slow disk"), nullptr);
    // Bytes and lines of every file of the set.
    EXPECT_EQ(data->fileLineCount(), 5);

    // An earlier day from the day picker reads it from every file that holds it.
    data->setStartingDate(data->loadingDatesData().shortDatesList.front());
    const uint64_t before = data->logArrayVersion();
    data->loadLogs(false);
    ASSERT_TRUE(pumpUntil([&] {
        return data->logArrayVersion() > before && data->status() == Data::Status::loaded;
    }));
    const Records earlier = data->records();
    ASSERT_NE(earlier->set, nullptr);
    payment = recordWithText(earlier->logs, "Payment");
    ASSERT_NE(payment, nullptr);
    EXPECT_EQ(originsOf(*earlier, *payment),
              (std::vector<std::pair<uint32_t, int64_t>>{{0, 0}, {0, 1}, {1, 0}}));

    // One file opened afterwards is one file's list again.
    data->reopen(files.newer);
    ASSERT_TRUE(waitUntilSettled());
    ASSERT_EQ(data->status(), Data::Status::loaded);
    EXPECT_TRUE(data->setPaths().empty());
    EXPECT_EQ(data->records()->set, nullptr);
    EXPECT_EQ(data->records()->logs.size(), 2U);
}

TEST_F(SetModelTest, AFileThatCannotBeReadIsNamedAndTheOthersLoad) {
    const Rotation files = writeRotation(dir);
    const std::string missing = dir.filePath("gone.log").toStdString();
    data->loadSet({files.older, missing, files.newer});
    ASSERT_TRUE(waitUntilSettled());
    ASSERT_TRUE(pumpUntil([&] { return !alerts->empty(); }));
    ASSERT_EQ(data->status(), Data::Status::loaded);
    EXPECT_EQ(data->records()->logs.size(), 3U);
    ASSERT_EQ(alerts->size(), 1U);
    EXPECT_NE(alerts->front().find("gone.log"), std::string::npos) << alerts->front();

    // None readable: back to waiting, with the alert.
    alerts->clear();
    data->loadSet({missing, dir.filePath("also-gone.log").toStdString()});
    ASSERT_TRUE(pumpUntil([&] { return !alerts->empty(); }));
    ASSERT_TRUE(waitUntilSettled());
    EXPECT_EQ(data->status(), Data::Status::waiting);
    EXPECT_TRUE(data->setPaths().empty());
    EXPECT_NE(alerts->front().find("also-gone.log"), std::string::npos) << alerts->front();
}

TEST(SetName, SaysARotationByItsLiveFileElseHowManyFiles) {
    struct Case {
        std::vector<std::string> paths;
        std::string name;
    };
    const std::vector<Case> cases = {
        {{"/logs/app.log.2.gz", "/logs/app.log.1", "/logs/app.log"}, "app.log and 2 rotated files"},
        {{"/logs/app.log", "/logs/app.log.1"}, "app.log and 1 rotated file"},
        {{"/logs/app-2026-03-03.log", "/logs/app.log"}, "app.log and 1 rotated file"},
        // Another folder, or a file that is no rotation of the others.
        {{"/old/app.log.1", "/logs/app.log"}, "2 files"},
        {{"/logs/app.log", "/logs/db.log", "/logs/app.log.1"}, "3 files"},
        {{"/a/web.log", "/b/web.log"}, "2 files"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(setName(c.paths), c.name) << c.paths.front();
    }
}

// A terminal on PATH that records its arguments, each ended by a NUL, and no editor setting.
class RecordingTerminal {
  public:
    RecordingTerminal() : oldPath_(qgetenv("PATH")) {
        const QByteArray out = dir.filePath("args").toUtf8();
        for (const QString& name :
             {QStringLiteral("x-terminal-emulator"), QStringLiteral("xterm")}) {
            QFile file(dir.filePath(name));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" + out +
                       ".tmp'\n/bin/mv '" + out + ".tmp' '" + out + "'\n");
            file.close();
            file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        qputenv("PATH", dir.path().toLocal8Bit());
        QSettings("Quorvane", "Quorvane").remove(QLatin1String(EditorCommand::SETTING));
    }
    ~RecordingTerminal() { qputenv("PATH", oldPath_); }
    QStringList arguments() {
        const QString file = dir.filePath("args");
        if (!pumpUntil([&] { return QFile::exists(file); })) {
            return {"(the terminal never ran)"};
        }
        QFile in(file);
        EXPECT_TRUE(in.open(QIODevice::ReadOnly));
        QStringList out;
        for (const QByteArray& part : in.readAll().split('\0')) {
            out << QString::fromUtf8(part);
        }
        out.removeLast();
        QFile::remove(file);
        return out;
    }
    QTemporaryDir dir;

  private:
    QByteArray oldPath_;
};

TEST_F(SetModelTest, TheDetailsNameEachOccurrencesFileAndTheTerminalOpensThatFileAtItsLine) {
    const Rotation files = writeRotation(dir);
    data->loadSet({files.older, files.newer});
    ASSERT_TRUE(waitUntilSettled());
    ShownRecords shown(*data);
    shown.takeList(data->records());
    LogView view(shown);
    view.resize(1400, 700);
    view.show();
    std::vector<int64_t> positions(shown.records().size());
    std::iota(positions.begin(), positions.end(), 0);
    view.setPositions(positions);
    const auto payment = std::find_if(
        shown.records().begin(), shown.records().end(),
        [](const Log& log) { return log.text.find("Payment") != std::string_view::npos; });
    ASSERT_NE(payment, shown.records().end());
    const int row = static_cast<int>(payment - shown.records().begin());
    view.toggleRow(row);
    ASSERT_NE(view.builtRowFor(payment->id()), nullptr);
    LineDetails* details = view.builtRowFor(payment->id())->details();
    ASSERT_NE(details, nullptr);
    QListView* list = details->occurrenceList();
    ASSERT_EQ(list->model()->rowCount(), 2);
    EXPECT_EQ(list->model()->index(0, 0).data().toString(), QStringLiteral("app.log.1 line 1:"));
    EXPECT_EQ(list->model()->index(1, 0).data().toString(), QStringLiteral("app.log line 0:"));

    RecordingTerminal terminal;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(list->model()->index(1, 0)).center());
    EXPECT_TRUE(visibleTexts(details).contains(QStringLiteral("Trace at app.log line 0:")))
        << visibleTexts(details).join('|').toStdString();
    details->terminalButton()->click();
    const QStringList second = terminal.arguments();
    ASSERT_EQ(second.size(), 4) << second.join(' ').toStdString();
    EXPECT_EQ(second.at(2), QStringLiteral("+1"));
    EXPECT_EQ(second.at(3), QString::fromStdString(files.newer));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(list->model()->index(0, 0)).center());
    details->terminalButton()->click();
    const QStringList first = terminal.arguments();
    ASSERT_EQ(first.size(), 4) << first.join(' ').toStdString();
    EXPECT_EQ(first.at(2), QStringLiteral("+2"));
    EXPECT_EQ(first.at(3), QString::fromStdString(files.older));
}

TEST(ShortFileNames, TakeAsMuchOfThePathAsTellsTwoApart) {
    EXPECT_EQ(shortFileNames({"/logs/app.log.1", "/logs/app.log"}),
              (std::vector<std::string>{"app.log.1", "app.log"}));
    EXPECT_EQ(shortFileNames({"/a/web/x.log", "/b/web/x.log", "/b/db.log"}),
              (std::vector<std::string>{"a/web/x.log", "b/web/x.log", "db.log"}));
    EXPECT_EQ(shortFileNames({"x.log", "/b/x.log"}),
              (std::vector<std::string>{"x.log", "b/x.log"}));
}

class SetWindowTest : public ::testing::Test, public PipelineFixtureBase {
  protected:
    void SetUp() override {
        QSettings("Quorvane", "Quorvane").remove("Main Window");
        window = std::make_unique<MainWindow>();
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        content = new ContentView(*bridge, window.get(), window.get());
        layout->addWidget(content);
        window->show();
    }
    void TearDown() override {
        drainBackground();
        window.reset();
    }
    std::unique_ptr<MainWindow> window;
    ContentView* content = nullptr;
};

TEST_F(SetWindowTest, ADropOfSeveralFilesOpensThemAsOneListNamedInTitleAndStatus) {
    const Rotation files = writeRotation(dir);
    ASSERT_NE(content->loadingView(), nullptr);
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(files.older)),
                  QUrl::fromLocalFile(QString::fromStdString(files.newer))});
    ASSERT_TRUE(content->loadingView()->performDrop(&mime));
    ASSERT_TRUE(pumpUntil([&] { return content->mainLayout() != nullptr; }));
    ASSERT_TRUE(waitUntilSettled());
    EXPECT_EQ(data->records()->logs.size(), 3U);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("app.log and 1 rotated file"));
    auto* status = content->mainLayout()->findChild<StatusLine*>();
    ASSERT_NE(status, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return !status->text().isEmpty(); }));
    EXPECT_TRUE(status->text().startsWith(QStringLiteral("app.log and 1 rotated file")))
        << status->text().toStdString();
    EXPECT_TRUE(status->text().contains(QStringLiteral("5 lines"))) << status->text().toStdString();
}

}  // namespace
