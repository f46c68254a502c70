#include "views/list/RowActions.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <algorithm>

#include "core/base/Diagnostics.h"
#include "core/records/Log.h"
#include "core/text/Text.h"

namespace RowActions {

namespace {

// xterm sizes itself in characters of its font, which unless configured otherwise is the
// 6 x 13 pixel "fixed" font, inside a 2-pixel border; a window manager adds a title bar.
const int XTERM_CELL_WIDTH = 6;
const int XTERM_CELL_HEIGHT = 13;
const int XTERM_BORDERS = 2 * 2;
const int TITLE_BAR = 40;
const int MAX_COLUMNS = 200;

QString xtermGeometry(const QRect& screen) {
    const int columns =
        std::clamp((screen.width() - XTERM_BORDERS) / XTERM_CELL_WIDTH, 20, MAX_COLUMNS);
    const int rows = std::max(5, (screen.height() - XTERM_BORDERS - TITLE_BAR) / XTERM_CELL_HEIGHT);
    return QString("%1x%2+%3+%4").arg(columns).arg(rows).arg(screen.x()).arg(screen.y());
}

void reportError(const QString& reason) {
    diag(("error:  " + reason).toStdString());
}

bool isXterm(const QString& executable) {
    // x-terminal-emulator is an alternatives link; follow it to see which terminal it is.
    const QString name = QFileInfo(QFileInfo(executable).canonicalFilePath()).fileName();
    return name == "xterm" || name == "uxterm" || name == "lxterm";
}

}  // namespace

void copyText(const QString& text) {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->setText(text);
    }
}

void copyTrace(const Log& log, int64_t line) {
    const std::optional<std::string_view> trace = log.traceAt(line);
    const std::u16string text = decodeToUtf16(trace.value_or(std::string_view()));
    copyText(QString::fromStdU16String(text));
}

std::optional<TerminalCommand> terminalCommand(const QString& path, int64_t line,
                                               const QRect& screen,
                                               const EditorCommand::Sources& editor) {
    QString program = QStandardPaths::findExecutable("x-terminal-emulator");
    if (program.isEmpty()) {
        program = QStandardPaths::findExecutable("xterm");
    }
    if (program.isEmpty()) {
        return std::nullopt;
    }
    TerminalCommand command{program, {}};
    if (isXterm(program) && screen.isValid()) {
        command.arguments << "-geometry" << xtermGeometry(screen);
    }
    // A relative path that begins with "-" or "+" would reach the editor as an option.
    const QString file = QFileInfo(path).isAbsolute() ? path : QFileInfo(path).absoluteFilePath();
    const QStringList editorArguments = EditorCommand::command(file, line, editor);
    if (editorArguments.size() < 2) {
        return std::nullopt;
    }
    command.arguments << "-e" << editorArguments;
    return command;
}

bool openInTerminal(const QString& path, int64_t line, const QRect& screen) {
    QRect area = screen;
    if (!area.isValid() && QGuiApplication::primaryScreen() != nullptr) {
        area = QGuiApplication::primaryScreen()->availableGeometry();
    }
    const EditorCommand::Sources editor = EditorCommand::fromEnvironment();
    if (const QString refused = EditorCommand::refusal(editor); !refused.isEmpty()) {
        reportError(refused);
        return false;
    }
    const std::optional<TerminalCommand> command = terminalCommand(path, line, area, editor);
    if (!command) {
        reportError("no terminal found: neither x-terminal-emulator nor xterm is on PATH");
        return false;
    }
    QProcess process;
    process.setProgram(command->program);
    process.setArguments(command->arguments);
    if (!process.startDetached()) {
        reportError(command->program + ": " + process.errorString());
        return false;
    }
    return true;
}

}  // namespace RowActions
