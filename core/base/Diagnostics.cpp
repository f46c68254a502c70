#include "core/base/Diagnostics.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

#include "core/base/WorkContext.h"
#include "core/text/Visible.h"

namespace {

struct DiagnosticState {
    std::mutex mutex;
    DiagnosticSink sink;
    FILE* stream = stdout;
};

// Function-local so that diagnostics printed during static initialisation elsewhere still
// find a constructed lock.
DiagnosticState& state() {
    static DiagnosticState s;
    return s;
}

void sayToProcess(std::string_view line) {
    DiagnosticState& s = state();
    std::lock_guard lock(s.mutex);
    if (s.sink) {
        s.sink(line);
        return;
    }
    // Lines carry file names and texts of the log: printed, they must not drive the terminal.
    const std::string shown = visibleText(line);
    std::fwrite(shown.data(), 1, shown.size(), s.stream);
    std::fputc('\n', s.stream);
    std::fflush(s.stream);
}

}  // namespace

struct Diagnostics::Channel {
    std::mutex mutex;
    DiagnosticSink sink;
};

Diagnostics::Diagnostics(DiagnosticSink sink) {
    if (sink) {
        channel_ = std::make_shared<Channel>();
        channel_->sink = std::move(sink);
    }
}

void Diagnostics::operator()(std::string_view line) const {
    if (!channel_) {
        sayToProcess(line);
        return;
    }
    std::lock_guard lock(channel_->mutex);
    channel_->sink(line);
}

void diag(std::string_view line) {
    WorkContext::current().diagnostics(line);
}

void setDiagnosticSink(DiagnosticSink sink) {
    DiagnosticState& s = state();
    std::lock_guard lock(s.mutex);
    s.sink = std::move(sink);
}

void sendDiagnosticsToStderr() {
    DiagnosticState& s = state();
    std::lock_guard lock(s.mutex);
    s.stream = stderr;
}
