/*
 * Turns argv into a CommandLine value, or into a one-line reason why it cannot be used, and builds
 * the help and version texts. One table of options drives the work: parseCommandLine registers its
 * rows with QCommandLineParser, then walks them again to apply what was set, and usageText lists
 * the rows that carry help. Arguments pass through decodeArgument on the way into the parser, and
 * what is kept from it comes back through encodeArgument, so bytes that are not UTF-8 survive the
 * trip. Checks that depend on several options wait until the whole table has been walked. A
 * problem found on the way ends in failure, which turns the result into an error.
 */
#include "app/CommandLine.h"

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <string_view>

#include "core/query/TimeArgument.h"
#include "core/query/TimeRange.h"
#include "core/text/Formatters.h"

namespace {

// Decides both what parseCommandLine does with an option that is set and which list of the help
// text shows it. The qt scope has no list of its own; usageText mentions those options in its
// closing words.
enum class Scope {
    everywhere,
    report,  // refused without --report, so a report option never silently does nothing
    qt,      // handed on to the application object, and only when a window opens
};

using Apply = std::optional<std::string> (*)(CommandLine&, const std::string& value);

// One row per option. A new option is a new row here (and a field in CommandLine):
// parsing, its check of scope, the help text and the completion all follow from it.
struct Option {
    const char* shortName;  // nullptr when there is none
    // Required in each row: parseCommandLine asks the parser for an option by this name, even when
    // the user typed the short one.
    const char* longName;
    // A non-null name does double duty: it makes the parser demand a value after the option, and
    // it is printed beside the option in the help.
    const char* valueName;  // nullptr for an option without value
    Scope scope;
    const char* help;  // nullptr keeps it out of --help
    // An apply function returns nullopt when it has taken the value, or the reason it refused. The
    // reason is bare text, since failure adds the program name and the pointer to --help.
    Apply apply;       // nullptr for the options that main() acts on
};

std::string quoted(const std::string& text) {
    return "'" + text + "'";
}

// --since and --until are read once the zone is known, whatever their order.
std::optional<std::string> readTime(std::optional<int64_t>& into, const char* option,
                                    const std::string& value, const std::string& zone,
                                    int64_t nowMs) {
    // The callback gives the zone's offset at a UTC instant, in milliseconds, so daylight saving
    // is taken for the date in question. A zone one hour ahead of UTC yields 3600 s * 1000 =
    // 3600000.
    into = readTimeArgument(value, nowMs, [&](int64_t utcMs) {
        return zoneOffsetSeconds(zone, static_cast<double>(utcMs) / 1000.0) * 1000;
    });
    // An unreadable time leaves the target empty and returns the reason; nullopt as the return
    // value means success.
    if (!into) {
        return "invalid time " + quoted(value) + " for '--" + option +
               "' (expected YYYY-MM-DD or YYYY-MM-DDTHH:MM[:SS[.mmm]], now, today, yesterday "
               "or an age such as 2h)";
    }
    return std::nullopt;
}

// Row order is also the order in which options are applied, whatever order they were typed in.
// With both a bad --layout and a bad --tz, the layout is the one reported, as its row comes first.
// An apply function therefore must not count on a later row having run; what needs several options
// belongs after the loop in parseCommandLine. The lambdas capture nothing, which is what lets them
// convert to the plain function pointer.
const Option OPTIONS[] = {
    {"h", "help", nullptr, Scope::everywhere, "show this help and exit", nullptr},
    {"v", "version", nullptr, Scope::everywhere, "print the version and exit", nullptr},
    {nullptr, "report", nullptr, Scope::everywhere,
     "print the records instead of opening the window", nullptr},
    {nullptr, "layout", "LAYOUT", Scope::everywhere,
     "the line layout, a preset or a conversion pattern (default: found)",
     [](CommandLine& c, const std::string& value) -> std::optional<std::string> {
         std::string error;
         // The layout stays empty when the text cannot be read, and the error string then
         // completes the message.
         c.layout = Layout::fromText(value, error);
         if (!c.layout) {
             return "bad layout: " + error;
         }
         return std::nullopt;
     }},
    {nullptr, "from", "DAY", Scope::report,
     "parse from this UTC day (YYYY-MM-DD), not the last day",
     [](CommandLine& c, const std::string& value) -> std::optional<std::string> {
         const auto day = readShortDate(value);
         if (!day) {
             return "invalid day " + quoted(value) + " for '--from' (expected YYYY-MM-DD)";
         }
         c.from = EquatableDate{*day};
         return std::nullopt;
     }},
    {nullptr, "search", "TEXT", Scope::report,
     "keep the records whose process or message contains TEXT",
     [](CommandLine& c, const std::string& value) -> std::optional<std::string> {
         c.filter.searchText = value;
         return std::nullopt;
     }},
    {nullptr, "regex", nullptr, Scope::report,
     "read the search text as a regular expression (RE2 syntax)",
     [](CommandLine& c, const std::string&) -> std::optional<std::string> {
         // Only the flag is set here. The pattern is compiled after all rows have been applied,
         // when the search text and the other filter settings are final.
         c.filter.regex = true;
         return std::nullopt;
     }},
    {nullptr, "exclude", "TEXT", Scope::report,
     "leave out the records whose process or message contains TEXT; process:NAME that "
     "process only, template:TEXT (with --grouping templates) that template only; \\, is a "
     "comma inside TEXT; repeatable",
     [](CommandLine& c, const std::string& value) -> std::optional<std::string> {
         // One value can hold several terms. A value that yields none is refused, so an exclusion
         // that would leave nothing out is reported and not ignored.
         const std::vector<std::string> terms = parseTerms(value);
         if (terms.empty()) {
             return "empty text " + quoted(value) + " for '--exclude'";
         }
         // Terms from repeated options add up, in the order they were first given, and a term
         // already present is skipped: two options that both yield "timeout" store it once.
         for (const std::string& term : terms) {
             if (std::find(c.filter.excludeTerms.begin(), c.filter.excludeTerms.end(), term) ==
                 c.filter.excludeTerms.end()) {
                 c.filter.excludeTerms.push_back(term);
             }
         }
         return std::nullopt;
     }},
    {nullptr, "sort", "ORDER", Scope::report,
     "print the records by first (seen, the default), last (seen), count or level",
     [](CommandLine& c, const std::string& value) -> std::optional<std::string> {
         const std::optional<SortOrder> order = sortOrderNamed(value);
         if (!order) {
             return "invalid order " + quoted(value) +
                    " for '--sort' (expected first, last, count or level)";
         }
         c.sort = *order;
         return std::nullopt;
     }},
    {nullptr, "case-sensitive", nullptr, Scope::report,
     "compare the search text exactly (default: ignore case)",
     [](CommandLine& c, const std::string&) -> std::optional<std::string> {
         c.filter.ignoreCase = false;
         return std::nullopt;
     }},
    {nullptr, "traces", nullptr, Scope::report,
     "search every occurrence's trace instead of the message",
     [](CommandLine& c, const std::string&) -> std::optional<std::string> {
         c.filter.includeTrace = true;
         return std::nullopt;
     }},
    {nullptr, "no-errors", nullptr, Scope::report, "leave out ERROR records",
     [](CommandLine& c, const std::string&) -> std::optional<std::string> {
         c.filter.showErrors = false;
         return std::nullopt;
     }},
    {nullptr, "no-warns", nullptr, Scope::report, "leave out WARN records",
     [](CommandLine& c, const std::string&) -> std::optional<std::string> {
         c.filter.showWarns = false;
         return std::nullopt;
     }},
    {nullptr, "all-levels", nullptr, Scope::report,
     "list every entry: INFO, DEBUG, TRACE and those without a level too",
     [](CommandLine& c, const std::string&) -> std::optional<std::string> {
         c.allLevels = true;
         return std::nullopt;
     }},
    {nullptr, "no-rotated", nullptr, Scope::report,
     "read only the FILEs named, not the files their log rotation left beside them "
     "(FILE.1, FILE.2.gz, FILE-YYYYMMDD ...), which are otherwise merged in by time",
     [](CommandLine& c, const std::string&) -> std::optional<std::string> {
         c.rotated = false;
         return std::nullopt;
     }},
    {nullptr, "since", "TIME", Scope::report,
     "keep occurrences from TIME on: YYYY-MM-DD[THH:MM[:SS[.mmm]]] in the --tz zone, now, "
     "today, yesterday, or an age such as 30m, 2h, 3d; the parse starts on its day",
     [](CommandLine& c, const std::string& value) -> std::optional<std::string> {
         // Kept as text because the --tz row comes further down the table, so the zone is not
         // known yet. Given twice, the later text replaces the earlier one.
         c.sinceText = value;
         return std::nullopt;
     }},
    {nullptr, "until", "TIME", Scope::report, "keep the occurrences before TIME",
     [](CommandLine& c, const std::string& value) -> std::optional<std::string> {
         c.untilText = value;
         return std::nullopt;
     }},
    {nullptr, "tz", "ZONE", Scope::report,
     "show times in ZONE: utc (default), local, or a tz name such as Europe/Berlin",
     [](CommandLine& c, const std::string& value) -> std::optional<std::string> {
         // Checked before it is stored, so the later reading of --since and --until works with
         // either the default zone or one that passed this test.
         if (!isKnownTimeZone(value)) {
             return "unknown time zone " + quoted(value) +
                    " for '--tz' (expected utc, local or a name such as Europe/Berlin)";
         }
         c.timeZone = value;
         return std::nullopt;
     }},
    {nullptr, "time-format", "FORM", Scope::report,
     "text (default: December 16, 2026 at 8:43 AM) or iso (2026-12-16T08:43:05.120Z)",
     [](CommandLine& c, const std::string& value) -> std::optional<std::string> {
         if (value != "text" && value != "iso") {
             return "unknown time format " + quoted(value) +
                    " for '--time-format' (expected text or iso)";
         }
         // Assigned for both forms, not just switched on, so the last one given wins: iso followed
         // by text ends as false.
         c.isoTimes = value == "iso";
         return std::nullopt;
     }},
    {"q", "quiet", nullptr, Scope::report, "print no diagnostics, only records and errors",
     [](CommandLine& c, const std::string&) -> std::optional<std::string> {
         c.quiet = true;
         return std::nullopt;
     }},
    {nullptr, "grouping", "MODE", Scope::report,
     "what makes lines one record: digits (the default) or templates",
     [](CommandLine& c, const std::string& value) -> std::optional<std::string> {
         const std::optional<Grouping> grouping = groupingFromName(value);
         if (!grouping) {
             return "invalid grouping " + quoted(value) +
                    " for '--grouping' (expected digits or templates)";
         }
         c.grouping = *grouping;
         return std::nullopt;
     }},
    {nullptr, "json", nullptr, Scope::report, "print one JSON object instead of lines",
     [](CommandLine& c, const std::string&) -> std::optional<std::string> {
         c.json = true;
         return std::nullopt;
     }},
    {nullptr, "ndjson", nullptr, Scope::report, "with --json, print one record per line",
     [](CommandLine& c, const std::string&) -> std::optional<std::string> {
         // Whether --json came with it is tested after the loop, once both flags have had their
         // turn.
         c.ndjson = true;
         return std::nullopt;
     }},
    // The options QApplication and its platform plugins read; QApplication would also take
    // them from after "--", where they are file names.
    {nullptr, "platform", "NAME", Scope::qt, nullptr, nullptr},
    {nullptr, "platformpluginpath", "PATH", Scope::qt, nullptr, nullptr},
    {nullptr, "platformtheme", "NAME", Scope::qt, nullptr, nullptr},
    {nullptr, "plugin", "NAME", Scope::qt, nullptr, nullptr},
    {nullptr, "qwindowgeometry", "GEOMETRY", Scope::qt, nullptr, nullptr},
    {nullptr, "qwindowicon", "ICON", Scope::qt, nullptr, nullptr},
    {nullptr, "qwindowtitle", "TITLE", Scope::qt, nullptr, nullptr},
    {nullptr, "qmljsdebugger", "PORT", Scope::qt, nullptr, nullptr},
    {nullptr, "session", "ID", Scope::qt, nullptr, nullptr},
    {nullptr, "style", "NAME", Scope::qt, nullptr, nullptr},
    {nullptr, "stylesheet", "FILE", Scope::qt, nullptr, nullptr},
    {nullptr, "display", "DISPLAY", Scope::qt, nullptr, nullptr},
    {nullptr, "geometry", "GEOMETRY", Scope::qt, nullptr, nullptr},
    {nullptr, "title", "TITLE", Scope::qt, nullptr, nullptr},
    {nullptr, "icon", "ICON", Scope::qt, nullptr, nullptr},
    {nullptr, "name", "NAME", Scope::qt, nullptr, nullptr},
    {nullptr, "reverse", nullptr, Scope::qt, nullptr, nullptr},
    {nullptr, "widgetcount", nullptr, Scope::qt, nullptr, nullptr},
    {nullptr, "nograb", nullptr, Scope::qt, nullptr, nullptr},
    {nullptr, "dograb", nullptr, Scope::qt, nullptr, nullptr},
};

// Arguments are bytes, and QCommandLineParser works on text. A byte that is not part of a
// valid UTF-8 sequence is carried as a lone low surrogate (U+DC00 + byte), which valid
// UTF-8 never decodes to, and turned back into that byte on the way out, so a file name
// that is not UTF-8 reaches the file system unchanged.
size_t utf8SequenceLength(std::string_view s, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    // Returns the length of the valid sequence starting at i, 1 to 4, or 0 when the bytes there
    // are not valid UTF-8. The caller must pass an i below s.size(), because the first byte is
    // read without a check.
    const unsigned char b = byte(i);
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
    if (b < 0x80) {
        return 1;
    } else if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        low = b == 0xE0 ? 0xA0 : 0x80;   // no overlong forms
        high = b == 0xED ? 0x9F : 0xBF;  // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        low = b == 0xF0 ? 0x90 : 0x80;
        high = b == 0xF4 ? 0x8F : 0xBF;  // nothing past U+10FFFF
    } else {
        // Reached by 0x80 to 0xC1 and 0xF5 to 0xFF, none of which can start a valid sequence:
        // stray continuation bytes, leads of overlong two-byte forms, and leads past the Unicode
        // range.
        return 0;
    }
    // The size test must stay first, as it keeps byte(i + 1) from reading past the end. A lone
    // 0xC3 as the last byte has length 2 with one byte left, so it gives 0.
    if (i + length > s.size() || byte(i + 1) < low || byte(i + 1) > high) {
        return 0;
    }
    // Only the second byte has a narrowed range; the third and fourth may be any continuation
    // byte.
    for (size_t k = 2; k < length; ++k) {
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) {
            return 0;
        }
    }
    return length;
}

