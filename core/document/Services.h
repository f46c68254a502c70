#pragma once

#include <chrono>
#include <functional>
#include <string>

class Dispatcher;

// What a document model is given to run with, instead of reaching for what the process has
// installed: two documents, each with its own services, live side by side in one process.
// Diagnostic lines and the work sizes of Tuning stay the process's: they describe the
// process, not a document.
struct Services {
    // Where the model's main-queue steps and background tasks go. None: the dispatcher
    // installed for the process (installDispatcher), as it is at each hop.
    Dispatcher* dispatcher = nullptr;
    // Shows a load's failure to the user: called on the main queue, while the background work
    // that failed waits for it to return. None: the process's handler (Data::setAlertHandler),
    // and without one the message is a diagnostic line, "Alert: " and the message.
    std::function<void(const std::string& message)> alert;
    // Following: whether a watcher tells of changes to the file (off, only followCheck()
    // looks), and the least time between two looks.
    bool followWatcher = true;
    std::chrono::milliseconds followInterval{100};
};
