#pragma once

#include <functional>
#include <string_view>

// Diagnostic lines are part of the program's observable behaviour: one line per call,
// never interleaved between threads, flushed at once. They go to standard output unless
// a front end redirects them (the report sends them to standard error). On a stream the line
// is printed as visibleText() shows it (a name's escape sequences and line breaks as
// escapes); a sink receives it as it was said.
void diag(std::string_view line);

using DiagnosticSink = std::function<void(std::string_view line)>;
// Replaces where diagnostic lines go; an empty sink restores the stream (standard output,
// or standard error after sendDiagnosticsToStderr()).
// The sink is called under the diagnostics lock, one line at a time.
void setDiagnosticSink(DiagnosticSink sink);
// Sends diagnostics to standard error instead of standard output.
void sendDiagnosticsToStderr();
