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
#include "views/window/LogPaneLink.h"
#include "views/window/GoToDialog.h"
#include "views/list/FileLinesView.h"
#include "views/controls/HistogramStrip.h"
#include "core/input/DecodedCopies.h"
#include "core/input/File.h"
#include "core/query/TimeRange.h"
#include "tests/core/Archives.h"
#include "tests/app/ChildProcess.h"
#include <QDir>
#include <cstdio>
#include <optional>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <sys/stat.h>
#include "views/list/LineDetails.h"
#include "views/list/LineView.h"
#include "views/list/LogView.h"
#include "views/list/ShownRecords.h"
#include "views/settings/EditorCommand.h"
#include "views/list/RowActions.h"
#include <QFile>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <numeric>
#include <filesystem>
#include "views/window/RecentFiles.h"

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
        // What is left of a set when the rest could not be read.
        {{"/logs/app.log.1"}, "app.log.1"},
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

// Three files of one day: a kind of error in all of them, one only in the last, a warning
// only in the first. In time, Payment occurs in a, b, a, b, c.
struct ThreeFiles {
    std::string a, b, c;
};
ThreeFiles writeThreeFiles(const QTemporaryDir& dir, const QString& cName = "c.log",
                           const QByteArray& cBytes = {}) {
    ThreeFiles files;
    files.a = writeFile(dir, "a.log",
                        "2026-03-04 10:00:00,000 [ERROR] [w-1] [Orders] - Payment 1 failed\n"
                        "2026-03-04 10:04:00,000 [ERROR] [w-1] [Orders] - Payment 2 failed\n"
                        "2026-03-04 10:05:00,000 [WARN] [w-1] [Orders] - Slow disk 3\n");
    files.b = writeFile(dir, "b.log",
                        "2026-03-04 10:02:00,000 [ERROR] [w-2] [Orders] - Payment 3 failed\n"
                        "2026-03-04 10:06:00,000 [ERROR] [w-2] [Orders] - Payment 4 failed\n");
    const QByteArray c =
        "2026-03-04 10:03:00,000 [ERROR] [w-3] [Orders] - Queue full\n"
        "2026-03-04 10:07:00,000 [ERROR] [w-3] [Orders] - Payment 5 failed\n";
    files.c = writeFile(dir, cName, cBytes.isEmpty() ? c : cBytes);
    return files;
}

class SetLayoutTest : public ::testing::Test, public PipelineFixtureBase {
  protected:
    void load(const std::vector<std::string>& paths) {
        data->loadSet(paths);
        ASSERT_TRUE(waitUntilSettled());
        ASSERT_EQ(data->status(), Data::Status::loaded);
        if (!layout) {
            layout = std::make_unique<MainLayout>(*bridge, nullptr);
            layout->resize(1400, 900);
            layout->show();
        }
        ASSERT_TRUE(pumpUntil([&] {
            return layout->shownRecords().list() == data->records() &&
                   !layout->shownRecords().timeline().empty();
        }));
    }
    void TearDown() override {
        layout.reset();
        drainBackground();
    }
    LogView* list() const { return layout->logView(); }
    const Log* shown(std::string_view text) const {
        for (size_t row = 0; row < list()->rowCount(); ++row) {
            if (list()->recordAt(row).text.find(text) != std::string_view::npos) {
                return &list()->recordAt(row);
            }
        }
        return nullptr;
    }
    QAction* fileAction(const QString& text) const {
        for (QAction* action : layout->filesButton()->menu()->actions()) {
            if (action->text() == text) {
                return action;
            }
        }
        ADD_FAILURE() << "no menu entry " << text.toStdString();
        static QAction none;
        return &none;
    }
    // The origins' files of a shown record's occurrences.
    std::vector<uint32_t> filesOf(const Log& log) const {
        std::vector<uint32_t> out;
        for (const int64_t ordinal : log.lineNum) {
            out.push_back(data->records()->set->origins.at(static_cast<size_t>(ordinal)).file());
        }
        return out;
    }
    std::unique_ptr<MainLayout> layout;
};

