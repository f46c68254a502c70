#include "core/layout/JsonLine.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/layout/FieldNames.h"

#include "core/text/Text.h"

namespace {

// One value as written: a string's contents between its quotes, or the JSON text of any
// other value.
struct Span {
    const char* begin = nullptr;
    size_t size = 0;
    bool string = false;
    bool escaped = false;
    int rank = 99;
    bool messageTemplate = false;
    bool serilog = false;
};

// A member of the line's own object, for the properties a message template names.
struct Member {
    std::string name;
    Span value;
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

// Whether a name that begins with c can name a time, or an object a time is in ("instant").
bool mayNameTime(char c) {
    switch (c) {
        case '@':
        case '_':
        case 't':
        case 'T':
        case 'd':
        case 'D':
        case 'a':
        case 'A':
        case 'r':
        case 'R':
        case 'i':
        case 'I':
            return true;
        default:
            return false;
    }
}

class Scanner {
  public:
    explicit Scanner(std::string_view text, std::vector<Member>* members = nullptr,
                     bool timeOnly = false)
        : p_(text.data()),
          end_(text.data() + text.size()),
          members_(members),
          timeOnly_(timeOnly) {}

    bool line(Span* fields) {
        // A byte order mark may open the first line of a file.
        if (end_ - p_ >= 3 && std::memcmp(p_, "\xEF\xBB\xBF", 3) == 0) {
            p_ += 3;
        }
        blanks();
        if (p_ == end_ || *p_ != '{') {
            return false;
        }
        if (!object(0, fields, 0)) {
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
    bool value(int depth, Span* span) {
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
                ok = object(depth + 1, nullptr, 0);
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

    // At "{". With `fields`, the members that name a field (by their path: the first
    // `prefix` bytes of path_, then their own name) are kept there, and the objects under
    // which a field is named are looked into.
    bool object(int depth, Span* fields, size_t prefix) {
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
            const bool member = members_ != nullptr && depth == 0;
            std::string_view name(key.begin, key.size);
            std::string decodedName;
            if (key.escaped && (fields != nullptr || member)) {
                // Rare, but a name is what it decodes to.
                decodedName.resize(key.size);
                decodedName.resize(decodeTo(key, decodedName.data()));
                name = decodedName;
            }
            Span value;
            Span* target = nullptr;
            FieldName named;
            size_t length = 0;
            const bool opensObject = p_ != end_ && *p_ == '{';
            if (fields != nullptr && !name.empty() &&
                (!timeOnly_ || prefix > 0 || mayNameTime(name[0]))) {
                // Most names of a line are found as they are, or are no field and in normal
                // form already: only the others, and nested names, are put in it.
                if (prefix == 0) {
                    named = fieldNamed(name);
                }
                if (prefix > 0 || opensObject ||
                    (named.field == LogField::none && needsNormalForm(name))) {
                    length = appendFieldPath(path_, prefix, name);
                    named = fieldNamed({path_, length});
                }
                if (named.field != LogField::none &&
                    named.rank < fields[static_cast<size_t>(named.field)].rank) {
                    target = &value;
                }
            }
            if (member) {
                target = &value;
            }
            const char* valueStart = p_;
            if (length > 0 && opensObject && isFieldParent({path_, length})) {
                if (!object(depth + 1, fields, length)) {
                    return false;
                }
                // Such an object is no field's value itself ({"log": {...}} is no message).
                value.begin = valueStart;
                value.size = static_cast<size_t>(p_ - valueStart);
                target = nullptr;
            } else if (!this->value(depth, target)) {
                return false;
            }
            if (target != nullptr && named.field != LogField::none) {
                Span& kept = fields[static_cast<size_t>(named.field)];
                if (named.rank < kept.rank) {
                    kept = value;
                    kept.rank = named.rank;
                    kept.messageTemplate = named.messageTemplate;
                    kept.serilog = named.serilog;
                }
            }
            if (member) {
                members_->push_back({std::string(name), value});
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
            if (!value(depth, nullptr)) {
                return false;
            }
            if (const std::optional<bool> closed = afterElement(']'); !closed || *closed) {
                return closed.value_or(false);
            }
        }
    }

    const char* p_;
    const char* end_;
    std::vector<Member>* members_;
    // Only the time is wanted (the day scan): names that cannot be one are not looked up.
    bool timeOnly_;
    char path_[FIELD_PATH_ROOM];
};

double numberOf(const Span& span, bool& ok) {
    double value = 0;
    const auto [end, error] = std::from_chars(span.begin, span.begin + span.size, value);
    ok = error == std::errc() && end == span.begin + span.size;
    return value;
}

std::optional<double> timeOf(const Span* fields, std::string& scratch) {
    const Span& time = fields[static_cast<size_t>(LogField::time)];
    if (time.begin != nullptr) {
        if (time.string) {
            return timeFromText(text(time, scratch));
        }
        bool ok = false;
        const double value = numberOf(time, ok);
        return ok ? timeFromNumber(value) : std::nullopt;
    }
    // Log4j2's {"instant": {"epochSecond": s, "nanoOfSecond": n}}.
    const Span& second = fields[static_cast<size_t>(LogField::epochSecond)];
    const Span& nano = fields[static_cast<size_t>(LogField::nanoOfSecond)];
    if (second.begin == nullptr || second.string) {
        return std::nullopt;
    }
    bool ok = false;
    const double s = numberOf(second, ok);
    if (!ok || !std::isfinite(s) || !(std::fabs(s) < 2.5e14)) {
        return std::nullopt;
    }
    double n = 0;
    if (nano.begin != nullptr && !nano.string) {
        n = numberOf(nano, ok);
        if (!ok || !std::isfinite(n) || !(std::fabs(n) < 1e12)) {
            n = 0;
        }
    }
    return std::nearbyint(s * 1e6 + n / 1e3) / 1e6;
}

// A Serilog message template with the line's properties in place of its holes: "{Name}",
// also with "@" or "$" before the name and an alignment or a format after it. A text
// property is quoted, as Serilog renders it, unless its format is "l"; a hole without its
// property stays as written; "{{" and "}}" are a brace.
std::string_view renderTemplate(std::string_view tmpl, std::string_view line, TextArena& arena) {
    if (tmpl.find_first_of("{}") == std::string_view::npos) {
        return tmpl;
    }
    std::vector<Member> members;
    Scanner(line, &members).line(nullptr);
    std::string out;
    std::string decoded;
    for (size_t k = 0; k < tmpl.size(); ++k) {
        const char c = tmpl[k];
        if ((c == '{' || c == '}') && k + 1 < tmpl.size() && tmpl[k + 1] == c) {
            out += c;
            ++k;
            continue;
        }
        const size_t close = c == '{' ? tmpl.find('}', k + 1) : std::string_view::npos;
        if (close == std::string_view::npos) {
            out += c;
            continue;
        }
        std::string_view hole = tmpl.substr(k + 1, close - k - 1);
        std::string_view format;
        if (const size_t colon = hole.find(':'); colon != std::string_view::npos) {
            format = hole.substr(colon + 1);
            hole = hole.substr(0, colon);
        }
        if (const size_t comma = hole.find(','); comma != std::string_view::npos) {
            hole = hole.substr(0, comma);
        }
        if (!hole.empty() && (hole[0] == '@' || hole[0] == '$')) {
            hole.remove_prefix(1);
        }
        const Member* found = nullptr;
        for (const Member& m : members) {
            if (!hole.empty() && m.name == hole) {
                found = &m;
                break;
            }
        }
        if (found == nullptr) {
            out.append(tmpl.substr(k, close - k + 1));
        } else if (found->value.string) {
            const bool quoted = format != "l";
            if (quoted) {
                out += '"';
            }
            out.append(text(found->value, decoded));
            if (quoted) {
                out += '"';
            }
        } else {
            out.append(found->value.begin, found->value.size);
        }
        k = close;
    }
    return arena.append(out);
}

}  // namespace

namespace {

// Decoded texts pass through here on their way into an arena, or to the timestamp reader.
thread_local std::string scratch;

}  // namespace

bool readJsonLine(std::string_view line, JsonLogFields& out, TextArena& arena) {
    Span fields[LOG_FIELDS];
    if (!Scanner(line).line(fields)) {
        return false;
    }
    const auto at = [&fields](LogField f) -> const Span& { return fields[static_cast<size_t>(f)]; };
    out.time = timeOf(fields, scratch);
    const Span& message = at(LogField::message);
    out.level = structuredLevelWord(trimBlanks(text(at(LogField::level), arena, scratch)));
    // Serilog leaves the level out when it is Information.
    if (at(LogField::level).begin == nullptr && message.serilog) {
        out.level = "INFO";
    }
    out.thread = text(at(LogField::thread), arena, scratch);
    out.logger = text(at(LogField::logger), arena, scratch);
    out.message = text(message, arena, scratch);
    if (message.messageTemplate && message.string) {
        out.message = renderTemplate(out.message, line, arena);
    }
    out.stackTrace = text(at(LogField::trace), arena, scratch);
    return true;
}

std::optional<double> readJsonTime(std::string_view line) {
    Span fields[LOG_FIELDS];
    if (!Scanner(line, nullptr, true).line(fields)) {
        return std::nullopt;
    }
    return timeOf(fields, scratch);
}
