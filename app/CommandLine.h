#pragma once

#include "core/query/Sort.h"

#include <optional>
#include <string>
#include <vector>

#include "core/layout/Dates.h"
#include "core/query/Filter.h"
#include "core/layout/Layout.h"
#include "core/records/Grouping.h"

// What the command line asks for. It is read before any application object exists, so
// that everything that needs no window (help, version, the report, a mistyped option)
// works over SSH with no display.
struct CommandLine {
    enum class Action { window, report, help, version, error };
    Action action = Action::window;
    // For Action::error: the one line to print, without its newline.
    std::string error;
    // As the bytes were given, so that a name that is not UTF-8 still opens; "-" is
    // standard input.
    std::vector<std::string> files;

    // The layout the file is read with; none finds it from the file.
    std::optional<Layout> layout;

    // The report's settings.
    std::optional<EquatableDate> from;
    Filter filter;
    // The order the records are printed in.
    SortOrder sort = SortOrder::first;
    // Occurrences outside [since, until), in milliseconds since 1970 UTC, are left out of
    // each record, and records with none left are dropped.
    std::optional<int64_t> sinceMs;
    std::optional<int64_t> untilMs;
    // As given, read into sinceMs and untilMs once every option is known.
    std::optional<std::string> sinceText;
    std::optional<std::string> untilText;
    // The zone times are shown in, and --since and --until read in: "UTC", "local" or a
    // name of the tz database.
    std::string timeZone = "UTC";
    // The text report's times in ISO 8601 instead of the window's words.
    bool isoTimes = false;
    // No diagnostic lines: only the records, and the one line of an error.
    bool quiet = false;
    // List every level, not only ERROR, WARN and FATAL.
    bool allLevels = false;
    // The report reads each file's rotated siblings with it, unless --no-rotated.
    bool rotated = true;
    bool json = false;
    // With json: one record per line.
    bool ndjson = false;
    // What makes lines one record.
    Grouping grouping = Grouping::digits;

    // argv[0] and the options meant for Qt, in the order given: the arguments for the
    // application object, which never sees a file name (a file named "-reverse" after
    // "--" stays a file).
    std::vector<std::string> qtArguments;
};

CommandLine parseCommandLine(int argc, const char* const* argv);

// The text of --help, made from the table of options.
std::string usageText();
// "quorvane X.Y.Z\n".
std::string versionText();
