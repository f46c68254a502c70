#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "core/base/Diagnostics.h"
#include "core/base/Tuning.h"

class Dispatcher;

// What a document model is given to run with, instead of reaching for what the process has
// installed: two documents, each with its own services, live side by side in one process.
struct Services {
    // Where the model's main-queue steps and background tasks go. None: the dispatcher
    // installed for the process (installDispatcher), as it is at each hop.
    Dispatcher* dispatcher = nullptr;
    // Shows a load's failure to the user: called on the main queue, while the background work
    // that failed waits for it to return. None: the message is a diagnostic line, "Alert: "
    // and the message.
    std::function<void(const std::string& message)> alert;
    // Where the model's diagnostic lines go, those of its loads and follow included. None:
    // the process's (standard output, or the sink the process set).
    Diagnostics diagnostics;
    // The sizes that cut the model's work into pieces. None: the process's (tuning()), as
    // each load or run reads it when it starts.
    std::optional<Tuning> tuning;
    // Following: whether a watcher tells of changes to the file (off, only followCheck()
    // looks), and the least time between two looks.
    bool followWatcher = true;
    std::chrono::milliseconds followInterval{100};
    // Runs at the start of every entry-parser run of the model, on the run's thread; what it
    // throws is the run's own failure (std::bad_alloc: memory ran out). For tests.
    std::function<void()> parseHook;
};