TEST_F(SetLayoutTest, TheFileFilterShowsWhatWasSeenInThePickedFilesOnly) {
    const ThreeFiles files = writeThreeFiles(dir);
    load({files.a, files.b, files.c});
    QToolButton* button = layout->filesButton();
    ASSERT_TRUE(button->isVisibleTo(layout.get()));
    EXPECT_EQ(button->text(), QStringLiteral("Files: all"));
    const Log whole = *shown("Payment");
    ASSERT_EQ(whole.occurrenceCount(), 5U);

    struct Case {
        std::vector<QString> unpicked;
        // Which of the whole record's occurrences are left.
        std::vector<size_t> payments;
        bool queue, slowDisk;
        QString label;
    };
    const std::vector<Case> cases = {
        {{"b.log", "c.log"}, {0, 2}, false, true, "Files: 1 of 3"},
        {{"a.log"}, {1, 3, 4}, true, false, "Files: 2 of 3"},
        {{}, {0, 1, 2, 3, 4}, true, true, "Files: all"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label.toStdString());
        fileAction("All files")->trigger();
        for (const QString& name : c.unpicked) {
            fileAction(name)->trigger();
        }
        EXPECT_EQ(button->text(), c.label);
        EXPECT_EQ(fileAction("a.log")->isChecked(),
                  std::find(c.unpicked.begin(), c.unpicked.end(), "a.log") == c.unpicked.end());
        const Log* payment = shown("Payment");
        ASSERT_NE(payment, nullptr);
        ASSERT_EQ(payment->occurrenceCount(), c.payments.size());
        // Count, first and last seen are those of the picked files' occurrences.
        for (size_t k = 0; k < c.payments.size(); ++k) {
            EXPECT_EQ(payment->dateAtLine[k], whole.dateAtLine[c.payments[k]]);
            EXPECT_EQ(payment->lineNum[k], whole.lineNum[c.payments[k]]);
        }
        EXPECT_EQ(shown("Queue full") != nullptr, c.queue);
        EXPECT_EQ(shown("Slow disk") != nullptr, c.slowDisk);
        EXPECT_EQ(layout->countLabel()->text(),
                  QString::number(1 + (c.queue ? 1 : 0) + (c.slowDisk ? 1 : 0)) + " logs");
        // The charts and the strip count the same occurrences, once their timeline is built.
        ASSERT_TRUE(pumpUntil([&] { return !layout->shownRecords().timeline().empty(); }));
        payment = shown("Payment");
        const Sparkline line = layout->shownRecords().sparkline(*payment, 40);
        EXPECT_EQ(std::accumulate(line.columns.begin(), line.columns.end(), uint64_t{0}),
                  c.payments.size());
        uint64_t strip = 0;
        for (const Timeline::Counts& bucket : layout->histogramStrip()->totals()) {
            strip += std::accumulate(bucket.begin(), bucket.end(), uint64_t{0});
        }
        EXPECT_EQ(strip, c.payments.size() + (c.queue ? 1 : 0) + (c.slowDisk ? 1 : 0));
    }

    // The last file picked stays picked: the list never shows none.
    fileAction("All files")->trigger();
    fileAction("a.log")->trigger();
    fileAction("c.log")->trigger();
    fileAction("b.log")->trigger();
    EXPECT_TRUE(fileAction("b.log")->isChecked());
    EXPECT_EQ(button->text(), QStringLiteral("Files: 1 of 3"));

    // Search, a time range and the sort work on what the files give.
    fileAction("All files")->trigger();
    fileAction("a.log")->trigger();
    const auto ms = [&](size_t k) { return *millisOf(whole.dateAtLine[k]); };
    layout->setTimeRange(TimeRange{ms(1), ms(3) + 1});
    const Log* payment = shown("Payment");
    ASSERT_NE(payment, nullptr);
    EXPECT_EQ(filesOf(*payment), (std::vector<uint32_t>{1, 1}));
    EXPECT_NE(shown("Queue full"), nullptr);
    QTest::keyClicks(layout->searchField(), "Queue");
    EXPECT_EQ(list()->rowCount(), 1U);
    EXPECT_NE(shown("Queue full"), nullptr);
    layout->searchField()->clear();
    layout->setTimeRange(std::nullopt);
    EXPECT_EQ(filesOf(*shown("Payment")), (std::vector<uint32_t>{1, 1, 2}));
    EXPECT_EQ(button->text(), QStringLiteral("Files: 2 of 3"));

    // The set read again (a reload, another day or layout) keeps the choice; another set
    // drops it.
    const uint64_t before = data->logArrayVersion();
    ASSERT_TRUE(data->reload());
    ASSERT_TRUE(pumpUntil([&] {
        return data->logArrayVersion() > before && data->status() == Data::Status::loaded;
    }));
    ASSERT_TRUE(pumpUntil([&] { return layout->shownRecords().list() == data->records(); }));
    EXPECT_EQ(button->text(), QStringLiteral("Files: 2 of 3"));
    EXPECT_EQ(shown("Payment")->occurrenceCount(), 3U);
    load({files.a, files.b});
    EXPECT_EQ(button->text(), QStringLiteral("Files: all"));
    EXPECT_EQ(shown("Payment")->occurrenceCount(), 4U);
    EXPECT_TRUE(fileAction("a.log")->isChecked());
    // One file has no such control.
    data->reopen(files.a);
    ASSERT_TRUE(waitUntilSettled());
    ASSERT_TRUE(pumpUntil([&] { return layout->shownRecords().list() == data->records(); }));
    EXPECT_FALSE(button->isVisibleTo(layout.get()));
    EXPECT_EQ(shown("Payment")->occurrenceCount(), 2U);
}

