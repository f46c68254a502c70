#include <gtest/gtest.h>

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <mutex>

#include "Diagnostics.h"
#include "LineDetails.h"
#include "LogFixtures.h"
#include "RowActions.h"
#include "ViewTestSupport.h"

namespace {

class DiagnosticLines {
  public:
    DiagnosticLines() {
        setDiagnosticSink([this](std::string_view line) {
            std::lock_guard lock(mutex_);
            lines_.emplace_back(line);
        });
    }
    ~DiagnosticLines() { setDiagnosticSink({}); }
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

  private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

// A PATH holding only stand-in programs, restored afterwards.
class StandInPath {
  public:
    StandInPath() : oldPath_(qgetenv("PATH")) { qputenv("PATH", dir.path().toLocal8Bit()); }
    ~StandInPath() { qputenv("PATH", oldPath_); }

    // A program that writes its arguments, each ended by a NUL, to `name`.args.
    QString recorder(const QString& name) {
        const QString out = dir.filePath(name + ".args");
        write(name, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" +
                        out.toUtf8() + ".tmp'\n/bin/mv '" + out.toUtf8() + ".tmp' '" +
                        out.toUtf8() + "'\n");
        return out;
    }
    void write(const QString& name, const QByteArray& script) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(script);
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QTemporaryDir dir;

  private:
    QByteArray oldPath_;
};

QStringList recordedArguments(const QString& file) {
    if (!pumpUntil([&] { return QFile::exists(file); })) {
        return {"(the stand-in terminal never ran)"};
    }
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        return {};
    }
    QStringList arguments;
    for (const QByteArray& part : in.readAll().split('\0')) {
        arguments << QString::fromUtf8(part);
    }
    arguments.removeLast();  // after the last terminator
    return arguments;
}

// A list showing one record that occurs at lines 41 and 50, its details open.
class OpenRow : public ::testing::Test {
  protected:
    void SetUp() override {
        source.logs.push_back(maker.make(Log::Title::ERROR, "Db", "Disk full",
                                         {{41, 1614852000, "main", "Disk full\n\tat a.b(C.java:1)"},
                                          {50, 1614853000, "io-2", "Disk 2 full"}}));
        view = std::make_unique<LogView>(source);
        view->resize(1400, 700);
        view->show();
        view->setPositions(source.allPositions());
        view->toggleRow(0);
        details = view->builtRowFor(41)->details();
        ASSERT_NE(details, nullptr);
    }

    void select(int row) {
        QListView* list = details->occurrenceList();
        const QRect rect = list->visualRect(list->model()->index(row, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    }

    LogMaker maker;
    VectorSource source;
    std::unique_ptr<LogView> view;
    LineDetails* details = nullptr;
};

TEST_F(OpenRow, CopyPutsOnlyTheSelectedTraceOnTheClipboardReplacingWhatWasThere) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText("older text");
    details->copyButton()->click();
    EXPECT_EQ(clipboard->text(), "Disk full\n\tat a.b(C.java:1)");

    select(1);
    details->copyButton()->click();
    EXPECT_EQ(clipboard->text(), "Disk 2 full");
}

TEST_F(OpenRow, CtrlCInTheDetailsCopiesTheSelectedTrace) {
    QGuiApplication::clipboard()->setText("older text");
    details->occurrenceList()->setFocus();
    QTest::keyClick(details->occurrenceList(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Disk full\n\tat a.b(C.java:1)");
}

TEST(RowActions, CopyingAnEmptyTraceLeavesAnEmptyText) {
    LogMaker maker;
    const Log log = maker.make(Log::Title::WARN, "P", "m", {{3, 0, "t", ""}});
    QGuiApplication::clipboard()->setText("older text");
    RowActions::copyTrace(log, 3);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "");
}

TEST_F(OpenRow, OpenInTerminalHandsTheEditorThePathWholeAndTheLineCountedFromOne) {
    StandInPath path;
    const QString args = path.recorder("x-terminal-emulator");
    path.recorder("xterm");
    source.path = "/tmp/my logs/it's a \"test\" $HOME \\ \xc3\xbc.log";

    details->terminalButton()->click();
    EXPECT_EQ(recordedArguments(args),
              (QStringList{"-e", "nano", "+42", QString::fromStdString(source.path)}));

    QFile::remove(args);
    select(1);
    details->terminalButton()->click();
    EXPECT_EQ(recordedArguments(args).value(2), "+51");
}

TEST(RowActions, WithoutXTerminalEmulatorXtermIsStartedAtTheTopLeftCorner) {
    StandInPath path;
    const QString args = path.recorder("xterm");
    ASSERT_TRUE(RowActions::openInTerminal("/var/log/a b.log", 0));
    const QStringList arguments = recordedArguments(args);
    ASSERT_EQ(arguments.size(), 6);
    EXPECT_EQ(arguments[0], "-geometry");
    EXPECT_TRUE(arguments[1].endsWith("+0+0")) << arguments[1].toStdString();
    EXPECT_EQ(arguments.mid(2), (QStringList{"-e", "nano", "+1", "/var/log/a b.log"}));
}

TEST(RowActions, ATerminalThatCannotStartPrintsAnErrorLineAndNothingElseHappens) {
    DiagnosticLines diagnostics;
    {
        StandInPath path;  // holds no terminal at all
        EXPECT_FALSE(RowActions::openInTerminal("/var/log/a.log", 4));
    }
    {
        StandInPath path;
        path.write("x-terminal-emulator", "#!/nonexistent/interpreter\n");
        EXPECT_FALSE(RowActions::openInTerminal("/var/log/a.log", 4));
    }
    const std::vector<std::string> lines = diagnostics.lines();
    ASSERT_EQ(lines.size(), 2u);
    for (const std::string& line : lines) {
        EXPECT_EQ(line.rfind("error:  ", 0), 0u) << line;
        EXPECT_GT(line.size(), std::string("error:  ").size()) << "the reason is missing";
    }
}

}  // namespace
