#include "core/document/Data.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <mutex>
#include <numeric>
#include <system_error>
#include <thread>

#include "core/layout/DayScan.h"
#include "core/base/Diagnostics.h"
#include "core/document/Dispatch.h"
#include "core/records/EntryParser.h"
#include "core/text/Formatters.h"
#include "core/text/Text.h"

namespace {

// Guards the alert handler and the parse hook.
std::mutex handlersMutex;
std::atomic<int> alertsShowing{0};
Data::AlertHandler& alertHandler() {
    static Data::AlertHandler handler;
    return handler;
}

// Carries the newest progress numbers of a background task to the main queue without
// flooding it: a step is queued only when the previous one has run, and it publishes
// whatever is newest when it runs. flush() makes sure the last numbers are published.
template <typename Numbers>
class ProgressPump : public std::enable_shared_from_this<ProgressPump<Numbers>> {
  public:
    using Publish = std::function<void(const Numbers&)>;
    explicit ProgressPump(Publish publish) : publish_(std::move(publish)) {}

    void offer(const Numbers& numbers) {
        bool queue = false;
        {
            std::lock_guard lock(mutex_);
            latest_ = numbers;
            ++offered_;
            if (!inFlight_) {
                inFlight_ = true;
                queue = true;
            }
        }
        if (queue) {
            UI([self = this->shared_from_this()] { self->deliver(true); });
        }
    }

    // Queues one more step after everything offered so far; it publishes only numbers that
    // no step has published yet.
    void flush() {
        UI([self = this->shared_from_this()] { self->deliver(false); });
    }

  private:
    void deliver(bool clearsInFlight) {
        Numbers numbers;
        {
            std::lock_guard lock(mutex_);
            if (clearsInFlight) {
                inFlight_ = false;
            }
            if (published_ == offered_) {
                return;
            }
            published_ = offered_;
            numbers = latest_;
        }
        publish_(numbers);
    }

    Publish publish_;
    std::mutex mutex_;
    Numbers latest_{};
    uint64_t offered_ = 0;
    uint64_t published_ = 0;
    bool inFlight_ = false;
};

std::function<void()>& parseHook() {
    static std::function<void()> hook;
    return hook;
}

// The day the step back parses from after a run from `from` found no entry. Moving back one
// calendar day at a time would parse the same lines again for every day without lines (a
// file with lines in the years 1 and 2026 would take 739,970 runs), so only the days whose
// runs could find entries are visited: those whose first line lies before knownEmptyFrom,
// the line from which an earlier run of this step back found none. Each is the day the
// one-day steps would reach first with that first line, so the records and the starting
// day are theirs. The earliest indexed day is always returned, as stepping back ends there
// with its own result. None when no indexed day lies before `from`.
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

const std::shared_ptr<const LoadingDatesData>& noDates() {
    static const auto empty = std::make_shared<const LoadingDatesData>();
    return empty;
}

const std::shared_ptr<const Layout>& noLayout() {
    static const auto standard = std::make_shared<const Layout>();
    return standard;
}

bool withinDays(const LoadingDatesData& index, EquatableDate day) {
    const auto& days = index.shortDatesList;
    if (days.empty()) {
        return false;
    }
    // The days of a file need not be in order.
    const auto [first, last] = std::minmax_element(days.begin(), days.end());
    return !(day < *first) && !(*last < day);
}

}  // namespace

std::string_view Data::rawValue(Status status) {
    switch (status) {
        case Status::waiting:
            return "waiting";
        case Status::loading_file:
            return "loading_file";
        case Status::loading_dates:
            return "loading_dates";
        case Status::loading_logs:
            return "loading_logs";
        case Status::loaded:
            return "loaded";
        case Status::reloading:
            return "reloading";
    }
    return "waiting";
}

Data::Data()
    : loadingDatesData_(noDates()),
      layout_(noLayout()),
      context_(std::make_shared<LoadContext>()) {
    diag("Initializing Data");
    configureFormatters();
    startingDate_ = LoadingDatesData::convertToShortDate(currentInstant());
}

