/*
 * Holds one document's list of records and starts the background work that fills it. A request to
 * open, reload or add files takes a new load number from beginLoad(), packs it with path, day and
 * layout into a job and hands that to a spawned task, so that an older load can be told from the
 * current one. The list changes by replaceList() and growList(), which swap in a whole new
 * RecordList and tell the list observers; the setters store a value first and notify after.
 * Whether setPaths_ is empty decides between the single-file and the set route.
 */
#include "core/document/Data.h"

#include <algorithm>
#include <cassert>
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
#include "core/document/FollowController.h"
#include "core/document/Load.h"
#include "core/document/RecordList.h"
#include "core/document/RotatedFiles.h"
#include "core/query/Filter.h"
#include "core/records/EntryParser.h"
#include "core/text/Formatters.h"
#include "core/text/Text.h"
#include "core/text/Visible.h"

// One shared empty value stands for "no dates yet", so loadingDatesData_ is never null at the
// start or after a reset and can be dereferenced without a check, as firstDatedLineIndex() does.
const Data::Dates& Data::noDates() {
    static const auto empty = std::make_shared<const LoadingDatesData>();
    return empty;
}

const Data::LayoutPtr& Data::noLayout() {
    static const auto standard = std::make_shared<const Layout>();
    return standard;
}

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

Data::Data(Services services)
    : records_(std::make_shared<const RecordList>()),
      loadingDatesData_(noDates()),
      layout_(noLayout()),
      follow_(std::make_unique<FollowController>(*this)),
      context_(std::make_shared<LoadContext>(this, std::move(services))) {
    // From here diag() goes to this document's own sink. The methods that start work open the same
    // scope, since they may be called while the thread serves something else.
    const ScopedWorkContext work(context_->work());
    diag("Initializing Data");
    configureFormatters();
    startingDate_ = LoadingDatesData::convertToShortDate(currentInstant());
}

// The flags and the raised run number go first, so tasks under way can see that they should end;
// then the destructor polls every millisecond until none is active. The context was given a
// pointer to this object, so the members must not go while a task still runs. The wait has no time
// limit.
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

const std::vector<Log>& Data::logArray() const {
    return records_->logs;
}

int Data::addListObserver(ListObserver observer) {
    const int token = nextObserverToken_++;
    listObservers_.emplace_back(token, std::move(observer));
    return token;
}

// Both kinds of observer draw their tokens from one counter, so a token matches at most one entry
// across the two lists, and an unknown one removes nothing. An observer removed during a round is
// still called in that round, which walks a copy.
void Data::removeObserver(int token) {
    std::erase_if(observers_, [token](const auto& entry) { return entry.first == token; });
    std::erase_if(listObservers_, [token](const auto& entry) { return entry.first == token; });
}

void Data::announce(const ListChange& change) {
    const auto observers = listObservers_;
    for (const auto& [token, observer] : observers) {
        observer(change);
    }
}

// The new list is complete before anyone hears of it. Observers of aboutToBeReplaced still find
// the old records through logArray(), those of replaced find the new ones, and the version has
// already moved on by then.
void Data::replaceList(std::vector<Log> logs, std::shared_ptr<const File> file,
                       std::shared_ptr<const SetFiles> set) {
    auto next = std::make_shared<RecordList>();
    next->logs = std::move(logs);
    next->file = std::move(file);
    next->set = std::move(set);
    announce({ListChange::Kind::aboutToBeReplaced, 0, 0, {}});
    Records previous = std::exchange(records_, std::move(next));
    ++logArrayVersion_;
    announce({ListChange::Kind::replaced, 0, 0, {}});
    // Destroying a long list takes time, so a task drops this reference; an empty list is simply
    // freed here.
    if (!previous->logs.empty()) {
        context_->spawn([previous = std::move(previous)]() mutable { previous.reset(); });
    }
}

