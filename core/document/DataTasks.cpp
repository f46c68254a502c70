// The document model's background tasks: each runs a stage of the loading pipeline
// (core/document/Load.h) and publishes what it found through main-queue steps. They hold the
// load context, never the model itself; a step is handed the model only while it lives.

#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>

#include "core/base/Diagnostics.h"
#include "core/document/Data.h"
#include "core/document/Dispatch.h"
#include "core/document/FollowController.h"
#include "core/document/Load.h"
#include "core/document/RecordList.h"
#include "core/document/SetFollow.h"
#include "core/document/SetLoad.h"
#include "core/text/Visible.h"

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

void Data::LoadContext::onMain(std::function<void(Data&)> step) {
    Task task = [self = shared_from_this(), step = std::move(step)] {
        if (self->alive.load()) {
            const ScopedWorkContext work(self->work());
            step(*self->owner);
        }
    };
    if (services.dispatcher) {
        services.dispatcher->postMain(std::move(task));
    } else {
        UI(std::move(task));
    }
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
        Task run = [self = shared_from_this(), task = std::move(task)] {
            if (!self->shuttingDown.load()) {
                const ScopedWorkContext work(self->work());
                task();
            }
            self->activeTasks.fetch_sub(1);
        };
        if (services.dispatcher) {
            services.dispatcher->postBackground(std::move(run));
        } else {
            BG(std::move(run));
        }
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

void Data::LoadContext::alert(const std::string& message,
                              const std::function<bool()>& current) const {
    const auto& handler = services.alert;
    if (!handler) {
        if (!current || current()) {
            diag("Alert: " + message);
        }
        return;
    }
    // Decided on the main queue, where newer runs are started, so a run replaced while its
    // failure was on its way shows nothing.
    Task show = [&] {
        if (current && !current()) {
            return;
        }
        ++alertsShowing;
        handler(message);
        --alertsShowing;
    };
    if (services.dispatcher) {
        services.dispatcher->runMainAndWait(std::move(show));
    } else {
        UIS(std::move(show));
    }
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
    FileOrFailure opened = openStage(
        job.request, [&current] { return !current(); },
        [&pump](FileStage stage, double percent) {
            pump->offer({stage, percent});
        });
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
    context->alert(openFailureAlert(job.request.path, opened.failure), context->loadCurrent(load));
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
    LoadRequest request = job.request;
    request.keepsUnrecognized = context->listsUnrecognized.load();
    ScanResult scan;
    try {
        // Asked between waves: a window that closed (or another load) does not wait for the
        // rest of the scan of a file of gigabytes.
        scan = scanStage(
            *file, request, [&](const DayScanProgress& p) { pump->offer(p); },
            [&] { return context->shuttingDown.load() || !current(); });
    } catch (const std::bad_alloc&) {
        failLoad(context, file->getPath(), std::strerror(ENOMEM), current, scanMemoryAlert(*file));
        return;
    }
    pump->flush();
    if (context->shuttingDown.load() || !current()) {
        return;
    }

    const int64_t days = scan.days();
    const bool keepUnrecognized = scan.keptUnrecognized;
    context->onLoad(load, [lines = scan.lines, days, layout = scan.layout,
                           chosen = job.request.layout.has_value(), keepUnrecognized,
                           path = file->getPath()](Data& data) {
        data.setPercentDatesLoaded(100);
        data.setNumDatesLoaded(days);
        printDatesResult(lines, days, *layout, chosen);
        if (keepUnrecognized) {
            diag("Unrecognized file contents: " + path);
        }
    });
    if (days == 0 && (onView || keepUnrecognized)) {
        // Nothing to parse: the list empties, and the window says why.
        context->onLoad(load, [context, layout = scan.layout, keepUnrecognized](Data& data) {
            data.listUnrecognized_ = keepUnrecognized;
            data.listAllLevels_ = context->allLevels.load() || !layout->hasLevel();
            data.listWithoutLevels_ = !layout->hasLevel();
            data.loadingDatesData_ = noDates();
            data.layout_ = layout;
            data.loadResult_ = {0, 0, 0};
            data.replaceList({}, data.file_);
            data.setStatus(Status::loaded);
        });
        return;
    }
    if (days == 0) {
        context->onLoad(load, [](Data& data) { data.setStatus(Status::waiting); });
        context->alert("Unrecognized file contents:\n" + visibleText(file->getPath()), current);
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
void Data::failLoad(const Context& context, const std::string& path, const std::string& description,
                    std::function<bool()> current, const std::string& alert) {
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
    context->alert(alert.empty() ? "Failed to open file:\n" + visibleText(path) : alert, current);
}

void Data::startRun(const Context& context, std::shared_ptr<File> file, Dates dates,
                    LayoutPtr layout, ParseRequest run, uint64_t load) {
    const std::optional<uint64_t> generation = context->beginRun(load);
    if (!generation) {
        return;
    }
    // The setting as the run starts, on whichever queue starts it.
    run.allLevels = context->allLevels.load();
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
        const bool listOnView = data.status_ == Status::loaded || data.status_ == Status::reloading;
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
        if (context->services.parseHook) {
            context->services.parseHook();
        }
    } catch (const std::bad_alloc&) {
        const auto lineCount = static_cast<int64_t>(file->lines().size());
        parsed.outOfMemory =
            parseMemoryAlert(*file, findStartLine(*dates, run.day, lineCount), 0, 0);
    }
    Grouping grouping = Grouping::digits;
    if (!parsed.outOfMemory) {
        ParseRequest asked = run;
        // Read as the parse starts, as the grouping of a list on view may change meanwhile.
        asked.grouping = context->grouping.load();
        grouping = asked.grouping;
        parsed = parseStage(
            file, *dates, *layout, asked, [&current] { return !current(); },
            [&](const ParseProgress& p) { pump->offer(p); });
    }
    if (parsed.outOfMemory) {
        failLoad(context, file->getPath(), std::strerror(ENOMEM), current, *parsed.outOfMemory);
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
        std::shared_ptr<AppendMerge> kept;
        if (context->following.load()) {
            kept = FollowController::keep(*logs, file, parsed.output.startLine,
                                          parsed.output.discarded, layout, run.everyLevel(*layout),
                                          grouping);
        }
        context->onMain([context, current, logs, file, kept, lines = parsed.lines(),
                         discarded = parsed.output.discarded, everyLevel = run.everyLevel(*layout),
                         withoutLevels = !layout->hasLevel(),
                         unread = parsed.output.unread](Data& data) {
            if (!current()) {
                return;
            }
            data.listAllLevels_ = everyLevel;
            data.listWithoutLevels_ = withoutLevels;
            data.listUnrecognized_ = false;
            const auto count = static_cast<int64_t>(logs->size());
            data.loadResult_ = {lines, count, discarded};
            data.replaceList(std::move(*logs), file);
            data.setStatus(Status::loaded);
            printLogsResult(lines, count, discarded, unread);
            data.follow_->handOver(kept);
            data.startFollowing();
        });
    }
    diag("End of BG task for loadLogs()");
}

void Data::setLoadTask(const Context& context, const std::vector<std::string>& paths,
                       const LoadJob& job) {
    const uint64_t load = job.load;
    const auto current = context->loadCurrent(load);
    const bool onView = job.request.listOnView;
    context->onLoad(load, [onView](Data& data) {
        // A set is opened, dated and parsed in one step of the set load, so its progress is
        // that of the parse: from nothing to the whole set.
        data.setStatus(onView ? Status::reloading : Status::loading_logs);
        data.setPercentLogsLoaded(0);
        data.setNumLogsLoaded(0);
    });
    LoadRequest request = job.request;
    request.allLevels = context->allLevels.load();
    request.grouping = context->grouping.load();
    request.diagnostics = context->services.diagnostics;
    request.tuning = context->services.tuning;
    request.keepsParses = context->following.load();
    SetLoadResult loaded;
    try {
        loaded =
            runSetLoad(paths, request, [&] { return context->shuttingDown.load() || !current(); });
    } catch (const std::bad_alloc&) {
        failLoad(context, request.path, std::strerror(ENOMEM), current);
        return;
    }
    if (context->shuttingDown.load() || !current() ||
        loaded.outcome == ::LoadResult::Outcome::cancelled) {
        return;
    }
    if (loaded.outcome != ::LoadResult::Outcome::loaded) {
        context->onLoad(load, [onView](Data& data) {
            if (onView) {
                data.setStatus(Status::loaded);
            } else {
                data.setPaths_.clear();
                data.setStatus(Status::waiting);
            }
        });
        context->alert(loaded.alert.empty() ? "Failed to open file:\n" + visibleText(request.path)
                                            : loaded.alert,
                       current);
        return;
    }
    // What a follow of the set merges added lines into.
    std::shared_ptr<SetFollowState> kept;
    if (request.keepsParses) {
        try {
            kept = keepSetForFollow(loaded, request);
        } catch (const std::bad_alloc&) {
            // The first look parses the files again instead.
        }
        loaded.parses.clear();
    }
    auto set = std::make_shared<SetFiles>();
    for (const SetMember& member : loaded.members) {
        set->paths.push_back(member.path);
        set->files.push_back(member.file);
        set->layouts.push_back(member.layout);
        set->indexes.push_back(member.index);
    }
    if (!job.onView.empty() && set->paths == job.onView) {
        // None of the files added could be loaded: the list on view is what the set holds,
        // and one file on view stays one file, followed as before.
        context->onLoad(load, [](Data& data) {
            data.setStatus(Status::loaded);
            data.startFollowing();
        });
        context->alert(loaded.alert, current);
        return;
    }
    set->origins = std::move(loaded.origins);
    // The newest file names the list where one file is asked for (the log pane, the layout
    // remembered); the set's order is oldest first for a rotation.
    const SetMember& newest = loaded.members.back();
    auto logs = std::make_shared<std::vector<Log>>(std::move(loaded.logs));
    context->onLoad(load, [logs, set, newest, kept, index = loaded.index, day = loaded.startingDay,
                           chosen = loaded.dayChosen, allLevels = loaded.allLevels,
                           lines = loaded.lines, discarded = loaded.discarded](Data& data) {
        data.loadingDatesData_ = index;
        data.layout_ = newest.layout;
        data.startingDate_ = day;
        data.startingDateChosen_ = chosen;
        data.file_ = newest.file;
        data.setPaths_ = set->paths;
        data.setPercentDatesLoaded(100);
        data.setNumDatesLoaded(static_cast<int64_t>(index->shortDatesList.size()));
        data.listAllLevels_ = allLevels;
        data.listWithoutLevels_ = !newest.layout->hasLevel();
        data.listUnrecognized_ = false;
        const auto count = static_cast<int64_t>(logs->size());
        data.loadResult_ = {lines, count, discarded};
        data.setNumLogsLoaded(count);
        data.setPercentLogsLoaded(100);
        data.replaceList(std::move(*logs), newest.file, set);
        data.setStatus(Status::loaded);
        data.follow_->handOverSet(kept);
        data.startFollowing();
    });
    // Those left out are named once the others are on view.
    if (!loaded.skipped.empty()) {
        context->alert(loaded.alert, current);
    }
}
