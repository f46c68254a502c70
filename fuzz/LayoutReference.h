/*
 * classify and day are the ways in, and both choose a reader by the preset's name: readJson,
 * readLogfmt, or for the text presets a walk over a table of steps. A reader first finds the time,
 * then maps the level, and fills Fields only when the line is an entry. JSON and logfmt share the
 * table of field names with its ranks, the rules for times given as numbers or text, and the
 * mapping of numeric levels; all three readers end in level(). Nothing is kept between calls
 * except constant tables.
 */
#pragma once

// The preset line layouts as plain, slow readers written from their rules: each preset's
// steps spelled out, JSON parsed into a tree of copied strings, every text copied. The fuzz
// target for layouts runs these beside the core on the same bytes.

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Reference.h"

namespace layoutref {

using ref::isBlank;
using ref::isBlankOrBreak;

// ---------- timestamps ----------

struct Time {
    // Seconds since the epoch in UTC, with any offset already taken off.
    double value = 0;
    // Bytes read from the start of the text. readText goes on from here, and textTime demands that
    // it covers the whole text.
    size_t length = 0;
};

// A range that runs past the end counts as no digits, so callers may ask about any position
// without a bounds check of their own.
inline bool digitsAt(std::string_view s, size_t at, size_t n) {
    if (at + n > s.size()) {
        return false;
    }
    for (size_t k = at; k < at + n; ++k) {
        if (s[k] < '0' || s[k] > '9') {
            return false;
        }
    }
    return true;
}

// yyyy-MM-dd, "T" or a blank, HH:mm:ss, then optionally "." or "," with 1 to 9 digits, then
// optionally "Z" or a sign with hh, hh:mm or hhmm (hh up to 23, mm up to 59).
inline std::optional<Time> isoTime(std::string_view s) {
    // The length test comes first because it guards the fixed positions 10, 13 and 16.
    if (s.size() < 19 || (s[10] != 'T' && s[10] != ' ') || s[13] != ':' || s[16] != ':' ||
        !digitsAt(s, 11, 2) || !digitsAt(s, 14, 2) || !digitsAt(s, 17, 2)) {
        return std::nullopt;
    }
    const auto day = ref::dayAt(s);
    const int h = ref::number(s, 11, 2), mi = ref::number(s, 14, 2), sec = ref::number(s, 17, 2);
    // Second 60 is refused, so a leap second is not read as a time.
    if (!day || h > 23 || mi > 59 || sec > 59) {
        return std::nullopt;
    }
    size_t pos = 19;
    std::string fraction;
    // The separator belongs to the time only when a digit follows. In "12:00:00, done" the comma
    // stays unread and the length is 19.
    if (pos + 1 < s.size() && (s[pos] == '.' || s[pos] == ',') && digitsAt(s, pos + 1, 1)) {
        ++pos;
        // A tenth digit is left unread, which then fails whatever the caller expects after the
        // time.
        while (pos < s.size() && fraction.size() < 9 && digitsAt(s, pos, 1)) {
            fraction.push_back(s[pos++]);
        }
    }
    long long offset = 0;
    if (pos < s.size() && s[pos] == 'Z') {
        ++pos;
    } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-') && digitsAt(s, pos + 1, 2) &&
               ref::number(s, pos + 1, 2) <= 23) {
        // Minutes are optional and may come with or without the colon: "+05:30" and "+0530" both
        // give 19800 seconds, "+05" gives 18000.
        const long long sign = s[pos] == '-' ? -1 : 1;
        const int oh = ref::number(s, pos + 1, 2);
        int om = 0;
        size_t end = pos + 3;
        if (end < s.size() && s[end] == ':' && digitsAt(s, end + 1, 2)) {
            om = ref::number(s, end + 1, 2);
            end += 3;
        } else if (digitsAt(s, end, 2)) {
            om = ref::number(s, end, 2);
            end += 2;
        }
        // pos moves only with valid minutes. For "+05:75" the whole offset stays unread, and the
        // time counts as UTC and ends before the sign.
        if (om <= 59) {
            offset = sign * (oh * 3600 + om * 60);
            pos = end;
        }
    }
    // Local time minus its offset is UTC: 12:00:00+02:00 becomes 10:00:00.
    const long long seconds = static_cast<long long>(day->time_since_epoch().count()) * 86400 +
                              h * 3600 + mi * 60 + sec - offset;
    // Milliseconds as the default layout's reader counts them; more digits to the microsecond.
    double value;
    // Digits are padded on the right, so ".5" is 500 ms and not 5. The sum is built in integers
    // and divided once, so that no separately rounded parts are added.
    if (fraction.size() <= 3) {
        const long long ms = std::atoll((fraction + std::string(3 - fraction.size(), '0')).c_str());
        value = static_cast<double>(seconds * 1000 + ms) / 1000.0;
    } else {
        // Digits past the sixth are cut, not rounded: "1234567" counts as 123456 microseconds, and
        // "1234" as 123400.
        const long long us = std::atoll(
            (fraction.substr(0, 6) + std::string(6 - std::min<size_t>(fraction.size(), 6), '0'))
                .c_str());
        value = static_cast<double>(seconds * 1000000 + us) / 1e6;
    }
    return Time{value, pos};
}