// Inverse of encodeArgument: text made here turns back into exactly the same bytes there.
QString decodeArgument(std::string_view bytes) {
    QString text;
    size_t i = 0;
    while (i < bytes.size()) {
        const size_t length = utf8SequenceLength(bytes, i);
        if (length == 0) {
            // Only the one bad byte is consumed, and decoding resumes at the next, so readable
            // text after it is kept. The byte 0xE9 alone becomes U+DCE9. Bytes below 0x80 are
            // always valid, so the result lies between U+DC80 and U+DCFF.
            text.append(QChar(0xDC00 + static_cast<unsigned char>(bytes[i])));
            ++i;
        } else {
            text.append(QString::fromUtf8(bytes.data() + i, static_cast<qsizetype>(length)));
            i += length;
        }
    }
    return text;
}

std::string encodeArgument(const QString& text) {
    std::string bytes;
    qsizetype run = 0;  // start of the text not yet written
    // Ordinary text is converted in whole runs, which keeps surrogate pairs together for the UTF-8
    // conversion.
    const auto flush = [&](qsizetype end) { bytes += text.mid(run, end - run).toStdString(); };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // A low surrogate after a high one is the second half of a real character, such as an
        // emoji, and must not be taken for a carried byte.
        const bool pairs = i > 0 && QChar::isHighSurrogate(text[i - 1].unicode());
        if (c >= 0xDC80 && c <= 0xDCFF && !pairs) {
            // The text before the carried byte has to be written first to keep the order. U+DCE9
            // then goes out as 0xDCE9 - 0xDC00 = 0xE9, and the next run starts after it.
            flush(i);
            bytes.push_back(static_cast<char>(c - 0xDC00));
            run = i + 1;
        }
    }
    flush(text.size());
    return bytes;
}

