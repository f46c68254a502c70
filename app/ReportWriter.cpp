#include "ReportWriter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "Formatters.h"
#include "Text.h"
#include "Tuning.h"

namespace {

enum class Form { text, json };

// Which bytes of decoded text a form cannot pass as they are. 0xC2 leads the C1 controls
// U+0080-U+009F, whose second byte decides.
struct Specials {
    bool byte[256] = {};
    constexpr explicit Specials(Form form) {
        for (int c = 0; c < 0x20; ++c) {
            byte[c] = form == Form::json || c != '\t';
        }
        byte[0x7F] = form == Form::text;
        byte[static_cast<unsigned char>('"')] = byte[static_cast<unsigned char>('\\')] =
            form == Form::json;
        byte[0xC2] = true;
    }
};
constexpr Specials TEXT_SPECIALS(Form::text);
constexpr Specials JSON_SPECIALS(Form::json);

constexpr char HEX[] = "0123456789abcdef";

void putControl(ReportOut& out, unsigned char c, Form form) {
    if (form == Form::json) {
        switch (c) {
            case '"':
                return out.put("\\\"");
            case '\\':
                return out.put("\\\\");
            case '\n':
                return out.put("\\n");
            case '\r':
                return out.put("\\r");
            case '\t':
                return out.put("\\t");
            case '\b':
                return out.put("\\b");
            case '\f':
                return out.put("\\f");
        }
    }
    // Inside a JSON string the escape must be JSON's own; in text the shorter \x form reads
    // the way a C string or a shell's $'...' shows it.
    const char escape[] = {'\\', 'u', '0', '0', HEX[c >> 4], HEX[c & 15]};
    if (form == Form::json) {
        out.put(std::string_view(escape, 6));
    } else {
        const char shortEscape[] = {'\\', 'x', HEX[c >> 4], HEX[c & 15]};
        out.put(std::string_view(shortEscape, 4));
    }
}

// Valid UTF-8, escaped as the form needs; runs of plain bytes go out in one piece.
void putEscaped(ReportOut& out, std::string_view text, Form form) {
    const Specials& specials = form == Form::json ? JSON_SPECIALS : TEXT_SPECIALS;
    size_t run = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (!specials.byte[c]) {
            continue;
        }
        if (c == 0xC2) {
            const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
            if (next < 0x80 || next > 0x9F) {
                continue;
            }
            out.put(text.substr(run, i - run));
            const char escape[] = {'\\', 'u', '0', '0', HEX[next >> 4], HEX[next & 15]};
            out.put(std::string_view(escape, 6));
            run = i + 2;
            ++i;
            continue;
        }
        out.put(text.substr(run, i - run));
        putControl(out, c, form);
        run = i + 1;
    }
    out.put(text.substr(run));
}

// A cut near `at` that no valid UTF-8 sequence crosses. Only continuation bytes follow the
// lead byte of a sequence, so every lead byte starts a character whatever came before it:
// cutting just before the last lead byte of the three bytes before `at` is always safe.
size_t characterCut(std::string_view bytes, size_t at) {
    if (at >= bytes.size()) {
        return bytes.size();
    }
    for (size_t k = 1; k <= 3; ++k) {
        const auto b = static_cast<unsigned char>(bytes[at - k]);
        if (b >= 0xC2 && b <= 0xF4) {
            return at - k;
        }
        if (b < 0x80 || b > 0xBF) {
            break;  // no sequence holds this byte past its lead
        }
    }
    return at;
}

bool isAscii(std::string_view bytes) {
    unsigned char any = 0;
    for (char c : bytes) {
        any |= static_cast<unsigned char>(c);
    }
    return any < 0x80;
}

// Bytes decoded for display (valid UTF-8 as it is, other bytes as their Latin-1 characters)
// and escaped, a block at a time, so that a text of gigabytes needs no copy of its own.
void putDecoded(ReportOut& out, std::string_view bytes, Form form) {
    // At least a whole character, so each block moves on.
    const size_t block = std::max<size_t>(tuning().reportDecodeBlock, 4);
    for (size_t begin = 0; begin < bytes.size() && !out.failed();) {
        const size_t end = characterCut(bytes, begin + block);
        const std::string_view part = bytes.substr(begin, end - begin);
        if (isAscii(part)) {
            putEscaped(out, part, form);
        } else {
            putEscaped(out, decodeToUtf8(part), form);
        }
        begin = end;
    }
}

void putJsonString(ReportOut& out, std::string_view bytes) {
    out.put('"');
    putDecoded(out, bytes, Form::json);
    out.put('"');
}

