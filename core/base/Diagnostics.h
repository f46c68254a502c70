#pragma once

#include <functional>
#include <memory>
#include <string_view>

// Diagnostic lines are part of the program's observable behaviour: one line per call,
// never interleaved between threads, flushed at once. They go to standard output unless
// a front end redirects them (the report sends them to standard error). On a stream the line
// is printed as visibleText() shows it (a name's escape sequences and line breaks as
// escapes); a sink receives it as it was said.

using DiagnosticSink = std::function<void(std::string_view line)>;

// Where the diagnostic lines of one document (or one load) go. An empty one is the process's
// default (the stream, or the sink of setDiagnosticSink), so a document given none prints as
// the process does. Copies share one sink, which is called one line at a time.
class Diagnostics {
  public:
    Diagnostics() = default;
    explicit Diagnostics(DiagnosticSink sink);

    void operator()(std::string_view line) const;
    // Whether the lines go to the process's default.
    bool isDefault() const { return channel_ == nullptr; }

  private:
    struct Channel;
    std::shared_ptr<Channel> channel_;
};

// Says a line where the diagnostics of the work under way on this thread go (WorkContext.h):
// a document's or a load's own, else the process's default.
void diag(std::string_view line);

// Replaces where the process's diagnostic lines go; an empty sink restores the stream
// (standard output, or standard error after sendDiagnosticsToStderr()).
// The sink is called under the diagnostics lock, one line at a time.
void setDiagnosticSink(DiagnosticSink sink);
// Sends diagnostics to standard error instead of standard output.
void sendDiagnosticsToStderr();
