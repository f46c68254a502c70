#include "core/document/Load.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <numeric>
#include <system_error>
#include <thread>
#include <tuple>

#include <sys/stat.h>

#include "core/base/Diagnostics.h"
#include "core/base/WorkContext.h"
#include "core/document/MemoryNeeds.h"
#include "core/text/Text.h"
#include "core/text/Visible.h"

namespace {

bool withinDays(const LoadingDatesData& index, EquatableDate day) {
    const auto& days = index.shortDatesList;
    if (days.empty()) {
        return false;
    }
    // The days of a file need not be in order.
    const auto [first, last] = std::minmax_element(days.begin(), days.end());
    return !(day < *first) && !(*last < day);
}

// "Not enough memory to read it (needs about 2.2 GB)", after the path.
std::string memoryToOpen(const OpenFailure& failure) {
    switch (failure.encoding) {
        case Encoding::plain:
            return MemoryNeeds::message(MemoryNeeds::Stage::read, "it",
                                        MemoryNeeds::toRead(failure.fileBytes));
        case Encoding::utf16le:
        case Encoding::utf16be:
            return MemoryNeeds::message(MemoryNeeds::Stage::decode, "it",
                                        MemoryNeeds::toDecode(failure.fileBytes));
        default:
            // What an archive expands to is known only once it is expanded.
            return MemoryNeeds::message(MemoryNeeds::Stage::decompress, "it", 0);
    }
}

// When the file last changed, which gives year-less times their year; now for standard input.
double lastChange(const std::string& path) {
    struct stat info {};
    if (path == "-" || ::stat(path.c_str(), &info) != 0) {
        return currentInstant();
    }
    return static_cast<double>(info.st_mtim.tv_sec);
}

bool hasText(const Lines& lines) {
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!trimBlanksAndLineBreaks(lines[i]).empty()) {
            return true;
        }
    }
    return false;
}

}  // namespace

FileOrFailure openStage(const LoadRequest& request, const LoadCancelled& cancelled,
                        const std::function<void(FileStage, double)>& progress,
                        const std::function<void(OpenOptions&)>& adjust) {
    diag("Begin loading file in BG");
    if (request.opened) {
        return request.opened;
    }
    OpenOptions options;
    options.progress = progress;
    // A superseded load stops decompressing at once instead of finishing work nobody waits
    // for.
    options.cancelled = cancelled;
    // The days of the default layout are read as the lines are split, while their bytes are
    // in the cache; a layout found to be another scans the lines again (scanStage).
    if (!request.layout || request.layout->isStandard()) {
        options.scan = std::make_shared<StandardDayScan>();
    }
    if (adjust) {
        adjust(options);
    }
    return File::read(request.path, options);
}

std::string openFailureAlert(const std::string& path, const OpenFailure& failure) {
    return "Failed to open file:\n" + visibleText(path) +
           (failure.undecodable   ? "\n" + visibleText(failure.description)
            : failure.outOfMemory ? "\n" + memoryToOpen(failure)
                                  : std::string());
}

ScanResult scanStage(const File& file, const LoadRequest& request,
                     const std::function<void(const DayScanProgress&)>& progress,
                     const LoadCancelled& cancelled) {
    const Lines& lines = file.lines();
    ScanResult result;
    result.layout = std::make_shared<const Layout>(
        request.layout ? *request.layout : detectLayout(lines, lastChange(file.getPath())));
    const auto published = [&](const DayScanProgress& p) {
        if (p.line != 0 && progress) {
            progress(p);
        }
    };
    const auto* scanned = dynamic_cast<const StandardDayScan*>(file.scannedBy());
    if (result.layout->isStandard() && scanned != nullptr && scanned->index()) {
        result.index = std::make_shared<const LoadingDatesData>(*scanned->index());
        publishScanProgress(*result.index, lines.size(), published, cancelled);
    } else {
        result.index = std::make_shared<const LoadingDatesData>(
            scanDays(lines, *result.layout, published, cancelled));
    }
    result.lines = static_cast<int64_t>(lines.size());
    if (result.days() == 0) {
        // A file with text that no line of is dated can stay on view, empty, so that another
        // layout can be chosen for it.
        result.keptUnrecognized =
            request.keepsUnrecognized && !request.listOnView && hasText(lines);
        return result;
    }
    std::tie(result.startingDay, result.stepBack) = *startingDayOf(*result.index, request);
    return result;
}

