#include "views/list/RowActions.h"

#include <QClipboard>
#include <QCursor>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <algorithm>

#include "core/base/Diagnostics.h"
#include "core/input/DecodedCopies.h"
#include "core/input/File.h"
#include "core/records/Log.h"
#include "core/text/Text.h"
#include "core/text/Utf8.h"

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

namespace {

// `bytes` decoded as the rows show them (Text.h), straight into the string the clipboard
// keeps: a trace of hundreds of megabytes is not decoded twice over.
QString decodeForClipboard(std::string_view bytes) {
    QString text(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    char16_t* const start = out;
    for (size_t i = 0; i < bytes.size();) {
        const utf8::Decoded d = utf8::decodeAt(bytes, i);
        if (d.codePoint < 0x10000) {
            *out++ = static_cast<char16_t>(d.codePoint);
        } else {
            const char32_t v = d.codePoint - 0x10000;
            *out++ = static_cast<char16_t>(0xD800 + (v >> 10));
            *out++ = static_cast<char16_t>(0xDC00 + (v & 0x3FF));
        }
        i += d.length;
    }
    text.resize(out - start);
    return text;
}

}  // namespace

Copied copyTrace(const Log& log, int64_t line) {
    const std::string_view trace = log.traceAt(line).value_or(std::string_view());
    std::string_view part = trace.substr(0, std::min(trace.size(), COPY_LIMIT));
    // Cut at a character, never inside one.
    while (part.size() < trace.size() && !part.empty() &&
           utf8::isContinuation(static_cast<unsigned char>(trace[part.size()]))) {
        part.remove_suffix(1);
    }
    try {
        copyText(decodeForClipboard(part));
    } catch (const std::bad_alloc&) {
        reportError("not enough memory to copy the trace of line " + QString::number(line));
        return {0, trace.size(), false};
    }
    if (part.size() < trace.size()) {
        diag("Copied " + std::to_string(part.size()) + " of the " + std::to_string(trace.size()) +
             " bytes of the trace of line " + std::to_string(line));
    }
    return {part.size(), trace.size(), true};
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

DecodedCopies& decodedCopies() {
    // Made once and destroyed as the program ends, taking its copies with it.
    static DecodedCopies copies(
        {QStandardPaths::writableLocation(QStandardPaths::TempLocation).toStdString(),
         qEnvironmentVariable("XDG_RUNTIME_DIR").toStdString()});
    return copies;
}

QString pathToOpen(const std::shared_ptr<const File>& file, const QString& path, QString* error) {
    if (file == nullptr || !DecodedCopies::needsCopy(*file)) {
        return path;
    }
    // Written on the spot, once: an archive of a gigabyte takes a moment.
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    const DecodedCopies::Copy copy = decodedCopies().copyOf(*file);
    QGuiApplication::restoreOverrideCursor();
    if (copy.path.empty()) {
        const QString why = "could not write the decoded text of " + path +
                            " to open it: " + QString::fromStdString(copy.error);
        reportError(why);
        if (error != nullptr) {
            *error = why;
        }
        return {};
    }
    return QString::fromStdString(copy.path);
}

}  // namespace RowActions
