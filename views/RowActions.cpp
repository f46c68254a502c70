/*
 * Puts trace text on the clipboard and starts a terminal running nano on a file. openInTerminal
 * takes its command from terminalCommand, launches it detached and reports failures through diag;
 * no state is kept between calls.
 */
#include "RowActions.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>

#include "Diagnostics.h"
#include "Log.h"
#include "Text.h"

namespace RowActions {

namespace {

// Wide and as tall as the screen allows, at the top-left corner.
const char* const XTERM_GEOMETRY = "200x300+0+0";

void reportError(const QString& reason) {
    diag(("error:  " + reason).toStdString());
}

// A dangling link has an empty canonical path, so the name is empty and the answer is false.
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
    // A line without a trace copies an empty text, replacing what the clipboard held.
    const std::optional<std::string_view> trace = log.traceAt(line);
    const std::u16string text = decodeToUtf16(trace.value_or(std::string_view()));
    copyText(QString::fromStdU16String(text));
}

std::optional<TerminalCommand> terminalCommand(const QString& path, int64_t line) {
    QString program = QStandardPaths::findExecutable("x-terminal-emulator");
    if (program.isEmpty()) {
        program = QStandardPaths::findExecutable("xterm");
    }
    if (program.isEmpty()) {
        return std::nullopt;
    }
    TerminalCommand command{program, {}};
    if (isXterm(program)) {
        command.arguments << "-geometry" << XTERM_GEOMETRY;
    }
    command.arguments << "-e"
                      << "nano"
                      << "+" + QString::number(line + 1) << path;
    return command;
}

bool openInTerminal(const QString& path, int64_t line) {
    const std::optional<TerminalCommand> command = terminalCommand(path, line);
    if (!command) {
        reportError("no terminal found: neither x-terminal-emulator nor xterm is on PATH");
        return false;
    }
    QProcess process;
    process.setProgram(command->program);
    process.setArguments(command->arguments);
    // Success means the terminal was launched; a later failure of nano inside it is not seen here.
    // The detached terminal outlives the local QProcess.
    if (!process.startDetached()) {
        reportError(command->program + ": " + process.errorString());
        return false;
    }
    return true;
}

}  // namespace RowActions
