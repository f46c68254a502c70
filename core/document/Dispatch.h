#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

using Task = std::function<void()>;

// The three queue hops of the program forward to one installed dispatcher, so the core
// never depends on a GUI toolkit: the window installs one built on Qt's event loop, the
// report a plain loop, tests a deterministic one.
class Dispatcher {
  public:
    virtual ~Dispatcher() = default;
    // First in, first out on the main thread.
    virtual void postMain(Task task) = 0;
    virtual void postBackground(Task task) = 0;
    // Runs on the main thread and returns when it has run; on the main thread, at once.
    virtual void runMainAndWait(Task task) = 0;
};

void installDispatcher(Dispatcher* dispatcher);
Dispatcher* installedDispatcher();

void UI(Task task);
void BG(Task task);
void UIS(Task task);

// A main queue drained by run() on the thread that calls it, and background tasks on a set
// of threads that grows to the most tasks ever in flight at once and is reused: a chain of
// runs, each started by the one before, keeps one or two threads however long it is. Used
// by the headless report; stop() makes run() return and turns later main-queue work into
// no-ops, so a background task never waits for a loop that has ended.
class LoopDispatcher : public Dispatcher {
  public:
    ~LoopDispatcher() override;
    void postMain(Task task) override;
    // Throws std::system_error, with the task not run, when there is no thread and none can
    // be started; with threads, the task waits for one.
    void postBackground(Task task) override;
    void runMainAndWait(Task task) override;

    // Runs main-queue tasks until stop().
    void run();
    void stop();
    // Waits until no background task is queued or running, including tasks that those
    // started meanwhile.
    void joinBackground();
    // The threads made for background tasks so far.
    size_t backgroundThreadCount();

  private:
    static constexpr std::chrono::milliseconds WORKER_GRACE{2};
    void workerLoop();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> queue_;
    bool stopped_ = false;

    std::mutex poolMutex_;
    std::condition_variable taskReady_;
    std::condition_variable allDone_;
    std::condition_variable workerFree_;
    std::deque<Task> tasks_;
    std::vector<std::thread> workers_;
    size_t waitingWorkers_ = 0;
    size_t unfinished_ = 0;  // queued or running
    bool quitting_ = false;
    // The thread that made the dispatcher is the one that runs the loop.
    std::thread::id mainThread_ = std::this_thread::get_id();
};