// All names go into one QCommandLineOption, so setting either of them sets the same option.
QStringList namesOf(const Option& option) {
    QStringList names;
    if (option.shortName != nullptr) {
        names.append(QString::fromLatin1(option.shortName));
    }
    names.append(QString::fromLatin1(option.longName));
    return names;
}

// The argument as it was typed (up to any "=value"), for the message about it.
QString spellingOf(const QStringList& arguments, const QString& unknownName) {
    // Skips the program name and stops at "--", since what follows that is a file name even if it
    // looks like the option. For the unknown name "colour", a typed "-colour=red" is cut to
    // "-colour" and returned with its single dash.
    for (const QString& argument : arguments.mid(1)) {
        if (argument == QLatin1String("--")) {
            break;
        }
        const QString written = argument.section(QLatin1Char('='), 0, 0);
        const qsizetype dashes = written.startsWith(QLatin1String("--")) ? 2 : 1;
        if (written.startsWith(QLatin1Char('-')) && written.mid(dashes) == unknownName) {
            return written;
        }
    }
    // Used when no argument matches the name as typed; the message then shows the long form.
    return QStringLiteral("--") + unknownName;
}

// Takes the command line by reference and moves it only once the reason is built: a reason
// made from the command line itself ("invalid regular expression '('") would otherwise be
// read from a moved-from value wherever the compiler builds the arguments left to right.
CommandLine failure(CommandLine& commandLine, const std::string& reason) {
    // Overrides whatever action was chosen before, so a report that fails a later check comes back
    // as an error. The caller's object is moved from afterwards and should only be left behind by
    // returning.
    commandLine.action = CommandLine::Action::error;
    commandLine.error = "quorvane: " + reason + "; see 'quorvane --help'";
    return std::move(commandLine);
}

