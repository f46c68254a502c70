#include "Report.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Data.h"
#include "Diagnostics.h"
#include "Dispatch.h"
#include "ReportWriter.h"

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
    data->loadFile(options.files.front(), options.from);
    dispatcher.run();
    // The loop stops at the final main-queue step, while the run that queued it may still
    // have its last diagnostic to print; the exit below would cut it off.
    dispatcher.joinBackground();

    if (exitCode == 0) {
        const auto positions = data->filterLogs(options.filter);
        ReportOut out(
            [](std::string_view bytes) { std::fwrite(bytes.data(), 1, bytes.size(), stdout); });
        if (options.json) {
            writeJsonReport(out, data->loadResult(), data->startingDate(), data->logArray(),
                            positions);
        } else {
            writeTextReport(out, data->logArray(), positions);
        }
        out.flush();
    }
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(exitCode);
}