// floor rather than truncation keeps times before 1970 on their own day: -1 gives -86400, not 0.
inline double dayOf(double time) {
    return std::floor(time / 86400.0) * 86400.0;
}

// ---------- levels ----------

struct Level {
    // Set for the levels that an entry parse leaves out; text is then empty.
    bool dropped = false;
    std::string text;  // the title text, or the word itself
};

// The spellings of each level, as a user would list them.
inline Level level(const std::string& word) {
    std::string w = ref::lower(ref::trim(word, isBlank));
    // At most three digits, so std::stoi cannot overflow.
    const auto number = [](const std::string& s) {
        return !s.empty() && s.size() <= 3 &&
               s.find_first_not_of("0123456789") == std::string::npos;
    };
    // Indexed by syslog severity 0 to 7. An empty text marks a severity that is dropped.
    static const char* const SYSLOG[] = {"FATAL", "FATAL", "FATAL", "ERROR", "WARN", "", "", ""};
    if (w.size() >= 3 && w.front() == '<' && w.back() == '>') {
        const std::string inner = w.substr(1, w.size() - 2);
        // A syslog priority is facility * 8 + severity with 24 facilities, hence below 192. "<11>"
        // has severity 3 and gives ERROR, "<134>" has severity 6 and is dropped, and "<200>" is
        // kept as a word.
        if (number(inner) && std::stoi(inner) < 192) {
            const char* t = SYSLOG[std::stoi(inner) % 8];
            return {*t == 0, *t == 0 ? "" : t};
        }
        return {false, word};
    }
    // A prefix is cut off, so "auth:error" reads as "error" and "daemon:3" goes on to the digit
    // test below. A colon in first place is not a prefix.
    if (const size_t colon = w.rfind(':'); colon != std::string::npos && colon > 0) {
        w = w.substr(colon + 1);
    }
    // Has to follow the cut above, and takes 0 to 7 only; longer numbers are looked up as words.
    if (w.size() == 1 && w[0] >= '0' && w[0] <= '7') {
        const char* t = SYSLOG[w[0] - '0'];
        return {*t == 0, *t == 0 ? "" : t};
    }
    // Keys must be lower case, since w was lowered. An empty text means dropped, which is
    // different from a word that is missing here.
    static const std::map<std::string, const char*> WORDS = {
        {"trace", ""},
        {"trc", ""},
        {"trce", ""},
        {"vrb", ""},
        {"finest", ""},
        {"finer", ""},
        {"debug", ""},
        {"dbg", ""},
        {"dbug", ""},
        {"fine", ""},
        {"config", ""},
        {"info", ""},
        {"inf", ""},
        {"notice", ""},
        {"10", ""},
        {"20", ""},
        {"30", ""},
        {"v", ""},
        {"d", ""},
        {"i", ""},
        {"warn", "WARN"},
        {"warning", "WARN"},
        {"wrn", "WARN"},
        {"40", "WARN"},
        {"w", "WARN"},
        {"error", "ERROR"},
        {"err", "ERROR"},
        {"eror", "ERROR"},
        {"severe", "ERROR"},
        {"fail", "ERROR"},
        {"50", "ERROR"},
        {"e", "ERROR"},
        {"fatal", "FATAL"},
        {"ftl", "FATAL"},
        {"critical", "FATAL"},
        {"crit", "FATAL"},
        {"alert", "FATAL"},
        {"emerg", "FATAL"},
        {"emergency", "FATAL"},
        {"panic", "FATAL"},
        {"60", "FATAL"},
        {"f", "FATAL"},
        {"a", "FATAL"},
    };
    const auto it = WORDS.find(w);
    // Also reached by an empty word, so a line without a level is an entry with an empty level.
    if (it == WORDS.end()) {
        return {false, word};
    }
    return {*it->second == 0, it->second};
}

// ---------- the text presets, step by step ----------

struct Fields {
    double time = 0;
    std::string level, thread, process, message;
    // When it is empty, the parse in LayoutCheck.h starts the trace with the message.
    std::optional<std::string> traceHead;  // when the trace does not start as the message
};

// A continuation does not fit the layout, a discarded line fits but has a dropped level, and only
// an entry has its Fields filled.
enum class Kind { continuation, discarded, entry };

// Literal text after a field: blanks before (one or more), the text, blanks after (one or
// more, or the end of the line).
struct Literal {
    // An empty text makes the literal a plain run of one or more blanks, whatever the two flags
    // say.
    bool blanksBefore;
    std::string text;
    bool blanksAfter;
};

// Where the blank run before the literal at position q starts, if the literal stands at q.
inline bool literalAt(const std::string& line, size_t& pos, const Literal& lit) {
    size_t p = pos;
    if (lit.blanksBefore || lit.text.empty()) {
        size_t n = 0;
        while (p < line.size() && isBlank(line[p])) {
            ++p;
            ++n;
        }
        if (n == 0) {
            return false;
        }
    }
    // compare clips at the end of the line, so a literal cut short there does not match. p never
    // passes line.size(), which keeps compare from throwing.
    if (line.compare(p, lit.text.size(), lit.text) != 0 || p + lit.text.size() > line.size()) {
        return false;
    }
    p += lit.text.size();
    // At the end of the line the blanks may be missing, so a line that stops right after its last
    // separator still fits, with an empty message.
    if (lit.blanksAfter && !lit.text.empty() && p < line.size()) {
        size_t n = 0;
        while (p < line.size() && isBlank(line[p])) {
            ++p;
            ++n;
        }
        if (n == 0) {
            return false;
        }
    }
    pos = p;
    return true;
}

