#include "core/document/FollowController.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>

#include "core/base/Diagnostics.h"
#include "core/document/Dispatch.h"
#include "core/input/FileWatcher.h"
#include "core/document/Follow.h"
#include "core/document/RecordList.h"
#include "core/document/SetFollow.h"
#include "core/records/EntryParser.h"

namespace {

using Clock = std::chrono::steady_clock;

// The records of a list that a follow update made, given back once nothing holds that list,
// for the next update to copy its records into: writing over a million records takes a few
// milliseconds, making them in memory not yet touched takes tens. Any thread.
struct SpareRecords {
    std::mutex mutex;
    std::vector<Log> logs;

    std::vector<Log> take() {
        const std::lock_guard lock(mutex);
        return std::exchange(logs, {});
    }
    void give(std::vector<Log> given) {
        {
            const std::lock_guard lock(mutex);
            if (given.capacity() > logs.capacity()) {
                std::swap(logs, given);
            }
        }
        // The one not kept is freed outside the lock.
    }
};

}  // namespace

// Written on the main queue, except `cancelled`, which a look reads.
struct FollowController::Session {
    // The text the list on view was parsed from.
    std::shared_ptr<File> base;
    uint64_t load = 0;
    std::unique_ptr<FileWatcher> watcher;
    bool inFlight = false;
    bool again = false;
    Clock::time_point notBefore{};
    std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
    // The records of `base` kept for merging added lines into; none when the next look must
    // parse the whole range. Read and written by the looks, one at a time, and between them
    // on the main queue.
    std::shared_ptr<AppendMerge> merge;
    // A set's files and their records, in place of `merge`; read and written by its looks.
    std::shared_ptr<SetFollowState> set;
    // The paths the watcher watches.
    std::vector<std::string> watched;
    std::shared_ptr<SpareRecords> spare = std::make_shared<SpareRecords>();
    // Read and written by the looks.
    bool spareMade = false;
};

std::shared_ptr<AppendMerge> FollowController::keep(const std::vector<Log>& records,
                                                    std::shared_ptr<const File> file,
                                                    int64_t startLine, int64_t discarded,
                                                    std::shared_ptr<const Layout> layout,
                                                    bool allLevels, Grouping grouping) {
    try {
        // Its key table is made by the first look, once the list is on view.
        return std::make_shared<AppendMerge>(records, std::move(file), startLine, discarded,
                                             std::move(layout), allLevels, grouping);
    } catch (const std::bad_alloc&) {
        // The first look parses the whole range instead.
        return nullptr;
    }
}

void FollowController::setOn(bool on) {
    on_ = on;
    model_.context_->following.store(on);
    if (on) {
        start();
    } else {
        stop();
    }
}

void FollowController::start() {
    Data& model = model_;
    // The run that made the list on view kept a copy of it: each look then parses only what
    // was added. Without one (following turned on later) the first look parses the whole
    // range and keeps its records.
    std::shared_ptr<AppendMerge> kept = std::exchange(handed_, nullptr);
    std::shared_ptr<SetFollowState> keptSet = std::exchange(handedSet_, nullptr);
    // A follow of a list that another load has replaced since ends here.
    if (session_ && (session_->base != model.file_ ||
                     session_->load != model.context_->loadGeneration.load())) {
        stop();
    }
    if (!on_ || session_ || model.status_ != Data::Status::loaded || !model.file_) {
        return;
    }
    std::shared_ptr<SetFollowState> set;
    if (!model.setPaths_.empty()) {
        const RecordList& shown = *model.records_;
        if (!shown.set) {
            return;
        }
        if (keptSet && keptSet->members.size() == shown.set->files.size() &&
            keptSet->day == model.startingDate_) {
            set = std::move(keptSet);
        } else {
            LoadRequest request;
            request.layout = model.loadChoice_;
            request.allLevels = model.context_->allLevels.load();
            request.grouping = model.context_->grouping.load();
            request.diagnostics = model.context_->services.diagnostics;
            request.tuning = model.context_->services.tuning;
            set = setStateOf(model.records_, request, model.startingDate_);
        }
        if (!set) {
            return;
        }
        set->shown = model.records_;
        if (::watchedPaths(*set).empty()) {
            // Archives and standard input only.
            return;
        }
    } else if (!canFollow(*model.file_)) {
        return;
    }
    auto session = std::make_shared<Session>();
    session->base = model.file_;
    session->load = model.context_->loadGeneration.load();
    if (!set && kept && kept->file() == model.file_ && !model.listUnrecognized_) {
        session->merge = std::move(kept);
    }
    session->set = std::move(set);
    session_ = session;
    watch(session, session->set ? ::watchedPaths(*session->set)
                                : std::vector<std::string>{model.file_->getPath()});
    // The file may have grown since it was read.
    check();
}

