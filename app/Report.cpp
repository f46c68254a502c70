#include "Report.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "Data.h"
#include "Dates.h"
#include "Diagnostics.h"
#include "Dispatch.h"
#include "Formatters.h"
#include "Text.h"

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

// Output is gathered in one buffer and written in large blocks.
class Out {
  public:
    void put(std::string_view s) {
        buffer_.append(s);
        if (buffer_.size() > (1u << 20)) {
            flush();
        }
    }
    void put(char c) { buffer_.push_back(c); }
    void flush() {
        std::fwrite(buffer_.data(), 1, buffer_.size(), stdout);
        buffer_.clear();
    }

  private:
    std::string buffer_;
};

void putJsonString(Out& out, std::string_view bytes) {
    static const char* HEX = "0123456789abcdef";
    const std::string text = decodeToUtf8(bytes);
    out.put('"');
    for (unsigned char c : text) {
        switch (c) {
            case '"':
                out.put("\\\"");
                break;
            case '\\':
                out.put("\\\\");
                break;
            case '\n':
                out.put("\\n");
                break;
            case '\r':
                out.put("\\r");
                break;
            case '\t':
                out.put("\\t");
                break;
            case '\b':
                out.put("\\b");
                break;
            case '\f':
                out.put("\\f");
                break;
            default:
                if (c < 0x20) {
                    const char esc[] = {'\\', 'u', '0', '0', HEX[c >> 4], HEX[c & 15], 0};
                    out.put(esc);
                } else {
                    out.put(static_cast<char>(c));
                }
        }
    }
    out.put('"');
}

std::string isoDay(double seconds) {
    const auto day = static_cast<int64_t>(std::floor(seconds / SECONDS_PER_DAY));
    // Civil date from days since 1970 (proleptic Gregorian).
    int64_t z = day + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const int64_t m = mp < 10 ? mp + 3 : mp - 9;
    const int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld", static_cast<long long>(y),
                  static_cast<long long>(m), static_cast<long long>(d));
    return buf;
}

std::string isoInstant(double seconds) {
    if (std::isnan(seconds)) {
        return "";
    }
    const auto ms = static_cast<int64_t>(std::llround(seconds * 1000));
    int64_t dayMs = ms % (SECONDS_PER_DAY * 1000);
    if (dayMs < 0) {
        dayMs += SECONDS_PER_DAY * 1000;
    }
    const double dayStart = static_cast<double>((ms - dayMs) / 1000);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%sT%02lld:%02lld:%02lld.%03lldZ", isoDay(dayStart).c_str(),
                  static_cast<long long>(dayMs / 3600000),
                  static_cast<long long>(dayMs / 60000 % 60),
                  static_cast<long long>(dayMs / 1000 % 60), static_cast<long long>(dayMs % 1000));
    return buf;
}

std::string timeRangeText(const Log& log) {
    std::string text = formatShortText(log.dateAtLine.front());
    if (log.lineNum.size() >= 2) {
        text += " - ";
        text += formatShortText(log.dateAtLine.back());
    }
    return text;
}

void printText(const Data& data, const std::vector<int64_t>& positions) {
    Out out;
    for (int64_t position : positions) {
        const Log& log = data.logArray()[static_cast<size_t>(position)];
        out.put(std::to_string(log.lineNum.size()));
        out.put("x ");
        out.put(Log::rawValue(log.title));
        out.put(' ');
        out.put(decodeToUtf8(log.process));
        out.put(' ');
        out.put(decodeToUtf8(log.text));
        out.put(" | ");
        out.put(timeRangeText(log));
        out.put('\n');
    }
    out.flush();
}

void printJson(const Data& data, const std::vector<int64_t>& positions) {
    Out out;
    const Data::LoadResult result = data.loadResult();
    out.put("{\"lines\": " + std::to_string(result.lines) + ", \"logs\": " +
            std::to_string(result.logs) + ", \"discarded\": " + std::to_string(result.discarded) +
            ", \"startingDate\": \"" + isoDay(data.startingDate().d) + "\", \"records\": [");
    bool firstRecord = true;
    for (int64_t position : positions) {
        const Log& log = data.logArray()[static_cast<size_t>(position)];
        out.put(firstRecord ? "\n" : ",\n");
        firstRecord = false;
        out.put("{\"id\": " + std::to_string(log.id()) + ", \"title\": \"");
        out.put(Log::rawValue(log.title));
        out.put("\", \"process\": ");
        putJsonString(out, log.process);
        out.put(", \"text\": ");
        putJsonString(out, log.text);
        out.put(", \"occurrences\": [");
        for (size_t k = 0; k < log.lineNum.size(); ++k) {
            out.put(k == 0 ? "" : ", ");
            out.put("{\"line\": " + std::to_string(log.lineNum[k]) + ", \"time\": \"" +
                    isoInstant(log.dateAtLine[k]) + "\", \"thread\": ");
            putJsonString(out, log.threadAtLine[k]);
            out.put(", \"trace\": ");
            putJsonString(out, log.traceAtLine[k]);
            out.put('}');
        }
        out.put("]}");
    }
    out.put("]}\n");
    out.flush();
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
        if (options.json) {
            printJson(*data, positions);
        } else {
            printText(*data, positions);
        }
    }
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(exitCode);
}
