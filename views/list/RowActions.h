#pragma once

#include <QRect>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "views/settings/EditorCommand.h"

struct Log;
class DecodedCopies;
class File;

// The two actions of an opened row's trace header. Both act on the selected line.
namespace RowActions {

// The most bytes of a trace that go to the clipboard: a longer one is cut there (at a
// character), since the clipboard holds it twice over as UTF-16 and hands it to other
// programs whole.
inline constexpr size_t COPY_LIMIT = size_t{64} << 20;
struct Copied {
    size_t bytes = 0;   // of the trace, copied
    size_t total = 0;   // of the whole trace
    bool done = false;  // false when memory ran out and the clipboard is as it was
    bool cut() const { return done && bytes < total; }
};
// Replaces the clipboard's contents with the trace text of `line`, as plain text, up to
// COPY_LIMIT bytes.
Copied copyTrace(const Log& log, int64_t line);
void copyText(const QString& text);

// How a terminal is started for the editor: the program and its whole argument vector.
struct TerminalCommand {
    QString program;
    QStringList arguments;
};

// The command that opens `path` in the editor (EditorCommand) at the given zero-based line.
// Debian's x-terminal-emulator when it is on PATH, otherwise xterm; xterm is placed at the
// top-left corner of `screen` (the available area of the screen the window is on) and sized
// to fit it, other terminals keep their own size. Absent when no terminal is found, or the
// editor command is refused (EditorCommand::refusal).
std::optional<TerminalCommand> terminalCommand(const QString& path, int64_t line,
                                               const QRect& screen,
                                               const EditorCommand::Sources& editor);

// Starts the terminal with no shell in between, so the path arrives as one argument
// whatever characters it holds. A terminal that cannot be started prints an "error: " line
// and nothing else happens; so does an editor command that is refused. Returns whether it
// started. Without a screen, the primary one.
bool openInTerminal(const QString& path, int64_t line, const QRect& screen = QRect());

// The program's decoded copies (DecodedCopies.h), in a private folder under the folder for
// temporary files (QStandardPaths), else under $XDG_RUNTIME_DIR; removed when the program
// ends.
DecodedCopies& decodedCopies();

// What "Open in Terminal" opens for `file`, named `path`: the path itself, or for a file
// another program would not read as we do (an archive, UTF-16, standard input) its decoded
// copy, written the first time. Empty when the copy could not be written; `error` says why.
QString pathToOpen(const std::shared_ptr<const File>& file, const QString& path, QString* error);

}  // namespace RowActions
