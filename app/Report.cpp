#include "app/Report.h"

#include "core/query/Sort.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "core/document/Data.h"
#include "core/base/Diagnostics.h"
#include "core/document/Dispatch.h"
#include "core/query/RangeTrim.h"
#include "app/ReportWriter.h"

namespace {

// Straight to the descriptor, past stdio's buffer, so every failure is seen with its errno.
int writeToStdout(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return 0;
}

}  // namespace

int runReport(const CommandLine& options) {
    sendDiagnosticsToStderr();
    LoopDispatcher dispatcher;
    installDispatcher(&dispatcher);

    int exitCode = 0;
    Data::setAlertHandler([&](const std::string& message) {
        std::fprintf(stderr, "%s\n", message.c_str());
        exitCode = message.rfind("Failed to open file:", 0) == 0 ? 1 : 3;
        dispatcher.stop();
    });
    // Leaked on purpose: freeing millions of records and the file buffer only to exit
    // would add to every run's time.
    auto* data = new Data();
    data->addObserver([&](Data::Property property) {
        if (property == Data::Property::status && data->status() == Data::Status::loaded) {
            dispatcher.stop();
        }
    });
    data->setLayoutChoice(options.layout);
    data->loadFile(options.files.front(), options.from);
    dispatcher.run();
    // The loop stops at the final main-queue step, while the run that queued it may still
    // have its last diagnostic to print; the exit below would cut it off.
    dispatcher.joinBackground();

    if (exitCode == 0) {
        // Trimmed first and filtered after: with --traces only the kept occurrences' traces
        // are searched, as the window does with a time range.
        const std::vector<Log>* logs = &data->logArray();
        TrimmedLogs trimmed;
        std::vector<int64_t> ids;
        if (options.sinceMs || options.untilMs) {
            const TimeRange range{options.sinceMs.value_or(std::numeric_limits<int64_t>::min()),
                                  options.untilMs.value_or(std::numeric_limits<int64_t>::max())};
            trimmed = trimToRange(*logs, range);
            ids.reserve(trimmed.origins.size());
            for (const int64_t origin : trimmed.origins) {
                ids.push_back((*logs)[static_cast<size_t>(origin)].id());
            }
            logs = &trimmed.logs;
        }
        std::vector<int64_t> positions = filterLogs(*logs, options.filter);
        sortPositions(*logs, positions, options.sort);
        const std::vector<int64_t>* keptIds = ids.empty() ? nullptr : &ids;
        ReportOut out(writeToStdout);
        if (options.json && options.ndjson) {
            writeJsonLinesReport(out, *logs, positions, keptIds);
        } else if (options.json) {
            writeJsonReport(out, data->loadResult(), data->startingDate(), *logs, positions,
                            keptIds);
        } else {
            writeTextReport(out, *logs, positions);
        }
        if (const int error = out.finish()) {
            // A reader that stops early (`| head`) broke the pipe on purpose: quiet, as Unix
            // tools are, but not a success. (Unless SIGPIPE is ignored, it ends us first.)
            if (error != EPIPE) {
                std::fprintf(stderr, "Failed to write output: %s\n", std::strerror(error));
            }
            exitCode = 1;
        }
    }
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(exitCode);
}