TEST_F(SetLayoutTest, TheLogViewShowsTheFileOfTheOccurrenceAndWalksAcrossFiles) {
    const ThreeFiles files = writeThreeFiles(dir);
    load({files.a, files.b, files.c});
    LogPane* pane = layout->logPane();
    FileLinesView* lines = pane->lines();
    // At first the newest file, as with one file the file on view.
    EXPECT_EQ(lines->file()->getPath(), files.c);
    EXPECT_EQ(pane->titleLabel()->text(), QStringLiteral("Log: c.log"));

    const Log* payment = shown("Payment");
    ASSERT_NE(payment, nullptr);
    size_t row = 0;
    while (row < list()->rowCount() && &list()->recordAt(row) != payment) {
        ++row;
    }
    list()->toggleRow(row);
    LineView* view = list()->builtRowFor(payment->id());
    ASSERT_NE(view, nullptr);
    QListView* occurrences = view->details()->occurrenceList();
    ASSERT_EQ(occurrences->model()->rowCount(), 5);
    // A double click on the second occurrence (b.log line 0) shows b.log there.
    QTest::mouseDClick(occurrences->viewport(), Qt::LeftButton, {},
                       occurrences->visualRect(occurrences->model()->index(1, 0)).center());
    ASSERT_TRUE(pane->isVisibleTo(layout.get()));
    EXPECT_EQ(lines->file()->getPath(), files.b);
    EXPECT_EQ(pane->titleLabel()->text(), QStringLiteral("Log: b.log"));
    EXPECT_EQ(lines->currentLine(), 0);
    // The record's lines of this file are marked, by this file's lines.
    EXPECT_TRUE(lines->shownLine(0).marked);
    EXPECT_TRUE(lines->shownLine(1).marked);
    EXPECT_EQ(lines->shownLine(0).text().toStdString(),
              "2026-03-04 10:02:00,000 [ERROR] [w-2] [Orders] - Payment 3 failed");
    // Go to line: a line of the file the log view shows; the list goes to what was seen
    // there, in the set's order.
    EXPECT_EQ(layout->goTo(GoToTarget{.line = 1, .instant = {}}), QString());
    EXPECT_EQ(lines->file()->getPath(), files.b);
    EXPECT_EQ(lines->currentLine(), 1);
    EXPECT_EQ(view->details()->selectedLine(), payment->lineNum[3]);
    EXPECT_EQ(layout->goTo(GoToTarget{.line = 2, .instant = {}}),
              QStringLiteral("The file has 2 lines (0 to 1)"));
    lines->showLine(0);

    // F8 and Shift+F8 walk in time across the files: a 1, b 1, c 1, then no later line.
    struct Step {
        bool forward;
        std::string file;
        int64_t line;
    };
    const std::vector<Step> walk = {{true, files.a, 1},  {true, files.b, 1},  {true, files.c, 1},
                                    {false, files.b, 1}, {false, files.a, 1}, {false, files.b, 0},
                                    {false, files.a, 0}};
    for (const Step& step : walk) {
        QTest::keyClick(layout.get(), Qt::Key_F8,
                        step.forward ? Qt::NoModifier : Qt::ShiftModifier);
        EXPECT_EQ(lines->file()->getPath(), step.file);
        EXPECT_EQ(lines->currentLine(), step.line);
    }
    EXPECT_EQ(pane->titleLabel()->text(), QStringLiteral("Log: a.log"));
    EXPECT_FALSE(lines->shownLine(2).marked);
    QTest::keyClick(layout.get(), Qt::Key_F8, Qt::ShiftModifier);
    EXPECT_EQ(pane->noteLabel()->text(), QStringLiteral("No earlier line of this record"));
    EXPECT_EQ(lines->file()->getPath(), files.a);
    // From a line between two of its own, the walk goes on from there: after a's line 1
    // (10:04) comes b's line 1 (10:06).
    lines->showLine(2);
    QTest::keyClick(layout.get(), Qt::Key_F8);
    EXPECT_EQ(lines->file()->getPath(), files.b);
    EXPECT_EQ(lines->currentLine(), 1);

    // Choosing an occurrence in the details (a single click) shows its file too.
    QTest::mouseClick(occurrences->viewport(), Qt::LeftButton, {},
                      occurrences->visualRect(occurrences->model()->index(4, 0)).center());
    EXPECT_EQ(lines->file()->getPath(), files.c);
    EXPECT_EQ(lines->currentLine(), 1);
    EXPECT_EQ(pane->titleLabel()->text(), QStringLiteral("Log: c.log"));
    // Chosen while the pane is hidden, shown by F6: that file, the record's lines marked.
    QTest::keyClick(layout.get(), Qt::Key_F6);
    ASSERT_FALSE(pane->isVisibleTo(layout.get()));
    QTest::mouseClick(occurrences->viewport(), Qt::LeftButton, {},
                      occurrences->visualRect(occurrences->model()->index(2, 0)).center());
    QTest::keyClick(layout.get(), Qt::Key_F6);
    ASSERT_TRUE(pane->isVisibleTo(layout.get()));
    EXPECT_EQ(lines->file()->getPath(), files.a);
    EXPECT_EQ(lines->currentLine(), 1);
    EXPECT_TRUE(lines->shownLine(0).marked);
    EXPECT_TRUE(lines->shownLine(1).marked);
    EXPECT_FALSE(lines->shownLine(2).marked);
    EXPECT_TRUE(pane->nextButton()->isEnabled());
    // With the list narrowed to some files, the walk keeps to them.
    fileAction("All files")->trigger();
    fileAction("b.log")->trigger();
    lines->showLine(0);
    ASSERT_NE(list()->builtRowFor(shown("Payment")->id()), nullptr);
    emit list()->occurrenceChosen(shown("Payment")->id(), shown("Payment")->lineNum[0], true);
    EXPECT_EQ(lines->file()->getPath(), files.a);
    QTest::keyClick(layout.get(), Qt::Key_F8);
    EXPECT_EQ(lines->file()->getPath(), files.a);
    EXPECT_EQ(lines->currentLine(), 1);
    QTest::keyClick(layout.get(), Qt::Key_F8);
    EXPECT_EQ(lines->file()->getPath(), files.c);
    EXPECT_EQ(lines->currentLine(), 1);

    // One file: the pane's title is as ever.
    data->reopen(files.a);
    ASSERT_TRUE(waitUntilSettled());
    ASSERT_TRUE(pumpUntil([&] { return layout->shownRecords().list() == data->records(); }));
    EXPECT_EQ(pane->titleLabel()->text(), QStringLiteral("Log"));
    EXPECT_EQ(lines->file()->getPath(), files.a);
}

