#include "app/Report.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "core/base/Diagnostics.h"
#include "core/document/Data.h"
#include "core/document/Load.h"
#include "core/text/Formatters.h"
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
    // The lines and the formatters of a document model's construction, as the window has.
    diag("Initializing Data");
    configureFormatters();

    LoadRequest request;
    request.path = options.files.front();
    request.firstDay = options.from;
    request.layout = options.layout;
    const LoadResult loaded = runLoad(request);

    int exitCode = 0;
    if (loaded.outcome != LoadResult::Outcome::loaded) {
        std::fprintf(stderr, "%s\n", loaded.alert.c_str());
        // A file that cannot be read (or memory that ran out) fails as a missing file does;
        // a file without a dated line is the report's own kind of failure.
        exitCode = loaded.outcome == LoadResult::Outcome::unrecognized ? 3 : 1;
    }
    if (exitCode == 0) {
        // Trimmed first and filtered after: with --traces only the kept occurrences' traces
        // are searched, as the window does with a time range.
        const std::vector<Log>* logs = &loaded.logs;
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
        const std::vector<int64_t> positions = filterLogs(*logs, options.filter);
        const std::vector<int64_t>* keptIds = ids.empty() ? nullptr : &ids;
        ReportOut out(writeToStdout);
        if (options.json && options.ndjson) {
            writeJsonLinesReport(out, *logs, positions, keptIds);
        } else if (options.json) {
            const Data::LoadResult numbers{loaded.lines, static_cast<int64_t>(loaded.logs.size()),
                                           loaded.discarded};
            writeJsonReport(out, numbers, loaded.startingDay, *logs, positions, keptIds);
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
    return exitCode;
}
