/*
 * Hands steps to the installed dispatcher and implements one that runs main steps in posting order
 * on the thread calling run(), and each background task on a thread of its own. With no dispatcher
 * installed, the free functions drop their task. Once stop() has been called, main steps are
 * dropped too, and callers waiting on them are released.
 */
#include "Dispatch.h"

#include <atomic>
#include <cstdio>
#include <memory>

namespace {
std::atomic<Dispatcher*> installed{nullptr};
}

void installDispatcher(Dispatcher* dispatcher) {
    installed.store(dispatcher);
}
Dispatcher* installedDispatcher() {
    return installed.load();
}

void UI(Task task) {
    // Read once, so the test and the call use the same dispatcher even if another is installed in
    // between.
    if (Dispatcher* d = installed.load()) {
        d->postMain(std::move(task));
    }
}

void BG(Task task) {
    if (Dispatcher* d = installed.load()) {
        d->postBackground(std::move(task));
    }
}

void UIS(Task task) {
    if (Dispatcher* d = installed.load()) {
        d->runMainAndWait(std::move(task));
    }
}

LoopDispatcher::~LoopDispatcher() {
    // Stopping comes first: a background task waiting in runMainAndWait for a step that is still
    // queued would otherwise never end, nor would the join.
    stop();
    joinBackground();
}

void LoopDispatcher::postMain(Task task) {
    {
        std::lock_guard lock(mutex_);
        if (stopped_) {
            return;
        }
        queue_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void LoopDispatcher::postBackground(Task task) {
    std::lock_guard lock(threadsMutex_);
    threads_.emplace_back(std::move(task));
}

namespace {
// Signals the waiting thread when the queued step has run, and also when the step is
// thrown away unrun because the loop stopped, so the waiter is never left hanging.
struct Completion {
    std::mutex mutex;
    std::condition_variable signal;
    bool done = false;
    void finish() {
        std::lock_guard lock(mutex);
        done = true;
        signal.notify_all();
    }
};
struct CompletionGuard {
    std::shared_ptr<Completion> completion;
    ~CompletionGuard() {
        if (completion) {
            completion->finish();
        }
    }
};
}  // namespace

void LoopDispatcher::runMainAndWait(Task task) {
    // On the main thread itself waiting would never end: the step runs at once.
    if (std::this_thread::get_id() == mainThread_) {
        task();
        return;
    }
    auto completion = std::make_shared<Completion>();
    {
        std::lock_guard lock(mutex_);
        if (stopped_) {
            return;
        }
        // The block ends before the wait, leaving the queued step as the guard's only owner. A
        // guard still held here would keep a dropped step from signalling.
        auto guard = std::make_shared<CompletionGuard>();
        guard->completion = completion;
        queue_.push_back([task = std::move(task), guard]() mutable {
            task();
            guard.reset();
        });
    }
    wake_.notify_one();
    std::unique_lock lock(completion->mutex);
    completion->signal.wait(lock, [&] { return completion->done; });
}

void LoopDispatcher::run() {
    for (;;) {
        Task task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopped_ || !queue_.empty(); });
            if (stopped_) {
                return;
            }
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        // Run without the lock, so the step may itself post steps or call stop().
        task();
    }
}

void LoopDispatcher::stop() {
    // Declared outside the lock, so the dropped steps, and the guards that wake waiters, are
    // destroyed after mutex_ is released.
    std::deque<Task> dropped;
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        dropped.swap(queue_);
    }
    wake_.notify_all();
}

void LoopDispatcher::joinBackground() {
    for (;;) {
        std::thread t;
        {
            std::lock_guard lock(threadsMutex_);
            if (threads_.empty()) {
                return;
            }
            t = std::move(threads_.front());
            threads_.pop_front();
        }
        // Joined without the lock, so a running task can still post another; the next round finds
        // that thread too.
        if (t.joinable()) {
            t.join();
        }
    }
}
