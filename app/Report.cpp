#include "Report.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "Data.h"
#include "Dates.h"
#include "Diagnostics.h"
#include "Dispatch.h"
#include "ReportWriter.h"

namespace {

struct Options {
    std::optional<EquatableDate> from;
    Filter filter;
    bool json = false;
    std::string path;
};

enum class ParseResult { ok, help, bad };

ParseResult parseOptions(int argc, char** argv, Options& options) {
    bool havePath = false;
    for (int k = 2; k < argc; ++k) {
        const std::string_view arg = argv[k];
        if (arg == "--help" || arg == "-h") {
            return ParseResult::help;
        } else if (arg == "--from" || arg == "--search") {
            if (k + 1 >= argc) {
                return ParseResult::bad;
            }
            const std::string_view value = argv[++k];
            if (arg == "--search") {
                options.filter.searchText = std::string(value);
                continue;
            }
            auto day = readShortDate(value);
            if (!day) {
                return ParseResult::bad;
            }
            options.from = EquatableDate{*day};
        } else if (arg == "--case-sensitive") {
            options.filter.ignoreCase = false;
        } else if (arg == "--traces") {
            options.filter.includeTrace = true;
        } else if (arg == "--no-errors") {
            options.filter.showErrors = false;
        } else if (arg == "--no-warns") {
            options.filter.showWarns = false;
        } else if (arg == "--json") {
            options.json = true;
        } else if (arg == "--") {
            if (k + 2 != argc || havePath) {
                return ParseResult::bad;
            }
            options.path = argv[k + 1];
            havePath = true;
            break;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return ParseResult::bad;
        } else {
            if (havePath) {
                return ParseResult::bad;
            }
            options.path = std::string(arg);
            havePath = true;
        }
    }
    return havePath ? ParseResult::ok : ParseResult::bad;
}

}  // namespace

const char* reportUsage() {
    return "Usage: quorvane [FILE]\n"
           "       quorvane --report [--from YYYY-MM-DD] [--search TEXT] [--case-sensitive]\n"
           "                [--traces] [--no-errors] [--no-warns] [--json] FILE\n"
           "\n"
           "Without --report, opens the viewer window (and loads FILE when given).\n"
           "With --report, loads FILE without a window and prints the records that pass\n"
           "the filter, one per line, or as one JSON object with --json.\n"
           "  --from DAY        parse from this UTC day instead of the last day of the file\n"
           "  --search TEXT     keep records whose process or message contains TEXT\n"
           "  --case-sensitive  compare the search text exactly (default: ignore case)\n"
           "  --traces          search every occurrence's trace instead of the message\n"
           "  --no-errors       leave out ERROR records\n"
           "  --no-warns        leave out WARN records\n"
           "  --json            print JSON\n"
           "Exit status: 0 done, 1 file unreadable, 2 bad arguments, 3 no dated lines.\n";
}

int runReport(int argc, char** argv) {
    Options options;
    switch (parseOptions(argc, argv, options)) {
        case ParseResult::help:
            std::fputs(reportUsage(), stdout);
            return 0;
        case ParseResult::bad:
            std::fputs(reportUsage(), stderr);
            return 2;
        case ParseResult::ok:
            break;
    }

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
    data->loadFile(options.path, options.from);
    dispatcher.run();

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