// A field from pos: leading blanks skipped, then everything up to where the literal first
// stands (its text found with a blank before it when it asks for one); trimmed.
inline bool fieldBefore(const std::string& line, size_t& pos, const Literal& lit,
                        std::string& value) {
    size_t begin = pos;
    while (begin < line.size() && isBlank(line[begin])) {
        ++begin;
    }
    for (size_t q = begin; q < line.size(); ++q) {
        bool stands;
        if (lit.text.empty()) {
            stands = isBlank(line[q]);
        } else {
            // Asking for a blank before the text keeps "my-app - started" whole up to the second
            // "-". Without that demand, as with "]", the field may be empty.
            stands = line.compare(q, lit.text.size(), lit.text) == 0 &&
                     q + lit.text.size() <= line.size() &&
                     (!lit.blanksBefore || (q > begin && isBlank(line[q - 1])));
        }
        if (!stands) {
            continue;
        }
        size_t end = q;
        // Steps back over the blanks so that literalAt finds the ones it requires.
        if (!lit.text.empty() && lit.blanksBefore) {
            while (end > begin && isBlank(line[end - 1])) {
                --end;
            }
        }
        value = ref::trim(std::string_view(line).substr(begin, end - begin), isBlank);
        pos = end;
        return true;
    }
    return false;
}

// A skip field must be present like the others, but its text is thrown away.
enum class Slot { level, thread, process, skip };
struct Step {
    Slot slot;
    Literal after;
};

// A preset: the time first, then literal text, then fields each followed by literal text,
// then the message.
struct TextPreset {
    Literal afterTime;
    // Applied in order from left to right; what remains of the line after the last step is the
    // message.
    std::vector<Step> steps;
};

// Points into a table that lives as long as the program. An unknown name gives null, which
// classify does not expect.
inline const TextPreset* textPreset(const std::string& name) {
    // With log4j, "ERROR [main] app.Main - text" after the time splits into level "ERROR" up to
    // the bracket, thread "main", process "app.Main" and message "text".
    static const std::map<std::string, TextPreset> presets = {
        {"log4j",
         {{true, "", true},
          {{Slot::level, {true, "[", false}},
           {Slot::thread, {false, "]", true}},
           {Slot::process, {true, "-", true}}}}},
        {"logback",
         {{true, "[", false},
          {{Slot::thread, {false, "]", true}},
           {Slot::level, {true, "", true}},
           {Slot::process, {true, "-", true}}}}},
        {"spring",
         {{true, "", true},
          {{Slot::level, {true, "", true}},
           {Slot::skip, {true, "--- [", false}},
           {Slot::thread, {false, "]", true}},
           {Slot::process, {true, ":", true}}}}},
        {"python",
         {{true, "-", true},
          {{Slot::process, {true, "-", true}}, {Slot::level, {true, "-", true}}}}},
    };
    const auto it = presets.find(name);
    return it == presets.end() ? nullptr : &it->second;
}

// The level is judged only after all steps have fitted, so a line with a dropped level but a
// broken rest is a continuation and not a discarded line.
inline Kind readText(const TextPreset& preset, const std::string& line, Fields& out) {
    const auto time = isoTime(line);
    if (!time) {
        return Kind::continuation;
    }
    size_t pos = time->length;
    if (!literalAt(line, pos, preset.afterTime)) {
        return Kind::continuation;
    }
    std::string levelWord, thread, process, ignored;
    for (const Step& step : preset.steps) {
        std::string& into = step.slot == Slot::level     ? levelWord
                            : step.slot == Slot::thread  ? thread
                            : step.slot == Slot::process ? process
                                                         : ignored;
        // There is no second try: in "a -b - text" the field ends at the first "-" with a blank
        // before it, the blank after it is missing, and the line is a continuation.
        if (!fieldBefore(line, pos, step.after, into) || !literalAt(line, pos, step.after)) {
            return Kind::continuation;
        }
    }
    const Level l = level(levelWord);
    if (l.dropped) {
        return Kind::discarded;
    }
    out.time = time->value;
    out.level = l.text;
    out.thread = thread;
    out.process = process;
    out.message =
        ref::trim(std::string_view(line).substr(std::min(pos, line.size())), isBlankOrBreak);
    return Kind::entry;
}

// ---------- JSON ----------

struct Json {
    // literal, the default, stands for true, false and null, which are told apart by text alone.
    enum Type { object, array, string, number, literal } type = literal;
    std::string text;  // a string's decoded text, or the value as written
    // An object's names and values in order; an array's values.
    std::vector<std::string> keys;
    // Runs parallel to keys. Array values get empty keys, which keeps both vectors the same
    // length.
    std::vector<Json> values;
};

