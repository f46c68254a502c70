#include "views/settings/EditorCommand.h"

#include <QFileInfo>
#include <QProcessEnvironment>
#include <QSettings>
#include <QStandardPaths>
#include <cassert>
#include <optional>

namespace EditorCommand {

namespace {

// How each known editor is told the line: before the file, or joined to it.
enum class LineForm { plusLine, plusLineColumn, fileColonLine };

struct Known {
    const char* name;
    LineForm form;
    // Run in a terminal, an editor that can also open a window of its own must not.
    const char* inTerminal;
};

const Known KNOWN[] = {
    {"vi", LineForm::plusLine, nullptr},
    {"vim", LineForm::plusLine, nullptr},
    {"nvim", LineForm::plusLine, nullptr},
    {"nano", LineForm::plusLine, nullptr},
    {"emacs", LineForm::plusLine, "-nw"},
    // micro reads "file:line" only with an option that is off by default.
    {"micro", LineForm::plusLineColumn, nullptr},
    {"hx", LineForm::fileColonLine, nullptr},
    {"helix", LineForm::fileColonLine, nullptr},
};

// The editor a program name stands for: Debian installs vim as vim.basic or vim.tiny and
// emacs as emacs-gtk or emacs-nox, often behind /usr/bin/editor-style links.
std::optional<Known> knownEditor(const QString& program) {
    QStringList names{QFileInfo(program).fileName()};
    const QString found =
        program.contains(u'/') ? program : QStandardPaths::findExecutable(program);
    if (!found.isEmpty()) {
        names << QFileInfo(QFileInfo(found).canonicalFilePath()).fileName();
    }
    for (QString name : names) {
        name = name.section(u'.', 0, 0).section(u'-', 0, 0);
        for (const Known& known : KNOWN) {
            if (name == QLatin1String(known.name)) {
                return known;
            }
        }
    }
    return std::nullopt;
}

// Words as a POSIX shell splits them (blanks, single and double quotes, backslashes),
// without any of its expansions: nothing here is ever run by a shell.
QStringList splitWords(const QString& line) {
    QStringList words;
    QString word;
    bool inWord = false;
    QChar quote;
    for (qsizetype at = 0; at < line.size(); ++at) {
        const QChar c = line[at];
        if (quote == u'\'') {
            if (c == u'\'') {
                quote = QChar();
            } else {
                word += c;
            }
        } else if (quote == u'"') {
            if (c == u'"') {
                quote = QChar();
            } else if (c == u'\\' && at + 1 < line.size() &&
                       QStringView(u"$`\"\\").contains(line[at + 1])) {
                word += line[++at];
            } else {
                word += c;
            }
        } else if (c == u' ' || c == u'\t' || c == u'\n') {
            if (inWord) {
                words << word;
                word.clear();
                inWord = false;
            }
        } else {
            inWord = true;
            if (c == u'\'' || c == u'"') {
                quote = c;
            } else if (c == u'\\' && at + 1 < line.size()) {
                word += line[++at];
            } else {
                word += c;
            }
        }
    }
    if (inWord) {
        words << word;
    }
    return words;
}

// Replaces the placeholders in one pass, so a path that holds "{line}" stays as it is.
QString substitute(const QString& argument, const QString& path, const QString& line,
                   bool* usedFile) {
    QString result;
    for (qsizetype at = 0; at < argument.size();) {
        if (argument.mid(at, 6) == QLatin1String("{file}")) {
            result += path;
            *usedFile = true;
            at += 6;
        } else if (argument.mid(at, 6) == QLatin1String("{line}")) {
            result += line;
            at += 6;
        } else {
            result += argument[at++];
        }
    }
    return result;
}

// A POSIX shell reads its -c argument as code: a path pasted into it would be run.
bool isShell(const QString& program) {
    static const QStringList SHELLS{"sh", "bash", "dash", "zsh", "ksh", "mksh", "ash", "yash"};
    return SHELLS.contains(QFileInfo(program).fileName());
}

// The word a shell runs as its script: the first operand after an option group that holds
// "c" ("-c", "-lc", "-ec"), or -1 when the words run no script given inline.
qsizetype scriptWord(const QStringList& words) {
    if (words.isEmpty() || !isShell(words.front())) {
        return -1;
    }
    bool command = false;
    for (qsizetype at = 1; at < words.size(); ++at) {
        const QString& word = words[at];
        if (word == QLatin1String("--")) {
            return command && at + 1 < words.size() ? at + 1 : -1;
        }
        if (word.size() > 1 && (word[0] == u'-' || word[0] == u'+')) {
            command = command || (word[0] == u'-' && word[1] != u'-' && word.contains(u'c'));
            continue;
        }
        return command ? at : -1;
    }
    return -1;
}

// The script with {file} turned into a reference to the first positional parameter, quoted
// for where it stands (bare, inside double quotes, inside single quotes), so the shell
// expands the path as one word and never parses it.
QString substituteInScript(const QString& script, const QString& line, bool* usedFile) {
    QString result;
    QChar quote;
    for (qsizetype at = 0; at < script.size();) {
        const QChar c = script[at];
        if (script.mid(at, 6) == QLatin1String("{file}")) {
            result += quote == u'"'    ? QStringLiteral("$1")
                      : quote == u'\'' ? QStringLiteral("'\"$1\"'")
                                       : QStringLiteral("\"$1\"");
            *usedFile = true;
            at += 6;
            continue;
        }
        if (script.mid(at, 6) == QLatin1String("{line}")) {
            result += line;
            at += 6;
            continue;
        }
        if (c == u'\\' && quote != u'\'' && at + 1 < script.size()) {
            result += c;
            result += script[at + 1];
            at += 2;
            continue;
        }
        if (quote.isNull() && (c == u'\'' || c == u'"')) {
            quote = c;
        } else if (c == quote) {
            quote = QChar();
        }
        result += c;
        ++at;
    }
    return result;
}

}  // namespace

Sources fromEnvironment() {
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    return Sources{QSettings("Quorvane", "Quorvane").value(QLatin1String(SETTING)).toString(),
                   environment.value("VISUAL"), environment.value("EDITOR")};
}

QString refusal(const Sources& sources) {
    const QStringList custom = splitWords(sources.custom);
    if (custom.isEmpty()) {
        return QString();
    }
    // A terminal handed a single word after -e that it cannot execute runs it with
    // "$SHELL -c" (xterm does): a program word made of the path would let the file's name
    // be read as a shell command.
    if (custom.front().contains(QLatin1String("{file}"))) {
        return "the editor command \"" + sources.custom +
               "\" takes its program from {file}; name the editor first, as in \"vim {file}\"";
    }
    if (custom.front().isEmpty()) {
        return "the editor command \"" + sources.custom + "\" names no program";
    }
    return QString();
}

QStringList command(const QString& path, int64_t line, const Sources& sources) {
    const QString number = QString::number(line + 1);
    const QStringList custom = splitWords(sources.custom);
    if (!refusal(sources).isEmpty()) {
        return {};
    }
    if (!custom.isEmpty()) {
        QStringList arguments;
        bool usedFile = false;
        const qsizetype script = scriptWord(custom);
        for (qsizetype at = 0; at < custom.size(); ++at) {
            if (at != script) {
                arguments << substitute(custom[at], path, number, &usedFile);
                continue;
            }
            bool inScript = false;
            arguments << substituteInScript(custom[at], number, &inScript);
            if (inScript) {
                // $0 names the script in the shell's messages; $1 is the path.
                arguments << QStringLiteral("quorvane") << path;
                usedFile = true;
            }
        }
        if (!usedFile) {
            arguments << path;
        }
        assert(arguments.size() >= 2);
        return arguments;
    }
    for (const QString& variable : {sources.visual, sources.editor}) {
        QStringList arguments = splitWords(variable);
        if (arguments.isEmpty()) {
            continue;
        }
        const std::optional<Known> known = knownEditor(arguments.front());
        if (!known) {
            continue;
        }
        if (known->inTerminal != nullptr && !arguments.contains(known->inTerminal)) {
            arguments.insert(1, known->inTerminal);
        }
        switch (known->form) {
            case LineForm::plusLine:
                arguments << "+" + number << path;
                break;
            case LineForm::plusLineColumn:
                arguments << "+" + number + ":1" << path;
                break;
            case LineForm::fileColonLine:
                arguments << path + ":" + number;
                break;
        }
        return arguments;
    }
    return {"nano", "+" + number, path};
}

}  // namespace EditorCommand
