#include "app/Report.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/Diagnostics.h"
#include "core/document/Data.h"
#include "core/document/Load.h"
#include "core/document/RotatedFiles.h"
#include "core/document/SetLoad.h"
#include "core/query/RangeTrim.h"
#include "core/query/Sort.h"
#include "core/query/TimeRange.h"
#include "core/text/Formatters.h"
#include "core/text/IsoTime.h"
#include "app/FileChange.h"
#include "app/ReportWriter.h"
#include "core/text/Visible.h"

namespace {

// Straight to the descriptor, past stdio's buffer, so every failure is seen with its errno.
int writeToStdout(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return 0;
}

constexpr int NO_DATED_LINE = 3;
// The exit status of a report whose file changed while it was read.
constexpr int CHANGED_WHILE_READ = 4;

void printChange(const std::string& path) {
    std::fprintf(stderr,
                 "quorvane: the file changed while it was read: %s (cut, rewritten or replaced; the "
                 "report holds what was read)\n",
                 visibleText(path).c_str());
}

// The first day the date readers know: a parse from it takes the whole file.
constexpr double EARLIEST_DAY = -62135596800.0;  // 0001-01-01

void say(const std::string& line) {
    std::fprintf(stderr, "quorvane: %s\n", line.c_str());
}

// The window's alert as one line of a Unix tool: "cannot open '/x.log': No such file or
// directory". The reason of a file that cannot be opened is the diagnostic line printed
// after the one naming it.
std::string errorLine(const std::string& alert, const std::string& lastReason) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= alert.size()) {
        const size_t end = alert.find('\n', start);
        lines.push_back(alert.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    if (lines.size() >= 2 && lines[0] == "Failed to open file:") {
        const std::string reason = lines.size() >= 3 ? lines[2] : lastReason;
        return "cannot open '" + lines[1] + "'" + (reason.empty() ? "" : ": " + reason);
    }
    if (lines.size() >= 2 && lines[0] == "Unrecognized file contents:") {
        return "cannot read '" + lines[1] + "': unrecognized file contents (no dated line)";
    }
    std::string line = lines[0];
    for (size_t i = 1; i < lines.size(); ++i) {
        line += (line.empty() || line.back() == ':' ? " " : ": ") + lines[i];
    }
    if (!line.empty() && line[0] >= 'A' && line[0] <= 'Z' &&
        !(line.size() > 1 && line[1] >= 'A' && line[1] <= 'Z')) {
        line[0] = static_cast<char>(line[0] - 'A' + 'a');
    }
    return line;
}

// What was asked for, for the one line that says nothing matched it.
std::string emptyReason(const CommandLine& options, bool anyRecord) {
    IsoTextCache iso;
    if (options.sinceMs && options.untilMs) {
        const std::string since = iso.format(static_cast<double>(*options.sinceMs) / 1000);
        return "no entry between " + since + " and " +
               iso.format(static_cast<double>(*options.untilMs) / 1000);
    }
    if (anyRecord) {
        return "no entry matches the filter";
    }
    if (options.sinceMs) {
        return "no entry since " + iso.format(static_cast<double>(*options.sinceMs) / 1000);
    }
    if (options.untilMs) {
        return "no entry before " + iso.format(static_cast<double>(*options.untilMs) / 1000);
    }
    if (options.from) {
        return "no entry from " + iso.format(options.from->d).substr(0, 10) + " on";
    }
    return "no entry in '" + visibleText(options.files.front()) + "'";
}

// A line of the log on standard error, cut short and with its control characters as escapes,
// so that it cannot move the cursor of the terminal it is shown on.
std::string shownLine(std::string_view line) {
    constexpr size_t SHOWN_BYTES = 400;
    std::string out;
    for (const char c : line.substr(0, SHOWN_BYTES)) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\t') || byte == 0x7f) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", byte);
            out += escape;
        } else {
            out += c;
        }
    }
    if (line.size() > SHOWN_BYTES) {
        out += "...";
    }
    return out;
}

// The records to write, filtered and in the order asked for. Every record in its own order
// (the whole list, unfiltered) is written without a list of positions.
struct Shown {
    std::vector<int64_t> list;
    bool all = false;
    size_t count = 0;
    ReportPositions positions() const {
        return all ? ReportPositions::every(count) : ReportPositions(list);
    }
};