// QCommandLineParser's own text, as one line of ours: "Missing value after '--from'."
// becomes "missing value after '--from'".
std::string describeParseError(const QCommandLineParser& parser, const QStringList& arguments) {
    // Unknown options are handled apart from other parse errors so that the message can quote the
    // user's own spelling. Only the first of them is named.
    if (!parser.unknownOptionNames().isEmpty()) {
        return "unknown option " +
               quoted(encodeArgument(spellingOf(arguments, parser.unknownOptionNames().first())));
    }
    QString text = parser.errorText().trimmed();
    if (text.endsWith(QLatin1Char('.'))) {
        text.chop(1);
    }
    if (!text.isEmpty()) {
        text[0] = text[0].toLower();
    }
    return encodeArgument(text);
}

}  // namespace

// Works in stages whose order matters: parse, answer help or version, apply the table, read the
// times, check combinations, then collect the files. The first problem ends it.
CommandLine parseCommandLine(int argc, const char* const* argv) {
    CommandLine commandLine;
    // The application object expects the program name as its first argument; a fixed name stands
    // in when argv is empty.
    commandLine.qtArguments.emplace_back(argc > 0 ? argv[0] : "quorvane");
    QStringList arguments{QStringLiteral("quorvane")};
    for (int i = 1; i < argc; ++i) {
        arguments.append(decodeArgument(argv[i]));
    }

    QCommandLineParser parser;
    // Qt's options are written with one dash ("-platform"), so ours may be as well.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const Option& option : OPTIONS) {
        QCommandLineOption qtOption(namesOf(option));
        if (option.valueName != nullptr) {
            qtOption.setValueName(QString::fromLatin1(option.valueName));
        }
        parser.addOption(qtOption);
    }
    // A parse failure comes before everything else, so an unknown option is an error even beside
    // --help.
    if (!parser.parse(arguments)) {
        return failure(commandLine, describeParseError(parser, arguments));
    }
    // Help and version return before any value is applied, so "--help --tz nowhere" still prints
    // the help. With both given, help wins.
    if (parser.isSet(QStringLiteral("help"))) {
        commandLine.action = CommandLine::Action::help;
        return commandLine;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        commandLine.action = CommandLine::Action::version;
        return commandLine;
    }
    const bool report = parser.isSet(QStringLiteral("report"));
    if (report) {
        commandLine.action = CommandLine::Action::report;
    }

    for (const Option& option : OPTIONS) {
        const QString name = QString::fromLatin1(option.longName);
        if (!parser.isSet(name)) {
            continue;
        }
        // Refused before its value is looked at: "--tz nowhere" without --report is told about the
        // missing --report, not about the zone.
        if (option.scope == Scope::report && !report) {
            return failure(commandLine,
                           quoted(std::string("--") + option.longName) + " needs --report");
        }
        // Without a value an option still applies once; with one, once per value given.
        QStringList values = parser.values(name);
        // The parser has no values for a plain flag, so one empty string makes the loop below run
        // once. A flag given twice is applied once too.
        if (option.valueName == nullptr) {
            values = {QString()};
        }
        for (const QString& value : values) {
            if (option.scope == Scope::qt) {
                // Rewritten in Qt's one-dash form with the value as a separate argument:
                // "--platform=offscreen" becomes "-platform" and "offscreen".
                commandLine.qtArguments.push_back(std::string("-") + option.longName);
                if (option.valueName != nullptr) {
                    commandLine.qtArguments.push_back(encodeArgument(value));
                }
            } else if (option.apply != nullptr) {
                if (auto reason = option.apply(commandLine, encodeArgument(value))) {
                    return failure(commandLine, *reason);
                }
            }
        }
    }

    // The clock is read once for both times, so "--since 2h --until now" measures from a single
    // instant and spans exactly two hours.
    const auto nowMs = static_cast<int64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::system_clock::now().time_since_epoch())
            .count());
    // Tested on the text, not the result: an option that was not given leaves its time empty,
    // which means no limit on that side.
    if (commandLine.sinceText) {
        if (auto reason = readTime(commandLine.sinceMs, "since", *commandLine.sinceText,
                                   commandLine.timeZone, nowMs)) {
            return failure(commandLine, *reason);
        }
    }
    if (commandLine.untilText) {
        if (auto reason = readTime(commandLine.untilMs, "until", *commandLine.untilText,
                                   commandLine.timeZone, nowMs)) {
            return failure(commandLine, *reason);
        }
    }
    if (commandLine.ndjson && !commandLine.json) {
        return failure(commandLine, "'--ndjson' needs --json");
    }
    // The range includes its start and excludes its end, so equal times would hold nothing and are
    // refused along with reversed ones. With one side missing there is nothing to compare.
    if (commandLine.sinceMs && commandLine.untilMs &&
        *commandLine.untilMs <= *commandLine.sinceMs) {
        return failure(commandLine, "'--until' must be later than '--since'");
    }
    // Compiles the pattern only to test it, so a mistake in it is reported here with the other bad
    // arguments, before any file is named to the caller.
    if (commandLine.filter.regex) {
        const SearchMatcher pattern(commandLine.filter);
        if (!pattern.valid()) {
            return failure(commandLine, "invalid regular expression " +
                                            quoted(commandLine.filter.searchText) +
                                            " for '--search': " + pattern.error());
        }
    }

    // What the parser took for no option, including everything after "--", turned back into the
    // bytes that were given.
    for (const QString& file : parser.positionalArguments()) {
        commandLine.files.push_back(encodeArgument(file));
    }
    // The window can open with no file, but a report has nothing to print without one.
    if (report && commandLine.files.empty()) {
        return failure(commandLine, "'--report' needs a FILE");
    }
    return commandLine;
}

