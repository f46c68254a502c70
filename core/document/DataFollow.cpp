// The document model's follow of the open file: a watcher says when to look, a look and
// the parse of what it found run in the background, and the main queue swaps the result in.

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>
#include <thread>
#include <unordered_map>
#include <utility>

#include "core/document/Data.h"
#include "core/base/Diagnostics.h"
#include "core/document/Dispatch.h"
#include "core/input/FileWatcher.h"
#include "core/document/Follow.h"

namespace {

std::atomic<bool> watcherOn{true};

// A writer that appends thousands of lines a second is answered at most this often.
std::atomic<int64_t> lookIntervalMs{100};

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
struct Data::FollowSession {
    // The text the list on view was parsed from.
    std::shared_ptr<File> base;
    uint64_t load = 0;
    std::unique_ptr<FileWatcher> watcher;
    bool inFlight = false;
    bool again = false;
    Clock::time_point notBefore{};
    std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
};

void Data::setFollowWatcherForTesting(bool on) {
    watcherOn.store(on);
}

void Data::setFollowIntervalForTesting(std::chrono::milliseconds interval) {
    lookIntervalMs.store(interval.count());
}

void Data::setFollowing(bool on) {
    followOn_ = on;
    if (on) {
        startFollowing();
    } else {
        stopFollowing();
    }
}

void Data::startFollowing() {
    // A follow of a list that another load has replaced since ends here.
    if (follow_ && (follow_->base != file_ || follow_->load != context_->loadGeneration.load())) {
        stopFollowing();
    }
    if (!followOn_ || follow_ || status_ != Status::loaded || !file_ || !canFollow(*file_)) {
        return;
    }
    auto session = std::make_shared<FollowSession>();
    session->base = file_;
    session->load = context_->loadGeneration.load();
    follow_ = session;
    if (watcherOn.load()) {
        std::weak_ptr<FollowSession> weak = session;
        session->watcher =
            std::make_unique<FileWatcher>(file_->getPath(), [this, context = context_, weak] {
                UI([this, context, weak] {
                    if (context->alive.load() && follow_ && follow_ == weak.lock()) {
                        followCheck();
                    }
                });
            });
    }
    // The file may have grown since it was read.
    followCheck();
}

void Data::stopFollowing() {
    if (!follow_) {
        return;
    }
    follow_->cancelled->store(true);
    // Joins the watcher's thread: nothing is called from it afterwards.
    follow_->watcher.reset();
    follow_.reset();
}

void Data::followCheck() {
    const std::shared_ptr<FollowSession> session = follow_;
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
        std::max(Clock::now(), notBefore) + std::chrono::milliseconds(lookIntervalMs.load());
    const std::shared_ptr<File> base = session->base;
    const Dates index = loadingDatesData_;
    const LayoutPtr layout = layout_;
    const EquatableDate day = startingDate_;
    const bool spawned = spawn([this, context = context_, session, base, index, layout, day,
                                notBefore] {
        // Coalesces a stream of writes into a few updates a second.
        const auto cancelled = session->cancelled;
        while (Clock::now() < notBefore && !cancelled->load() && !context->shuttingDown.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (cancelled->load()) {
            return;
        }
        try {
            FollowLook look = lookAtFollowedFile(*base, *layout);
            if (look.kind == FollowLook::Kind::rotated) {
                // Read here, so that the list on view stays when the path names no file by
                // the time the load would open it (between a rename and a create).
                std::shared_ptr<File> next = File::open(base->getPath());
                if (!next || !worthLoading(*next, *layout)) {
                    onMain([this, session] { followLookDone(session, false); });
                    return;
                }
                onMain([this, session, next] {
                    if (follow_ == session && status_ == Status::loaded) {
                        diag("Followed file replaced: " + session->base->getPath());
                        // As reload() does: the layout on view, and a starting day the user
                        // chose, are kept.
                        reopenWith(
                            next->getPath(),
                            startingDateChosen_ ? std::optional(startingDate_) : std::nullopt,
                            loadChoice_, next);
                    }
                });
                return;
            }
            if (look.kind == FollowLook::Kind::unchanged) {
                onMain([this, session] { followLookDone(session, false); });
                return;
            }
            FollowParse parsed = parseFollowed(look.file, *base, *index, *layout, day,
                                               [cancelled] { return cancelled->load(); });
            if (parsed.cancelled) {
                return;
            }
            auto shared = std::make_shared<FollowParse>(std::move(parsed));
            onMain([this, session, file = std::move(look.file), shared, day, more = look.more] {
                if (follow_ != session) {
                    return;
                }
                if (startingDate_ == day) {
                    publishFollowed(session, file, std::move(*shared));
                }
                followLookDone(session, more || !(startingDate_ == day));
            });
        } catch (const std::bad_alloc&) {
            onMain([this, session] {
                if (follow_ != session) {
                    return;
                }
                // What is loaded stays; following would only fail again.
                diag("Failed to follow file " + session->base->getPath());
                diag(std::strerror(ENOMEM));
                stopFollowing();
            });
        }
    });
    if (!spawned) {
        session->inFlight = false;
    }
}

void Data::followLookDone(const std::shared_ptr<FollowSession>& session, bool again) {
    if (follow_ != session) {
        return;
    }
    session->inFlight = false;
    if (again || session->again) {
        followCheck();
    }
}

void Data::publishFollowed(const std::shared_ptr<FollowSession>& session,
                           std::shared_ptr<File> file, FollowParse parsed) {
    if (status_ != Status::loaded || !loadIsCurrent(session->load)) {
        return;
    }
    carryDetails(logArray_, parsed.logs);
    auto previous = std::make_shared<std::vector<Log>>(std::move(logArray_));
    logArray_ = std::move(parsed.logs);
    std::shared_ptr<File> previousFile = std::exchange(file_, file);
    session->base = std::move(file);
    loadingDatesData_ = std::move(parsed.index);
    ++logArrayVersion_;
    loadResult_ = {parsed.lines, static_cast<int64_t>(logArray_.size()), parsed.discarded};
    diag("Follow result, lines: " + std::to_string(parsed.lines) + ", logs: " +
         std::to_string(logArray_.size()) + ", discarded: " + std::to_string(parsed.discarded));
    // The views move to the new list here, as at the end of a load.
    setStatus(Status::loaded);
    spawn([previous, previousFile]() mutable {
        previous.reset();
        previousFile.reset();
    });
}
