#include "QtDispatcher.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>
#include <condition_variable>
#include <mutex>

struct QtDispatcher::State {
    std::mutex mutex;
    std::condition_variable wake;
    bool shutDown = false;

    bool isShutDown() {
        std::lock_guard lock(mutex);
        return shutDown;
    }
};

namespace {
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
    QMetaObject::invokeMethod(
        app,
        [state = state_, task = std::move(task)] {
            if (!state->isShutDown()) {
                task();
            }
        },
        Qt::QueuedConnection);
}

void QtDispatcher::postBackground(Task task) {
    QThreadPool::globalInstance()->start(std::move(task));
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
    QMetaObject::invokeMethod(
        app,
        [state = state_, done, task = std::move(task)] {
            if (!state->isShutDown()) {
                task();
            }
            {
                std::lock_guard lock(state->mutex);
                *done = true;
            }
            state->wake.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(state_->mutex);
    state_->wake.wait(lock, [&] { return *done || state_->shutDown; });
}
