#include "core/document/FollowController.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <cerrno>
#include <chrono>
#include <cstring>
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
#include "core/records/EntryParser.h"

namespace {

using Clock = std::chrono::steady_clock;

// A followed file only grows, so its new list is mostly the old one with more occurrences and
// more records at the end: then the positions of the old records that differ, else none (the
// list is told as replaced). Records that gained no occurrence are compared whole, since the
// trace of the last entry grows with the lines after it.
std::optional<std::vector<size_t>> changesOfGrowth(const std::vector<Log>& from,
                                                   const std::vector<Log>& to) {
    if (to.size() < from.size()) {
        return std::nullopt;
    }
    std::vector<size_t> changed;
    for (size_t i = 0; i < from.size(); ++i) {
        if (from[i].id() != to[i].id()) {
            return std::nullopt;
        }
        if (from[i].occurrenceCount() != to[i].occurrenceCount() || !(from[i] == to[i])) {
            changed.push_back(i);
        }
    }
    return changed;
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
        auto next = std::make_shared<RecordList>();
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
