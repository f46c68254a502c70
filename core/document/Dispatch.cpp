#include "core/document/Dispatch.h"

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
    stop();
    joinBackground();
    {
        std::lock_guard lock(poolMutex_);
        quitting_ = true;
    }
    taskReady_.notify_all();
    for (std::thread& worker : workers_) {
        worker.join();
    }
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
    std::unique_lock lock(poolMutex_);
    tasks_.push_back(std::move(task));
    ++unfinished_;
    const auto taken = [this] { return tasks_.size() <= waitingWorkers_; };
    // A run that starts the next one from a main-queue step is still in its last lines on
    // its thread when the next is posted; a moment's wait for that thread saves starting one
    // per run of a long chain. A worker that finishes meanwhile may take the task itself.
    if (taken() || (!workers_.empty() && workerFree_.wait_for(lock, WORKER_GRACE, taken))) {
        lock.unlock();
        taskReady_.notify_one();
        return;
    }
    try {
        workers_.emplace_back([this] { workerLoop(); });
    } catch (...) {
        if (!workers_.empty()) {
            return;  // the workers there are take it when one is free
        }
        // The lock was held throughout, so the last task is this one.
        tasks_.pop_back();
        --unfinished_;
        throw;
    }
}

void LoopDispatcher::workerLoop() {
    std::unique_lock lock(poolMutex_);
    for (;;) {
        ++waitingWorkers_;
        workerFree_.notify_all();
        taskReady_.wait(lock, [this] { return quitting_ || !tasks_.empty(); });
        --waitingWorkers_;
        if (tasks_.empty()) {
            return;
        }
        Task task = std::move(tasks_.front());
        tasks_.pop_front();
        lock.unlock();
        task();
        // What the task holds is released before it counts as done.
        task = nullptr;
        lock.lock();
        if (--unfinished_ == 0) {
            allDone_.notify_all();
        }
    }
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
        task();
    }
}

void LoopDispatcher::stop() {
    std::deque<Task> dropped;
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        dropped.swap(queue_);
    }
    wake_.notify_all();
}

void LoopDispatcher::joinBackground() {
    std::unique_lock lock(poolMutex_);
    allDone_.wait(lock, [this] { return unfinished_ == 0; });
}

size_t LoopDispatcher::backgroundThreadCount() {
    std::lock_guard lock(poolMutex_);
    return workers_.size();
}
