#pragma once

// The check of the report-writer fuzz target, also run by the regular tests on the saved
// inputs. Records are built from the bytes, written as text and as JSON, and each output is
// compared with one built here from the rules: texts decoded by the reference decoder, every
// control character escaped (C0 but tab, DEL in text, C1 and the invisible format
// characters in both forms), times written
// through std::chrono. The text must hold no raw control byte, and the JSON must read back
// with a strict reader. A sink that fails part way must stop the writers at once.
//
// Input: byte 0 separates the fields of the rest; byte 1's low three bits say after how many
// calls the sink fails (0: never). The fields are taken as process, message, then thread and
// trace for each occurrence, up to an empty field, which ends the record. With the fuzz
// tuning, texts are decoded in blocks of a few bytes and written in pieces of a few more, so
// every input crosses many seams of both.

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "tests/app/JsonReader.h"
#include "core/text/Formatters.h"
#include "core/records/Log.h"
#include "Reference.h"
#include "app/ReportWriter.h"

namespace fuzzcheck {

using ref::check;

inline void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

inline std::string hexEscape(const char* form, char32_t c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, form, static_cast<unsigned>(c));
    return buf;
}

// Characters that draw nothing but change how the text around them shows: escaped as the
// C1 controls are.
inline bool referenceInvisible(char32_t c) {
    static constexpr char32_t RANGES[][2] = {
        {0x00AD, 0x00AD}, {0x061C, 0x061C}, {0x180E, 0x180E}, {0x200B, 0x200F}, {0x2028, 0x202E},
        {0x2060, 0x2064}, {0x2066, 0x206F}, {0xFEFF, 0xFEFF}, {0xFFF9, 0xFFFB}, {0xE0000, 0xE007F}};
    for (const auto& range : RANGES) {
        if (c >= range[0] && c <= range[1]) {
            return true;
        }
    }
    return c >= 0x80 && c <= 0x9F;
}

inline std::string referenceText(std::string_view bytes) {
    std::string out;
    for (const ref::Char& c : ref::decode(bytes)) {
        if ((c.code < 0x20 && c.code != '\t') || c.code == 0x7F) {
            out += hexEscape("\\x%02x", c.code);
        } else if (referenceInvisible(c.code)) {
            out += hexEscape(c.code > 0xFFFF ? "\\U%08x" : "\\u%04x", c.code);
        } else {
            appendUtf8(out, c.code);
        }
    }
    return out;
}

inline std::string referenceJson(std::string_view bytes) {
    std::string out = "\"";
    for (const ref::Char& c : ref::decode(bytes)) {
        switch (c.code) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            default:
                if (c.code > 0xFFFF && referenceInvisible(c.code)) {
                    out += hexEscape("\\u%04x", 0xD800 + ((c.code - 0x10000) >> 10));
                    out += hexEscape("\\u%04x", 0xDC00 + ((c.code - 0x10000) & 0x3FF));
                } else if (c.code < 0x20 || referenceInvisible(c.code)) {
                    out += hexEscape("\\u%04x", c.code);
                } else {
                    appendUtf8(out, c.code);
                }
        }
    }
    return out + "\"";
}

inline std::string referenceDay(double t) {
    using namespace std::chrono;
    const year_month_day ymd(
        floor<days>(sys_seconds(seconds(static_cast<int64_t>(std::floor(t))))));
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
    return buf;
}