std::optional<std::pair<EquatableDate, bool>> startingDayOf(const LoadingDatesData& index,
                                                            const LoadRequest& request) {
    if (index.shortDatesList.empty()) {
        return std::nullopt;
    }
    if (request.firstDay) {
        return std::pair{*request.firstDay, false};
    }
    if (request.keepDay && withinDays(index, *request.keepDay)) {
        return std::pair{*request.keepDay, false};
    }
    return std::pair{index.shortDatesList.back(), true};
}

void printDatesResult(int64_t lines, int64_t days, const Layout& layout, bool chosen) {
    diag("Load dates result, lines: " + std::to_string(lines) + ", dates: " + std::to_string(days));
    if (chosen || !layout.isStandard()) {
        diag("Layout: " + layout.name());
    }
    if (!layout.hasLevel()) {
        diag("The layout has no level: every entry is listed");
    }
    if (layout.alternate() != nullptr) {
        diag("Layout of other lines: " + layout.alternate()->name());
    }
}

std::string scanMemoryAlert(const File& file) {
    return MemoryNeeds::message(
        MemoryNeeds::Stage::indexDays, visibleText(file.getPath()),
        MemoryNeeds::toIndexDays(file.fileContent().size(), file.lines().size()));
}

std::string parseMemoryAlert(const File& file, int64_t startLine, int64_t linesDone,
                             int64_t records) {
    const auto lineCount = static_cast<int64_t>(file.lines().size());
    const uint64_t needs =
        MemoryNeeds::toParse(file.fileContent().size(), static_cast<uint64_t>(lineCount),
                             lineCount - startLine, linesDone, records);
    return MemoryNeeds::message(MemoryNeeds::Stage::parseEntries, visibleText(file.getPath()),
                                needs);
}