Data::~Data() {
    stopFollowing();
    context_->alive.store(false);
    context_->shuttingDown.store(true);
    context_->runGeneration.fetch_add(1);
    while (context_->activeTasks.load() > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

int Data::addObserver(Observer observer) {
    const int token = nextObserverToken_++;
    observers_.emplace_back(token, std::move(observer));
    return token;
}

void Data::removeObserver(int token) {
    std::erase_if(observers_, [token](const auto& entry) { return entry.first == token; });
}

void Data::notify(Property property) {
    // A copy, so an observer may add or remove observers while it is called.
    const auto observers = observers_;
    for (const auto& [token, observer] : observers) {
        observer(property);
    }
}

void Data::setStatus(Status status) {
    status_ = status;
    notify(Property::status);
}
void Data::setPercentDatesLoaded(double value) {
    percentDatesLoaded_ = value;
    notify(Property::percentDatesLoaded);
}
void Data::setPercentLogsLoaded(double value) {
    percentLogsLoaded_ = value;
    notify(Property::percentLogsLoaded);
}
void Data::setNumDatesLoaded(int64_t value) {
    numDatesLoaded_ = value;
    notify(Property::numDatesLoaded);
}
void Data::setNumLogsLoaded(int64_t value) {
    numLogsLoaded_ = value;
    notify(Property::numLogsLoaded);
}
void Data::setFileProgress(FileStage stage, double percent) {
    fileStage_ = stage;
    notify(Property::fileStage);
    percentFileLoaded_ = percent;
    notify(Property::percentFileLoaded);
}

void Data::onMain(Task step) {
    UI([context = context_, step = std::move(step)] {
        if (context->alive.load()) {
            step();
        }
    });
}

bool Data::spawn(Task task) {
    context_->activeTasks.fetch_add(1);
    try {
        BG([context = context_, task = std::move(task)] {
            if (!context->shuttingDown.load()) {
                task();
            }
            context->activeTasks.fetch_sub(1);
        });
    } catch (const std::system_error&) {
        // The system has no room for another thread.
        context_->activeTasks.fetch_sub(1);
        return false;
    }
    return true;
}

uint64_t Data::beginLoad() {
    std::lock_guard lock(context_->generationMutex);
    context_->runGeneration.fetch_add(1);
    return context_->loadGeneration.fetch_add(1) + 1;
}

std::function<bool()> Data::loadCurrent(uint64_t load) const {
    return [context = context_, load] { return context->loadIsCurrent(load); };
}

std::function<bool()> Data::runCurrent(uint64_t run) const {
    return [context = context_, run] { return context->runIsCurrent(run); };
}

void Data::onLoad(uint64_t load, Task step) {
    onMain([context = context_, load, step = std::move(step)] {
        if (context->loadIsCurrent(load)) {
            step();
        }
    });
}

void Data::loadFile(const std::string& filePath, std::optional<EquatableDate> firstDay) {
    loadChoice_ = layoutFor(filePath);
    startLoad({filePath, firstDay, std::nullopt, beginLoad(), loadChoice_});
}

std::optional<Layout> Data::layoutFor(const std::string& path) const {
    if (layoutChoice_) {
        return layoutChoice_;
    }
    return layoutForFile_ ? layoutForFile_(path) : std::nullopt;
}

void Data::startLoad(LoadRequest request) {
    if (!spawn([this, request] { openTask(request); })) {
        diag("Failed to open file " + request.path);
        diag(std::strerror(EAGAIN));
        alertMessage("Failed to open file:\n" + request.path);
    }
}

void Data::reopen(const std::string& filePath, std::optional<EquatableDate> keepDay) {
    reopenWith(filePath, keepDay, layoutFor(filePath));
}

void Data::reopenWith(const std::string& filePath, std::optional<EquatableDate> keepDay,
                      std::optional<Layout> layout, std::shared_ptr<File> opened) {
    stopFollowing();
    const uint64_t load = beginLoad();
    // The views move off the old list when the status below is published; it and the old
    // file are freed in the background after that, as a reload's list is.
    auto previous = std::make_shared<std::vector<Log>>(std::move(logArray_));
    logArray_.clear();
    ++logArrayVersion_;
    loadResult_ = {};
    loadingDatesData_ = noDates();
    layout_ = noLayout();
    loadChoice_ = layout;
    std::shared_ptr<File> previousFile = std::move(file_);
    file_.reset();
    startingDate_ = LoadingDatesData::convertToShortDate(currentInstant());
    startingDateChosen_ = false;
    setPercentDatesLoaded(0);
    setPercentLogsLoaded(0);
    setNumDatesLoaded(0);
    setNumLogsLoaded(0);
    setStatus(Status::waiting);
    startLoad({filePath, std::nullopt, keepDay, load, std::move(layout), false, std::move(opened)});
    // Unmapping a file of gigabytes is no work for the main thread either.
    if (!previous->empty() || previousFile) {
        spawn([previous, previousFile]() mutable {
            previous->clear();
            previousFile.reset();
        });
    }
}

bool Data::reload() {
    const bool listOnView = status_ == Status::loaded || status_ == Status::reloading;
    if (!listOnView || !file_ || file_->getPath() == "-") {
        return false;
    }
    const std::string path = file_->getPath();
    // The layout stays the one on view, chosen or found, not what the settings say now.
    reopenWith(path, startingDateChosen_ ? std::optional(startingDate_) : std::nullopt,
               loadChoice_);
    return true;
}

namespace {
struct FileProgress {
    FileStage stage = FileStage::opening;
    double percent = 0;
};
}  // namespace

void Data::openTask(const LoadRequest& request) {
    diag("Begin loading file in BG");
    const uint64_t load = request.load;
    onLoad(load, [this] {
        // Only a file that was decompressed or decoded moved the stage; a plain file's
        // load writes nothing here.
        if (fileStage_ != FileStage::opening || percentFileLoaded_ != 0) {
            setFileProgress(FileStage::opening, 0);
        }
        setStatus(Status::loading_file);
    });
    const auto current = [context = context_, load] {
        return !context->shuttingDown.load() && context->loadIsCurrent(load);
    };
    auto pump = std::make_shared<ProgressPump<FileProgress>>(
        [this, current, context = context_](const FileProgress& p) {
            if (context->alive.load() && current()) {
                setFileProgress(p.stage, p.percent);
            }
        });
    OpenOptions options;
    options.progress = [&pump](FileStage stage, double percent) { pump->offer({stage, percent}); };
    // A superseded load stops decompressing at once instead of finishing work nobody waits
    // for.
    options.cancelled = [&current] { return !current(); };
    OpenFailure failure;
    std::shared_ptr<File> file =
        request.opened ? request.opened : File::open(request.path, options, &failure);
    pump->flush();
    if (failure.cancelled) {
        return;
    }
    if (file) {
        onLoad(load, [this, file] { file_ = file; });
        loadDates(std::move(file), request);
        return;
    }
    onLoad(load, [this] {
        file_.reset();
        setStatus(Status::waiting);
    });
    // A load superseded meanwhile has nobody waiting for its alert. An archive that cannot
    // be decoded says why: the path alone would not tell a cut download from an unreadable
    // file.
    alertUnlessSuperseded("Failed to open file:\n" + request.path +
                              (failure.undecodable ? "\n" + failure.description : std::string()),
                          loadCurrent(load));
}

void Data::loadDates(std::shared_ptr<File> file, const LoadRequest& request) {
    if (!spawn([this, file, request] { dayScanTask(file, request); })) {
        failLoad(file->getPath(), std::strerror(EAGAIN), loadCurrent(request.load));
        return;
    }
    diag("Called loadDates()");
}

void Data::dayScanTask(const std::shared_ptr<File>& file, const LoadRequest& request) {
    const uint64_t load = request.load;
    const auto current = loadCurrent(load);
    const bool onView = request.listOnView;
    onLoad(load, [this, onView] {
        // A layout reload keeps its list and status on view while the days are scanned.
        if (onView) {
            return;
        }
        setStatus(Status::loading_dates);
        // The step for line 0, published before any other: a new load's progress starts at
        // nothing, not at what the load before it reached.
        setPercentDatesLoaded(0);
        setNumDatesLoaded(0);
    });
    if (!current()) {
        return;
    }
    auto pump = std::make_shared<ProgressPump<DayScanProgress>>([this, context = context_, current,
                                                                 onView](const DayScanProgress& p) {
        if (onView || !context->alive.load() || !current()) {
            return;
        }
        setPercentDatesLoaded(static_cast<double>(p.line) / static_cast<double>(p.lineCount) * 100);
        setNumDatesLoaded(p.numDays);
    });
    const Lines& lines = file->lines();
    LoadingDatesData index;
    LayoutPtr layout;
    try {
        layout =
            std::make_shared<const Layout>(request.layout ? *request.layout : detectLayout(lines));
        index = scanDays(lines, *layout, [&](const DayScanProgress& p) {
            if (p.line != 0) {
                pump->offer(p);
            }
        });
    } catch (const std::bad_alloc&) {
        failLoad(file->getPath(), std::strerror(ENOMEM), current);
        return;
    }
    pump->flush();

    const auto n = static_cast<int64_t>(lines.size());
    const auto days = static_cast<int64_t>(index.shortDatesList.size());
    onLoad(load, [this, n, days, layout, chosen = request.layout.has_value()] {
        setPercentDatesLoaded(100);
        setNumDatesLoaded(days);
        diag("Load dates result, lines: " + std::to_string(n) + ", dates: " + std::to_string(days));
        announceLayout(*layout, chosen);
    });
    if (days == 0 && onView) {
        // Nothing to parse: the list empties, and the window says why.
        onLoad(load, [this, layout] {
            loadingDatesData_ = noDates();
            layout_ = layout;
            auto previous = std::make_shared<std::vector<Log>>(std::move(logArray_));
            logArray_.clear();
            ++logArrayVersion_;
            loadResult_ = {0, 0, 0};
            setStatus(Status::loaded);
            if (!previous->empty()) {
                spawn([previous] { previous->clear(); });
            }
        });
        return;
    }
    if (days == 0) {
        onLoad(load, [this] { setStatus(Status::waiting); });
        alertUnlessSuperseded("Unrecognized file contents:\n" + file->getPath(), current);
        return;
    }
    EquatableDate start = index.shortDatesList.back();
    bool stepBack = true;
    if (request.firstDay) {
        start = *request.firstDay;
        stepBack = false;
    } else if (request.keepDay && withinDays(index, *request.keepDay)) {
        start = *request.keepDay;
        stepBack = false;
    }
    auto dates = std::make_shared<const LoadingDatesData>(std::move(index));
    // Published before the entry parser's first step, from which the views read the index.
    onLoad(load, [this, dates, layout, start, chosen = !stepBack] {
        loadingDatesData_ = dates;
        layout_ = layout;
        startingDate_ = start;
        startingDateChosen_ = chosen;
    });
    startRun(file, std::move(dates), std::move(layout), start, stepBack,
             std::numeric_limits<int64_t>::max(), load);
    diag("End of BG task for loadDates()");
}

// A load that runs out of memory or threads ends like a file that cannot be read: back to
// waiting with the alert, or, once a list is on view, back to that list with the alert. A
// run that a newer one has replaced publishes nothing: the user is waiting for the newer.
void Data::failLoad(const std::string& path, const std::string& description,
                    std::function<bool()> current) {
    if (!current()) {
        return;
    }
    diag("Failed to open file " + path);
    diag(description);
    onMain([this, current] {
        if (!current()) {
            return;
        }
        if (status_ == Status::reloading || status_ == Status::loaded) {
            setStatus(Status::loaded);
            startFollowing();
        } else {
            loadingDatesData_ = noDates();
            setStatus(Status::waiting);
        }
    });
    alertUnlessSuperseded("Failed to open file:\n" + path, current);
}

void Data::loadLogs(bool stepBack) {
    if (!file_) {
        return;
    }
    // The run's list replaces the one followed; following starts again from it.
    stopFollowing();
    startRun(file_, loadingDatesData_, layout_, startingDate_, stepBack,
             std::numeric_limits<int64_t>::max(), context_->loadGeneration.load());
}

void Data::startRun(std::shared_ptr<File> file, Dates dates, LayoutPtr layout,
                    EquatableDate startingDay, bool stepBack, int64_t knownEmptyFrom,
                    uint64_t load) {
    uint64_t generation = 0;
    {
        std::lock_guard lock(context_->generationMutex);
        if (!loadIsCurrent(load)) {
            return;
        }
        generation = context_->runGeneration.fetch_add(1) + 1;
    }
    const auto current = runCurrent(generation);
    const std::string path = file->getPath();
    if (!spawn([this, file = std::move(file), dates = std::move(dates), layout = std::move(layout),
                startingDay, stepBack, knownEmptyFrom, generation] {
            runEntryParser(file, dates, layout, startingDay, stepBack, knownEmptyFrom, generation);
        })) {
        failLoad(path, std::strerror(EAGAIN), current);
        return;
    }
    diag("Called loadLogs()");
}

void Data::runEntryParser(const std::shared_ptr<File>& file, const Dates& dates,
                          const LayoutPtr& layout, EquatableDate startingDay, bool stepBack,
                          int64_t knownEmptyFrom, uint64_t generation) {
    const auto current = runCurrent(generation);
    onMain([this, current] {
        if (!current()) {
            return;
        }
        // A run that starts while another run's reload is on view stays a reload, so the
        // list stays on screen.
        const bool listOnView = status_ == Status::loaded || status_ == Status::reloading;
        setStatus(listOnView ? Status::reloading : Status::loading_logs);
        // Each run counts from nothing, not from where the run before it ended.
        setPercentLogsLoaded(0);
        setNumLogsLoaded(0);
    });

    const auto lineCount = static_cast<int64_t>(file->lines().size());
    const int64_t startLine = findStartLine(*dates, startingDay, lineCount);
    auto pump =
        std::make_shared<ProgressPump<ParseProgress>>([this, context = context_, current](
                                                          const ParseProgress& p) {
            // A step of a document destroyed meanwhile: `this` is gone.
            if (!context->alive.load() || !current()) {
                return;
            }
            setPercentLogsLoaded(static_cast<double>(p.line - p.startLine) /
                                 static_cast<double>(p.lineCount - p.startLine) * 100);
            setNumLogsLoaded(p.numRecords);
        });
    ParseOutput parsed;
    try {
        std::function<void()> hook;
        {
            std::lock_guard lock(handlersMutex);
            hook = parseHook();
        }
        if (hook) {
            hook();
        }
        parsed = parseEntries(
            file, *layout, startLine,
            [&](const ParseProgress& p) {
                // The start of the range was published with the status.
                if (p.line != p.startLine) {
                    pump->offer(p);
                }
            },
            [&] { return !current(); });
    } catch (const std::bad_alloc&) {
        failLoad(file->getPath(), std::strerror(ENOMEM), current);
        diag("End of BG task for loadLogs()");
        return;
    }
    pump->flush();

    if (!parsed.cancelled) {
        const int64_t emptyFrom = std::min(knownEmptyFrom, startLine);
        const std::optional<EquatableDate> dayBack =
            stepBack && parsed.logs.empty() ? nextDayBack(*dates, startingDay, emptyFrom)
                                            : std::nullopt;
        if (dayBack) {
            onMain([this, current, file, dates, layout, day = *dayBack, emptyFrom] {
                if (!current()) {
                    return;
                }
                startingDate_ = day;
                startRun(file, dates, layout, day, true, emptyFrom,
                         context_->loadGeneration.load());
            });
        } else {
            auto logs = std::make_shared<std::vector<Log>>(std::move(parsed.logs));
            const int64_t lines = parsed.lineCount - parsed.startLine;
            const int64_t discarded = parsed.discarded;
            onMain([this, current, logs, lines, discarded] {
                if (!current()) {
                    return;
                }
                // The list it replaces may hold millions of records; they are freed in the
                // background once the views have moved to the new list.
                auto previous = std::make_shared<std::vector<Log>>(std::move(logArray_));
                logArray_ = std::move(*logs);
                ++logArrayVersion_;
                loadResult_ = {lines, static_cast<int64_t>(logArray_.size()), discarded};
                setStatus(Status::loaded);
                diag("Load logs result, lines: " + std::to_string(lines) +
                     ", logs: " + std::to_string(logArray_.size()) +
                     ", discarded: " + std::to_string(discarded));
                if (!previous->empty()) {
                    spawn([previous] { previous->clear(); });
                }
                startFollowing();
            });
        }
    }
    diag("End of BG task for loadLogs()");
}

void Data::announceLayout(const Layout& layout, bool chosen) {
    if (chosen || !layout.isStandard()) {
        diag("Layout: " + layout.name());
    }
}

void Data::reloadWithLayout(std::optional<Layout> choice) {
    const bool listOnView = status_ == Status::loaded || status_ == Status::reloading;
    // A file that is being indexed is read again too: the choice is for the file, not for
    // the list; before the file is read there is nothing to read again.
    if (!file_ || status_ == Status::waiting) {
        return;
    }
    // Runs and loads still under way for the old layout stop and publish nothing.
    stopFollowing();
    const uint64_t load = beginLoad();
    loadChoice_ = choice;
    if (listOnView) {
        setStatus(Status::reloading);
    }
    LoadRequest request{file_->getPath(),  std::nullopt, std::nullopt, load,
                        std::move(choice), listOnView};
    if (!spawn([this, file = file_, request] { dayScanTask(file, request); })) {
        failLoad(request.path, std::strerror(EAGAIN), loadCurrent(load));
    }
}

std::string Data::firstDatedLine() const {
    if (!file_) {
        return {};
    }
    const Lines& lines = file_->lines();
    if (!loadingDatesData_->firstIndexList.empty()) {
        const auto first = static_cast<size_t>(loadingDatesData_->firstIndexList.front());
        if (first < lines.size()) {
            return std::string(lines[first]);
        }
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!trimBlanksAndLineBreaks(lines[i]).empty()) {
            return std::string(lines[i]);
        }
    }
    return {};
}

std::vector<int64_t> Data::filterLogs(const Filter& filter) const {
    return ::filterLogs(logArray_, filter);
}

std::vector<Log> Data::getFilteredLogs(const Filter& filter) const {
    std::vector<Log> result;
    for (int64_t position : filterLogs(filter)) {
        result.push_back(logArray_[static_cast<size_t>(position)]);
    }
    return result;
}

int64_t Data::getNumFilteredLogs(const Filter& filter) const {
    return static_cast<int64_t>(filterLogs(filter).size());
}

void Data::toggleShowDetails(const Log& log) {
    for (Log& entry : logArray_) {
        if (entry.text == log.text && entry.title == log.title) {
            entry.toggleDetails();
        }
    }
}

std::string Data::getFilePath() const {
    return file_ ? file_->getPath() : std::string();
}

Log::Title Data::stringToTitle(std::string_view text) {
    if (text == "ERROR")
        return Log::Title::ERROR;
    if (text == "INFO")
        return Log::Title::INFO;
    if (text == "WARN")
        return Log::Title::WARN;
    if (text == "FATAL")
        return Log::Title::FATAL;
    diag("Could not find title " + std::string(text));
    return Log::Title::MISSING;
}

std::string Data::getFormattedNumber(int64_t value) {
    return formatNumber(value).value_or("invalid number");
}

void Data::setAlertHandler(AlertHandler handler) {
    std::lock_guard lock(handlersMutex);
    alertHandler() = std::move(handler);
}

void Data::alertMessage(const std::string& message) {
    alertUnlessSuperseded(message, {});
}

void Data::alertUnlessSuperseded(const std::string& message, const std::function<bool()>& current) {
    AlertHandler handler;
    {
        std::lock_guard lock(handlersMutex);
        handler = alertHandler();
    }
    if (!handler) {
        if (!current || current()) {
            diag("Alert: " + message);
        }
        return;
    }
    // Decided on the main queue, where newer runs are started, so a run replaced while its
    // failure was on its way shows nothing.
    UIS([&] {
        if (current && !current()) {
            return;
        }
        ++alertsShowing;
        handler(message);
        --alertsShowing;
    });
}

bool Data::alertShowing() {
    return alertsShowing.load() > 0;
}

void Data::setParseHookForTesting(std::function<void()> hook) {
    std::lock_guard lock(handlersMutex);
    parseHook() = std::move(hook);
}

std::string Data::toString(FileStage stage) {
    switch (stage) {
        case FileStage::opening:
            return "Opening file...";
        case FileStage::decompressing:
            return "Decompressing file...";
        case FileStage::decoding:
            return "Decoding file...";
    }
    return "";
}

std::string Data::toString(Status status) const {
    switch (status) {
        case Status::waiting:
            return "Waiting";
        case Status::loading_file:
            return "Opening file...";
        case Status::loading_dates:
            return "Checking for available dates...";
        case Status::loading_logs:
        case Status::reloading:
            return "Parsing logs starting at " + formatTextWithNoTime(startingDate_.d) + "...";
        case Status::loaded:
            return "Loaded";
    }
    return "";
}
