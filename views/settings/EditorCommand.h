#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>

// The editor that "Open in Terminal" runs, as the whole argument vector; never a shell line.
namespace EditorCommand {

// The settings key of a command of the user's own, such as "vim -R +{line} {file}": it is
// split into arguments as a shell would split it (quotes, backslashes), and then {file} and
// {line} are replaced inside each argument, so a path arrives as one argument whatever it
// holds. Without {file} the path is added as the last argument.
inline constexpr const char* SETTING = "Editor/command";

// Where the choice comes from, first to last: the setting, $VISUAL, $EDITOR. An editor
// from the environment is used only if it is one whose way to open at a line is known
// (vi, vim, nvim, nano, emacs, micro, helix); otherwise, and by default, nano.
struct Sources {
    QString custom;
    QString visual;
    QString editor;
};
Sources fromEnvironment();

// The editor's argv opening `path` with the cursor on the zero-based `line` (editors count
// from 1): always the program and then at least one argument (the path has one of its
// own), so no terminal takes it for a shell line. Empty when refusal() says why not.
QStringList command(const QString& path, int64_t line, const Sources& sources);
// Why the custom command cannot be run, or empty: its program word comes from {file}, or
// is empty.
QString refusal(const Sources& sources);

}  // namespace EditorCommand
