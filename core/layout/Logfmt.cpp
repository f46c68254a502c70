/*
 * Reads log lines written as key=value pairs and picks out the fields a log view needs. One scan
 * finds the pairs and keeps the best-named value per field as a raw view into the line, so nothing
 * is copied until a value with escapes has to be decoded into the arena. The full read and the
 * time-only read share that scan and therefore accept the same lines. A separate cheap check looks
 * only at how a line begins.
 */
#include "core/layout/Logfmt.h"

#include <cstring>
#include <string>

#include "core/layout/FieldNames.h"
#include "core/text/Text.h"

namespace {

struct Value {
    std::string_view text;  // between the quotes of a quoted value
    bool escaped = false;
    // A lower rank wins, so this start value gives way to a recognised name of any rank below 99.
    int rank = 99;
};

bool isKeyByte(char c) {
    // The cast keeps UTF-8 bytes above 0x7F in keys; as signed chars they would compare below a
    // blank.
    return static_cast<unsigned char>(c) > ' ' && c != '=' && c != '"';
}

std::string_view skipStart(std::string_view line) {
    if (line.size() >= 3 && std::memcmp(line.data(), "\xEF\xBB\xBF", 3) == 0) {
        line.remove_prefix(3);
    }
    size_t k = 0;
    while (k < line.size() && (line[k] == ' ' || line[k] == '\t')) {
        ++k;
    }
    return line.substr(k);
}

// The pairs of a line, the fields among them kept by rank in `fields`.
bool scan(std::string_view line, Value* fields) {
    line = skipStart(line);
    // A carriage return of a file written on Windows.
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
        line.remove_suffix(1);
    }
    size_t k = 0;
    bool first = true;
    char path[FIELD_PATH_ROOM];
    while (k < line.size()) {
        if (line[k] == ' ' || line[k] == '\t') {
            ++k;
            continue;
        }
        const size_t keyBegin = k;
        while (k < line.size() && isKeyByte(line[k])) {
            ++k;
        }
        const std::string_view key = line.substr(keyBegin, k - keyBegin);
        const bool hasValue = k < line.size() && line[k] == '=';
        // The first word must be a pair, which turns prose such as "Started port=80" away. Later
        // bare words are skipped: "level=info retry msg=x" still reads. A stray '=' or quote where
        // a key should start fails the line.
        if (key.empty() || (first && !hasValue)) {
            return false;
        }
        first = false;
        if (!hasValue) {
            continue;
        }
        ++k;
        Value value;
        if (k < line.size() && line[k] == '"') {
            const size_t begin = ++k;
            while (k < line.size() && line[k] != '"') {
                // Steps over the escaped byte so that \" doesn't end the value. A backslash at the
                // line's end can push k past the size, hence the >= test below.
                if (line[k] == '\\') {
                    value.escaped = true;
                    ++k;
                }
                ++k;
            }
            if (k >= line.size()) {
                return false;
            }
            value.text = line.substr(begin, k - begin);
            ++k;
        } else {
            const size_t begin = k;
            while (k < line.size() && line[k] != ' ' && line[k] != '\t') {
                ++k;
            }
            value.text = line.substr(begin, k - begin);
        }
        const size_t length = appendFieldPath(path, 0, key);
        const FieldName named = fieldNamed({path, length});
        if (named.field != LogField::none && named.field < LogField::epochSecond) {
            Value& kept = fields[static_cast<size_t>(named.field)];
            // Strictly less, so among keys of equal rank the first in the line stays.
            if (named.rank < kept.rank) {
                kept = value;
                kept.rank = named.rank;
            }
        }
    }
    return !first;
}

// The result points into the line or into the arena, so it is valid only as long as both are.
std::string_view decoded(const Value& value, TextArena& arena) {
    if (!value.escaped) {
        return value.text;
    }
    std::string out;
    out.reserve(value.text.size());
    for (size_t k = 0; k < value.text.size(); ++k) {
        const char c = value.text[k];
        if (c != '\\' || k + 1 == value.text.size()) {
            out += c;
            continue;
        }
        const char e = value.text[++k];
        switch (e) {
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case '"':
            case '\\':
                out += e;
                break;
            default:
                // Unknown escapes keep their backslash: \d stays \d.
                out += '\\';
                out += e;
        }
    }
    return arena.append(out);
}

std::optional<double> timeOf(const Value* fields) {
    const Value& time = fields[static_cast<size_t>(LogField::time)];
    // Null data means no time key was seen; an empty "time=" has non-null data and goes on to the
    // parser.
    if (time.text.data() == nullptr) {
        return std::nullopt;
    }
    return timeFromText(time.text);
}

}  // namespace

// A line without a time still succeeds, with out.time empty. On failure neither out nor the arena
// is touched.
bool readLogfmtLine(std::string_view line, JsonLogFields& out, TextArena& arena) {
    Value fields[LOG_FIELDS];
    if (!scan(line, fields)) {
        return false;
    }
    const auto at = [&](LogField f) { return decoded(fields[static_cast<size_t>(f)], arena); };
    out.time = timeOf(fields);
    out.level = structuredLevelWord(trimBlanks(at(LogField::level)));
    out.thread = at(LogField::thread);
    out.logger = at(LogField::logger);
    out.message = at(LogField::message);
    out.stackTrace = at(LogField::trace);
    return true;
}

std::optional<double> readLogfmtTime(std::string_view line) {
    Value fields[LOG_FIELDS];
    if (!scan(line, fields)) {
        return std::nullopt;
    }
    return timeOf(fields);
}

// Tests the beginning alone, so a true result doesn't promise that the whole line reads.
bool startsLikeStructuredLine(std::string_view line) {
    line = skipStart(line);
    if (!line.empty() && line[0] == '{') {
        return true;
    }
    size_t k = 0;
    while (k < line.size() && isKeyByte(line[k])) {
        ++k;
    }
    return k > 0 && k < line.size() && line[k] == '=';
}
