#include "app/QtDispatcher.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>
#include <condition_variable>
#include <deque>
#include <mutex>

struct QtDispatcher::State {
    std::mutex mutex;
    std::condition_variable wake;
    bool shutDown = false;
    std::deque<Task> main;

    bool isShutDown() {
        std::lock_guard lock(mutex);
        return shutDown;
    }
};

namespace {

// Every task crosses from one thread to another through these queues, under a std::mutex,
// rather than inside an object Qt allocates and carries: the hand-off then happens under a
// lock that ThreadSanitizer sees (Qt's own locks live in a library it cannot look into).
// Qt is only told to run "the oldest step": by the name of a slot for the main queue, and
// with one runnable, made once and reused, for the thread pool.
std::mutex backgroundMutex;
std::deque<Task> backgroundTasks;

class BackgroundRunner : public QRunnable {
  public:
    BackgroundRunner() { setAutoDelete(false); }
    void run() override {
        Task next;
        {
            std::lock_guard lock(backgroundMutex);
            next = std::move(backgroundTasks.front());
            backgroundTasks.pop_front();
        }
        next();
    }
    static BackgroundRunner& instance() {
        static BackgroundRunner runner;
        return runner;
    }
};

bool onMainThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}
}  // namespace

QtDispatcher::QtDispatcher(QObject* parent) : QObject(parent), state_(std::make_shared<State>()) {
    if (QCoreApplication* app = QCoreApplication::instance()) {
        connect(app, &QCoreApplication::aboutToQuit, this, &QtDispatcher::shutDown);
    }
}

QtDispatcher::~QtDispatcher() {
    shutDown();
    // Each queued step holds the state it sits in; steps that never ran would keep it, and
    // what they hold, alive for ever. Destroyed outside the lock, which their captures may
    // want.
    std::deque<Task> unrun;
    {
        std::lock_guard lock(state_->mutex);
        unrun.swap(state_->main);
    }
}

bool QtDispatcher::isShutDown() const {
    return state_->isShutDown();
}

void QtDispatcher::shutDown() {
    {
        std::lock_guard lock(state_->mutex);
        state_->shutDown = true;
    }
    state_->wake.notify_all();
}

void QtDispatcher::waitForBackground() {
    QThreadPool::globalInstance()->waitForDone();
}

void QtDispatcher::postMain(Task task) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || state_->isShutDown()) {
        return;
    }
    // Checked again when the step runs: a step queued before the quit must not touch
    // objects that are being torn down.
    enqueueMain([state = state_, task = std::move(task)] {
        if (!state->isShutDown()) {
            task();
        }
    });
}

void QtDispatcher::enqueueMain(Task step) {
    {
        std::lock_guard lock(state_->mutex);
        state_->main.push_back(std::move(step));
    }
    QMetaObject::invokeMethod(this, "runOldestMainStep", Qt::QueuedConnection);
}

void QtDispatcher::runOldestMainStep() {
    // Each step was announced with an invocation of its own, but a step that queues another
    // (a view acting once the step that changed the model is over) has it run right after
    // it, in the same pass of the event loop, still in queue order. The bound keeps the loop
    // responsive when steps arrive faster than they run; the rest have their invocations.
    constexpr int MAX_STEPS_PER_PASS = 64;
    for (int ran = 0; ran < MAX_STEPS_PER_PASS; ++ran) {
        Task next;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->main.empty()) {
                return;
            }
            next = std::move(state_->main.front());
            state_->main.pop_front();
        }
        next();
    }
}

void QtDispatcher::postBackground(Task task) {
    {
        std::lock_guard lock(backgroundMutex);
        backgroundTasks.push_back(std::move(task));
    }
    QThreadPool::globalInstance()->start(&BackgroundRunner::instance());
}

void QtDispatcher::runMainAndWait(Task task) {
    if (onMainThread()) {
        // Waiting here for the main thread would wait forever.
        if (!state_->isShutDown()) {
            task();
        }
        return;
    }
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        return;
    }
    // Like a blocking queued call, except that the wait also ends when the dispatcher
    // shuts down, and a step that runs after that does nothing.
    auto done = std::make_shared<bool>(false);
    {
        std::lock_guard lock(state_->mutex);
        if (state_->shutDown) {
            return;
        }
    }
    enqueueMain([state = state_, done, task = std::move(task)] {
        if (!state->isShutDown()) {
            task();
        }
        {
            std::lock_guard lock(state->mutex);
            *done = true;
        }
        state->wake.notify_all();
    });
    std::unique_lock lock(state_->mutex);
    state_->wake.wait(lock, [&] { return *done || state_->shutDown; });
}