// A recursive descent over one line. A failing step may leave the position anywhere, because any
// failure refuses the whole document. The view must outlive the parser, while the resulting tree
// holds its own strings.
class JsonParser {
  public:
    explicit JsonParser(std::string_view s) : s_(s) {}

    std::optional<Json> document() {
        if (s_.substr(0, 3) == "\xEF\xBB\xBF") {
            i_ = 3;
        }
        ws();
        // A line that is a bare array, string or number is valid JSON but not a log line.
        if (i_ >= s_.size() || s_[i_] != '{') {
            return std::nullopt;
        }
        auto v = value(0);
        ws();
        // Anything but whitespace after the object refuses the line, such as a second object.
        if (!v || i_ != s_.size()) {
            return std::nullopt;
        }
        return v;
    }

  private:
    void ws() {
        // Taking "\r" lets a line from a file with Windows line ends pass.
        while (i_ < s_.size() &&
               (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) {
            ++i_;
        }
    }
    static int hex(char c) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }
    // Looks ahead without moving i_; the caller steps over the digits once it has accepted them.
    std::optional<unsigned> hex4(size_t at) {
        if (at + 4 > s_.size())
            return std::nullopt;
        unsigned v = 0;
        for (size_t k = at; k < at + 4; ++k) {
            if (hex(s_[k]) < 0)
                return std::nullopt;
            v = v * 16 + static_cast<unsigned>(hex(s_[k]));
        }
        return v;
    }
    // Writes one to four bytes depending on the size of the code point: 0x20AC becomes E2 82 AC.
    static void utf8(std::string& out, unsigned cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    // Entered with i_ on the opening quote and left with i_ just past the closing one.
    std::optional<std::string> string() {
        ++i_;
        std::string out;
        while (i_ < s_.size()) {
            // Unsigned, so that bytes from 0x80 up are not mistaken for control characters; they
            // are copied without a check of their encoding.
            const auto c = static_cast<unsigned char>(s_[i_]);
            if (c == '"') {
                ++i_;
                return out;
            }
            // JSON allows control characters in a string only as escapes.
            if (c < 0x20)
                return std::nullopt;
            if (c != '\\') {
                out += static_cast<char>(c);
                ++i_;
                continue;
            }
            if (i_ + 1 >= s_.size())
                return std::nullopt;
            const char e = s_[i_ + 1];
            i_ += 2;
            switch (e) {
                case '"':
                    out += '"';
                    break;
                case '\\':
                    out += '\\';
                    break;
                case '/':
                    out += '/';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u': {
                    auto cp = hex4(i_);
                    if (!cp)
                        return std::nullopt;
                    i_ += 4;
                    unsigned code = *cp;
                    if (code >= 0xD800 && code <= 0xDBFF && i_ + 6 <= s_.size() && s_[i_] == '\\' &&
                        s_[i_ + 1] == 'u') {
                        auto low = hex4(i_ + 2);
                        if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
                            code = 0x10000 + ((code - 0xD800) << 10) + (*low - 0xDC00);
                            i_ += 6;
                        }
                    }
                    // Half a pair becomes the replacement character. i_ has not passed the
                    // following escape in that case, so it is read on its own.
                    if (code >= 0xD800 && code <= 0xDFFF)
                        code = 0xFFFD;
                    utf8(out, code);
                    break;
                }
                default:
                    return std::nullopt;
            }
        }
        return std::nullopt;
    }
    // Moves i_ even when it fails, which does no harm as value() then gives up.
    bool number() {
        const size_t start = i_;
        if (i_ < s_.size() && s_[i_] == '-')
            ++i_;
        // A leading zero stands alone. In "01" the 1 is left over and fails as neither a comma nor
        // a closing bracket.
        if (i_ < s_.size() && s_[i_] == '0') {
            ++i_;
        } else {
            if (!digitsAt(s_, i_, 1))
                return false;
            while (digitsAt(s_, i_, 1))
                ++i_;
        }
        if (i_ < s_.size() && s_[i_] == '.') {
            ++i_;
            if (!digitsAt(s_, i_, 1))
                return false;
            while (digitsAt(s_, i_, 1))
                ++i_;
        }
        if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
            ++i_;
            if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-'))
                ++i_;
            if (!digitsAt(s_, i_, 1))
                return false;
            while (digitsAt(s_, i_, 1))
                ++i_;
        }
        return i_ > start;
    }
    // Called with i_ on the first byte of the value, whitespace already skipped, and leaves it
    // just past the last one.
    std::optional<Json> value(int depth) {
        if (i_ >= s_.size())
            return std::nullopt;
        const size_t start = i_;
        Json v;
        const char c = s_[i_];
        // Objects and arrays nest at most 128 deep below the line's own object.
        if ((c == '{' || c == '[') && depth > 128)
            return std::nullopt;
        if (c == '"') {
            auto text = string();
            if (!text)
                return std::nullopt;
            v.type = Json::string;
            v.text = *text;
            // Returns here so that the decoded text is not replaced by the source slice at the
            // end.
            return v;
        }
        if (c == '{' || c == '[') {
            const char close = c == '{' ? '}' : ']';
            v.type = c == '{' ? Json::object : Json::array;
            ++i_;
            ws();
            // Empty containers are handled apart, because the loop demands a member on each round.
            // That demand also refuses a comma before the closing bracket.
            if (i_ < s_.size() && s_[i_] == close) {
                ++i_;
            } else {
                for (;;) {
                    std::string key;
                    if (v.type == Json::object) {
                        if (i_ >= s_.size() || s_[i_] != '"')
                            return std::nullopt;
                        auto k = string();
                        if (!k)
                            return std::nullopt;
                        key = *k;
                        ws();
                        if (i_ >= s_.size() || s_[i_] != ':')
                            return std::nullopt;
                        ++i_;
                        ws();
                    }
                    auto member = value(depth + 1);
                    if (!member)
                        return std::nullopt;
                    v.keys.push_back(key);
                    v.values.push_back(std::move(*member));
                    ws();
                    if (i_ >= s_.size())
                        return std::nullopt;
                    if (s_[i_] == close) {
                        ++i_;
                        break;
                    }
                    if (s_[i_] != ',')
                        return std::nullopt;
                    ++i_;
                    ws();
                }
            }
        } else if (s_.substr(i_, 4) == "true" || s_.substr(i_, 4) == "null") {
            i_ += 4;
        } else if (s_.substr(i_, 5) == "false") {
            i_ += 5;
        } else if (number()) {
            v.type = Json::number;
        } else {
            return std::nullopt;
        }
        // Objects and arrays keep their source text too, so a message that is an object is shown
        // as it was written.
        v.text = std::string(s_.substr(start, i_ - start));
        return v;
    }

    std::string_view s_;
    size_t i_ = 0;
};