namespace {

// After the parse of a run from `startLine`: where a step back goes on, when it does.
void concludeRun(ParseResult& result, const LoadingDatesData& index, const ParseRequest& run,
                 int64_t startLine) {
    if (result.output.cancelled || !run.stepBack || !result.output.logs.empty()) {
        return;
    }
    const int64_t emptyFrom = std::min(run.knownEmptyFrom, startLine);
    if (const auto dayBack = nextDayBack(index, run.day, emptyFrom)) {
        result.next = ParseRequest{*dayBack, true, emptyFrom, run.allLevels, run.grouping};
    }
}

// The parse of the starting day's lines while an archive is still being decompressed, from
// the line the days seen so far give: the last day's lines come last, and a whole-file load
// starts at the first line, so the parse usually keeps pace with the decompression instead
// of waiting for it. A day seen later that moves the start begins the parse again. Its
// records are taken only when the file turns out as they assumed (the default layout,
// lines as split, the same start), so a load gives the same result either way.
class ParseAhead {
  public:
    ParseAhead(const LoadRequest& request, const LoadCancelled& cancelled)
        : request_(request), cancelled_(cancelled) {}
    ~ParseAhead() {
        soFar_->end(false);
        {
            // Under the lock: set between the parse's look at it and its wait, the wake
            // would be lost and the join below would wait for ever.
            const std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    ParseAhead(const ParseAhead&) = delete;
    ParseAhead& operator=(const ParseAhead&) = delete;

    // Before the read: an archive's lines are shown to the parse as they are split.
    void attach(OpenOptions& options) {
        auto* scan = dynamic_cast<StandardDayScan*>(options.scan.get());
        if (scan == nullptr || options.delimiter != "\n" || !options.decode) {
            return;
        }
        options.soFar = soFar_;
        scan->observe([this](const LoadingDatesData& days) { newDays(days); });
        try {
            thread_ = std::thread([this, context = WorkContext::current()] {
                const ScopedWorkContext work(context);
                parse();
            });
        } catch (const std::system_error&) {
            // Without a thread for it, the parse waits for the text as it always did.
            options.soFar.reset();
        }
    }

    // After the day scan: the output of the first run, when the parse ahead made it for
    // this file, layout and start.
    std::optional<ParseOutput> take(const std::shared_ptr<File>& file, const ScanResult& scan,
                                    const ParseRequest& run) {
        if (!thread_.joinable()) {
            return std::nullopt;
        }
        {
            const std::lock_guard lock(mutex_);
            opened_ = true;
        }
        // A file that was no archive showed it no line: none will come.
        soFar_->end(false);
        wake_.notify_all();
        thread_.join();
        const auto* scanned = dynamic_cast<const StandardDayScan*>(file->scannedBy());
        const int64_t lineCount = static_cast<int64_t>(file->lines().size());
        if (!done_ || scanned == nullptr || !scanned->index() || !scan.layout->isStandard() ||
            file->unwrapped() || !file->foldedLines().empty() ||
            run.everyLevel(*scan.layout) != request_.allLevels ||
            done_->startLine() != findStartLine(*scan.index, run.day, lineCount)) {
            return std::nullopt;
        }
        try {
            std::optional<ParseOutput> output = done_->finish(file, run.grouping);
            if (output && output->lineCount != lineCount) {
                return std::nullopt;
            }
            return output;
        } catch (const std::bad_alloc&) {
            // The parse after the read says what memory it needs.
            return std::nullopt;
        }
    }

  private:
    void newDays(const LoadingDatesData& days) {
        const auto day = startingDayOf(days, request_);
        if (!day) {
            return;
        }
        constexpr int64_t NONE = std::numeric_limits<int64_t>::max();
        const int64_t start = findStartLine(days, day->first, NONE);
        if (start == NONE) {
            return;
        }
        {
            const std::lock_guard lock(mutex_);
            if (start == start_) {
                return;
            }
            start_ = start;
            ++generation_;
        }
        wake_.notify_all();
    }

    void parse() {
        uint64_t seen = 0;
        for (;;) {
            int64_t start = 0;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return stop_ || generation_ != seen || opened_; });
                if (stop_ || generation_ == seen) {
                    return;
                }
                seen = generation_;
                start = start_;
            }
            done_.reset();
            auto parse = std::make_unique<StreamedParse>(start, request_.allLevels);
            const auto stop = [&] {
                return stop_.load() || generation_.load() != seen || (cancelled_ && cancelled_());
            };
            if (parse->run(*soFar_, stop)) {
                done_ = std::move(parse);
                return;
            }
            if (stop_ || generation_ == seen) {
                // Stopped, or the text stopped coming as it was split.
                return;
            }
        }
    }

    const LoadRequest& request_;
    const LoadCancelled& cancelled_;
    const std::shared_ptr<LinesSoFar> soFar_ = std::make_shared<LinesSoFar>();
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> generation_{0};
    int64_t start_ = -1;
    bool opened_ = false;
    std::unique_ptr<StreamedParse> done_;
};

}  // namespace

