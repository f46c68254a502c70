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
#include "core/document/Load.h"
#include "core/records/EntryParser.h"
#include "core/text/Formatters.h"
#include "core/text/Text.h"

namespace {

// Guards the alert handler.
std::mutex handlersMutex;
std::atomic<int> alertsShowing{0};
Data::AlertHandler& alertHandler() {
    static Data::AlertHandler handler;
    return handler;
}

const std::shared_ptr<const LoadingDatesData>& noDates() {
    static const auto empty = std::make_shared<const LoadingDatesData>();
    return empty;
}

const std::shared_ptr<const Layout>& noLayout() {
    static const auto standard = std::make_shared<const Layout>();
    return standard;
}

}  // namespace

// Carries the newest progress numbers of a background task to the main queue without
// flooding it: a step is queued only when the previous one has run, and it publishes
// whatever is newest when it runs. flush() makes sure the last numbers are published.
template <typename Numbers>
class Data::ProgressPump : public std::enable_shared_from_this<ProgressPump<Numbers>> {
  public:
    using Publish = std::function<void(Data&, const Numbers&)>;
    ProgressPump(Context context, Publish publish)
        : context_(std::move(context)), publish_(std::move(publish)) {}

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
            context_->onMain(
                [self = this->shared_from_this()](Data& data) { self->deliver(data, true); });
        }
    }

    // Queues one more step after everything offered so far; it publishes only numbers that
    // no step has published yet.
    void flush() {
        context_->onMain(
            [self = this->shared_from_this()](Data& data) { self->deliver(data, false); });
    }

  private:
    void deliver(Data& data, bool clearsInFlight) {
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
        publish_(data, numbers);
    }

    Context context_;
    Publish publish_;
    std::mutex mutex_;
    Numbers latest_{};
    uint64_t offered_ = 0;
    uint64_t published_ = 0;
    bool inFlight_ = false;
};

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
      context_(std::make_shared<LoadContext>(this)) {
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

void Data::LoadContext::onMain(std::function<void(Data&)> step) {
    UI([self = shared_from_this(), step = std::move(step)] {
        if (self->alive.load()) {
            step(*self->owner);
        }
    });
}

void Data::LoadContext::onLoad(uint64_t load, std::function<void(Data&)> step) {
    onMain([self = shared_from_this(), load, step = std::move(step)](Data& data) {
        if (self->loadIsCurrent(load)) {
            step(data);
        }
    });
}

bool Data::LoadContext::spawn(Task task) {
    activeTasks.fetch_add(1);
    try {
        BG([self = shared_from_this(), task = std::move(task)] {
            if (!self->shuttingDown.load()) {
                task();
            }
            self->activeTasks.fetch_sub(1);
        });
    } catch (const std::system_error&) {
        // The system has no room for another thread.
        activeTasks.fetch_sub(1);
        return false;
    }
    return true;
}

std::optional<uint64_t> Data::LoadContext::beginRun(uint64_t load) {
    std::lock_guard lock(generationMutex);
    if (!loadIsCurrent(load)) {
        return std::nullopt;
    }
    return runGeneration.fetch_add(1) + 1;
}

std::function<bool()> Data::LoadContext::loadCurrent(uint64_t load) {
    return [self = shared_from_this(), load] { return self->loadIsCurrent(load); };
}

std::function<bool()> Data::LoadContext::runCurrent(uint64_t run) {
    return [self = shared_from_this(), run] { return self->runIsCurrent(run); };
}

void Data::onMain(Task step) {
    context_->onMain([step = std::move(step)](Data&) { step(); });
}

bool Data::spawn(Task task) {
    return context_->spawn(std::move(task));
}

uint64_t Data::beginLoad() {
    std::lock_guard lock(context_->generationMutex);
    context_->runGeneration.fetch_add(1);
    return context_->loadGeneration.fetch_add(1) + 1;
}

void Data::loadFile(const std::string& filePath, std::optional<EquatableDate> firstDay) {
    loadChoice_ = layoutFor(filePath);
    LoadJob job;
    job.request.path = filePath;
    job.request.firstDay = firstDay;
    job.request.layout = loadChoice_;
    job.load = beginLoad();
    startLoad(std::move(job));
}

std::optional<Layout> Data::layoutFor(const std::string& path) const {
    if (layoutChoice_) {
        return layoutChoice_;
    }
    return layoutForFile_ ? layoutForFile_(path) : std::nullopt;
}

void Data::startLoad(LoadJob job) {
    if (!context_->spawn([context = context_, job] { openTask(context, job); })) {
        printLoadFailure(job.request.path, std::strerror(EAGAIN));
        alertMessage("Failed to open file:\n" + job.request.path);
    }
}

void Data::reopen(const std::string& filePath, std::optional<EquatableDate> keepDay) {
    reopenWith(filePath, keepDay, layoutFor(filePath));
}

void Data::reopenWith(const std::string& filePath, std::optional<EquatableDate> keepDay,
                      std::optional<Layout> layout, std::shared_ptr<File> opened) {
    stopFollowing();
    LoadJob job;
    job.load = beginLoad();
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
    job.request.path = filePath;
    job.request.keepDay = keepDay;
    job.request.layout = std::move(layout);
    job.request.opened = std::move(opened);
    startLoad(std::move(job));
    // Unmapping a file of gigabytes is no work for the main thread either.
    if (!previous->empty() || previousFile) {
        context_->spawn([previous, previousFile]() mutable {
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

void Data::openTask(const Context& context, const LoadJob& job) {
    const uint64_t load = job.load;
    context->onLoad(load, [](Data& data) {
        // Only a file that was decompressed or decoded moved the stage; a plain file's
        // load writes nothing here.
        if (data.fileStage_ != FileStage::opening || data.percentFileLoaded_ != 0) {
            data.setFileProgress(FileStage::opening, 0);
        }
        data.setStatus(Status::loading_file);
    });
    const auto current = [context, load] {
        return !context->shuttingDown.load() && context->loadIsCurrent(load);
    };
    auto pump = std::make_shared<ProgressPump<FileProgress>>(
        context, [current](Data& data, const FileProgress& p) {
            if (current()) {
                data.setFileProgress(p.stage, p.percent);
            }
        });
    OpenResult opened = openStage(
        job.request, [&current] { return !current(); },
        [&pump](FileStage stage, double percent) { pump->offer({stage, percent}); });
    pump->flush();
    if (opened.failure.cancelled) {
        return;
    }
    if (opened.file) {
        context->onLoad(load, [file = opened.file](Data& data) { data.file_ = file; });
        loadDates(context, std::move(opened.file), job);
        return;
    }
    context->onLoad(load, [](Data& data) {
        data.file_.reset();
        data.setStatus(Status::waiting);
    });
    // A load superseded meanwhile has nobody waiting for its alert.
    alertUnlessSuperseded(openFailureAlert(job.request.path, opened.failure),
                          context->loadCurrent(load));
}

void Data::loadDates(const Context& context, std::shared_ptr<File> file, const LoadJob& job) {
    if (!context->spawn([context, file, job] { dayScanTask(context, file, job); })) {
        failLoad(context, file->getPath(), std::strerror(EAGAIN), context->loadCurrent(job.load));
        return;
    }
    diag("Called loadDates()");
}

void Data::dayScanTask(const Context& context, const std::shared_ptr<File>& file,
                       const LoadJob& job) {
    const uint64_t load = job.load;
    const auto current = context->loadCurrent(load);
    const bool onView = job.request.listOnView;
    context->onLoad(load, [onView](Data& data) {
        // A layout reload keeps its list and status on view while the days are scanned.
        if (onView) {
            return;
        }
        data.setStatus(Status::loading_dates);
        // The step for line 0, published before any other: a new load's progress starts at
        // nothing, not at what the load before it reached.
        data.setPercentDatesLoaded(0);
        data.setNumDatesLoaded(0);
    });
    if (!current()) {
        return;
    }
    auto pump = std::make_shared<ProgressPump<DayScanProgress>>(
        context, [current, onView](Data& data, const DayScanProgress& p) {
            if (onView || !current()) {
                return;
            }
            data.setPercentDatesLoaded(static_cast<double>(p.line) /
                                       static_cast<double>(p.lineCount) * 100);
            data.setNumDatesLoaded(p.numDays);
        });
    ScanResult scan;
    try {
        scan = scanStage(*file, job.request, [&](const DayScanProgress& p) { pump->offer(p); });
    } catch (const std::bad_alloc&) {
        failLoad(context, file->getPath(), std::strerror(ENOMEM), current);
        return;
    }
    pump->flush();

    const int64_t days = scan.days();
    context->onLoad(load, [lines = scan.lines, days, layout = scan.layout,
                           chosen = job.request.layout.has_value()](Data& data) {
        data.setPercentDatesLoaded(100);
        data.setNumDatesLoaded(days);
        printDatesResult(lines, days, *layout, chosen);
    });
    if (days == 0 && onView) {
        // Nothing to parse: the list empties, and the window says why.
        context->onLoad(load, [context, layout = scan.layout](Data& data) {
            data.loadingDatesData_ = noDates();
            data.layout_ = layout;
            auto previous = std::make_shared<std::vector<Log>>(std::move(data.logArray_));
            data.logArray_.clear();
            ++data.logArrayVersion_;
            data.loadResult_ = {0, 0, 0};
            data.setStatus(Status::loaded);
            if (!previous->empty()) {
                context->spawn([previous] { previous->clear(); });
            }
        });
        return;
    }
    if (days == 0) {
        context->onLoad(load, [](Data& data) { data.setStatus(Status::waiting); });
        alertUnlessSuperseded("Unrecognized file contents:\n" + file->getPath(), current);
        return;
    }
    // Published before the entry parser's first step, from which the views read the index.
    context->onLoad(load, [dates = scan.index, layout = scan.layout, start = scan.startingDay,
                           chosen = !scan.stepBack](Data& data) {
        data.loadingDatesData_ = dates;
        data.layout_ = layout;
        data.startingDate_ = start;
        data.startingDateChosen_ = chosen;
    });
    startRun(context, file, scan.index, scan.layout, {scan.startingDay, scan.stepBack}, load);
    diag("End of BG task for loadDates()");
}

// A load that runs out of memory or threads ends like a file that cannot be read: back to
// waiting with the alert, or, once a list is on view, back to that list with the alert. A
// run that a newer one has replaced publishes nothing: the user is waiting for the newer.
void Data::failLoad(const Context& context, const std::string& path,
                    const std::string& description, std::function<bool()> current) {
    if (!current()) {
        return;
    }
    printLoadFailure(path, description);
    context->onMain([current](Data& data) {
        if (!current()) {
            return;
        }
        if (data.status_ == Status::reloading || data.status_ == Status::loaded) {
            data.setStatus(Status::loaded);
            data.startFollowing();
        } else {
            data.loadingDatesData_ = noDates();
            data.setStatus(Status::waiting);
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
    startRun(context_, file_, loadingDatesData_, layout_, {startingDate_, stepBack},
             context_->loadGeneration.load());
}

void Data::startRun(const Context& context, std::shared_ptr<File> file, Dates dates,
                    LayoutPtr layout, ParseRequest run, uint64_t load) {
    const std::optional<uint64_t> generation = context->beginRun(load);
    if (!generation) {
        return;
    }
    const std::string path = file->getPath();
    if (!context->spawn([context, file = std::move(file), dates = std::move(dates),
                         layout = std::move(layout), run, generation = *generation] {
            runEntryParser(context, file, dates, layout, run, generation);
        })) {
        failLoad(context, path, std::strerror(EAGAIN), context->runCurrent(*generation));
        return;
    }
    diag("Called loadLogs()");
}

void Data::runEntryParser(const Context& context, const std::shared_ptr<File>& file,
                          const Dates& dates, const LayoutPtr& layout, const ParseRequest& run,
                          uint64_t generation) {
    const auto current = context->runCurrent(generation);
    context->onMain([current](Data& data) {
        if (!current()) {
            return;
        }
        // A run that starts while another run's reload is on view stays a reload, so the
        // list stays on screen.
        const bool listOnView =
            data.status_ == Status::loaded || data.status_ == Status::reloading;
        data.setStatus(listOnView ? Status::reloading : Status::loading_logs);
        // Each run counts from nothing, not from where the run before it ended.
        data.setPercentLogsLoaded(0);
        data.setNumLogsLoaded(0);
    });

    auto pump = std::make_shared<ProgressPump<ParseProgress>>(
        context, [current](Data& data, const ParseProgress& p) {
            if (!current()) {
                return;
            }
            data.setPercentLogsLoaded(static_cast<double>(p.line - p.startLine) /
                                      static_cast<double>(p.lineCount - p.startLine) * 100);
            data.setNumLogsLoaded(p.numRecords);
        });
    ParseResult parsed;
    try {
        parsed = parseStage(
            file, *dates, *layout, run, [&current] { return !current(); },
            [&](const ParseProgress& p) { pump->offer(p); });
    } catch (const std::bad_alloc&) {
        failLoad(context, file->getPath(), std::strerror(ENOMEM), current);
        diag("End of BG task for loadLogs()");
        return;
    }
    pump->flush();

    if (parsed.output.cancelled) {
        // Nothing to publish: a newer run or load replaced this one.
    } else if (parsed.next) {
        context->onMain([context, current, file, dates, layout, next = *parsed.next](Data& data) {
            if (!current()) {
                return;
            }
            data.startingDate_ = next.day;
            startRun(context, file, dates, layout, next, context->loadGeneration.load());
        });
    } else {
        auto logs = std::make_shared<std::vector<Log>>(std::move(parsed.output.logs));
        context->onMain([context, current, logs, lines = parsed.lines(),
                         discarded = parsed.output.discarded](Data& data) {
            if (!current()) {
                return;
            }
            // The list it replaces may hold millions of records; they are freed in the
            // background once the views have moved to the new list.
            auto previous = std::make_shared<std::vector<Log>>(std::move(data.logArray_));
            data.logArray_ = std::move(*logs);
            ++data.logArrayVersion_;
            const auto count = static_cast<int64_t>(data.logArray_.size());
            data.loadResult_ = {lines, count, discarded};
            data.setStatus(Status::loaded);
            printLogsResult(lines, count, discarded);
            if (!previous->empty()) {
                context->spawn([previous] { previous->clear(); });
            }
            data.startFollowing();
        });
    }
    diag("End of BG task for loadLogs()");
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
    LoadJob job;
    job.load = beginLoad();
    loadChoice_ = choice;
    if (listOnView) {
        setStatus(Status::reloading);
    }
    job.request.path = file_->getPath();
    job.request.layout = std::move(choice);
    job.request.listOnView = listOnView;
    if (!context_->spawn([context = context_, file = file_, job] { dayScanTask(context, file, job); })) {
        failLoad(context_, job.request.path, std::strerror(EAGAIN), context_->loadCurrent(job.load));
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
    ::setParseHookForTesting(std::move(hook));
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