// The field names, in their normal form (lower case, no "_"), with their field and rank.
struct FieldRank {
    // A dot stands for nesting or for a dot in the name itself.
    const char* path;
    int field;  // 0 time, 1 level, 2 thread, 3 logger, 4 message, 5 trace, 6 epoch, 7 nano
    // Lower wins within a field. readJson also tests ranks 2, 4 and 5 of the message, so changing
    // those numbers here changes how it reads levels and templates.
    int rank;
};
// The order of rows has no effect, as paths are unique and rank decides. A path must be in normal
// form and at most 32 bytes long, or the readers will not find it.
inline constexpr FieldRank FIELD_NAMES[] = {
    {"@timestamp", 0, 0},
    {"timestamp", 0, 1},
    {"time", 0, 2},
    {"ts", 0, 3},
    {"@t", 0, 4},
    {"t", 0, 5},
    {"datetime", 0, 6},
    {"asctime", 0, 7},
    {"realtimetimestamp", 0, 8},
    {"timemillis", 0, 9},
    {"date", 0, 10},
    {"instant.epochsecond", 6, 0},
    {"instant.nanoofsecond", 7, 0},
    {"timestamp.seconds", 6, 1},
    {"timestamp.nanos", 7, 1},
    {"shortmessage", 4, 8},
    {"fullmessage", 5, 9},
    {"level", 1, 0},
    {"severity", 1, 1},
    {"lvl", 1, 2},
    {"log.level", 1, 3},
    {"levelname", 1, 4},
    {"@l", 1, 5},
    {"loglevel", 1, 6},
    {"priority", 1, 7},
    {"threadname", 2, 0},
    {"thread", 2, 1},
    {"process.thread.name", 2, 2},
    {"tid", 2, 3},
    {"threadid", 2, 4},
    {"process.thread.id", 2, 5},
    {"loggername", 3, 0},
    {"logger", 3, 1},
    {"name", 3, 2},
    {"log.logger", 3, 3},
    {"sourcecontext", 3, 4},
    {"category", 3, 5},
    {"syslogidentifier", 3, 6},
    {"comm", 3, 7},
    {"component", 3, 8},
    {"caller", 3, 9},
    {"service", 3, 10},
    {"service.name", 3, 11},
    {"message", 4, 0},
    {"msg", 4, 1},
    {"@m", 4, 2},
    {"renderedmessage", 4, 3},
    {"@mt", 4, 4},
    {"messagetemplate", 4, 5},
    {"event", 4, 6},
    {"log", 4, 7},
    {"stacktrace", 5, 0},
    {"exception", 5, 1},
    {"error.stacktrace", 5, 2},
    {"@x", 5, 3},
    {"stack", 5, 4},
    {"excinfo", 5, 5},
    {"err.stack", 5, 6},
    {"error.stack", 5, 7},
    {"thrown.extendedstacktrace", 5, 8},
};

// "Thread_Name" and "threadName" both become "threadname". Dots stay, so a flat key "log.level"
// meets the same row as a nested one.
inline std::string normalName(const std::string& name) {
    std::string out;
    for (char c : name) {
        if (c != '_') {
            out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        }
    }
    return out;
}

inline const FieldRank* fieldOf(const std::string& path) {
    for (const FieldRank& f : FIELD_NAMES) {
        if (path == f.path) {
            return &f;
        }
    }
    return nullptr;
}