ParseResult parseStage(const std::shared_ptr<File>& file, const LoadingDatesData& index,
                       const Layout& layout, const ParseRequest& run,
                       const LoadCancelled& cancelled,
                       const std::function<void(const ParseProgress&)>& progress) {
    const auto lineCount = static_cast<int64_t>(file->lines().size());
    const int64_t startLine = findStartLine(index, run.day, lineCount);
    ParseResult result;
    // How far the parse came: a run that runs out of memory foresees from it what the whole
    // range needs.
    std::atomic<int64_t> linesDone{0};
    std::atomic<int64_t> recordsSoFar{0};
    try {
        result.output = parseEntries(
            file, layout, startLine,
            [&](const ParseProgress& p) {
                linesDone.store(p.line - p.startLine, std::memory_order_relaxed);
                recordsSoFar.store(p.numRecords, std::memory_order_relaxed);
                // The start of the range was published with the run's status.
                if (p.line != p.startLine && progress) {
                    progress(p);
                }
            },
            [&] { return cancelled && cancelled(); }, run.everyLevel(layout), run.grouping);
    } catch (const std::bad_alloc&) {
        result.output = {};
        result.outOfMemory =
            parseMemoryAlert(*file, startLine, linesDone.load(), recordsSoFar.load());
        return result;
    }
    concludeRun(result, index, run, startLine);
    return result;
}

void printLogsResult(int64_t lines, int64_t logs, int64_t discarded, int64_t unread) {
    diag("Load logs result, lines: " + std::to_string(lines) + ", logs: " + std::to_string(logs) +
         ", discarded: " + std::to_string(discarded));
    if (unread > 0) {
        diag("Dated lines that could not be read: " + std::to_string(unread));
    }
}

int64_t firstDatedLineIndex(const File& file, const LoadingDatesData& index) {
    const Lines& lines = file.lines();
    if (!index.firstIndexList.empty()) {
        const int64_t first = index.firstIndexList.front();
        if (first >= 0 && static_cast<size_t>(first) < lines.size()) {
            return first;
        }
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!trimBlanksAndLineBreaks(lines[i]).empty()) {
            return static_cast<int64_t>(i);
        }
    }
    return -1;
}

void printLoadFailure(const std::string& path, const std::string& description) {
    diag("Failed to open file " + path);
    diag(description);
}

// Moving back one calendar day at a time would parse the same lines again for every day
// without lines (a file with lines in the years 1 and 2026 would take 739,970 runs), so only
// the days whose runs could find entries are visited: those whose first line lies before
// knownEmptyFrom, the line from which an earlier run of this step back found none. Each is
// the day the one-day steps would reach first with that first line, so the records and the
// starting day are theirs. The earliest indexed day is always returned, as stepping back ends
// there with its own result.
std::optional<EquatableDate> nextDayBack(const LoadingDatesData& index, EquatableDate from,
                                         int64_t knownEmptyFrom) {
    const std::vector<EquatableDate>& days = index.shortDatesList;
    const size_t n = std::min(days.size(), index.firstIndexList.size());
    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), size_t{0});
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return days[a] < days[b]; });
    // A day without lines parses from the first line of the day that comes first in the
    // index among the later days: earliest[j] is that position for the days sorted at j on.
    constexpr size_t NONE = std::numeric_limits<size_t>::max();
    std::vector<size_t> earliest(n + 1, NONE);
    for (size_t j = n; j-- > 0;) {
        earliest[j] = std::min(order[j], earliest[j + 1]);
    }
    size_t j = 0;
    while (j < n && days[order[j]] < from) {
        ++j;
    }
    EquatableDate cursor = from;
    while (j-- > 0) {
        const EquatableDate day = days[order[j]];
        const EquatableDate dayBefore{cursor.d - static_cast<double>(SECONDS_PER_DAY)};
        if (day < dayBefore && earliest[j + 1] != NONE &&
            index.firstIndexList[earliest[j + 1]] < knownEmptyFrom) {
            return dayBefore;
        }
        if (j == 0 || index.firstIndexList[order[j]] < knownEmptyFrom) {
            return day;
        }
        cursor = day;
    }
    return std::nullopt;
}

