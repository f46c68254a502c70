#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

struct Log;

// The two actions of an opened row's trace header. Both act on the selected line.
namespace RowActions {

// Replaces the clipboard's contents with the trace text of `line`, as plain text.
void copyTrace(const Log& log, int64_t line);
void copyText(const QString& text);

// How a terminal is started for the editor: the program and its whole argument vector.
struct TerminalCommand {
    QString program;
    QStringList arguments;
};

// The command that opens `path` in nano at the given zero-based line (nano counts from 1).
// Debian's x-terminal-emulator when it is on PATH, otherwise xterm, placed at the top-left
// corner since it takes a geometry. Absent when neither is found.
std::optional<TerminalCommand> terminalCommand(const QString& path, int64_t line);

// Starts the terminal with no shell in between, so the path arrives as one argument
// whatever characters it holds. A terminal that cannot be started prints an "error: " line
// and nothing else happens. Returns whether it started.
bool openInTerminal(const QString& path, int64_t line);

}  // namespace RowActions