std::string usageText() {
    // Both prefixes are eight characters long, "  -h, --" and the blank one, so the long names
    // line up whether or not there is a short name.
    const auto column = [](const Option& option) {
        std::string text = option.shortName != nullptr
                               ? std::string("  -") + option.shortName + ", --"
                               : std::string("      --");
        text += option.longName;
        if (option.valueName != nullptr) {
            text += std::string(" ") + option.valueName;
        }
        return text;
    };
    // The widest left column over all rows with help, taken before any line is built so that both
    // lists share one help column. It also keeps the padding count below from going under zero.
    size_t width = 0;
    for (const Option& option : OPTIONS) {
        if (option.help != nullptr) {
            width = std::max(width, column(option).size());
        }
    }
    // Each help text wrapped at 80 columns under its own column. A continuation line never
    // starts with a dash, so that nothing reads it as an option of its own.
    constexpr size_t COLUMNS = 80;
    const auto list = [&](Scope scope) {
        std::string text;
        for (const Option& option : OPTIONS) {
            if (option.help == nullptr || option.scope != scope) {
                continue;
            }
            const std::string left = column(option);
            std::string line = left + std::string(width + 2 - left.size(), ' ');
            const size_t indent = width + 2;
            // Split at single blanks, which the help texts keep to; the words are views into the
            // table's own strings.
            std::string_view rest = option.help;
            bool first = true;
            while (!rest.empty()) {
                const size_t blank = rest.find(' ');
                const std::string_view word = rest.substr(0, blank);
                rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
                // The first word on a line needs no blank before it and is placed without regard
                // to the width, so an overlong word gets a line to itself and cannot loop forever.
                const bool fits = line.size() + (first ? 0 : 1) + word.size() <= COLUMNS;
                if (!first && (!fits)) {
                    if (word.front() == '-') {
                        // Carry the word before it down too.
                        const size_t cut = line.rfind(' ');
                        // The cut must lie past the indent, which means the line holds at least
                        // two words and one stays behind. With a single word there is nothing to
                        // carry, and the line is broken in the plain way below.
                        if (cut != std::string::npos && cut > indent) {
                            const std::string carried = line.substr(cut + 1);
                            line.resize(cut);
                            text += line + "\n";
                            line = std::string(indent, ' ') + carried + " " + std::string(word);
                            // The new line already holds the carried word and this one, so the
                            // appending below is skipped and the next word follows after a blank.
                            continue;
                        }
                    }
                    text += line + "\n";
                    line = std::string(indent, ' ');
                    first = true;
                }
                if (!first) {
                    line += ' ';
                }
                line += word;
                first = false;
            }
            text += line + "\n";
        }
        return text;
    };
    // The two option lists come from the table, while the text around them is fixed and has to be
    // kept in step by hand. A new Scope value would need its own list here to show up.
    return "Usage: quorvane [OPTION]... [FILE]\n"
           "       quorvane --report [OPTION]... FILE...\n"
           "\n"
           "Opens the viewer window, and loads FILE into it when given.\n"
           "With --report, loads FILE without a window and prints the records that pass\n"
           "the filter, one per line, or as one JSON object with --json.\n"
           "Several FILEs are one list, merged by time: a kind of message seen in two\n"
           "files is one record, and each occurrence names its file in JSON.\n"
           "A FILE of - is read from standard input.\n"
           "\n"
           "Options:\n" +
           list(Scope::everywhere) +
           "\n"
           "Report options:\n" +
           list(Scope::report) +
           "\n"
           "A value follows its option as '--opt value' or '--opt=value'; '--' ends the\n"
           "options. Qt's own options before '--' (-platform NAME, -style NAME, -reverse,\n"
           "...) are handed on to the window.\n"
           "\n"
           "Exit status: 0 done, 1 file unreadable or output not written, 2 bad arguments,\n"
           "3 no dated lines, 4 the file changed while it was read. A report that finds\n"
           "nothing says so in one line, with 0.\n";
}

std::string versionText() {
    return std::string("quorvane ") + QUORVANE_VERSION + "\n";
}
