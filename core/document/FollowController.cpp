#include "core/document/FollowController.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>
#include <thread>
#include <unordered_map>
#include <utility>

#include "core/base/Diagnostics.h"
#include "core/document/Dispatch.h"
#include "core/input/FileWatcher.h"
#include "core/document/Follow.h"
#include "core/records/EntryParser.h"

namespace {

using Clock = std::chrono::steady_clock;

// Open details belong to the record, not to the list it is in: the new list's records
// keep them. A followed list only grows, so a record stays at its position; a record found
// elsewhere is matched by its id.
void carryDetails(const std::vector<Log>& from, std::vector<Log>& to) {
    std::unordered_map<int64_t, size_t> byId;
    for (size_t i = 0; i < from.size(); ++i) {
        if (!from[i].showDetails) {
            continue;
        }
        if (i < to.size() && to[i].id() == from[i].id()) {
            to[i].showDetails = true;
            continue;
        }
        if (byId.empty()) {
            for (size_t j = 0; j < to.size(); ++j) {
                byId.emplace(to[j].id(), j);
            }
        }
        if (auto found = byId.find(from[i].id()); found != byId.end()) {
            to[found->second].showDetails = true;
        }
    }
}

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
    // A follow of a list that another load has replaced since ends here.
    if (session_ && (session_->base != model.file_ ||
                     session_->load != model.context_->loadGeneration.load())) {
        stop();
    }
    if (!on_ || session_ || model.status_ != Data::Status::loaded || !model.file_ ||
        !canFollow(*model.file_)) {
        return;
    }
    auto session = std::make_shared<Session>();
    session->base = model.file_;
    session->load = model.context_->loadGeneration.load();
    if (kept && kept->file() == model.file_ && !model.listUnrecognized_) {
        session->merge = std::move(kept);
    }
    session_ = session;
    if (model.context_->services.followWatcher) {
        std::weak_ptr<Session> weak = session;
        // From the watcher's thread: the look itself is started on the main queue.
        session->watcher =
            std::make_unique<FileWatcher>(model.file_->getPath(), [context = model.context_, weak] {
                context->onMain([weak](Data& data) {
                    FollowController& follow = *data.follow_;
                    if (follow.session_ && follow.session_ == weak.lock()) {
                        follow.check();
                    }
                });
            });
    }
    // The file may have grown since it was read.
    check();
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
    // The list on view is extended as it was parsed.
    const bool allLevels = model_.listAllLevels_;
    // A list that outgrows its room is grown in the background, not moved on the main queue.
    const size_t room = model_.logArray_.capacity();
    const bool spawned =
        context->spawn([context, session, index = model_.loadingDatesData_, layout = model_.layout_,
                        day = model_.startingDate_, notBefore, allLevels, room] {
            look(context, session, index, layout, day, notBefore, allLevels, room);
        });
    if (!spawned) {
        session->inFlight = false;
    }
}

void FollowController::look(const Data::Context& context, const SessionPtr& session,
                            std::shared_ptr<const LoadingDatesData> index,
                            std::shared_ptr<const Layout> layout, EquatableDate day,
                            Clock::time_point notBefore, bool allLevels, size_t room) {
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
                                        context->grouping.load(), room);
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
                                         EquatableDate day, bool allLevels, Grouping grouping,
                                         size_t room) {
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
                const size_t count = session->merge->records().size();
                if (count > room) {
                    // The whole list, with room for many updates to come.
                    session->merge->copyRecords(parsed.logs, count * 3 / 2 + 1024);
                }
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

void FollowController::growList(RecordGrowth& growth, std::vector<Log>& whole,
                                std::vector<Log>& previous) {
    std::vector<Log>& logs = model_.logArray_;
    if (!whole.empty()) {
        // Open details belong to the records, which keep their places.
        for (size_t k = 0; k < logs.size(); ++k) {
            whole[k].showDetails = logs[k].showDetails;
        }
        previous = std::exchange(logs, std::move(whole));
        return;
    }
    for (size_t k = 0; k < growth.changed.size(); ++k) {
        Log& log = logs[growth.changed[k]];
        // Open details belong to the record, which keeps its place.
        const bool open = log.showDetails;
        log = std::move(growth.changedLogs[k]);
        log.showDetails = open;
    }
    std::move(growth.appended.begin(), growth.appended.end(), std::back_inserter(logs));
}

void FollowController::publish(const SessionPtr& session, std::shared_ptr<File> file,
                               FollowParse parsed) {
    Data& model = model_;
    if (model.status_ != Data::Status::loaded || !model.loadIsCurrent(session->load)) {
        session->merge.reset();
        return;
    }
    auto previous = std::make_shared<std::vector<Log>>();
    if (parsed.growth) {
        Data::ListGrowth growth{model.logArrayVersion_, model.logArray_.size(),
                                parsed.growth->changed};
        growList(*parsed.growth, parsed.logs, *previous);
        model.listGrowth_ = std::move(growth);
    } else {
        model.listGrowth_.reset();
        carryDetails(model.logArray_, parsed.logs);
        *previous = std::move(model.logArray_);
        model.logArray_ = std::move(parsed.logs);
    }
    std::shared_ptr<File> previousFile = std::exchange(model.file_, file);
    session->base = std::move(file);
    model.loadingDatesData_ = std::move(parsed.index);
    ++model.logArrayVersion_;
    model.loadResult_ = {parsed.lines, static_cast<int64_t>(model.logArray_.size()),
                         parsed.discarded};
    diag("Follow result, lines: " + std::to_string(parsed.lines) +
         ", logs: " + std::to_string(model.logArray_.size()) +
         ", discarded: " + std::to_string(parsed.discarded));
    // The views move to the new list here, as at the end of a load.
    model.setStatus(Data::Status::loaded);
    model.context_->spawn([previous, previousFile]() mutable {
        previous.reset();
        previousFile.reset();
    });
}
