#pragma once

// The loading pipeline as plain functions over values: open (and decode) the file, scan its
// days, parse its entries from a starting day, and step back over days without entries.
// runLoad runs the stages one after another on the caller's thread, as the report does; the
// document model runs the same stages as background tasks of its own and publishes on the
// main queue between them. Each stage prints the diagnostics of its own work; the lines that
// tell one stage handing over to the next are printed by whoever chains them, in the order
// runLoad shows.

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/Diagnostics.h"
#include "core/base/Tuning.h"
#include "core/input/File.h"
#include "core/layout/Dates.h"
#include "core/layout/DayScan.h"
#include "core/layout/Layout.h"
#include "core/document/LoadRequest.h"
#include "core/records/EntryParser.h"
#include "core/records/Log.h"
#include "core/records/Templates.h"

// Asked now and then by every stage; true stops the stage early with nothing to show.
using LoadCancelled = std::function<bool()>;

// Progress as each stage goes, on the thread that runs it. Any of them may be empty.
struct LoadProgress {
    std::function<void(FileStage stage, double percent)> file;
    std::function<void(const DayScanProgress&)> days;
    // An entry-parser run starts from `day`: the first, and each step back.
    std::function<void(EquatableDate day)> run;
    std::function<void(const ParseProgress&)> logs;
};

// --- The opening stage ---

// Prints "Begin loading file in BG", then reads the file (File::open prints its own lines)
// unless the request brings it read already.
// Without a file, the failure says why (or that the load was cancelled).
// `adjust`: sees the options of the read before it starts, and may add to them.
FileOrFailure openStage(const LoadRequest& request, const LoadCancelled& cancelled,
                        const std::function<void(FileStage, double)>& progress,
                        const std::function<void(OpenOptions&)>& adjust = {});
// The alert for a file that could not be read: an archive that cannot be decoded says why,
// as the path alone would not tell a cut download from an unreadable file, and one that ran
// out of memory says how much reading it needs.
std::string openFailureAlert(const std::string& path, const OpenFailure& failure);

// --- The day scan ---

struct ScanResult {
    std::shared_ptr<const Layout> layout;
    std::shared_ptr<const LoadingDatesData> index;
    int64_t lines = 0;
    // Where the entry parser starts, and whether it steps back from there: from the last
    // day, stepping back, unless the request names a day.
    EquatableDate startingDay;
    bool stepBack = true;
    // No line is dated, yet the file has text, and the request keeps such a file on view.
    bool keptUnrecognized = false;
    int64_t days() const { return static_cast<int64_t>(index->shortDatesList.size()); }
};
// The day the entry parser starts from for a file of these days, and whether it steps back
// from there; none for a file without days.
std::optional<std::pair<EquatableDate, bool>> startingDayOf(const LoadingDatesData& index,
                                                            const LoadRequest& request);
// Finds the layout (unless the request chose one) and builds the day index. Throws
// std::bad_alloc when memory runs out (scanMemoryAlert says what to tell the user then).
// `progress` is not called for line 0.
// A cancelled scan ends early with an index nobody is to use.
ScanResult scanStage(const File& file, const LoadRequest& request,
                     const std::function<void(const DayScanProgress&)>& progress,
                     const LoadCancelled& cancelled = {});
// "Load dates result, lines: N, dates: D", then the layout unless it is the default one
// found by itself, whose diagnostics stay as they always were.
// A layout without a level says that every entry is listed; one with another layout for the
// lines it does not read names that one.
void printDatesResult(int64_t lines, int64_t days, const Layout& layout, bool chosen);
// "Not enough memory to index the days of FILE (needs about N GB)".
std::string scanMemoryAlert(const File& file);

// --- The entry parser ---

// One run of the entry parser from `day`. knownEmptyFrom: a line from which an earlier run
// of the same step back found no entry.
struct ParseRequest {
    EquatableDate day;
    bool stepBack = false;
    int64_t knownEmptyFrom = std::numeric_limits<int64_t>::max();
    bool allLevels = false;
    Grouping grouping = Grouping::digits;
    // What the run parses with: a layout without a level lists every entry by itself.
    bool everyLevel(const Layout& layout) const { return allLevels || !layout.hasLevel(); }
};
struct ParseResult {
    ParseOutput output;
    // Stepping back: the run found no entry, and the next run starts here with `next`.
    std::optional<ParseRequest> next;
    // Memory ran out: what the user is told, with how much the run's range needs as foreseen
    // from how far it came. No records then.
    std::optional<std::string> outOfMemory;
    int64_t lines() const { return output.lineCount - output.startLine; }
};
// A cancelled run gives output.cancelled and no records. `progress` is not called for the first
// line.
ParseResult parseStage(const std::shared_ptr<File>& file, const LoadingDatesData& index,
                       const Layout& layout, const ParseRequest& run,
                       const LoadCancelled& cancelled,
                       const std::function<void(const ParseProgress&)>& progress);
// "Not enough memory to parse the entries of FILE (needs about N GB)", for a run from
// `startLine` that came `linesDone` lines and `records` records far.
std::string parseMemoryAlert(const File& file, int64_t startLine, int64_t linesDone,
                             int64_t records);
// "Load logs result, lines: N, logs: R, discarded: D", then how many dated lines could not be
// read, when any.
void printLogsResult(int64_t lines, int64_t logs, int64_t discarded, int64_t unread);

// The first line the layout dates, or when there is none the first line with text: what the
// lines of a file look like when no line matched. -1 when the file has no line with text.
int64_t firstDatedLineIndex(const File& file, const LoadingDatesData& index);

// The day the step back parses from after a run from `from` found no entry; none when no
// indexed day lies before `from`.
std::optional<EquatableDate> nextDayBack(const LoadingDatesData& index, EquatableDate from,
                                         int64_t knownEmptyFrom);

// Prints the two lines of a load that failed for want of memory or threads.
void printLoadFailure(const std::string& path, const std::string& description);

// --- The whole load ---

struct LoadResult {
    enum class Outcome {
        loaded,
        // The file could not be read (or a stage ran out of memory): `alert` says so.
        failed,
        // No line carries a day stamp: `alert` says so.
        unrecognized,
        cancelled,
    };
    Outcome outcome = Outcome::cancelled;
    // What the user must be told when the load did not succeed.
    std::string alert;
    std::shared_ptr<File> file;
    std::shared_ptr<const Layout> layout;
    std::shared_ptr<const LoadingDatesData> index;
    EquatableDate startingDay;
    // Whether the starting day was asked for, not found by stepping back.
    bool dayChosen = false;
    std::vector<Log> logs;
    // Every level was listed (asked for, or the layout has no level).
    bool allLevels = false;
    // The numbers of "Load logs result".
    int64_t lines = 0;
    int64_t discarded = 0;
};

// Runs every stage on this thread and prints the diagnostics of the whole load, in the
// order the document model prints them.
LoadResult runLoad(const LoadRequest& request, const LoadCancelled& cancelled = {},
                   const LoadProgress& progress = {});