Shown shownRecords(const std::vector<Log>& logs, const Filter& filter, SortOrder sort) {
    Shown shown;
    shown.count = logs.size();
    shown.list = filterLogsUnlessAll(logs, filter, shown.all);
    if (shown.all && sort != SortOrder::first) {
        shown.all = false;
        shown.list.resize(logs.size());
        for (size_t p = 0; p < logs.size(); ++p) {
            shown.list[p] = static_cast<int64_t>(p);
        }
    }
    sortPositions(logs, shown.list, sort);
    return shown;
}

// The records within --since and --until, cut to the occurrences there, with the id of the
// record each was cut from (the JSON output names those); the records as loaded without them.
struct RangeKept {
    TrimmedLogs trimmed;
    std::vector<int64_t> ids;
    bool cut = false;
    const std::vector<Log>& of(const std::vector<Log>& loaded) const {
        return cut ? trimmed.logs : loaded;
    }
};

RangeKept keptInRange(const CommandLine& options, const std::vector<Log>& logs) {
    RangeKept kept;
    if (!options.sinceMs && !options.untilMs) {
        return kept;
    }
    const TimeRange range{options.sinceMs.value_or(std::numeric_limits<int64_t>::min()),
                          options.untilMs.value_or(std::numeric_limits<int64_t>::max())};
    kept.trimmed = trimToRange(logs, range);
    kept.ids.reserve(kept.trimmed.origins.size());
    for (const int64_t origin : kept.trimmed.origins) {
        kept.ids.push_back(logs[static_cast<size_t>(origin)].id());
    }
    kept.cut = true;
    return kept;
}

// Filters, sorts and writes loaded records as the options ask; the exit status of the
// writing (0, or 1 when the output could not be written).
int writeRecords(const CommandLine& options, const std::vector<Log>& loadedLogs, bool allLevels,
                 const Data::LoadResult& numbers, EquatableDate startingDay,
                 const OccurrenceFiles* files, const std::string& emptyAll) {
    const RangeKept kept = keptInRange(options, loadedLogs);
    const std::vector<Log>* logs = &kept.of(loadedLogs);
    const std::vector<int64_t>& ids = kept.ids;
    Filter filter = options.filter;
    filter.allLevels = allLevels;
    const Shown shown = shownRecords(*logs, filter, options.sort);
    const ReportPositions positions = shown.positions();
    const std::vector<int64_t>* keptIds = ids.empty() ? nullptr : &ids;
    if (!options.quiet) {
        if (positions.empty()) {
            const bool plain = !logs->empty() || options.sinceMs || options.untilMs || options.from;
            say(plain ? emptyReason(options, !logs->empty()) : emptyAll);
        } else if (!options.json && !options.isoTimes) {
            std::fprintf(stderr, "Times in %s\n", displayTimeZoneName().c_str());
        }
    }
    ReportOut out(writeToStdout);
    if (options.json && options.ndjson) {
        writeJsonLinesReport(out, *logs, positions, keptIds, files);
    } else if (options.json) {
        writeJsonReport(out, numbers, startingDay, *logs, positions, keptIds, files);
    } else {
        writeTextReport(out, *logs, positions, options.isoTimes ? TimeForm::iso : TimeForm::text);
    }
    const int error = out.finish();
    if (error) {
        if (error != EPIPE) {
            say(std::string("cannot write output: ") + std::strerror(error));
        }
        return 1;
    }
    return 0;
}