// The dot must follow directly: "log" is a parent because of "log.level", while "lo" is not.
inline bool parentOfField(const std::string& path) {
    for (const FieldRank& f : FIELD_NAMES) {
        const std::string p = f.path;
        if (p.size() > path.size() && p.compare(0, path.size(), path) == 0 &&
            p[path.size()] == '.') {
            return true;
        }
    }
    return false;
}

// The value of each field: the one of lowest rank, the first of equal ones in the line.
struct Found {
    // These point into the parsed document, which must stay alive as long as they are used.
    const Json* value[8] = {};
    // 99 means not found and lies above the ranks in the table.
    int rank[8] = {99, 99, 99, 99, 99, 99, 99, 99};
};

// Walks the members in line order and goes into an object only where the table has names below it.
inline void collect(const Json& object, const std::string& prefix, Found& found) {
    for (size_t k = 0; k < object.keys.size(); ++k) {
        const std::string norm = normalName(object.keys[k]);
        // A top-level name made of underscores alone is empty in normal form and is skipped as
        // well.
        if (object.keys[k].empty() || (prefix.empty() && norm.empty())) {
            continue;
        }
        const std::string path = prefix.empty() ? norm : prefix + "." + norm;
        if (path.size() > 32) {
            continue;
        }
        const Json& value = object.values[k];
        // Such an object is not a candidate itself: "log" holding an object is searched for
        // "log.level" and the like, whereas "log" holding a string can be the message.
        if (value.type == Json::object && parentOfField(path)) {
            collect(value, path, found);
            continue;
        }
        // The strict comparison keeps the first of two members with the same rank.
        if (const FieldRank* f = fieldOf(path); f != nullptr && f->rank < found.rank[f->field]) {
            found.rank[f->field] = f->rank;
            found.value[f->field] = &value;
        }
    }
}

// The unit follows from the magnitude: below 1e11 seconds, below 1e14 milliseconds, below 1e17
// microseconds, else nanoseconds. So 1.7e9, 1.7e12, 1.7e15 and 1.7e18 all mean the same second.
inline std::optional<double> timeOfNumber(double x) {
    if (!std::isfinite(x)) {
        return std::nullopt;
    }
    double seconds = 0;
    if (std::fabs(x) < 1e14) {
        // Seconds and milliseconds are rounded to whole milliseconds, the finer units below to
        // whole microseconds.
        seconds = std::nearbyint(std::fabs(x) < 1e11 ? x * 1000.0 : x) / 1000.0;
    } else {
        seconds = std::nearbyint(std::fabs(x) < 1e17 ? x : x / 1000.0) / 1e6;
    }
    if (!(std::fabs(seconds) < 2.5e14)) {
        return std::nullopt;
    }
    return seconds;
}

// The whole text must be the number. A value out of range of double is an error here and not
// infinity.
inline std::optional<double> parseDouble(const std::string& text) {
    double x = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), x);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return x;
}

// A text time: digits (with a sign, a fraction) as a number, else ISO.
inline std::optional<double> textTime(const std::string& text) {
    size_t k = !text.empty() && text[0] == '-' ? 1 : 0;
    const size_t from = k;
    while (k < text.size() && text[k] >= '0' && text[k] <= '9') {
        ++k;
    }
    // Digits up to the end or a dot settle it as a number, with no return to ISO if it then fails.
    // Digits followed by "-" are a year and go on to isoTime.
    if (k > from && (k == text.size() || text[k] == '.')) {
        const auto x = parseDouble(text);
        return x ? timeOfNumber(*x) : std::nullopt;
    }
    const auto t = isoTime(text);
    // Trailing text, even a blank, refuses the value.
    if (!t || t->length != text.size()) {
        return std::nullopt;
    }
    return t->value;
}

inline std::optional<double> jsonTime(const Found& found) {
    // A time member that is present decides alone: if it cannot be read, the line has no time,
    // even when the epoch pair would give one.
    if (const Json* v = found.value[0]) {
        if (v->type == Json::string) {
            return textTime(v->text);
        }
        if (v->type != Json::number) {
            return std::nullopt;
        }
        const auto x = parseDouble(v->text);
        return x ? timeOfNumber(*x) : std::nullopt;
    }
    const Json* s = found.value[6];
    if (s == nullptr || s->type != Json::number) {
        return std::nullopt;
    }
    const auto seconds = parseDouble(s->text);
    if (!seconds || !std::isfinite(*seconds) || !(std::fabs(*seconds) < 2.5e14)) {
        return std::nullopt;
    }
    double nano = 0;
    if (const Json* n = found.value[7]; n != nullptr && n->type == Json::number) {
        const auto x = parseDouble(n->text);
        // Unusable nanoseconds count as 0 and do not cost the line its time.
        if (x && std::isfinite(*x) && std::fabs(*x) < 1e12) {
            nano = *x;
        }
    }
    // Joined in microseconds before rounding: 100 seconds and 500000000 nanoseconds give 100500000
    // / 1e6 = 100.5.
    return std::nearbyint(*seconds * 1e6 + nano / 1e3) / 1e6;
}