void FollowController::watch(const SessionPtr& session, std::vector<std::string> paths) {
    if (!model_.context_->services.followWatcher ||
        (session->watcher && session->watched == paths)) {
        session->watched = std::move(paths);
        return;
    }
    session->watched = paths;
    const bool replacing = session->watcher != nullptr;
    // The old one's thread is joined first: nothing of it is called afterwards.
    session->watcher.reset();
    std::weak_ptr<Session> weak = session;
    const auto look = [context = model_.context_, weak] {
        context->onMain([weak](Data& data) {
            FollowController& follow = *data.follow_;
            if (follow.session_ && follow.session_ == weak.lock()) {
                follow.check();
            }
        });
    };
    // From the watcher's thread: the look itself is started on the main queue.
    session->watcher = std::make_unique<FileWatcher>(std::move(paths), look);
    // A change made between the old watcher's end and the new one's start (the next step of
    // a rotation: app.log.1 moved on, app.log made anew) reaches neither, so look once more.
    if (replacing) {
        look();
    }
}

std::vector<std::string> FollowController::watchedPaths() const {
    return session_ ? session_->watched : std::vector<std::string>{};
}

void FollowController::stop() {
    if (!session_) {
        return;
    }
    session_->cancelled->store(true);
    // Joins the watcher's thread: nothing is called from it afterwards.
    session_->watcher.reset();
    session_.reset();
}

void FollowController::check() {
    const SessionPtr session = session_;
    if (!session) {
        return;
    }
    if (session->inFlight) {
        session->again = true;
        return;
    }
    session->inFlight = true;
    session->again = false;
    const Clock::time_point notBefore = session->notBefore;
    session->notBefore =
        std::max(Clock::now(), notBefore) + model_.context_->services.followInterval;
    const Data::Context& context = model_.context_;
    if (session->set) {
        if (!context->spawn(
                [context, session, notBefore] { lookSet(context, session, notBefore); })) {
            session->inFlight = false;
        }
        return;
    }
    // The list on view is extended as it was parsed.
    const bool allLevels = model_.listAllLevels_;
    const bool spawned =
        context->spawn([context, session, index = model_.loadingDatesData_, layout = model_.layout_,
                        day = model_.startingDate_, notBefore, allLevels] {
            look(context, session, index, layout, day, notBefore, allLevels);
        });
    if (!spawned) {
        session->inFlight = false;
    }
}

