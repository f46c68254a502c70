#pragma once

#include <QObject>
#include <memory>

#include "core/document/Dispatch.h"

// The queue hops on Qt: the main queue is the GUI thread's event loop, the background queue
// is the global thread pool.
//
// Shutdown-safe: once the application starts quitting (QCoreApplication::aboutToQuit, or
// shutDown()), main-queue posts are dropped and runMainAndWait() returns at once without
// running its task, also for a caller already waiting, so a background task blocked on an
// alert can never hold up the exit.
class QtDispatcher : public QObject, public Dispatcher {
    Q_OBJECT
  public:
    explicit QtDispatcher(QObject* parent = nullptr);
    ~QtDispatcher() override;

    void postMain(Task task) override;
    void postBackground(Task task) override;
    void runMainAndWait(Task task) override;

    // Stops the main queue as described above. Idempotent.
    void shutDown();
    bool isShutDown() const;
    // Waits for every background task of the global thread pool.
    static void waitForBackground();

    // Shared with the queued steps, which may outlive the dispatcher in Qt's event queue.
    struct State;

  private:
    Q_INVOKABLE void runOldestMainStep();
    void enqueueMain(Task step);
    std::shared_ptr<State> state_;
};