void putNumber(ReportOut& out, int64_t value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.put(std::string_view(digits, static_cast<size_t>(end - digits)));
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
    if (!std::isfinite(seconds)) {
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

ReportOut::ReportOut(ReportSink sink)
    : sink_(std::move(sink)), block_(std::max<size_t>(tuning().reportOutputBlock, 1)) {
    buffer_.reserve(block_);
}

void ReportOut::put(std::string_view s) {
    while (s.size() >= block_ - buffer_.size()) {
        const size_t room = block_ - buffer_.size();
        buffer_.append(s.substr(0, room));
        s.remove_prefix(room);
        flush();
    }
    buffer_.append(s);
}

void ReportOut::flush() {
    if (error_ == 0 && !buffer_.empty()) {
        error_ = sink_(buffer_);
    }
    buffer_.clear();
}

int ReportOut::finish() {
    flush();
    return error_;
}

void writeTextReport(ReportOut& out, const std::vector<Log>& logs,
                     const std::vector<int64_t>& positions) {
    for (int64_t position : positions) {
        if (out.failed()) {
            return;
        }
        const Log& log = logs[static_cast<size_t>(position)];
        putNumber(out, static_cast<int64_t>(log.lineNum.size()));
        out.put("x ");
        out.put(Log::rawValue(log.title));
        out.put(' ');
        putDecoded(out, log.process, Form::text);
        out.put(' ');
        putDecoded(out, log.text, Form::text);
        out.put(" | ");
        out.put(timeRangeText(log));
        out.put('\n');
    }
}

namespace {

void putJsonRecord(ReportOut& out, const Log& log, int64_t id) {
    out.put("{\"id\": ");
    putNumber(out, id);
    out.put(", \"title\": \"");
    out.put(Log::rawValue(log.title));
    out.put("\", \"process\": ");
    putJsonString(out, log.process);
    out.put(", \"text\": ");
    putJsonString(out, log.text);
    out.put(", \"count\": ");
    putNumber(out, static_cast<int64_t>(log.lineNum.size()));
    if (!log.dateAtLine.empty()) {
        out.put(", \"first\": \"");
        out.put(isoInstant(log.dateAtLine.front()));
        out.put("\", \"last\": \"");
        out.put(isoInstant(log.dateAtLine.back()));
        out.put('"');
    }
    out.put(", \"occurrences\": [");
    for (size_t k = 0; k < log.lineNum.size() && !out.failed(); ++k) {
        out.put(k == 0 ? "{\"line\": " : ", {\"line\": ");
        putNumber(out, log.lineNum[k]);
        out.put(", \"time\": \"");
        out.put(isoInstant(log.dateAtLine[k]));
        out.put("\", \"thread\": ");
        putJsonString(out, log.threadAtLine[k]);
        out.put(", \"trace\": ");
        putJsonString(out, log.traceAtLine[k]);
        out.put('}');
    }
    out.put("]}");
}

int64_t idAt(const std::vector<Log>& logs, size_t position, const std::vector<int64_t>* ids) {
    return ids != nullptr && position < ids->size() ? (*ids)[position] : logs[position].id();
}

}  // namespace

void writeJsonReport(ReportOut& out, const Data::LoadResult& result, EquatableDate startingDate,
                     const std::vector<Log>& logs, const std::vector<int64_t>& positions,
                     const std::vector<int64_t>* ids) {
    out.put("{\"lines\": ");
    putNumber(out, result.lines);
    out.put(", \"logs\": ");
    putNumber(out, result.logs);
    out.put(", \"discarded\": ");
    putNumber(out, result.discarded);
    out.put(", \"startingDate\": \"");
    out.put(isoDay(startingDate.d));
    out.put("\", \"records\": [");
    bool firstRecord = true;
    for (int64_t position : positions) {
        if (out.failed()) {
            return;
        }
        const auto p = static_cast<size_t>(position);
        out.put(firstRecord ? "\n" : ",\n");
        firstRecord = false;
        putJsonRecord(out, logs[p], idAt(logs, p, ids));
    }
    out.put("]}\n");
}

void writeJsonLinesReport(ReportOut& out, const std::vector<Log>& logs,
                          const std::vector<int64_t>& positions, const std::vector<int64_t>* ids) {
    for (int64_t position : positions) {
        if (out.failed()) {
            return;
        }
        const auto p = static_cast<size_t>(position);
        putJsonRecord(out, logs[p], idAt(logs, p, ids));
        out.put('\n');
    }
}
