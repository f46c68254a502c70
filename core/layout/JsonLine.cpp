#include "core/layout/JsonLine.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/layout/Timestamp.h"

namespace {

enum Field { TIME, LEVEL, THREAD, LOGGER, MESSAGE, TRACE, FIELDS };

struct Name {
    std::string_view text;
    Field field;
    int rank;
};

constexpr Name NAMES[] = {
    {"@timestamp", TIME, 0},
    {"timestamp", TIME, 1},
    {"time", TIME, 2},
    {"ts", TIME, 3},
    {"level", LEVEL, 0},
    {"severity", LEVEL, 1},
    {"lvl", LEVEL, 2},
    {"thread_name", THREAD, 0},
    {"thread", THREAD, 1},
    {"logger_name", LOGGER, 0},
    {"logger", LOGGER, 1},
    {"name", LOGGER, 2},
    {"message", MESSAGE, 0},
    {"msg", MESSAGE, 1},
    {"stack_trace", TRACE, 0},
    {"exception", TRACE, 1},
    {"error.stack_trace", TRACE, 2},
};
// Most names of a line are none of these: their length tells at once.
constexpr size_t MAX_NAME = 17;
constexpr uint32_t NAME_LENGTHS = [] {
    uint32_t mask = 0;
    for (const Name& n : NAMES) {
        mask |= 1u << n.text.size();
    }
    return mask;
}();

// The nested form of "error.stack_trace": {"error": {"stack_trace": "..."}}.
constexpr int NESTED_TRACE_RANK = 2;

// One value as written: a string's contents between its quotes, or the JSON text of any
// other value.
struct Span {
    const char* begin = nullptr;
    size_t size = 0;
    bool string = false;
    bool escaped = false;
    int rank = 99;
};

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

void putUtf8(char*& out, uint32_t cp) {
    if (cp < 0x80) {
        *out++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
        *out++ = static_cast<char>(0xC0 | (cp >> 6));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (cp >> 12));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (cp >> 18));
        *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
}

uint32_t hex4(const char* p) {
    return static_cast<uint32_t>(hexValue(p[0]) << 12 | hexValue(p[1]) << 8 | hexValue(p[2]) << 4 |
                                 hexValue(p[3]));
}

// Decodes a string the scanner has checked into out, which has room for span.size bytes: a
// decoded string is never longer than its escaped form. Gives the decoded size.
size_t decodeTo(const Span& span, char* const begin) {
    char* out = begin;
    const char* p = span.begin;
    const char* const end = span.begin + span.size;
    while (p < end) {
        if (*p != '\\') {
            *out++ = *p++;
            continue;
        }
        const char e = p[1];
        p += 2;
        switch (e) {
            case 'b':
                *out++ = '\b';
                break;
            case 'f':
                *out++ = '\f';
                break;
            case 'n':
                *out++ = '\n';
                break;
            case 'r':
                *out++ = '\r';
                break;
            case 't':
                *out++ = '\t';
                break;
            case 'u': {
                uint32_t cp = hex4(p);
                p += 4;
                if (cp >= 0xD800 && cp <= 0xDBFF && end - p >= 6 && p[0] == '\\' && p[1] == 'u') {
                    const uint32_t low = hex4(p + 2);
                    if (low >= 0xDC00 && low <= 0xDFFF) {
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                        p += 6;
                    }
                }
                // A surrogate without its partner stands for no character.
                if (cp >= 0xD800 && cp <= 0xDFFF) {
                    cp = 0xFFFD;
                }
                putUtf8(out, cp);
                break;
            }
            default:  // " \ /
                *out++ = e;
        }
    }
    return static_cast<size_t>(out - begin);
}

// The text of a value the scanner has checked; one with escapes is decoded into `scratch`,
// which holds it until the next call.
std::string_view text(const Span& span, std::string& scratch) {
    if (span.begin == nullptr) {
        return {};
    }
    if (!span.escaped) {
        return {span.begin, span.size};
    }
    scratch.resize(span.size);
    scratch.resize(decodeTo(span, scratch.data()));
    return scratch;
}

// The same, kept in the arena when it had to be decoded.
std::string_view text(const Span& span, TextArena& arena, std::string& scratch) {
    const std::string_view t = text(span, scratch);
    return span.escaped ? arena.append(t) : t;
}

