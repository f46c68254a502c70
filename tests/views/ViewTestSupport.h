#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QPoint>
#include <QStringList>
#include <QTemporaryDir>
#include <QThreadPool>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/document/Data.h"
#include "views/window/DataBridge.h"

class QWidget;

// Runs the event loop until `done` holds. The deadline only keeps a broken test from
// hanging the suite; no test depends on how fast anything happens.
bool pumpUntil(const std::function<bool()>& done, int hangGuardMs = 60000);
// Runs the queued main-queue steps until no background task is left.
void drainBackground();

// Answers the next modal open dialog with `choice` (a path), or cancels it when empty.
void answerFileDialog(const QString& choice);
// Delivers a drag and a drop of `path` at `pos` of `window` as Qt routes them: to the widget
// there or its nearest ancestor that takes drops. Returns whether the drop was taken.
bool dropFileOn(QWidget* window, const std::string& path, QPoint pos);

// The texts of the visible labels and buttons under `root`, top to bottom, left to right.
QStringList visibleTexts(const QWidget* root);

// A log file of `days` UTC days ending on 2026-03-04: INFO and DEBUG lines, an ERROR and a
// WARN each day, and a trace.
std::string writeSampleLog(const QTemporaryDir& dir, const QString& name, int days = 3,
                           int linesPerDay = 40);
std::string writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes);

// A document model with its bridge and an alert handler that records the messages.
class PipelineFixtureBase {
  public:
    PipelineFixtureBase();
    ~PipelineFixtureBase();

    bool isSettled() const;
    // Waits for the load to come to rest (loaded, or back to waiting with its alert).
    bool waitUntilSettled();

    QTemporaryDir dir;
    // The alerts of `data`, unless `alertWith` is set, which then shows them (the window's
    // own alert, for a test of the modal box).
    std::shared_ptr<std::vector<std::string>> alerts;
    std::function<void(const std::string& message)> alertWith;
    std::unique_ptr<Data> data;
    std::unique_ptr<DataBridge> bridge;
};