LoadResult runLoad(const LoadRequest& request, const LoadCancelled& cancelled,
                   const LoadProgress& progress) {
    WorkContext context = WorkContext::current();
    if (!request.diagnostics.isDefault()) {
        context.diagnostics = request.diagnostics;
    }
    if (request.tuning) {
        context.tuning = request.tuning;
    }
    const ScopedWorkContext work(std::move(context));
    const auto isCancelled = [&] { return cancelled && cancelled(); };
    LoadResult result;
    std::optional<FileOrFailure> read;
    // Stopped and gone before the file it reads may be.
    ParseAhead ahead(request, cancelled);
    read.emplace(openStage(request, cancelled, progress.file,
                           [&](OpenOptions& options) { ahead.attach(options); }));
    FileOrFailure& opened = *read;
    if (opened.failure.cancelled || isCancelled()) {
        return result;
    }
    if (!opened.file) {
        result.outcome = LoadResult::Outcome::failed;
        result.alert = openFailureAlert(request.path, opened.failure);
        return result;
    }
    result.file = std::move(opened.file);
    const std::string& path = result.file->getPath();
    const auto outOfMemory = [&](std::string alert) {
        printLoadFailure(path, std::strerror(ENOMEM));
        result.outcome = LoadResult::Outcome::failed;
        result.alert = std::move(alert);
        result.logs.clear();
    };
    diag("Called loadDates()");

    ScanResult scan;
    try {
        scan = scanStage(*result.file, request, progress.days, cancelled);
    } catch (const std::bad_alloc&) {
        outOfMemory(scanMemoryAlert(*result.file));
        return result;
    }
    if (isCancelled()) {
        return result;
    }
    result.layout = scan.layout;
    result.index = scan.index;
    if (scan.days() == 0) {
        printDatesResult(scan.lines, 0, *scan.layout, request.layout.has_value());
        if (scan.keptUnrecognized) {
            diag("Unrecognized file contents: " + path);
        }
        if (request.listOnView || scan.keptUnrecognized) {
            result.outcome = LoadResult::Outcome::loaded;
            result.allLevels = request.allLevels || !scan.layout->hasLevel();
        } else {
            result.outcome = LoadResult::Outcome::unrecognized;
            result.alert = "Unrecognized file contents:\n" + visibleText(path);
        }
        return result;
    }
    diag("Called loadLogs()");
    diag("End of BG task for loadDates()");
    printDatesResult(scan.lines, scan.days(), *scan.layout, request.layout.has_value());

    result.dayChosen = !scan.stepBack;
    ParseRequest run{scan.startingDay, scan.stepBack, std::numeric_limits<int64_t>::max(),
                     request.allLevels, request.grouping};
    for (;;) {
        result.startingDay = run.day;
        if (progress.run) {
            progress.run(run.day);
        }
        ParseResult parsed;
        std::optional<ParseOutput> early;
        if (result.startingDay == scan.startingDay) {
            early = ahead.take(result.file, scan, run);
        }
        if (early) {
            parsed.output = std::move(*early);
            concludeRun(parsed, *scan.index, run, parsed.output.startLine);
        } else {
            parsed =
                parseStage(result.file, *scan.index, *scan.layout, run, cancelled, progress.logs);
        }
        if (parsed.outOfMemory) {
            outOfMemory(*parsed.outOfMemory);
            diag("End of BG task for loadLogs()");
            return result;
        }
        diag("End of BG task for loadLogs()");
        if (parsed.output.cancelled) {
            return result;
        }
        if (!parsed.next) {
            result.outcome = LoadResult::Outcome::loaded;
            result.allLevels = run.everyLevel(*scan.layout);
            result.lines = parsed.lines();
            result.discarded = parsed.output.discarded;
            result.logs = std::move(parsed.output.logs);
            printLogsResult(result.lines, static_cast<int64_t>(result.logs.size()),
                            result.discarded, parsed.output.unread);
            return result;
        }
        // Every step back moves to an earlier day, so the loop ends at the first day.
        assert(parsed.next->day < run.day);
        run = *parsed.next;
        diag("Called loadLogs()");
    }
}