// Numeric levels by their words, and Serilog's two words of its own.
inline std::string structuredLevel(const std::string& level) {
    if (!level.empty() && level[0] >= '0' && level[0] <= '9') {
        int n = 0;
        const auto [end, error] = std::from_chars(level.data(), level.data() + level.size(), n);
        if (error != std::errc() || end != level.data() + level.size()) {
            return level;
        }
        const char* syslog[] = {"FATAL", "FATAL", "FATAL", "ERROR",
                                "WARN",  "INFO",  "INFO",  "DEBUG"};
        // Must come before the bands, which would take 3 for TRACE instead of ERROR.
        if (n <= 7) {
            return syslog[n];
        }
        const int bands[] = {10, 20, 30, 40, 50, 60};
        const char* words[] = {"TRACE", "DEBUG", "INFO", "WARN", "ERROR", "FATAL"};
        for (int b = 0; b < 6; ++b) {
            // A number between two bands takes the upper one, so 35 is WARN. Above 60 the number
            // itself stays as the level.
            if (n <= bands[b]) {
                return words[b];
            }
        }
        return level;
    }
    // level() has neither of these words in its list and would otherwise keep such lines as
    // entries.
    const std::string w = ref::lower(level);
    return w == "information" ? "INFO" : w == "verbose" ? "TRACE" : level;
}

// Fills each hole from the top-level members of the line, matching names exactly, with case and
// underscores, and taking the first of duplicates.
inline std::string renderTemplate(const std::string& tmpl, const Json& doc) {
    std::string out;
    for (size_t k = 0; k < tmpl.size(); ++k) {
        const char c = tmpl[k];
        // A doubled brace stands for one brace and opens no hole.
        if ((c == '{' || c == '}') && k + 1 < tmpl.size() && tmpl[k + 1] == c) {
            out += c;
            ++k;
            continue;
        }
        // A lone "}" and a "{" that is not closed are copied as they are.
        const size_t close = c == '{' ? tmpl.find('}', k + 1) : std::string::npos;
        if (close == std::string::npos) {
            out += c;
            continue;
        }
        std::string hole = tmpl.substr(k + 1, close - k - 1);
        std::string format;
        // The format is cut off before the width, so "{Count,5:l}" leaves "Count,5" here and
        // "Count" after the comma step.
        if (const size_t colon = hole.find(':'); colon != std::string::npos) {
            format = hole.substr(colon + 1);
            hole = hole.substr(0, colon);
        }
        if (const size_t comma = hole.find(','); comma != std::string::npos) {
            hole = hole.substr(0, comma);
        }
        if (!hole.empty() && (hole[0] == '@' || hole[0] == '$')) {
            hole.erase(0, 1);
        }
        const Json* value = nullptr;
        for (size_t m = 0; m < doc.keys.size() && !hole.empty(); ++m) {
            if (doc.keys[m] == hole) {
                value = &doc.values[m];
                break;
            }
        }
        // A hole without a matching member stays in the text, braces included.
        if (value == nullptr) {
            out += tmpl.substr(k, close - k + 1);
        } else if (value->type == Json::string) {
            // Strings are put in quotes unless the format is "l": with the value bob, {User} gives
            // "bob" in quotes and {User:l} gives it bare.
            out += format == "l" ? value->text : "\"" + value->text + "\"";
        } else {
            out += value->text;
        }
        // The loop's own increment then steps past the closing brace.
        k = close;
    }
    return out;
}

// dayTime, if given, receives the time before the level is looked at, so a discarded line has a
// day too. out is written for entries only.
inline Kind readJson(const std::string& line, Fields& out, double* dayTime = nullptr) {
    const auto doc = JsonParser(line).document();
    if (!doc) {
        return Kind::continuation;
    }
    Found found;
    collect(*doc, "", found);
    const auto time = jsonTime(found);
    if (!time) {
        return Kind::continuation;
    }
    if (dayTime != nullptr) {
        *dayTime = *time;
    }
    auto text = [&](int field) {
        const Json* v = found.value[field];
        return v == nullptr ? std::string() : v->text;
    };
    const int messageRank = found.rank[4];
    std::string levelText = structuredLevel(ref::trim(text(1), isBlank));
    // Ranks 2 and 4 are "@m" and "@mt". Such a line without a level counts as INFO, which level()
    // drops; under other message names a missing level keeps the line as an entry.
    if (found.value[1] == nullptr && (messageRank == 2 || messageRank == 4)) {
        levelText = "INFO";
    }
    const Level l = level(ref::trim(levelText, isBlank));
    if (l.dropped) {
        return Kind::discarded;
    }
    out.time = *time;
    out.level = l.text;
    out.thread = ref::trim(text(2), isBlank);
    out.process = ref::trim(text(3), isBlank);
    std::string message = text(4);
    // Ranks 4 and 5 are the template names; a template that is not a string is left as it was
    // written.
    if ((messageRank == 4 || messageRank == 5) && found.value[4]->type == Json::string) {
        message = renderTemplate(message, *doc);
    }
    out.message = ref::trim(message, isBlankOrBreak);
    std::string stack = text(5);
    // Trimmed at the end only, so the indentation of the first stack line survives.
    while (!stack.empty() && isBlankOrBreak(stack.back())) {
        stack.pop_back();
    }
    if (!stack.empty()) {
        out.traceHead = out.message + "\n" + stack;
    }
    return Kind::entry;
}

// ---------- logfmt ----------

