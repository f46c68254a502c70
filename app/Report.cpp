#include "app/Report.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "core/document/Data.h"
#include "core/base/Diagnostics.h"
#include "core/document/Dispatch.h"
#include "core/query/RangeTrim.h"
#include "app/FileChange.h"
#include "app/ReportWriter.h"
#include "core/text/Visible.h"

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

constexpr int NO_DATED_LINE = 3;
// The exit status of a report whose file changed while it was read.
constexpr int CHANGED_WHILE_READ = 4;

void printChange(const std::string& path) {
    std::fprintf(stderr,
                 "The file changed while it was read: %s (cut, rewritten or replaced; the "
                 "report holds what was read)\n",
                 visibleText(path).c_str());
}

}  // namespace

int runReport(const CommandLine& options) {
    sendDiagnosticsToStderr();
    LoopDispatcher dispatcher;
    installDispatcher(&dispatcher);

    int exitCode = 0;
    Data::setAlertHandler([&](const std::string& message) {
        std::fprintf(stderr, "%s\n", message.c_str());
        exitCode = message.rfind("Failed to open file:", 0) == 0 ||
                           message.rfind("Not enough memory", 0) == 0
                       ? 1
                       : NO_DATED_LINE;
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
    const std::string& path = options.files.front();
    // Standard input is read as it comes; a file is looked at before and after, so a report
    // of a file cut or rewritten meanwhile does not pass for the file's.
    const std::optional<FileChange::State> before =
        path == "-" ? std::nullopt : FileChange::stateOf(path);
    data->loadFile(path, options.from);
    dispatcher.run();
    // The loop stops at the final main-queue step, while the run that queued it may still
    // have its last diagnostic to print; the exit below would cut it off.
    dispatcher.joinBackground();

    // Looked at once the load is done, so what happens to the file while the report is
    // written does not count. A file emptied meanwhile holds no dated line because of it.
    FileChange::Change change = FileChange::Change::none;
    if ((exitCode == 0 || exitCode == NO_DATED_LINE) && before) {
        const std::shared_ptr<const File> file = data->file();
        change = FileChange::since(path, *before,
                                   file && file->encoding() == Encoding::plain
                                       ? std::optional<std::string_view>(file->fileContent())
                                       : std::nullopt);
    }

    if (exitCode == NO_DATED_LINE && change == FileChange::Change::changed) {
        printChange(path);
        exitCode = CHANGED_WHILE_READ;
    }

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
        const std::vector<int64_t> positions = filterLogs(*logs, options.filter);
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
        const int error = out.finish();
        if (!error) {
            switch (change) {
                case FileChange::Change::none:
                    break;
                case FileChange::Change::appended:
                    std::fprintf(stderr,
                                 "The file grew while it was read: %s (lines added after it was "
                                 "opened are not in the report)\n",
                                 visibleText(path).c_str());
                    break;
                case FileChange::Change::changed:
                    printChange(path);
                    exitCode = CHANGED_WHILE_READ;
                    break;
            }
        }
        if (error) {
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
