#include "core/base/Parallel.h"

#include <sched.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "core/base/Tuning.h"
#include "core/base/WorkContext.h"

size_t workerCount() {
    if (tuning().workers > 0) {
        return tuning().workers;
    }
    static const size_t count = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof(set), &set) == 0) {
            const int n = CPU_COUNT(&set);
            if (n > 0) {
                return static_cast<size_t>(n);
            }
        }
        const unsigned n = std::thread::hardware_concurrency();
        return static_cast<size_t>(n > 0 ? n : 1);
    }();
    return count;
}

namespace {

// One batch of parallelFor: indices are taken from `next` by whoever is free, the caller
// included, so a batch finishes even when every pool thread is busy elsewhere.
struct Batch {
    const std::function<void(size_t)>* fn = nullptr;
    size_t count = 0;
    std::atomic<size_t> next{0};
    std::atomic<size_t> done{0};
    std::mutex mutex;
    std::condition_variable finished;
    // The first exception of any index, handed to the caller; a pool thread must never
    // let one escape.
    std::exception_ptr error;
    // The caller's, so that a helping thread says its lines and cuts its work as the caller
    // does.
    WorkContext context;

    void work() {
        for (;;) {
            const size_t i = next.fetch_add(1);
            if (i >= count) {
                return;
            }
            try {
                (*fn)(i);
            } catch (...) {
                std::lock_guard lock(mutex);
                if (!error) {
                    error = std::current_exception();
                }
            }
            if (done.fetch_add(1) + 1 == count) {
                std::lock_guard lock(mutex);
                finished.notify_all();
            }
        }
    }
};

class Pool {
  public:
    explicit Pool(size_t threads) {
        // With no room for more threads the pool stays smaller, down to none: the caller
        // of parallelFor then does all the work itself.
        try {
            for (size_t t = 0; t < threads; ++t) {
                std::thread([this] { loop(); }).detach();
            }
        } catch (const std::system_error&) {
        }
    }

    void submit(const std::shared_ptr<Batch>& batch, size_t helpers) {
        {
            std::lock_guard lock(mutex_);
            for (size_t k = 0; k < helpers; ++k) {
                queue_.push_back(batch);
            }
        }
        wake_.notify_all();
    }

  private:
    void loop() {
        for (;;) {
            std::shared_ptr<Batch> batch;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return !queue_.empty(); });
                batch = std::move(queue_.front());
                queue_.pop_front();
            }
            const ScopedWorkContext scope(batch->context);
            batch->work();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<Batch>> queue_;
};

Pool& pool() {
    // Never destroyed: its threads may still be parked when the process exits.
    static Pool* instance = new Pool(workerCount() > 1 ? workerCount() - 1 : 0);
    return *instance;
}

}  // namespace

void parallelFor(size_t count, const std::function<void(size_t)>& fn) {
    if (count == 0) {
        return;
    }
    if (count == 1 || workerCount() == 1) {
        for (size_t i = 0; i < count; ++i) {
            fn(i);
        }
        return;
    }
    auto batch = std::make_shared<Batch>();
    batch->fn = &fn;
    batch->count = count;
    batch->context = WorkContext::current();
    pool().submit(batch, std::min(count - 1, workerCount() - 1));
    batch->work();
    std::unique_lock lock(batch->mutex);
    batch->finished.wait(lock, [&] { return batch->done.load() == count; });
    if (batch->error) {
        std::rethrow_exception(batch->error);
    }
}