class Scanner {
  public:
    explicit Scanner(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

    bool line(Span* fields) {
        // A byte order mark may open the first line of a file.
        if (end_ - p_ >= 3 && std::memcmp(p_, "\xEF\xBB\xBF", 3) == 0) {
            p_ += 3;
        }
        blanks();
        if (p_ == end_ || *p_ != '{') {
            return false;
        }
        if (!object(0, fields, false)) {
            return false;
        }
        blanks();
        return p_ == end_;
    }

  private:
    static constexpr int MAX_DEPTH = 128;

    void blanks() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) {
            ++p_;
        }
    }

    // The bytes of w that are a quote, a backslash or a control character, each as its high
    // bit. The lowest one set is exact (a borrow only runs upwards), which is all that is used.
    static uint64_t special(uint64_t w) {
        constexpr uint64_t ONES = 0x0101010101010101ULL;
        constexpr uint64_t HIGH = 0x8080808080808080ULL;
        const uint64_t quote = w ^ (ONES * '"');
        const uint64_t slash = w ^ (ONES * '\\');
        const uint64_t zeroQuote = (quote - ONES) & ~quote;
        const uint64_t zeroSlash = (slash - ONES) & ~slash;
        const uint64_t control = (w - ONES * 0x20) & ~w;
        return (zeroQuote | zeroSlash | control) & HIGH;
    }

    static bool specialByte(unsigned char c) { return c == '"' || c == '\\' || c < 0x20; }

    // At the opening quote; leaves p_ after the closing one.
    bool string(Span& span) {
        ++p_;
        span.begin = p_;
        span.string = true;
        span.escaped = false;
        for (;;) {
            // Most of a log line is plain text: eight bytes at a time up to the next byte to
            // look at, also between the escapes of a stack trace.
            bool found = false;
            while (end_ - p_ >= 8) {
                uint64_t w;
                std::memcpy(&w, p_, 8);
                if (const uint64_t mask = special(w)) {
                    p_ += static_cast<unsigned>(__builtin_ctzll(mask)) >> 3;
                    found = true;
                    break;
                }
                p_ += 8;
            }
            if (!found) {
                while (p_ != end_ && !specialByte(static_cast<unsigned char>(*p_))) {
                    ++p_;
                }
                if (p_ == end_) {
                    return false;
                }
            }
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                span.size = static_cast<size_t>(p_ - span.begin);
                ++p_;
                return true;
            }
            if (c < 0x20) {
                return false;
            }
            // A backslash.
            span.escaped = true;
            if (++p_ == end_) {
                return false;
            }
            const char e = *p_;
            if (e == 'u') {
                if (end_ - p_ < 5) {
                    return false;
                }
                for (int k = 1; k <= 4; ++k) {
                    if (hexValue(p_[k]) < 0) {
                        return false;
                    }
                }
                p_ += 4;
            } else if (e != '"' && e != '\\' && e != '/' && e != 'b' && e != 'f' && e != 'n' &&
                       e != 'r' && e != 't') {
                return false;
            }
            ++p_;
        }
    }

    bool digits() {
        const char* start = p_;
        while (p_ != end_ && *p_ >= '0' && *p_ <= '9') {
            ++p_;
        }
        return p_ != start;
    }

    bool number() {
        if (*p_ == '-') {
            ++p_;
        }
        if (p_ == end_) {
            return false;
        }
        if (*p_ == '0') {
            ++p_;
        } else if (!digits()) {
            return false;
        }
        if (p_ != end_ && *p_ == '.') {
            ++p_;
            if (!digits()) {
                return false;
            }
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-')) {
                ++p_;
            }
            if (!digits()) {
                return false;
            }
        }
        return true;
    }

    bool word(const char* text) {
        const size_t n = std::strlen(text);
        if (static_cast<size_t>(end_ - p_) < n || std::memcmp(p_, text, n) != 0) {
            return false;
        }
        p_ += n;
        return true;
    }

    // A value at p_ (no blanks before it). `span` receives it when given.
    bool value(int depth, Span* span, Span* nestedFields, bool nested) {
        if (p_ == end_) {
            return false;
        }
        const char* start = p_;
        bool ok = false;
        switch (*p_) {
            case '"': {
                Span s;
                ok = string(s);
                if (ok && span != nullptr) {
                    *span = s;
                }
                return ok;
            }
            case '{':
                ok = object(depth + 1, nestedFields, nested);
                break;
            case '[':
                ok = array(depth + 1);
                break;
            case 't':
                ok = word("true");
                break;
            case 'f':
                ok = word("false");
                break;
            case 'n':
                ok = word("null");
                break;
            default:
                ok = (*p_ == '-' || (*p_ >= '0' && *p_ <= '9')) && number();
        }
        if (ok && span != nullptr) {
            span->begin = start;
            span->size = static_cast<size_t>(p_ - start);
            span->string = false;
            span->escaped = false;
        }
        return ok;
    }

    // At "{". At depth 0 the members named in NAMES are kept in fields; inside the object
    // of "error" (nested set) only "stack_trace" is.
    bool object(int depth, Span* fields, bool nested) {
        if (depth > MAX_DEPTH) {
            return false;
        }
        ++p_;
        blanks();
        if (p_ != end_ && *p_ == '}') {
            ++p_;
            return true;
        }
        for (;;) {
            if (p_ == end_ || *p_ != '"') {
                return false;
            }
            Span key;
            if (!string(key)) {
                return false;
            }
            blanks();
            if (p_ == end_ || *p_ != ':') {
                return false;
            }
            ++p_;
            blanks();
            std::string_view name(key.begin, key.size);
            std::string decodedName;
            if (key.escaped && fields != nullptr) {
                // Rare, but a name is what it decodes to.
                decodedName.resize(key.size);
                decodedName.resize(decodeTo(key, decodedName.data()));
                name = decodedName;
            }
            Span value;
            Span* target = nullptr;
            int rank = 99;
            Field field = FIELDS;
            if (fields != nullptr && !name.empty()) {
                if (nested) {
                    if (name == "stack_trace") {
                        field = TRACE;
                        rank = NESTED_TRACE_RANK;
                    }
                } else if (name.size() <= MAX_NAME && (NAME_LENGTHS >> name.size() & 1) != 0) {
                    for (const Name& n : NAMES) {
                        if (n.text.size() == name.size() && n.text[0] == name[0] &&
                            n.text == name) {
                            field = n.field;
                            rank = n.rank;
                            break;
                        }
                    }
                }
                if (field != FIELDS && rank < fields[field].rank) {
                    target = &value;
                }
            }
            const bool opensError = fields != nullptr && !nested && depth == 0 && name == "error";
            if (!this->value(depth, target, opensError ? fields : nullptr, opensError)) {
                return false;
            }
            if (target != nullptr) {
                value.rank = rank;
                fields[field] = value;
            }
            if (const std::optional<bool> closed = afterElement('}'); !closed || *closed) {
                return closed.value_or(false);
            }
        }
    }

    // After an element of an object or array: true at its closing `close`, false before the
    // next element (the comma and blanks taken), none for anything else.
    std::optional<bool> afterElement(char close) {
        blanks();
        if (p_ == end_ || (*p_ != close && *p_ != ',')) {
            return std::nullopt;
        }
        const bool closed = *p_ == close;
        ++p_;
        if (!closed) {
            blanks();
        }
        return closed;
    }

    bool array(int depth) {
        if (depth > MAX_DEPTH) {
            return false;
        }
        ++p_;
        blanks();
        if (p_ != end_ && *p_ == ']') {
            ++p_;
            return true;
        }
        for (;;) {
            if (!value(depth, nullptr, nullptr, false)) {
                return false;
            }
            if (const std::optional<bool> closed = afterElement(']'); !closed || *closed) {
                return closed.value_or(false);
            }
        }
    }

    const char* p_;
    const char* end_;
};

