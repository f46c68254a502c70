/*
 * Tests the actions on an open row: copying a trace and opening the log at a line in an editor
 * inside a terminal. PATH is pointed at a temporary folder of small shell scripts that act as the
 * terminal and write the arguments they receive to a file. A test calls openInTerminal or clicks
 * the button, waits for that file and compares the arguments. Other tests choose the editor
 * through the settings and the environment, and check that no shell runs a log's file name as
 * code. Failures are read from a captured diagnostic sink.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>
#include <mutex>

#include "core/base/Diagnostics.h"
#include "views/settings/EditorCommand.h"
#include "core/text/Formatters.h"
#include "views/list/LineDetails.h"
#include "LogFixtures.h"
#include "views/list/RowActions.h"
#include "ViewTestSupport.h"

namespace {

// Collects diagnostic lines while it lives. The lock covers both the sink and the reader, and
// lines() returns a copy, so a caller can go through it while more lines arrive.
class DiagnosticLines {
  public:
    DiagnosticLines() {
        setDiagnosticSink([this](std::string_view line) {
            std::lock_guard lock(mutex_);
            lines_.emplace_back(line);
        });
    }
    // The sink holds a pointer to this object, so it must be removed before the members are
    // destroyed.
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
    // PATH is replaced and not extended, so a terminal installed on the machine can never be
    // started. Scripts must therefore call outside programs by full path, as with /bin/mv.
    StandInPath() : oldPath_(qgetenv("PATH")) { qputenv("PATH", dir.path().toLocal8Bit()); }
    ~StandInPath() { qputenv("PATH", oldPath_); }

    // A program that writes its arguments, each ended by a NUL, to `name`.args.
    QString recorder(const QString& name) {
        // The arguments go to a .tmp file that is renamed at the end, so whoever waits for the
        // .args file never reads it half written. The NUL after each argument keeps spaces, quotes
        // and newlines inside an argument intact.
        const QString out = dir.filePath(name + ".args");
        write(name, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" +
                        out.toUtf8() + ".tmp'\n/bin/mv '" + out.toUtf8() + ".tmp' '" +
                        out.toUtf8() + "'\n");
        return out;
    }
    // The file is closed before it is made executable, since Linux refuses to run a file that is
    // still open for writing.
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

// Waits for the script to finish and splits its file into arguments. On a timeout it returns one
// readable entry, so the caller's comparison fails with a message that says why.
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
    // "-e\0nano\0" splits into "-e", "nano" and an empty part after the last NUL, which is not an
    // argument.
    arguments.removeLast();  // after the last terminator
    return arguments;
}

// A list showing one record that occurs at lines 41 and 50, its details open.
class OpenRow : public ::testing::Test {
  protected:
    // The order matters: the details exist only once the row has been laid out and toggled open.
    // The row is looked up by 41, the line of its first occurrence, not by its index in the list.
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
    // Borrowed from the row that the view built, never deleted here.
    LineDetails* details = nullptr;
};

TEST_F(OpenRow, CopyPutsOnlyTheSelectedTraceOnTheClipboardReplacingWhatWasThere) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText("older text");
    details->copyButton()->click();
    // Nothing has been clicked yet, so the first occurrence is selected when the details open.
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
    // The second argument is the line of the occurrence, here 3, not its position among the
    // occurrences. An empty trace must still replace the older text.
    RowActions::copyTrace(log, 3);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "");
}

TEST_F(OpenRow, OpenInTerminalHandsTheEditorThePathWholeAndTheLineCountedFromOne) {
    StandInPath path;
    const QString args = path.recorder("x-terminal-emulator");
    // xterm is available as well, so choosing it first would leave args unwritten and fail the
    // test.
    path.recorder("xterm");
    // Set after the details were opened, so the path is read when the button is clicked. Its
    // spaces, quotes, $HOME and backslash must all arrive unchanged in one argument.
    source.path = "/tmp/my logs/it's a \"test\" $HOME \\ \xc3\xbc.log";

    details->terminalButton()->click();
    EXPECT_EQ(recordedArguments(args),
              (QStringList{"-e", "nano", "+42", QString::fromStdString(source.path)}));

    // Without this the wait would end at once on the file from the first click.
    QFile::remove(args);
    select(1);
    details->terminalButton()->click();
    // Lines are stored from zero and editors count from one, so the occurrence at 50 opens at +51.
    EXPECT_EQ(recordedArguments(args).value(2), "+51");
}

TEST(RowActions, WithoutXTerminalEmulatorXtermIsStartedAtTheTopLeftCorner) {
    StandInPath path;
    const QString args = path.recorder("xterm");
    ASSERT_TRUE(RowActions::openInTerminal("/var/log/a b.log", 0));
    const QStringList arguments = recordedArguments(args);
    // The six are -geometry, its value, -e, nano, the line and the path.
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
        // The script exists and is executable, but its interpreter does not, so the failure comes
        // only when the system tries to run it.
        path.write("x-terminal-emulator", "#!/nonexistent/interpreter\n");
        EXPECT_FALSE(RowActions::openInTerminal("/var/log/a.log", 4));
    }
    const std::vector<std::string> lines = diagnostics.lines();
    // Each of the two attempts reports exactly one line.
    ASSERT_EQ(lines.size(), 2u);
    for (const std::string& line : lines) {
        // rfind with position 0 finds a match only at the very start, so this tests for a prefix.
        EXPECT_EQ(line.rfind("error:  ", 0), 0u) << line;
        EXPECT_GT(line.size(), std::string("error:  ").size()) << "the reason is missing";
    }
}

}  // namespace

namespace {

// The editor's environment and setting for one test, restored afterwards.
class EditorChoice {
  public:
    // Sets both variables and the setting for the life of the object. Build a new one for each
    // case, inside the loop, so that nothing carries over to the next.
    EditorChoice(const char* visual, const char* editor, const QString& custom) {
        set("VISUAL", visual);
        set("EDITOR", editor);
        QSettings("Quorvane", "Quorvane").setValue(EditorCommand::SETTING, custom);
    }
    ~EditorChoice() {
        qunsetenv("VISUAL");
        qunsetenv("EDITOR");
        QSettings("Quorvane", "Quorvane").remove(EditorCommand::SETTING);
    }

  private:
    // A null value unsets the variable, which differs from setting it to an empty text.
    static void set(const char* name, const char* value) {
        if (value == nullptr) {
            qunsetenv(name);
        } else {
            qputenv(name, value);
        }
    }
};

// A null visual or editor means that the variable is not set. The custom command is always written
// to the settings.
struct EditorCase {
    const char* visual;
    const char* editor;
    const char* custom;
    QStringList expected;  // {path} stands for the path, {line} is 42
};

TEST(RowActions, TheEditorComesFromTheSettingThenVisualThenEditorElseNano) {
    // The path itself contains "{line}", which must survive when the placeholders are replaced.
    const QString path = "/tmp/my logs/it's \"a\" $HOME {line} \xc3\xbc.log";
    // Each row gives VISUAL, EDITOR, the setting and the arguments expected after -e. With "code
    // --wait" in VISUAL and "vi" in EDITOR, the first is passed over and vi is used; with "code
    // --wait" alone the result is nano. A custom command without {file}, such as "less +{line}",
    // gets the path added as its last argument.
    const EditorCase cases[] = {
        {nullptr, nullptr, "", {"nano", "+42", "{path}"}},
        {nullptr, "vim", "", {"vim", "+42", "{path}"}},
        {nullptr, "vi", "", {"vi", "+42", "{path}"}},
        {nullptr, "/opt/nvim/bin/nvim", "", {"/opt/nvim/bin/nvim", "+42", "{path}"}},
        {nullptr, "nano", "", {"nano", "+42", "{path}"}},
        {nullptr, "vim -u NONE", "", {"vim", "-u", "NONE", "+42", "{path}"}},
        // In a terminal, emacs must not open a window of its own.
        {nullptr, "emacs", "", {"emacs", "-nw", "+42", "{path}"}},
        {nullptr, "emacs -nw", "", {"emacs", "-nw", "+42", "{path}"}},
        {nullptr, "micro", "", {"micro", "+42:1", "{path}"}},
        {nullptr, "hx", "", {"hx", "{path}:42"}},
        {nullptr, "helix", "", {"helix", "{path}:42"}},
        // Debian's names for vim and emacs, and links to them.
        {nullptr, "vim.basic", "", {"vim.basic", "+42", "{path}"}},
        {nullptr, "editor", "", {"editor", "+42", "{path}"}},
        {"emacs", "vim", "", {"emacs", "-nw", "+42", "{path}"}},
        // An editor whose way to a line is not known is passed over.
        {"code --wait", "vi", "", {"vi", "+42", "{path}"}},
        {nullptr, "code --wait", "", {"nano", "+42", "{path}"}},
        {nullptr, "   ", "", {"nano", "+42", "{path}"}},
        // The setting beats the environment; its placeholders are replaced inside arguments,
        // once, so the path's own "{line}" stays.
        {"vim",
         "vim",
         "gvim --remote-silent +{line} {file}",
         {"gvim", "--remote-silent", "+42", "{path}"}},
        {nullptr, nullptr, "'my editor' --goto={file}:{line}", {"my editor", "--goto={path}:42"}},
        {nullptr, nullptr, "less +{line}", {"less", "+42", "{path}"}},
        // Split as a shell splits words, and nothing more: no variable is expanded.
        {nullptr,
         nullptr,
         "\"my \\\"ed\\\"\" a\\ b '$HOME' {file}",
         {"my \"ed\"", "a b", "$HOME", "{path}"}},
    };
    StandInPath standIn;
    const QString args = standIn.recorder("x-terminal-emulator");
    // An editor link, resolved as Debian's alternatives are.
    standIn.write("vim.basic", "#!/bin/sh\n");
    // The name "editor" says nothing about the program, so the link has to be followed to
    // vim.basic to learn how it takes a line.
    ASSERT_TRUE(QFile::link(standIn.dir.filePath("vim.basic"), standIn.dir.filePath("editor")));
    for (const EditorCase& c : cases) {
        EditorChoice choice(c.visual, c.editor, c.custom);
        // All cases share one output file, so the last case's arguments are removed before the
        // next terminal starts.
        QFile::remove(args);
        ASSERT_TRUE(RowActions::openInTerminal(path, 41));
        QStringList expected{"-e"};
        for (const QString& part : c.expected) {
            // Only {path} is filled in here, so a "{line}" inside the path stays as it is. The
            // copy is needed because replace() changes the string it is called on.
            expected << QString(part).replace("{path}", path);
        }
        EXPECT_EQ(recordedArguments(args), expected)
            << (c.visual ? c.visual : "-") << " / " << (c.editor ? c.editor : "-") << " / "
            << c.custom;
    }
}

TEST(RowActions, XtermFitsTheScreenTheWindowIsOn) {
    StandInPath path;
    const QString args = path.recorder("xterm");
    // The screen does not start at 0,0, as on a second monitor, so the window's position must
    // include the screen's offset.
    const QRect screen(1600, 24, 1280, 1000);
    ASSERT_TRUE(RowActions::openInTerminal("/var/log/a.log", 9, screen));
    const QStringList arguments = recordedArguments(args);
    ASSERT_GE(arguments.size(), 2);
    ASSERT_EQ(arguments[0], "-geometry");
    const QRegularExpressionMatch match =
        QRegularExpression("^(\\d+)x(\\d+)\\+(\\d+)\\+(\\d+)$").match(arguments[1]);
    ASSERT_TRUE(match.hasMatch()) << arguments[1].toStdString();
    const int columns = match.captured(1).toInt();
    const int rows = match.captured(2).toInt();
    // In xterm's own 6 x 13 cells, with room for its border and a title bar.
    EXPECT_LE(columns * 6, screen.width());
    EXPECT_LE(rows * 13 + 40, screen.height());
    EXPECT_GT(rows * 13, screen.height() * 3 / 4) << "uses the screen's height";
    EXPECT_EQ(match.captured(3).toInt(), screen.x());
    EXPECT_EQ(match.captured(4).toInt(), screen.y());
    EXPECT_EQ(arguments.mid(2), (QStringList{"-e", "nano", "+10", "/var/log/a.log"}));
}

TEST(RowActions, ARelativePathReachesTheEditorAsAnAbsoluteOne) {
    StandInPath path;
    const QString args = path.recorder("x-terminal-emulator");
    // The name starts with a dash, so an editor given it unchanged would take it for options. An
    // absolute path starts with a slash. The file need not exist for the terminal to start.
    ASSERT_TRUE(RowActions::openInTerminal("-rf +3.log", 0));
    EXPECT_EQ(recordedArguments(args),
              (QStringList{"-e", "nano", "+1", QFileInfo("-rf +3.log").absoluteFilePath()}));
}

TEST_F(OpenRow, AnOccurrencesTooltipIsItsWholeRow) {
    QListView* list = details->occurrenceList();
    const QModelIndex first = list->model()->index(0, 0);
    const QString whole =
        "line 41: " + QString::fromStdString(formatLongText(1614852000)) + " [main]";
    EXPECT_EQ(first.data(Qt::ToolTipRole).toString(), whole);
    const QPoint at = list->visualRect(first).center();
    // The event needs the position twice: within the viewport to find the item, and on the screen
    // to place the tooltip.
    QHelpEvent help(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(list->viewport(), &help);
    EXPECT_EQ(QToolTip::text(), whole);
    // The tooltip is shared by the whole application, so it is hidden before the next test.
    QToolTip::hideText();
}

}  // namespace

namespace {

// A terminal that does what xterm does with "-e": a lone word it is given there is run by
// "sh -c" (xterm falls back to "$SHELL -c" when it cannot execute it), more words are a
// program and its arguments. It runs in its own folder and records its arguments.
QString shellFallbackTerminal(StandInPath& path) {
    const QByteArray dir = path.dir.path().toUtf8();
    // The arguments are recorded first but renamed to terminal.args last, so once that file exists
    // the shell has finished and its effects can be checked. The script changes to its own folder
    // so that a "touch pwned" would leave its file where the test looks, and it restores a normal
    // PATH for the shell so that touch could be found.
    path.write("x-terminal-emulator",
               "#!/bin/sh\ncd '" + dir +
                   "' || exit 1\n"
                   "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > args.tmp\n"
                   "while [ $# -gt 0 ] && [ \"$1\" != -e ]; do shift; done\n"
                   "shift\n"
                   "if [ $# -eq 1 ]; then PATH=/usr/bin:/bin /bin/sh -c \"$1\" 2>/dev/null; fi\n"
                   "/bin/mv args.tmp terminal.args\n");
    return path.dir.filePath("terminal.args");
}

TEST(RowActions, NoEditorSettingLetsTheFileNameReachAShell) {
    StandInPath standIn;
    const QString args = shellFallbackTerminal(standIn);
    QTemporaryDir logs;
    // Each touch sits behind a different piece of shell syntax and makes a differently named file,
    // so a failure shows which one was run. The quotes, $c, backslash and star check that the name
    // also stays whole.
    const QString path = logs.filePath(
        "x;touch pwned;$(touch pwned2)`touch pwned3`|touch pwned4&'a b'\"$c\"\\ *.log");
    const QStringList pwned{"pwned", "pwned2", "pwned3", "pwned4"};
    struct Case {
        const char* editor;
        const char* custom;
    };
    // Every command here must start a terminal, with the path kept apart from the program word. In
    // "{line} {file}" the program word is just 42, which the path does not affect.
    const Case accepted[] = {
        {"vi", ""},
        {"vim", ""},
        {"nvim", ""},
        {"nano", ""},
        {"emacs", ""},
        {"micro", ""},
        {"hx", ""},
        {"helix", ""},
        {nullptr, ""},  // nano by default
        {nullptr, "less"},
        {nullptr, "less {file}"},
        {nullptr, "vim +{line} {file}"},
        {nullptr, "'my editor' --goto={file}:{line}"},
        {nullptr, "{line} {file}"},
    };
    for (const Case& c : accepted) {
        SCOPED_TRACE(std::string(c.editor ? c.editor : "-") + " / " + c.custom);
        EditorChoice choice(nullptr, c.editor, c.custom);
        QFile::remove(args);
        ASSERT_TRUE(RowActions::openInTerminal(path, 41));
        const QStringList arguments = recordedArguments(args);
        const qsizetype e = arguments.indexOf("-e");
        ASSERT_GE(e, 0) << arguments.join(' ').toStdString();
        // A single word after -e is what the terminal script would hand to a shell, so there must
        // be a program and at least one argument.
        EXPECT_GE(arguments.size() - e - 1, 2) << "program and arguments, never one word";
        // Starts two places after -e, past the program word. It looks for the path inside an
        // argument because some editors take it joined to other text, as in "{file}:{line}".
        EXPECT_TRUE(std::any_of(arguments.begin() + e + 2, arguments.end(),
                                [&](const QString& a) { return a.contains(path); }))
            << "the path whole, after the program: " << arguments.join(' ').toStdString();
        for (const QString& name : pwned) {
            EXPECT_FALSE(QFile::exists(standIn.dir.filePath(name))) << name.toStdString();
        }
    }

    // A program word that the path would make: refused before any terminal starts.
    DiagnosticLines diagnostics;
    // In the first three the path would be part of the program word, and in the last the program
    // word is empty. EDITOR is set to vim below, so the test also shows that a refused setting
    // does not fall back to it.
    const char* refused[] = {"{file}", "'cat {file}'", "{file}.sh --now", "'' {file}"};
    for (const char* custom : refused) {
        SCOPED_TRACE(custom);
        EditorChoice choice(nullptr, "vim", custom);
        QFile::remove(args);
        EXPECT_FALSE(RowActions::openInTerminal(path, 41));
    }
    // Nothing signals that a terminal did not start, so the test gives one time to appear before
    // it checks that no file was written.
    QTest::qWait(200);
    EXPECT_FALSE(QFile::exists(args)) << "a terminal was started";
    for (const QString& name : pwned) {
        EXPECT_FALSE(QFile::exists(standIn.dir.filePath(name))) << name.toStdString();
    }
    const std::vector<std::string> lines = diagnostics.lines();
    // One line for each refused command, in the order they were tried, and each quotes the command
    // as it was typed.
    ASSERT_EQ(lines.size(), std::size(refused));
    for (size_t k = 0; k < lines.size(); ++k) {
        EXPECT_EQ(lines[k].rfind("error:  the editor command \"" + std::string(refused[k]), 0), 0u)
            << lines[k];
    }
}

// A custom command may be a shell script ("sh -c '...{file}...'"): the shell reads the
// script as code, so the path reaches it as a parameter, whatever quotes surround {file}.
TEST(RowActions, AShellScriptCommandGetsThePathAsAParameter) {
    StandInPath standIn;
    const QByteArray dir = standIn.dir.path().toUtf8();
    // A terminal that runs what follows -e, as a real one does, and then says it is done.
    standIn.write("x-terminal-emulator",
                  "#!/bin/sh\ncd '" + dir +
                      "' || exit 1\n"
                      "while [ $# -gt 0 ] && [ \"$1\" != -e ]; do shift; done\n"
                      "shift\n"
                      "PATH=/usr/bin:/bin \"$@\" 2>/dev/null\n"
                      "/usr/bin/touch ran\n");
    QTemporaryDir logs;
    const QString path = logs.filePath(
        "x;touch pwned;$(touch pwned2)`touch pwned3`|touch pwned4&'a b'\"$c\"\\ *.log");
    // The scripts really read this log, so it must exist with known contents. Its odd name is then
    // tested from end to end.
    QFile log(path);
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    log.write("the log's text\n");
    log.close();
    // The placeholder appears bare, in double quotes and in single quotes, and the option that
    // introduces the script appears as -c, as -lc and after another option. The last script also
    // checks that {line} becomes 42.
    const char* scripts[] = {
        "sh -c 'cat {file} > out'",
        "bash -lc \"cat \\\"{file}\\\" > out\"",
        "sh -c \"cat '{file}' > out\"",
        "dash -e -c 'test {line} = 42 && cat -- {file} > out'",
    };
    for (const char* custom : scripts) {
        SCOPED_TRACE(custom);
        EditorChoice choice(nullptr, nullptr, custom);
        // Both files are removed so that results from the previous script cannot satisfy this
        // pass.
        QFile::remove(standIn.dir.filePath("ran"));
        QFile::remove(standIn.dir.filePath("out"));
        ASSERT_TRUE(RowActions::openInTerminal(path, 41));
        // Waiting for "out" would not be enough, because the shell creates it before cat has
        // written anything.
        ASSERT_TRUE(pumpUntil([&] { return QFile::exists(standIn.dir.filePath("ran")); }));
        QFile out(standIn.dir.filePath("out"));
        ASSERT_TRUE(out.open(QIODevice::ReadOnly)) << "the script did not read the file";
        // Equal contents show that the shell received the path as one whole word.
        EXPECT_EQ(out.readAll(), "the log's text\n");
        for (const char* name : {"pwned", "pwned2", "pwned3", "pwned4"}) {
            EXPECT_FALSE(QFile::exists(standIn.dir.filePath(name))) << name;
        }
    }
}

}  // namespace

namespace {

TEST_F(OpenRow, ARefusedEditorCommandIsSaidBesideTheButtons) {
    StandInPath standIn;
    const QString args = standIn.recorder("x-terminal-emulator");
    DiagnosticLines diagnostics;
    EditorChoice choice(nullptr, nullptr, "{file}");
    details->terminalButton()->click();
    // isVisibleTo asks whether the note is shown within the details, whatever the state of the
    // windows above them.
    EXPECT_TRUE(details->copyNote()->isVisibleTo(details));
    EXPECT_TRUE(details->copyNote()->text().startsWith(
        "The editor command \"{file}\" takes its program from {file}"))
        << details->copyNote()->text().toStdString();
    // Gives a terminal started by mistake time to write its arguments before their absence is
    // checked.
    QTest::qWait(100);
    EXPECT_FALSE(QFile::exists(args)) << "a terminal was started";
    EXPECT_EQ(diagnostics.lines().size(), 1u);

    // The note belongs to the last attempt, so choosing another occurrence must hide it.
    select(1);
    EXPECT_FALSE(details->copyNote()->isVisibleTo(details)) << "another line clears the note";
}

}  // namespace