void FollowController::look(const Data::Context& context, const SessionPtr& session,
                            std::shared_ptr<const LoadingDatesData> index,
                            std::shared_ptr<const Layout> layout, EquatableDate day,
                            Clock::time_point notBefore, bool allLevels) {
    const std::shared_ptr<File>& base = session->base;
    // Coalesces a stream of writes into a few updates a second.
    const auto cancelled = session->cancelled;
    while (Clock::now() < notBefore && !cancelled->load() && !context->shuttingDown.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (cancelled->load()) {
        return;
    }
    const auto done = [context, session](bool again) {
        context->onMain([session, again](Data& data) { data.follow_->lookDone(session, again); });
    };
    try {
        if (session->merge) {
            // Made at the first look, which following starts with, rather than at the first
            // update.
            session->merge->prepare();
            if (!session->spareMade) {
                // The first update's list made ready, as later ones find the list before.
                session->spareMade = true;
                const size_t n = session->merge->records().size();
                std::vector<Log> logs;
                logs.reserve(n + std::max<size_t>(n / 8, 4096));
                logs.resize(n);
                session->spare->give(std::move(logs));
            }
        }
        FollowLook look = lookAtFollowedFile(*base, *layout);
        if (look.kind == FollowLook::Kind::rotated) {
            // Read here, so that the list on view stays when the path names no file by the
            // time the load would open it (between a rename and a create).
            std::shared_ptr<File> next = File::open(base->getPath());
            if (!next || !worthLoading(*next, *layout)) {
                done(false);
                return;
            }
            context->onMain([session, next](Data& data) {
                if (data.follow_->session_ == session && data.status_ == Data::Status::loaded) {
                    diag("Followed file replaced: " + session->base->getPath());
                    // As reload() does: the layout on view, and a starting day the user
                    // chose, are kept.
                    data.reopenWith(
                        next->getPath(),
                        data.startingDateChosen_ ? std::optional(data.startingDate_) : std::nullopt,
                        data.loadChoice_, next);
                }
            });
            return;
        }
        if (look.kind == FollowLook::Kind::unchanged) {
            done(false);
            return;
        }
        FollowParse parsed = parseAdded(session, look.file, *index, layout, day, allLevels,
                                        context->grouping.load());
        if (parsed.cancelled) {
            return;
        }
        auto shared = std::make_shared<FollowParse>(std::move(parsed));
        context->onMain(
            [session, file = std::move(look.file), shared, day, more = look.more](Data& data) {
                FollowController& follow = *data.follow_;
                if (follow.session_ != session) {
                    return;
                }
                const bool sameDay = data.startingDate_ == day;
                if (sameDay) {
                    follow.publish(session, file, std::move(*shared));
                } else {
                    session->merge.reset();
                }
                follow.lookDone(session, more || !sameDay);
            });
    } catch (const std::bad_alloc&) {
        context->onMain([session](Data& data) {
            FollowController& follow = *data.follow_;
            if (follow.session_ != session) {
                return;
            }
            // What is loaded stays; following would only fail again.
            diag("Failed to follow file " + session->base->getPath());
            diag(std::strerror(ENOMEM));
            follow.stop();
        });
    }
}

FollowParse FollowController::parseAdded(const SessionPtr& session,
                                         const std::shared_ptr<File>& file,
                                         const LoadingDatesData& index,
                                         const std::shared_ptr<const Layout>& layout,
                                         EquatableDate day, bool allLevels, Grouping grouping) {
    const auto cancelled = [flag = session->cancelled] { return flag->load(); };
    const File& base = *session->base;
    if (session->merge) {
        FollowParse parsed;
        auto grown = std::make_shared<LoadingDatesData>(
            extendDays(index, base.lines(), file->lines(), *layout));
        const int64_t startLine =
            findStartLine(*grown, day, static_cast<int64_t>(file->lines().size()));
        RecordGrowth growth;
        switch (session->merge->append(file, startLine, grouping, growth, cancelled)) {
            case AppendMerge::Outcome::cancelled:
                parsed.cancelled = true;
                return parsed;
            case AppendMerge::Outcome::merged: {
                parsed.index = std::move(grown);
                parsed.lines = growth.lines;
                parsed.discarded = growth.discarded;
                // The list on view is never changed in place: the grown one is a new list,
                // made here so that the main thread only swaps it in.
                parsed.logs = session->spare->take();
                session->merge->copyRecords(parsed.logs, session->merge->records().size());
                parsed.growth = std::move(growth);
                return parsed;
            }
            case AppendMerge::Outcome::reparse:
                break;
        }
    }
    session->merge.reset();
    FollowParse parsed =
        parseFollowed(file, base, index, *layout, day, cancelled, allLevels, grouping);
    if (!parsed.cancelled) {
        const int64_t startLine =
            findStartLine(*parsed.index, day, static_cast<int64_t>(file->lines().size()));
        session->merge = std::make_shared<AppendMerge>(
            parsed.logs, file, startLine, parsed.discarded, layout, allLevels, grouping);
    }
    return parsed;
}

void FollowController::lookDone(const SessionPtr& session, bool again) {
    if (session_ != session) {
        return;
    }
    session->inFlight = false;
    if (again || session->again) {
        check();
    }
}

void FollowController::publish(const SessionPtr& session, std::shared_ptr<File> file,
                               FollowParse parsed) {
    Data& model = model_;
    if (model.status_ != Data::Status::loaded || !model.loadIsCurrent(session->load)) {
        session->merge.reset();
        return;
    }
    const std::vector<Log>& before = model.records_->logs;
    const size_t count = parsed.logs.size();
    // A merge of the added lines says what it changed; a whole parse is compared.
    std::optional<std::vector<size_t>> changed =
        parsed.growth ? std::optional<std::vector<size_t>>(std::move(parsed.growth->changed))
                      : changesOfGrowth(before, parsed.logs);
    std::shared_ptr<File> previousFile = std::exchange(model.file_, file);
    session->base = file;
    model.loadingDatesData_ = std::move(parsed.index);
    model.loadResult_ = {parsed.lines, static_cast<int64_t>(count), parsed.discarded};
    diag("Follow result, lines: " + std::to_string(parsed.lines) +
         ", logs: " + std::to_string(count) + ", discarded: " + std::to_string(parsed.discarded));
    if (changed) {
        // Its records are kept for the next update once nothing holds the list.
        std::shared_ptr<RecordList> next(new RecordList,
                                         [spare = session->spare](RecordList* list) {
                                             spare->give(std::move(list->logs));
                                             delete list;
                                         });
        next->logs = std::move(parsed.logs);
        next->file = std::move(file);
        model.growList(std::move(next), before.size(), std::move(*changed));
    } else {
        model.replaceList(std::move(parsed.logs), std::move(file));
    }
    model.setStatus(Data::Status::loaded);
    if (previousFile) {
        model.context_->spawn(
            [previousFile = std::move(previousFile)]() mutable { previousFile.reset(); });
    }
}

void FollowController::lookSet(const Data::Context& context, const SessionPtr& session,
                               Clock::time_point notBefore) {
    // Coalesces a stream of writes into a few updates a second.
    const auto cancelled = session->cancelled;
    while (Clock::now() < notBefore && !cancelled->load() && !context->shuttingDown.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (cancelled->load()) {
        return;
    }
    try {
        auto update = std::make_shared<SetFollowUpdate>(lookAtSet(
            *session->set, context->grouping.load(), [cancelled] { return cancelled->load(); }));
        if (update->cancelled) {
            return;
        }
        context->onMain([session, update](Data& data) {
            FollowController& follow = *data.follow_;
            if (follow.session_ != session) {
                return;
            }
            for (const std::string& note : update->notes) {
                diag(note);
            }
            if (update->unchanged) {
                follow.watch(session, std::move(update->watched));
                follow.lookDone(session, false);
                return;
            }
            follow.publishSet(session, std::move(*update));
        });
    } catch (const std::bad_alloc&) {
        context->onMain([session](Data& data) {
            FollowController& follow = *data.follow_;
            if (follow.session_ != session) {
                return;
            }
            // What is loaded stays; following would only fail again.
            diag("Failed to follow file " + session->base->getPath());
            diag(std::strerror(ENOMEM));
            follow.stop();
        });
    }
}

void FollowController::publishSet(const SessionPtr& session, SetFollowUpdate update) {
    Data& model = model_;
    if (model.status_ != Data::Status::loaded || !model.loadIsCurrent(session->load)) {
        // What the looks kept is ahead of the list on view: the load that replaces it follows
        // anew.
        stop();
        return;
    }
    if (!(model.startingDate_ == session->set->day)) {
        // Another day was picked: its list is followed from the whole range of that day.
        stop();
        start();
        return;
    }
    const size_t before = model.records_->logs.size();
    const auto count = static_cast<int64_t>(update.list->logs.size());
    model.file_ = update.newest;
    session->base = update.newest;
    model.loadingDatesData_ = std::move(update.index);
    model.layout_ = std::move(update.newestLayout);
    model.setPaths_ = update.paths;
    model.listAllLevels_ = update.allLevels;
    model.listWithoutLevels_ = update.withoutLevels;
    model.loadResult_ = {update.lines, count, update.discarded};
    diag("Follow result, lines: " + std::to_string(update.lines) +
         ", logs: " + std::to_string(count) + ", discarded: " + std::to_string(update.discarded));
    if (update.changed) {
        model.growList(std::move(update.list), before, std::move(*update.changed));
    } else {
        std::shared_ptr<const SetFiles> set = update.list->set;
        model.replaceList(std::move(update.list->logs), update.newest, std::move(set));
    }
    session->set->shown = model.records_;
    model.setStatus(Data::Status::loaded);
    if (session_ != session) {
        return;
    }
    watch(session, std::move(update.watched));
    lookDone(session, update.more);
}