std::optional<double> timeOf(const Span& span, std::string& scratch) {
    if (span.begin == nullptr) {
        return std::nullopt;
    }
    if (span.string) {
        return readIsoTimestamp(text(span, scratch));
    }
    double value = 0;
    const auto [end, error] = std::from_chars(span.begin, span.begin + span.size, value);
    if (error != std::errc() || end != span.begin + span.size || !std::isfinite(value)) {
        return std::nullopt;
    }
    // Seconds before the year 5138, else milliseconds; both kept to the millisecond.
    const double ms = std::fabs(value) >= 1e11 ? value : value * 1000.0;
    if (!(std::fabs(ms) < 2.5e17)) {
        return std::nullopt;
    }
    return std::nearbyint(ms) / 1000.0;
}

}  // namespace

namespace {

// Decoded texts pass through here on their way into an arena, or to the timestamp reader.
thread_local std::string scratch;

}  // namespace

bool readJsonLine(std::string_view line, JsonLogFields& out, TextArena& arena) {
    Span fields[FIELDS];
    if (!Scanner(line).line(fields)) {
        return false;
    }
    out.time = timeOf(fields[TIME], scratch);
    out.level = text(fields[LEVEL], arena, scratch);
    out.thread = text(fields[THREAD], arena, scratch);
    out.logger = text(fields[LOGGER], arena, scratch);
    out.message = text(fields[MESSAGE], arena, scratch);
    out.stackTrace = text(fields[TRACE], arena, scratch);
    return true;
}

std::optional<double> readJsonTime(std::string_view line) {
    Span fields[FIELDS];
    if (!Scanner(line).line(fields)) {
        return std::nullopt;
    }
    return timeOf(fields[TIME], scratch);
}