inline Kind readLogfmt(std::string line, Fields& out, double* dayTime = nullptr) {
    if (line.substr(0, 3) == "\xEF\xBB\xBF") {
        line.erase(0, 3);
    }
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
        line.pop_back();
    }
    // Six slots for fields 0 to 5. The epoch pair, fields 6 and 7, is kept out by the test before
    // the store.
    std::string value[6];
    int rank[6] = {99, 99, 99, 99, 99, 99};
    size_t k = 0;
    bool first = true;
    while (k < line.size()) {
        if (line[k] == ' ' || line[k] == '\t') {
            ++k;
            continue;
        }
        std::string key;
        while (k < line.size() && static_cast<unsigned char>(line[k]) > ' ' && line[k] != '=' &&
               line[k] != '"') {
            key += line[k++];
        }
        const bool hasValue = k < line.size() && line[k] == '=';
        // The first word must have a value, which turns ordinary prose into a continuation. An
        // empty key, as in "=x" or a stray quote, refuses the line anywhere.
        if (key.empty() || (first && !hasValue)) {
            return Kind::continuation;
        }
        first = false;
        // After the first pair a bare word is allowed and ignored.
        if (!hasValue) {
            continue;
        }
        ++k;
        std::string v;
        if (k < line.size() && line[k] == '"') {
            ++k;
            bool closed = false;
            while (k < line.size()) {
                const char c = line[k++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                // An unknown escape keeps its backslash, so "\d" stays two characters. An escaped
                // quote does not close the value.
                if (c == '\\' && k < line.size()) {
                    const char e = line[k++];
                    v += e == 'n'                  ? std::string("\n")
                         : e == 't'                ? std::string("\t")
                         : e == 'r'                ? std::string("\r")
                         : (e == '"' || e == '\\') ? std::string(1, e)
                                                   : std::string("\\") + e;
                    continue;
                }
                v += c;
            }
            // An open quote refuses the whole line, even if its time was already read.
            if (!closed) {
                return Kind::continuation;
            }
        } else {
            while (k < line.size() && line[k] != ' ' && line[k] != '\t') {
                v += line[k++];
            }
        }
        const std::string path = normalName(key);
        const FieldRank* f = path.size() <= 32 ? fieldOf(path) : nullptr;
        // As in collect, the lower rank wins and the first of equals stays.
        if (f != nullptr && f->field < 6 && f->rank < rank[f->field]) {
            rank[f->field] = f->rank;
            value[f->field] = v;
        }
    }
    // first is still set for a blank line; rank 99 means that no time key was seen.
    if (first || rank[0] == 99) {
        return Kind::continuation;
    }
    const auto time = textTime(value[0]);
    if (!time) {
        return Kind::continuation;
    }
    if (dayTime != nullptr) {
        *dayTime = *time;
    }
    const Level l = level(ref::trim(structuredLevel(ref::trim(value[1], isBlank)), isBlank));
    if (l.dropped) {
        return Kind::discarded;
    }
    out.time = *time;
    out.level = l.text;
    out.thread = ref::trim(value[2], isBlank);
    out.process = ref::trim(value[3], isBlank);
    out.message = ref::trim(value[4], isBlankOrBreak);
    std::string stack = value[5];
    while (!stack.empty() && isBlankOrBreak(stack.back())) {
        stack.pop_back();
    }
    if (!stack.empty()) {
        out.traceHead = out.message + "\n" + stack;
    }
    return Kind::entry;
}

// ---------- a preset as a whole ----------

// A byte order mark before a text line is read past, as editors on Windows write one.
inline std::string_view withoutMark(std::string_view line) {
    // Used for the text presets, since the JSON and logfmt readers skip the mark themselves.
    return line.substr(0, 3) == "\xEF\xBB\xBF" ? line.substr(3) : line;
}

// Any name other than "jsonl" and "logfmt" must be in the table of textPreset, whose result is
// dereferenced without a test.
inline Kind classify(const std::string& preset, std::string_view line, Fields& out) {
    if (preset == "jsonl") {
        return readJson(std::string(line), out);
    }
    if (preset == "logfmt") {
        return readLogfmt(std::string(line), out);
    }
    return readText(*textPreset(preset), std::string(withoutMark(line)), out);
}

// The UTC day of a dated line: the time at its start for the text presets, the time of a
// JSON line that reads.
inline std::optional<double> day(const std::string& preset, std::string_view line) {
    if (preset == "jsonl") {
        Fields ignored;
        double time = 0;
        const std::string l(line);
        // Only a continuation is undated; discarded lines count towards their day.
        if (readJson(l, ignored, &time) == Kind::continuation) {
            return std::nullopt;
        }
        return dayOf(time);
    }
    if (preset == "logfmt") {
        Fields ignored;
        double time = 0;
        if (readLogfmt(std::string(line), ignored, &time) == Kind::continuation) {
            return std::nullopt;
        }
        return dayOf(time);
    }
    // The rest of the line is not looked at, so a line can have a day here and still be a
    // continuation to classify.
    const auto t = isoTime(withoutMark(line));
    if (!t) {
        return std::nullopt;
    }
    return dayOf(t->value);
}

}  // namespace layoutref