// The report of several files as one list. A file that cannot be read is named and left
// out; the others are reported.
int reportSet(const CommandLine& options, const std::optional<EquatableDate>& from) {
    std::vector<std::optional<FileChange::State>> before;
    for (const std::string& path : options.files) {
        before.push_back(path == "-" ? std::nullopt : FileChange::stateOf(path));
    }
    LoadRequest request;
    request.firstDay = from;
    request.layout = options.layout;
    request.allLevels = options.allLevels;
    request.grouping = options.grouping;
    const SetLoadResult loaded = runSetLoad(options.files, request);
    // Errors are printed also with --quiet.
    for (const SkippedFile& skipped : loaded.skipped) {
        say("left out '" + visibleText(skipped.path) + "': " + skipped.reason);
    }
    if (loaded.outcome != LoadResult::Outcome::loaded) {
        say("none of the " + std::to_string(options.files.size()) + " files could be loaded");
        return loaded.outcome == LoadResult::Outcome::unrecognized ? NO_DATED_LINE : 1;
    }

    std::vector<std::string> names;
    names.reserve(loaded.members.size());
    for (const SetMember& member : loaded.members) {
        names.push_back(member.path);
    }
    const OccurrenceFiles files{&names, &loaded.origins};
    const Data::LoadResult numbers{loaded.lines, static_cast<int64_t>(loaded.logs.size()),
                                   loaded.discarded};
    int exitCode =
        writeRecords(options, loaded.logs, loaded.allLevels, numbers, loaded.startingDay, &files,
                     "no entry in the " + std::to_string(names.size()) + " files");
    if (exitCode != 0) {
        return exitCode;
    }
    // Each file read is looked at again, as one file's report does.
    for (const SetMember& member : loaded.members) {
        const auto named = std::find(options.files.begin(), options.files.end(), member.path);
        const size_t at = static_cast<size_t>(named - options.files.begin());
        if (named == options.files.end() || !before[at]) {
            continue;
        }
        const File& file = *member.file;
        const FileChange::Change change = FileChange::since(
            member.path, *before[at],
            file.encoding() == Encoding::plain ? std::optional<std::string_view>(file.fileContent())
                                               : std::nullopt);
        if (change == FileChange::Change::changed) {
            printChange(member.path);
            exitCode = CHANGED_WHILE_READ;
        } else if (change == FileChange::Change::appended && !options.quiet) {
            std::fprintf(stderr,
                         "quorvane: the file grew while it was read: %s (lines added after it "
                         "was opened are not in the report)\n",
                         visibleText(member.path).c_str());
        }
    }
    return exitCode;
}

}  // namespace