TEST_F(SetLayoutTest, OpenInTerminalOnAnArchiveOrUtf16OpensItsDecodedTextAtTheSameLine) {
    const std::string plainC =
        "2026-03-04 10:03:00,000 [ERROR] [w-3] [Orders] - Queue full\n"
        "2026-03-04 10:07:00,000 [ERROR] [w-3] [Orders] - Payment 5 failed\n";
    const std::string gzipped = archive::gzip(plainC);
    const ThreeFiles files = writeThreeFiles(
        dir, "c.log.gz", QByteArray(gzipped.data(), static_cast<qsizetype>(gzipped.size())));
    const std::string utf16 = archive::utf16(plainC, false);
    const std::string wide =
        writeFile(dir, "wide.log", QByteArray(utf16.data(), static_cast<qsizetype>(utf16.size())));
    RecordingTerminal terminal;
    // The editor's arguments for the last occurrence of Payment.
    const auto openLast = [&]() -> QStringList {
        const Log* payment = shown("Payment");
        if (payment == nullptr) {
            return {"(no record)"};
        }
        size_t row = 0;
        while (&list()->recordAt(row) != payment) {
            ++row;
        }
        if (list()->builtRowFor(payment->id()) == nullptr ||
            list()->builtRowFor(payment->id())->details() == nullptr) {
            list()->toggleRow(row);
        }
        LineDetails* details = list()->builtRowFor(payment->id())->details();
        QListView* occurrences = details->occurrenceList();
        const QModelIndex last =
            occurrences->model()->index(occurrences->model()->rowCount() - 1, 0);
        QTest::mouseClick(occurrences->viewport(), Qt::LeftButton, {},
                          occurrences->visualRect(last).center());
        details->terminalButton()->click();
        return terminal.arguments();
    };
    const std::string folder = [&] {
        load({files.a, files.b, files.c});
        const QStringList args = openLast();
        EXPECT_EQ(args.size(), 4) << args.join(' ').toStdString();
        EXPECT_EQ(args.value(2), QStringLiteral("+2"));
        const std::string copy = args.value(3).toStdString();
        // In the program's private folder, the decoded text, readable by its owner only.
        const std::string in = RowActions::decodedCopies().folder();
        EXPECT_FALSE(in.empty());
        EXPECT_EQ(copy, in + "/c.log");
        QFile written(QString::fromStdString(copy));
        EXPECT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_EQ(written.readAll().toStdString(), plainC);
        struct stat info {};
        EXPECT_EQ(::stat(copy.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600U);
        EXPECT_EQ(::stat(in.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700U);
        // Opened again: the same copy.
        EXPECT_EQ(openLast().value(3).toStdString(), copy);
        return in;
    }();

    // One archive, or one UTF-16 file, alone: its decoded text too, at the line of ours.
    struct Alone {
        std::string path;
        std::string copy;
    };
    for (const Alone& alone :
         {Alone{files.c, folder + "/c.log"}, Alone{wide, folder + "/wide.log"}}) {
        SCOPED_TRACE(alone.path);
        data->reopen(alone.path);
        ASSERT_TRUE(waitUntilSettled());
        ASSERT_TRUE(pumpUntil([&] { return layout->shownRecords().list() == data->records(); }));
        const QStringList args = openLast();
        ASSERT_EQ(args.size(), 4) << args.join(' ').toStdString();
        EXPECT_EQ(args.at(2), QStringLiteral("+2"));
        EXPECT_EQ(args.at(3).toStdString(), alone.copy);
        QFile written(args.at(3));
        EXPECT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_EQ(written.readAll().toStdString(), plainC);
    }
    // A plain file opens as itself.
    data->reopen(files.b);
    ASSERT_TRUE(waitUntilSettled());
    ASSERT_TRUE(pumpUntil([&] { return layout->shownRecords().list() == data->records(); }));
    EXPECT_EQ(openLast().value(3).toStdString(), files.b);
}

// The lines the log view should mark for `log` in file `f` of the list: each occurrence's
// line there and the trace lines (tab-led) under it, read from the file as it is on disk.
std::vector<int64_t> linesOfRecordIn(const RecordList& list, const Log& log, uint32_t f) {
    QFile file(QString::fromStdString(list.set->paths.at(f)));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> text = file.readAll().split('\n');
    std::vector<int64_t> out;
    for (const int64_t ordinal : log.lineNum) {
        const SetOrigin origin = list.set->origins.at(static_cast<size_t>(ordinal));
        if (origin.file() != f) {
            continue;
        }
        out.push_back(origin.line());
        for (auto l = static_cast<qsizetype>(origin.line()) + 1;
             l < text.size() && text[l].startsWith('\t'); ++l) {
            out.push_back(l);
        }
    }
    return out;
}

std::vector<int64_t> markedLines(const FileLinesView& lines) {
    std::vector<int64_t> out;
    for (int64_t l = 0; l < lines.lineCount(); ++l) {
        if (lines.shownLine(l).marked) {
            out.push_back(l);
        }
    }
    return out;
}

// A followed set whose app.log grows and is rotated while the log view shows it: the view
// marks exactly the record's lines of the file it shows, occurrences and traces, and the
// title, status line, file filter and Open in Terminal follow the files as they are now.
TEST_F(SetWindowTest, AFollowedSetKeepsItsMarksNamesAndPicksThroughGrowthRotationAndAddFile) {
    const auto line = [](int minute, const char* rest) {
        return QByteArray("2026-03-04 10:0") + QByteArray::number(minute) + ":00,000 " + rest;
    };
    const std::string api =
        writeFile(dir, "api.log", line(0, "[ERROR] [w-1] [Orders] - Payment 1 failed\n"));
    const std::string app =
        writeFile(dir, "app.log",
                  line(1,
                       "[ERROR] [w-2] [Orders] - Payment 3 failed\n\tat Pay.charge\n\tat "
                       "Pay.run\n") +
                      line(2, "[WARN] [w-2] [Orders] - Slow disk 3\n"));
    const auto append = [](const std::string& path, const QByteArray& bytes) {
        QFile file(QString::fromStdString(path));
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(bytes);
    };
    data->setFollowing(true);
    content->openFiles({api, app});
    ASSERT_TRUE(pumpUntil([&] { return content->mainLayout() != nullptr; }));
    ASSERT_TRUE(waitUntilSettled());
    ASSERT_TRUE(data->isFollowingFile());
    MainLayout* layout = content->mainLayout();
    LogView* list = layout->logView();
    FileLinesView* lines = layout->logPane()->lines();
    const auto settledOn = [&](uint64_t version, size_t files) {
        data->followCheck();
        return pumpUntil([&] {
            return data->logArrayVersion() > version && data->setPaths().size() == files &&
                   data->status() == Data::Status::loaded &&
                   layout->shownRecords().list() == data->records();
        });
    };
    const auto paymentRow = [&]() -> std::optional<size_t> {
        for (size_t row = 0; row < list->rowCount(); ++row) {
            if (list->recordAt(row).text.find("Payment") != std::string_view::npos) {
                return row;
            }
        }
        return std::nullopt;
    };
    const auto fileAction = [&](const QString& text) -> QAction* {
        for (QAction* action : layout->filesButton()->menu()->actions()) {
            if (action->text() == text) {
                return action;
            }
        }
        return nullptr;
    };
    // Each occurrence of Payment chosen in turn: its file on view, that file's lines of the
    // record marked and no other.
    const auto checkEveryOccurrence = [&](const char* when) {
        SCOPED_TRACE(when);
        const std::optional<size_t> row = paymentRow();
        ASSERT_TRUE(row);
        const Log& payment = list->recordAt(*row);
        const Records records = data->records();
        const std::vector<QString> names = [&] {
            std::vector<QString> out;
            for (const std::string& name : shortFileNames(records->set->paths)) {
                out.push_back(QString::fromStdString(name));
            }
            return out;
        }();
        for (size_t k = 0; k < payment.occurrenceCount(); ++k) {
            const SetOrigin origin =
                records->set->origins.at(static_cast<size_t>(payment.lineNum[k]));
            emit list->occurrenceChosen(payment.id(), payment.lineNum[k], true);
            EXPECT_EQ(layout->logPane()->titleLabel()->text(), "Log: " + names.at(origin.file()));
            EXPECT_EQ(lines->currentLine(), origin.line());
            EXPECT_EQ(markedLines(*lines), linesOfRecordIn(*records, payment, origin.file()))
                << "occurrence " << k << " in " << names.at(origin.file()).toStdString();
        }
    };
    layout->logViewAction()->setChecked(true);
    ASSERT_TRUE(paymentRow());
    list->setCurrentRow(*paymentRow());
    checkEveryOccurrence("as loaded");

    // app.log grows: the occurrence from before keeps its trace lines marked beside the new
    // one's.
    append(app, line(3, "[ERROR] [w-2] [Orders] - Payment 4 failed\n\tat Pay.retry\n"));
    ASSERT_TRUE(settledOn(data->logArrayVersion(), 2));
    EXPECT_EQ(markedLines(*lines), (std::vector<int64_t>{0, 1, 2, 4, 5}));
    checkEveryOccurrence("app.log grown");

    // Narrowed to app.log, then app.log is rotated: its text is app.log.1 now, a new app.log
    // is made beside it and written to.
    fileAction("api.log")->trigger();
    EXPECT_EQ(layout->filesButton()->text(), QStringLiteral("Files: 1 of 2"));
    // The record stays current, its lines marked, though the list's records are others.
    EXPECT_EQ(markedLines(*lines), (std::vector<int64_t>{0, 1, 2, 4, 5}));
    std::filesystem::rename(app, app + ".1");
    writeFile(dir, "app.log",
              line(5, "[ERROR] [w-2] [Orders] - Payment 5 failed\n\tat Pay.again\n") +
                  line(6, "[ERROR] [w-2] [Orders] - Queue full\n"));
    ASSERT_TRUE(settledOn(data->logArrayVersion(), 3));
    EXPECT_EQ(data->setPaths(), (std::vector<std::string>{api, app + ".1", app}));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("3 files"));
    EXPECT_TRUE(layout->statusLine()->text().startsWith(QStringLiteral("3 files")))
        << layout->statusLine()->text().toStdString();
    // The renamed file keeps its pick, and so does the file that took its name.
    ASSERT_NE(fileAction("app.log.1"), nullptr);
    EXPECT_FALSE(fileAction("api.log")->isChecked());
    EXPECT_TRUE(fileAction("app.log.1")->isChecked());
    EXPECT_TRUE(fileAction("app.log")->isChecked());
    EXPECT_EQ(layout->filesButton()->text(), QStringLiteral("Files: 2 of 3"));
    // The log view keeps the text it showed, under its new name, at the line it was on.
    EXPECT_EQ(layout->logPane()->titleLabel()->text(), QStringLiteral("Log: app.log.1"));
    EXPECT_EQ(lines->currentLine(), 4);
    EXPECT_EQ(markedLines(*lines), (std::vector<int64_t>{0, 1, 2, 4, 5}));
    ASSERT_EQ(list->recordAt(*paymentRow()).occurrenceCount(), 3U);
    checkEveryOccurrence("rotated");

    // Open in Terminal on an occurrence of the renamed file: that file, by its new name.
    {
        RecordingTerminal terminal;
        const size_t row = *paymentRow();
        if (!list->rowIsOpen(row)) {
            list->toggleRow(row);
        }
        LineDetails* details = list->builtRowFor(list->recordAt(row).id())->details();
        ASSERT_NE(details, nullptr);
        QListView* occurrences = details->occurrenceList();
        ASSERT_EQ(occurrences->model()->rowCount(), 3);
        EXPECT_EQ(occurrences->model()->index(1, 0).data().toString(),
                  QStringLiteral("app.log.1 line 4:"));
        QTest::mouseClick(occurrences->viewport(), Qt::LeftButton, {},
                          occurrences->visualRect(occurrences->model()->index(1, 0)).center());
        details->terminalButton()->click();
        const QStringList args = terminal.arguments();
        ASSERT_EQ(args.size(), 4) << args.join(' ').toStdString();
        EXPECT_EQ(args.at(2), QStringLiteral("+5"));
        EXPECT_EQ(args.at(3), QString::fromStdString(app + ".1"));
    }

    // The new app.log grows; a file is added: it is picked, the others keep their picks.
    append(app, line(7, "[ERROR] [w-2] [Orders] - Payment 6 failed\n\tat Pay.last\n"));
    ASSERT_TRUE(settledOn(data->logArrayVersion(), 3));
    checkEveryOccurrence("the new app.log grown");
    const std::string db =
        writeFile(dir, "db.log", line(8, "[ERROR] [w-3] [Orders] - Payment 7 failed\n"));
    const uint64_t before = data->logArrayVersion();
    ASSERT_TRUE(data->addFiles({db}));
    ASSERT_TRUE(settledOn(before, 4));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("4 files"));
    EXPECT_TRUE(layout->statusLine()->text().startsWith(QStringLiteral("4 files")));
    ASSERT_NE(fileAction("db.log"), nullptr);
    EXPECT_TRUE(fileAction("db.log")->isChecked());
    EXPECT_FALSE(fileAction("api.log")->isChecked());
    EXPECT_EQ(layout->filesButton()->text(), QStringLiteral("Files: 3 of 4"));
    checkEveryOccurrence("a file added");
}

