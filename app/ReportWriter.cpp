#include "ReportWriter.h"

#include <cmath>
#include <cstdio>

#include "Formatters.h"
#include "Text.h"

namespace {

void putJsonString(ReportOut& out, std::string_view bytes) {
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

}  // namespace

void ReportOut::put(std::string_view s) {
    buffer_.append(s);
    if (buffer_.size() > (1u << 20)) {
        flush();
    }
}

void ReportOut::flush() {
    sink_(buffer_);
    buffer_.clear();
}

void writeTextReport(ReportOut& out, const std::vector<Log>& logs,
                     const std::vector<int64_t>& positions) {
    for (int64_t position : positions) {
        const Log& log = logs[static_cast<size_t>(position)];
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
}

void writeJsonReport(ReportOut& out, const Data::LoadResult& result, EquatableDate startingDate,
                     const std::vector<Log>& logs, const std::vector<int64_t>& positions) {
    out.put("{\"lines\": " + std::to_string(result.lines) + ", \"logs\": " +
            std::to_string(result.logs) + ", \"discarded\": " + std::to_string(result.discarded) +
            ", \"startingDate\": \"" + isoDay(startingDate.d) + "\", \"records\": [");
    bool firstRecord = true;
    for (int64_t position : positions) {
        const Log& log = logs[static_cast<size_t>(position)];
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
}