int runReport(const CommandLine& options) {
    // Diagnostics go to standard error, or nowhere with --quiet; the reason of a file that
    // cannot be opened is kept for the error line either way.
    std::string openFailureReason;
    bool afterOpenFailure = false;
    setDiagnosticSink([&, quiet = options.quiet](std::string_view line) {
        if (afterOpenFailure) {
            openFailureReason = std::string(line);
            afterOpenFailure = false;
        }
        if (line.rfind("Failed to open file ", 0) == 0) {
            afterOpenFailure = true;
        }
        if (!quiet) {
            // Shown as the stream shows every diagnostic: a name cannot drive the terminal.
            const std::string shown = visibleText(line);
            std::fwrite(shown.data(), 1, shown.size(), stderr);
            std::fputc('\n', stderr);
            std::fflush(stderr);
        }
    });
    setDisplayTimeZone(options.timeZone);
    // The lines and the formatters of a document model's construction, as the window has.
    diag("Initializing Data");
    configureFormatters();

    // A time range needs its days parsed: from the day --since falls on, and the whole file
    // for --until alone. An explicit --from still chooses the starting day.
    std::optional<EquatableDate> from = options.from;
    if (!from && options.sinceMs) {
        const int64_t ms = *options.sinceMs;
        const int64_t day = (ms >= 0 ? ms : ms - (MS_PER_DAY - 1)) / MS_PER_DAY;
        from = EquatableDate{static_cast<double>(day) * SECONDS_PER_DAY};
    } else if (!from && options.untilMs) {
        from = EquatableDate{EARLIEST_DAY};
    }
    // A log is rarely one file: the files its rotation left beside it (oldest first) are read
    // with it, unless --no-rotated asks for the files named alone.
    CommandLine named = options;
    if (options.rotated) {
        named.files.clear();
        for (const std::string& file : options.files) {
            if (file != "-") {
                const std::vector<std::string> siblings = rotatedSiblings(file);
                named.files.insert(named.files.end(), siblings.begin(), siblings.end());
            }
            named.files.push_back(file);
        }
    }
    // Two names of one file are that file's report.
    if (named.files.size() > 1) {
        named.files = distinctFiles(named.files);
    }
    if (named.files.size() > 1) {
        const int setExit = reportSet(named, from);
        std::fflush(stdout);
        std::fflush(stderr);
        sendDiagnosticsToStderr();
        setDiagnosticSink({});
        return setExit;
    }

    const std::string& path = named.files.front();
    // Standard input is read as it comes; a file is looked at before and after, so a report
    // of a file cut or rewritten meanwhile does not pass for the file's.
    const std::optional<FileChange::State> before =
        path == "-" ? std::nullopt : FileChange::stateOf(path);

    LoadRequest request;
    request.path = path;
    request.firstDay = from;
    request.layout = options.layout;
    request.allLevels = options.allLevels;
    request.grouping = options.grouping;
    const LoadResult loaded = runLoad(request);

    int exitCode = 0;
    if (loaded.outcome != LoadResult::Outcome::loaded) {
        say(errorLine(loaded.alert, openFailureReason));
        // A file that cannot be read (or memory that ran out) fails as a missing file does;
        // a file without a dated line is the report's own kind of failure.
        exitCode = loaded.outcome == LoadResult::Outcome::unrecognized ? NO_DATED_LINE : 1;
    }

    // Looked at once the load is done, so what happens to the file while the report is
    // written does not count. A file emptied meanwhile holds no dated line because of it.
    FileChange::Change change = FileChange::Change::none;
    if ((exitCode == 0 || exitCode == NO_DATED_LINE) && before) {
        const std::shared_ptr<const File>& file = loaded.file;
        change = FileChange::since(path, *before,
                                   file && file->encoding() == Encoding::plain
                                       ? std::optional<std::string_view>(file->fileContent())
                                       : std::nullopt);
    }

    if (exitCode == NO_DATED_LINE && change == FileChange::Change::changed) {
        printChange(path);
        exitCode = CHANGED_WHILE_READ;
    }

    // A dated file of which no line reads in its layout is not a file without events: say so,
    // as the window does, with a line to compare with the layout.
    const bool noMatch =
        exitCode == 0 && loaded.logs.empty() && loaded.discarded == 0 && loaded.lines > 0;
    if (noMatch) {
        const int64_t at = firstDatedLineIndex(*loaded.file, *loaded.index);
        const std::string_view first =
            at < 0 ? std::string_view() : loaded.file->lines()[static_cast<size_t>(at)];
        std::fprintf(stderr, "No line matched the layout %s; lines look like:\n%s\n",
                     loaded.layout->name().c_str(), shownLine(first).c_str());
    }

    if (exitCode == 0) {
        // Trimmed first and filtered after: with --traces only the kept occurrences' traces
        // are searched, as the window does with a time range.
        const RangeKept kept = keptInRange(options, loaded.logs);
        const std::vector<Log>* logs = &kept.of(loaded.logs);
        const std::vector<int64_t>& ids = kept.ids;
        // A layout without a level field lists every level by itself.
        Filter filter = options.filter;
        filter.allLevels = loaded.allLevels;
        const Shown shown = shownRecords(*logs, filter, options.sort);
        const ReportPositions positions = shown.positions();
        const std::vector<int64_t>* keptIds = ids.empty() ? nullptr : &ids;
        if (!options.quiet) {
            if (positions.empty() && !noMatch) {
                say(emptyReason(options, !logs->empty()));
            } else if (!options.json && !options.isoTimes) {
                // ISO times and JSON carry their offset; the words do not.
                std::fprintf(stderr, "Times in %s\n", displayTimeZoneName().c_str());
            }
        }
        ReportOut out(writeToStdout);
        if (options.json && options.ndjson) {
            writeJsonLinesReport(out, *logs, positions, keptIds);
        } else if (options.json) {
            const Data::LoadResult numbers{loaded.lines, static_cast<int64_t>(loaded.logs.size()),
                                           loaded.discarded};
            writeJsonReport(out, numbers, loaded.startingDay, *logs, positions, keptIds);
        } else {
            writeTextReport(out, *logs, positions,
                            options.isoTimes ? TimeForm::iso : TimeForm::text);
        }
        const int error = out.finish();
        if (!error) {
            switch (change) {
                case FileChange::Change::none:
                    break;
                case FileChange::Change::appended:
                    if (!options.quiet) {
                        std::fprintf(stderr,
                                     "quorvane: the file grew while it was read: %s (lines added "
                                     "after it was opened are not in the report)\n",
                                     visibleText(path).c_str());
                    }
                    break;
                case FileChange::Change::changed:
                    printChange(path);
                    exitCode = CHANGED_WHILE_READ;
                    break;
            }
        }
        if (error) {
            // A reader that stops early (`| head`) broke the pipe on purpose: quiet, as Unix
            // tools are, but not a success. (Unless SIGPIPE is ignored, it ends us first.)
            if (error != EPIPE) {
                say(std::string("cannot write output: ") + std::strerror(error));
            }
            exitCode = 1;
        } else if (noMatch && exitCode == 0) {
            exitCode = NO_DATED_LINE;
        }
    }
    std::fflush(stdout);
    std::fflush(stderr);
    // The sink reads this frame, which ends here.
    sendDiagnosticsToStderr();
    setDiagnosticSink({});
    return exitCode;
}