// Swaps in a list that keeps the first `first` records in place. With 100 records before, first =
// 98 and 105 in the new list, observers hear of 7 appended from position 98. Positions in
// `changed` are announced after that, when the new list is already in place.
void Data::growList(Records next, size_t first, std::vector<size_t> changed) {
    assert(next && first <= next->logs.size() && first <= records_->logs.size());
    Records previous = std::exchange(records_, std::move(next));
    ++logArrayVersion_;
    if (first < records_->logs.size()) {
        announce({ListChange::Kind::appended, first, records_->logs.size() - first, {}});
    }
    // With nothing appended, a change is announced even when no position is given, so each call
    // tells the observers something.
    if (!changed.empty() || first == records_->logs.size()) {
        announce({ListChange::Kind::changed, 0, 0, std::move(changed)});
    }
    if (!previous->logs.empty()) {
        context_->spawn([previous = std::move(previous)]() mutable { previous.reset(); });
    }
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
// The stage is announced before the percentage is stored, so an observer of fileStage still reads
// the percentage of the step before.
void Data::setFileProgress(FileStage stage, double percent) {
    fileStage_ = stage;
    notify(Property::fileStage);
    percentFileLoaded_ = percent;
    notify(Property::percentFileLoaded);
}

// Both numbers rise under one lock, so code holding the same mutex never sees one moved without
// the other. fetch_add gives the value before the addition: with loadGeneration at 4 the counter
// becomes 5 and 5 is returned, the number the new job carries.
uint64_t Data::beginLoad() {
    std::lock_guard lock(context_->generationMutex);
    context_->runGeneration.fetch_add(1);
    return context_->loadGeneration.fetch_add(1) + 1;
}

// Unlike reopen(), this does not go through resetForLoad(): the list, the status and the counters
// stay as they are when the task starts. Clearing setPaths_ makes later calls such as reload()
// take the single-file route.
void Data::loadFile(const std::string& filePath, std::optional<EquatableDate> firstDay) {
    const ScopedWorkContext work(context_->work());
    setPaths_.clear();
    loadChoice_ = layoutFor(filePath);
    LoadJob job;
    job.request.path = filePath;
    job.request.firstDay = firstDay;
    job.request.layout = loadChoice_;
    job.load = beginLoad();
    startLoad(std::move(job));
}

// A layout chosen for the document wins over the one looked up by path. With neither, the result
// is empty and the request names no layout.
std::optional<Layout> Data::layoutFor(const std::string& path) const {
    if (layoutChoice_) {
        return layoutChoice_;
    }
    return layoutForFile_ ? layoutForFile_(path) : std::nullopt;
}

// The task captures the context and a copy of the job, not this object. When no task can be
// started, the failure is both printed and shown as an alert, with the path made visible so that
// control characters in a name do no harm there.
void Data::startLoad(LoadJob job) {
    if (!context_->spawn([context = context_, job] { openTask(context, job); })) {
        printLoadFailure(job.request.path, std::strerror(EAGAIN));
        context_->alert("Failed to open file:\n" + visibleText(job.request.path), {});
    }
}

void Data::reopen(const std::string& filePath, std::optional<EquatableDate> keepDay) {
    reopenWith(filePath, keepDay, layoutFor(filePath));
}

// Takes the document back to its empty state and returns the number for the load to come.
// Following stops and the load number rises before anything is cleared, so older work is already
// out of date by then. Callers set setPaths_ and the request only afterwards, because this clears
// the former. Observers told of the zeroed counters still find the old list, which is replaced
// after them; the waiting status comes last.
uint64_t Data::resetForLoad() {
    stopFollowing();
    const uint64_t load = beginLoad();
    setPaths_.clear();
    loadResult_ = {};
    listAllLevels_ = false;
    listWithoutLevels_ = false;
    listUnrecognized_ = false;
    loadingDatesData_ = noDates();
    layout_ = noLayout();
    // Held in a local so that the file outlives the replacement of the list below.
    std::shared_ptr<File> previousFile = std::move(file_);
    file_.reset();
    startingDate_ = LoadingDatesData::convertToShortDate(currentInstant());
    startingDateChosen_ = false;
    setPercentDatesLoaded(0);
    setPercentLogsLoaded(0);
    setNumDatesLoaded(0);
    setNumLogsLoaded(0);
    // The views move off the old list as it is replaced; it and the old file are freed in
    // the background after that, as a reload's list is.
    replaceList({}, nullptr);
    setStatus(Status::waiting);
    // Unmapping a file of gigabytes is no work for the main thread either.
    if (previousFile) {
        context_->spawn(
            [previousFile = std::move(previousFile)]() mutable { previousFile.reset(); });
    }
    return load;
}

// The layout is remembered in loadChoice_ as well as put in the request, so that a later reload()
// or rerunSet() uses the same one.
void Data::reopenWith(const std::string& filePath, std::optional<EquatableDate> keepDay,
                      std::optional<Layout> layout, std::shared_ptr<File> opened) {
    const ScopedWorkContext work(context_->work());
    LoadJob job;
    job.load = resetForLoad();
    loadChoice_ = layout;
    job.request.path = filePath;
    job.request.keepDay = keepDay;
    job.request.layout = std::move(layout);
    job.request.opened = std::move(opened);
    startLoad(std::move(job));
}

void Data::loadSet(std::vector<std::string> paths) {
    const ScopedWorkContext work(context_->work());
    LoadJob job;
    job.load = resetForLoad();
    // Must follow resetForLoad(), which empties setPaths_. The last path names the load in
    // messages; an empty selection leaves that name empty.
    setPaths_ = distinctFiles(paths);
    loadChoice_ = layoutChoice_;
    job.request.path = setPaths_.empty() ? std::string() : setPaths_.back();
    job.request.layout = loadChoice_;
    if (!context_->spawn(
            [context = context_, paths = setPaths_, job] { setLoadTask(context, paths, job); })) {
        printLoadFailure(job.request.path, std::strerror(EAGAIN));
        context_->alert("Failed to open file:\n" + visibleText(job.request.path), {});
    }
}

void Data::rerunSet(LoadRequest request) {
    rerunSet(std::move(request), setPaths_, {});
}

// Loads a set anew while the present list stays on view. The paths must not be empty, since the
// last one is taken as the name for a failure. setPaths_ is not touched here, even when the given
// paths hold more files than it does.
void Data::rerunSet(LoadRequest request, std::vector<std::string> paths,
                    std::vector<std::string> onView) {
    const ScopedWorkContext work(context_->work());
    stopFollowing();
    LoadJob job;
    job.load = beginLoad();
    job.onView = std::move(onView);
    job.request = std::move(request);
    job.request.layout = loadChoice_;
    // Read before the status changes below, so the request records whether there was a list to
    // keep. Without one the status is left as it was.
    job.request.listOnView = status_ == Status::loaded || status_ == Status::reloading;
    if (job.request.listOnView) {
        setStatus(Status::reloading);
    }
    // Copied out because the closure takes over the vector of paths.
    const std::string named = paths.back();
    if (!context_->spawn([context = context_, paths = std::move(paths), job] {
            setLoadTask(context, paths, job);
        })) {
        failLoad(context_, named, std::strerror(EAGAIN), context_->loadCurrent(job.load));
    }
}

// Returns true only when a load was asked for. It refuses when no list is on view, when the single
// file has the path "-", or when nothing new is left: with a and b on view, adding b and c gives
// three distinct files and goes on, while adding only b gives two and stops.
bool Data::addFiles(const std::vector<std::string>& paths) {
    const bool listOnView = status_ == Status::loaded || status_ == Status::reloading;
    if (!listOnView || !file_ || (setPaths_.empty() && file_->getPath() == "-")) {
        return false;
    }
    std::vector<std::string> onView =
        setPaths_.empty() ? std::vector<std::string>{file_->getPath()} : setPaths_;
    std::vector<std::string> all = onView;
    all.insert(all.end(), paths.begin(), paths.end());
    // The first name of each file stays, so the files on view keep theirs.
    all = distinctFiles(all);
    if (all.size() <= onView.size()) {
        return false;
    }
    // A log's rotated files go before it, so that it stays the newest, which names the list.
    orderAsRotation(all);
    LoadRequest request;
    request.keepDay = startingDate_;
    rerunSet(std::move(request), std::move(all), std::move(onView));
    return true;
}

// A day the user picked is kept; otherwise the request names none and the load chooses. Returns
// false when there is nothing to read again, which includes a single file with the path "-".
bool Data::reload() {
    const bool listOnView = status_ == Status::loaded || status_ == Status::reloading;
    if (!setPaths_.empty() && listOnView) {
        LoadRequest request;
        if (startingDateChosen_) {
            request.keepDay = startingDate_;
        }
        rerunSet(std::move(request));
        return true;
    }
    if (!listOnView || !file_ || file_->getPath() == "-") {
        return false;
    }
    // A copy, because resetForLoad() lets go of file_ before the path is put into the new request.
    const std::string path = file_->getPath();
    // The layout stays the one on view, chosen or found, not what the settings say now.
    reopenWith(path, startingDateChosen_ ? std::optional(startingDate_) : std::nullopt,
               loadChoice_);
    return true;
}

// Parses again from startingDate_ with the dates and layout already found. For a single file the
// run belongs to the load on view, so it carries the current load number instead of taking a new
// one.
void Data::loadLogs(bool stepBack) {
    if (!file_) {
        return;
    }
    if (!setPaths_.empty()) {
        // The day picker's day, with every file of the set that holds it.
        LoadRequest request;
        (stepBack ? request.keepDay : request.firstDay) = startingDate_;
        rerunSet(std::move(request));
        return;
    }
    const ScopedWorkContext work(context_->work());
    // The run's list replaces the one followed; following starts again from it.
    stopFollowing();
    startRun(context_, file_, loadingDatesData_, layout_, {startingDate_, stepBack},
             context_->loadGeneration.load());
}

// The setting is stored even when no new run follows. exchange() returns the old value, so setting
// what is already set ends here without work.
void Data::setAllLevels(bool on) {
    if (context_->allLevels.exchange(on) == on) {
        return;
    }
    const ScopedWorkContext work(context_->work());
    // A layout without a level field lists every entry either way. A day scan under way
    // starts its run with the new setting by itself.
    const bool parsed = status_ == Status::loading_logs || status_ == Status::loaded ||
                        status_ == Status::reloading;
    if (!file_ || !parsed || loadingDatesData_->shortDatesList.empty() || !layout_->hasLevel()) {
        return;
    }
    if (!setPaths_.empty()) {
        LoadRequest request;
        if (startingDateChosen_) {
            request.firstDay = startingDate_;
        }
        rerunSet(std::move(request));
        return;
    }
    stopFollowing();
    // As the load chose it: a day the user picked stays, else the last day with a step back,
    // since the last day may hold no entry of the levels now listed.
    const bool chosen = startingDateChosen_;
    // back() relies on the check above that the list of dates is not empty. With days 1 to 3 and
    // none picked, the run starts at day 3 and may step back; with day 2 picked, it starts there
    // and may not.
    const EquatableDate start = chosen ? startingDate_ : loadingDatesData_->shortDatesList.back();
    startingDate_ = start;
    startRun(context_, file_, loadingDatesData_, layout_, {start, !chosen},
             context_->loadGeneration.load());
}

void Data::reloadWithLayout(std::optional<Layout> choice) {
    const bool listOnView = status_ == Status::loaded || status_ == Status::reloading;
    // A file that is being indexed is read again too: the choice is for the file, not for
    // the list; before the file is read there is nothing to read again.
    if (!file_ || status_ == Status::waiting) {
        return;
    }
    if (!setPaths_.empty()) {
        // Set before the call because rerunSet() fills the request's layout from loadChoice_.
        loadChoice_ = std::move(choice);
        LoadRequest request;
        if (startingDateChosen_) {
            request.keepDay = startingDate_;
        }
        rerunSet(std::move(request));
        return;
    }
    const ScopedWorkContext work(context_->work());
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
    // The job begins at the day scan with the file already held, so the opening stages are not
    // repeated.
    if (!context_->spawn(
            [context = context_, file = file_, job] { dayScanTask(context, file, job); })) {
        failLoad(context_, job.request.path, std::strerror(EAGAIN),
                 context_->loadCurrent(job.load));
    }
}

void Data::setFollowing(bool on) {
    const ScopedWorkContext work(context_->work());
    follow_->setOn(on);
}
bool Data::following() const {
    return follow_->on();
}
bool Data::isFollowingFile() const {
    return follow_->watching();
}
void Data::followCheck() {
    const ScopedWorkContext work(context_->work());
    follow_->check();
}
void Data::startFollowing() {
    follow_->start();
}
std::vector<std::string> Data::followedPaths() const {
    return follow_->watchedPaths();
}
void Data::stopFollowing() {
    follow_->stop();
}

// Gives an empty string when no line has a date. The text is copied, so it stays valid after the
// file is let go.
std::string Data::firstDatedLine() const {
    const int64_t at = firstDatedLineIndex();
    return at < 0 ? std::string() : std::string(file_->lines()[static_cast<size_t>(at)]);
}

int64_t Data::firstDatedLineIndex() const {
    return file_ ? ::firstDatedLineIndex(*file_, *loadingDatesData_) : -1;
}

std::vector<int64_t> Data::filterLogs(const Filter& filter) const {
    const ScopedWorkContext work(context_->work());
    return ::filterLogs(records_->logs, filter);
}

// Copies whole records, traces included; filterLogs() gives positions only and suits callers that
// can read logArray() themselves.
std::vector<Log> Data::getFilteredLogs(const Filter& filter) const {
    std::vector<Log> result;
    for (int64_t position : filterLogs(filter)) {
        result.push_back(records_->logs[static_cast<size_t>(position)]);
    }
    return result;
}

int64_t Data::getNumFilteredLogs(const Filter& filter) const {
    return static_cast<int64_t>(filterLogs(filter).size());
}

std::string Data::getFilePath() const {
    return file_ ? file_->getPath() : std::string();
}

namespace {
// "a\nb\n" splits into three pieces and counts as 2 lines; "a\nb" splits into two and also counts
// as 2.
int64_t lineCount(const File& file) {
    // Split at each "\n", a text that ends with one has an empty last piece, which is no line.
    const std::string_view text = file.fileContent();
    const auto pieces = static_cast<int64_t>(file.lines().size());
    return !text.empty() && text.back() == '\n' && pieces > 0 ? pieces - 1 : pieces;
}
}  // namespace

// The set is taken from the list on view, not from setPaths_, so the sum covers the files that
// these records came from.
int64_t Data::fileTextBytes() const {
    if (records_->set) {
        int64_t bytes = 0;
        for (const auto& file : records_->set->files) {
            bytes += static_cast<int64_t>(file->fileContent().size());
        }
        return bytes;
    }
    return file_ ? static_cast<int64_t>(file_->fileContent().size()) : 0;
}
int64_t Data::fileLineCount() const {
    if (records_->set) {
        int64_t lines = 0;
        for (const auto& file : records_->set->files) {
            lines += lineCount(*file);
        }
        return lines;
    }
    return file_ ? lineCount(*file_) : 0;
}

// The match is exact and case-sensitive: "error" gives MISSING and a diagnostic line, as an
// unknown word does.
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

void Data::alertMessage(const std::string& message) const {
    const ScopedWorkContext work(context_->work());
    context_->alert(message, {});
}

bool Data::alertShowing() const {
    return context_->alertsShowing.load() > 0;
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
            // A reload shows the same text as a first parse, with the day in startingDate_ at the
            // time of the call.
            return "Parsing logs starting at " + formatTextWithNoTime(startingDate_.d) + "...";
        case Status::loaded:
            return "Loaded";
    }
    return "";
}