inline std::string referenceInstant(double t) {
    if (std::isnan(t)) {
        return "";
    }
    using namespace std::chrono;
    const sys_time<milliseconds> instant(milliseconds(std::llround(t * 1000)));
    const auto day = floor<days>(instant);
    const year_month_day ymd(day);
    const hh_mm_ss<milliseconds> time(instant - day);
    char buf[64];
    std::snprintf(
        buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(ymd.year()),
        static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
        static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
        static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
    return buf;
}

struct Built {
    std::vector<Log> logs;
    std::vector<int64_t> positions;
    Data::LoadResult result;
    EquatableDate startingDate;
};

// A time the date readers can give (years 1 to 9999, milliseconds), from a field's bytes; now
// and then none.
inline double timeOf(std::string_view field, size_t salt) {
    uint64_t h = 1469598103934665603ULL ^ salt;
    for (unsigned char c : field) {
        h = (h ^ c) * 1099511628211ULL;
    }
    if (h % 11 == 0) {
        return std::nan("");
    }
    constexpr int64_t FIRST = -62135596800000;  // 0001-01-01, in ms
    constexpr int64_t SPAN = 253402300800000 - FIRST;
    return static_cast<double>(FIRST + static_cast<int64_t>(h % SPAN)) / 1000;
}

inline Built buildRecords(std::string_view bytes) {
    Built b;
    const char separator = bytes[0];
    std::vector<std::string_view> fields;
    for (size_t from = 2; from <= bytes.size();) {
        size_t end = bytes.find(separator, from);
        end = end == std::string_view::npos ? bytes.size() : end;
        fields.push_back(bytes.substr(from, end - from));
        from = end + 1;
    }
    int64_t line = 0;
    for (size_t k = 0; k < fields.size() && b.logs.size() < 64;) {
        Log log;
        log.process = fields[k++];
        log.text = k < fields.size() ? fields[k++] : std::string_view();
        log.title =
            static_cast<Log::Title>((log.process.size() + log.text.size()) % Log::TITLE_COUNT);
        do {
            const std::string_view thread = k < fields.size() ? fields[k++] : std::string_view();
            const std::string_view trace = k < fields.size() ? fields[k++] : log.text;
            log.lineNum.push_back(line);
            line += 1 + static_cast<int64_t>(trace.size() % 3);
            log.dateAtLine.push_back(timeOf(thread, log.lineNum.size()));
            log.threadAtLine.push_back(thread);
            log.traceAtLine.push_back(trace);
        } while (k < fields.size() && !fields[k].empty() && log.lineNum.size() < 64);
        k += k < fields.size() && fields[k].empty();
        b.logs.push_back(std::move(log));
    }
    for (size_t r = 0; r < b.logs.size(); ++r) {
        // Positions as a filter gives them: ascending, some records left out.
        if (b.logs[r].process.size() % 4 != 3) {
            b.positions.push_back(static_cast<int64_t>(r));
        }
    }
    b.result = {line, static_cast<int64_t>(b.logs.size()), static_cast<int64_t>(bytes.size())};
    b.startingDate = EquatableDate{std::floor(timeOf(bytes.substr(0, 2), 0) / 86400) * 86400};
    if (std::isnan(b.startingDate.d)) {
        b.startingDate.d = 0;
    }
    return b;
}

inline std::string expectedText(const Built& b) {
    std::string out;
    for (int64_t position : b.positions) {
        const Log& log = b.logs[static_cast<size_t>(position)];
        out += std::to_string(log.lineNum.size()) + "x " + std::string(Log::rawValue(log.title)) +
               " " + referenceText(log.process) + " " + referenceText(log.text) + " | ";
        // The range runs from the earliest present date to the latest.
        double earliest = log.dateAtLine.front(), latest = log.dateAtLine.back();
        bool any = false;
        for (const double date : log.dateAtLine) {
            if (date == date) {
                earliest = any ? std::min(earliest, date) : date;
                latest = any ? std::max(latest, date) : date;
                any = true;
            }
        }
        out += formatShortText(earliest);
        if (log.lineNum.size() >= 2) {
            out += " - " + formatShortText(latest);
        }
        out += "\n";
    }
    return out;
}

inline std::string expectedJson(const Built& b) {
    std::string out = "{\"lines\": " + std::to_string(b.result.lines) +
                      ", \"logs\": " + std::to_string(b.result.logs) +
                      ", \"discarded\": " + std::to_string(b.result.discarded) +
                      ", \"startingDate\": \"" + referenceDay(b.startingDate.d) +
                      "\", \"records\": [";
    for (size_t p = 0; p < b.positions.size(); ++p) {
        const Log& log = b.logs[static_cast<size_t>(b.positions[p])];
        out += p == 0 ? "\n" : ",\n";
        out += "{\"id\": " + std::to_string(log.lineNum.front()) + ", \"title\": \"" +
               std::string(Log::rawValue(log.title)) +
               "\", \"process\": " + referenceJson(log.process) +
               ", \"text\": " + referenceJson(log.text) +
               ", \"count\": " + std::to_string(log.lineNum.size());
        if (!log.dateAtLine.empty()) {
            out += ", \"first\": \"" + referenceInstant(log.dateAtLine.front()) +
                   "\", \"last\": \"" + referenceInstant(log.dateAtLine.back()) + "\"";
        }
        out += ", \"occurrences\": [";
        for (size_t k = 0; k < log.lineNum.size(); ++k) {
            out += k == 0 ? "" : ", ";
            out += "{\"line\": " + std::to_string(log.lineNum[k]) + ", \"time\": \"" +
                   referenceInstant(log.dateAtLine[k]) +
                   "\", \"thread\": " + referenceJson(log.threadAtLine[k]) +
                   ", \"trace\": " + referenceJson(log.traceAtLine[k]) + "}";
        }
        out += "]}";
    }
    return out + "]}\n";
}

// No byte that a terminal acts on: C0 but tab and the line ends, DEL, and the C1 controls in
// their UTF-8 form (the output is UTF-8, so no lone byte can stand for one).
inline bool holdsRawControl(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F) {
            return true;
        }
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            return true;
        }
    }
    return false;
}

template <typename Write>
std::string written(Write write) {
    std::string out;
    ReportOut sink([&](std::string_view bytes) {
        out.append(bytes);
        return 0;
    });
    write(sink);
    check(sink.finish() == 0, "a sink that never fails reported a failure");
    return out;
}

// The sink fails on its call number `failAt`; nothing may reach it after that.
template <typename Write>
void checkFailingSink(Write write, int failAt) {
    int calls = 0;
    bool failed = false;
    ReportOut sink([&](std::string_view) {
        check(!failed, "the sink was written after it failed");
        failed = ++calls == failAt;
        return failed ? ENOSPC : 0;
    });
    write(sink);
    check(sink.finish() == (failed ? ENOSPC : 0), "the failure of a write is what finish gives");
}

}  // namespace fuzzcheck

inline void checkReportWriters(std::string_view bytes) {
    using namespace fuzzcheck;
    if (bytes.size() < 2) {
        return;
    }
    const Built b = buildRecords(bytes);
    const auto writeText = [&](ReportOut& out) { writeTextReport(out, b.logs, b.positions); };
    const auto writeJson = [&](ReportOut& out) {
        writeJsonReport(out, b.result, b.startingDate, b.logs, b.positions);
    };

    const std::string text = written(writeText);
    check(text == expectedText(b), "text report");
    check(!holdsRawControl(text), "a raw control byte in the text report");
    check(ref::validUtf8(text), "the text report is not UTF-8");

    const std::string json = written(writeJson);
    check(json == expectedJson(b), "JSON report");
    check(JsonReader::read(json).has_value(), "the JSON report does not read back");

    if (const int failAt = static_cast<unsigned char>(bytes[1]) & 7) {
        checkFailingSink(writeText, failAt);
        checkFailingSink(writeJson, failAt);
    }
}