// Run as a child by the test after it: writes a copy through the program's own owner of
// decoded copies and prints its path, then ends as the program does, returning from main.
TEST(DecodedCopiesAtExit, DISABLED_ChildWritesACopy) {
    const QByteArray source = qgetenv("QUORVANE_COPY_SOURCE");
    if (source.isEmpty()) {
        GTEST_SKIP() << "run by TheProgramsCopiesAreRemovedWhenItEnds";
    }
    const std::shared_ptr<File> file = File::open(source.toStdString());
    ASSERT_NE(file, nullptr);
    QString error;
    const QString path = RowActions::pathToOpen(file, QString::fromLocal8Bit(source), &error);
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly)) << path.toStdString();
    std::printf("copy:%s\ntext:%s", path.toLocal8Bit().constData(), written.readAll().constData());
    std::fflush(stdout);
}

TEST(DecodedCopiesAtExit, TheProgramsCopiesAreRemovedWhenItEnds) {
    QTemporaryDir dir;
    const std::string text = "2026-03-04 10:03:00,000 [ERROR] [w-3] [Orders] - Queue full\n";
    const std::string gz = archive::gzip(text);
    const std::string archived =
        writeFile(dir, "c.log.gz", QByteArray(gz.data(), static_cast<qsizetype>(gz.size())));
    char self[4096] = {};
    ASSERT_GT(::readlink("/proc/self/exe", self, sizeof(self) - 1), 0);
    // An archive, and standard input, which no editor could read again.
    struct Case {
        std::string source;
        std::optional<std::string> input;
        std::string name;
    };
    for (const Case& c :
         {Case{archived, std::nullopt, "/c.log"}, Case{"-", text, "/standard-input.log"}}) {
        SCOPED_TRACE(c.source);
        QTemporaryDir temp;
        ChildOptions options;
        options.environment = {"QUORVANE_COPY_SOURCE=" + c.source,
                               "TMPDIR=" + temp.path().toStdString()};
        options.input = c.input;
        const ChildResult child =
            runChild({self, "--gtest_also_run_disabled_tests",
                      "--gtest_filter=DecodedCopiesAtExit.DISABLED_ChildWritesACopy"},
                     options);
        ASSERT_EQ(child.exitCode, 0) << describe(child);
        const size_t at = child.out.find("copy:");
        ASSERT_NE(at, std::string::npos) << describe(child);
        const std::string copy = child.out.substr(at + 5, child.out.find('\n', at) - at - 5);
        // It was written in a folder under the temporary files' folder the child was given...
        EXPECT_EQ(copy.rfind(temp.path().toStdString() + "/quorvane-", 0), 0U) << copy;
        EXPECT_TRUE(copy.size() > c.name.size() &&
                    copy.substr(copy.size() - c.name.size()) == c.name)
            << copy;
        EXPECT_NE(child.out.find("text:" + text), std::string::npos) << describe(child);
        // ...and nothing of it is left now that the child has ended (Qt may leave a runtime
        // folder of its own there).
        EXPECT_FALSE(QFile::exists(QString::fromStdString(copy)));
        EXPECT_EQ(QDir(temp.path()).entryList({"quorvane-*"}, QDir::AllEntries | QDir::Hidden),
                  QStringList());
    }
}

}  // namespace
