/*
 * Parses a complete JSON text held in memory into a tree of values by recursive descent, and
 * refuses whatever strays from the grammar. One static entry point builds a short-lived reader,
 * which looks at the next byte to choose the parsing method; objects and arrays call back into
 * that choice with a depth one greater. All parsing methods share a single cursor that moves
 * forward only, plus the first failure reason, and a false result unwinds straight to the entry
 * point. The caller then gets either the full tree or nothing, with the reason and byte offset if
 * asked for.
 */
#pragma once

// A strict reader of the report's JSON (RFC 8259), so the tests see what any consumer would:
// it refuses raw control characters and bytes that are not valid UTF-8 inside strings,
// unknown escapes, lone surrogates and trailing text.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A node owns its whole subtree by value. Only the field that matches `type` carries meaning; the
// others keep their defaults.
struct Json {
    enum class Type { null, boolean, number, string, array, object };
    Type type = Type::null;
    bool boolean = false;
    double number = 0;
    std::string text;  // decoded, UTF-8
    std::vector<Json> items;
    // Sorted by decoded name, so the order of members in the text is not kept.
    std::map<std::string, Json> members;

    // A missing member or item reads as null.
    const Json& operator[](const std::string& key) const {
        // A shared constant null gives the returned reference something lasting to point to, so
        // chained lookups through absent members work. A member present as null looks the same as
        // a missing one.
        static const Json NONE;
        const auto it = members.find(key);
        return it == members.end() ? NONE : it->second;
    }
    const Json& operator[](size_t k) const {
        static const Json NONE;
        return k < items.size() ? items[k] : NONE;
    }
    // Drops any fraction, and reads 0 from a value that is not a number. Since the number went
    // through a double, integers are exact only up to 2^53.
    int64_t integer() const { return static_cast<int64_t>(number); }
};

class JsonReader {
  public:
    // The value, or nothing with a reason in `error`.
    static std::optional<Json> read(std::string_view text, std::string* error = nullptr) {
        JsonReader reader(text);
        Json value;
        // The comma expression skips trailing blanks only once a value has been read, then demands
        // the end of the text. After a failure the cursor stays where parsing stopped, for the
        // message below.
        if (!reader.value(value, 0) || (reader.blanks(), reader.at_ != text.size())) {
            if (error != nullptr) {
                *error = reader.error_.empty() ? "trailing text" : reader.error_;
                *error += " at byte " + std::to_string(reader.at_);
            }
            return std::nullopt;
        }
        return value;
    }

  private:
    explicit JsonReader(std::string_view text) : s_(text) {}

    // The first reason wins, because the innermost method knows most: a bad escape in a member
    // name stays "unknown escape" though object() then reports its own failure. Returning false
    // lets callers fail in one statement.
    bool fail(const char* why) {
        if (error_.empty()) {
            error_ = why;
        }
        return false;
    }
    void blanks() {
        while (at_ < s_.size() &&
               (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\n' || s_[at_] == '\r')) {
            ++at_;
        }
    }
    bool literal(std::string_view word) {
        // substr shortens at the end of the text, so a cut-off word such as "nul" simply compares
        // unequal. For "nullx" the word matches and the caller refuses the x.
        if (s_.substr(at_, word.size()) != word) {
            return fail("bad literal");
        }
        at_ += word.size();
        return true;
    }

    // Expects a fresh `out`, since the branches set only what differs from the defaults. The top
    // value has depth 0, so 65 nested arrays are read and a value inside the 65th is refused,
    // which bounds the recursion.
    bool value(Json& out, int depth) {
        if (depth > 64) {
            return fail("nested too deep");
        }
        blanks();
        if (at_ >= s_.size()) {
            return fail("value expected");
        }
        switch (s_[at_]) {
            case '{':
                return object(out, depth);
            case '[':
                return array(out, depth);
            case '"':
                out.type = Json::Type::string;
                return string(out.text);
            case 't':
                out.type = Json::Type::boolean;
                out.boolean = true;
                return literal("true");
            case 'f':
                out.type = Json::Type::boolean;
                return literal("false");
            case 'n':
                return literal("null");
            default:
                return number(out);
        }
    }

    bool object(Json& out, int depth) {
        out.type = Json::Type::object;
        ++at_;
        blanks();
        // The empty object is settled before the loop. Inside it a name must follow each comma, so
        // {"a":1,} is refused.
        if (at_ < s_.size() && s_[at_] == '}') {
            ++at_;
            return true;
        }
        for (;;) {
            blanks();
            std::string key;
            if (at_ >= s_.size() || s_[at_] != '"' || !string(key)) {
                return fail("member name expected");
            }
            blanks();
            // The cursor steps past the byte even when it is not a colon, so that error's offset
            // is one beyond it.
            if (at_ >= s_.size() || s_[at_++] != ':') {
                return fail("':' expected");
            }
            Json member;
            if (!value(member, depth + 1)) {
                return false;
            }
            if (!out.members.emplace(std::move(key), std::move(member)).second) {
                return fail("duplicate member");
            }
            blanks();
            if (at_ < s_.size() && s_[at_] == ',') {
                ++at_;
                continue;
            }
            if (at_ < s_.size() && s_[at_] == '}') {
                ++at_;
                return true;
            }
            return fail("',' or '}' expected");
        }
    }

    bool array(Json& out, int depth) {
        out.type = Json::Type::array;
        ++at_;
        blanks();
        if (at_ < s_.size() && s_[at_] == ']') {
            ++at_;
            return true;
        }
        for (;;) {
            // The item is parsed in place; nested values grow only their own vectors, so this
            // reference stays valid.
            out.items.emplace_back();
            if (!value(out.items.back(), depth + 1)) {
                return false;
            }
            blanks();
            if (at_ < s_.size() && s_[at_] == ',') {
                ++at_;
                continue;
            }
            if (at_ < s_.size() && s_[at_] == ']') {
                ++at_;
                return true;
            }
            return fail("',' or ']' expected");
        }
    }

    bool number(Json& out) {
        const size_t begin = at_;
        const auto digits = [&] {
            const size_t from = at_;
            while (at_ < s_.size() && s_[at_] >= '0' && s_[at_] <= '9') {
                ++at_;
            }
            return at_ > from;
        };
        if (at_ < s_.size() && s_[at_] == '-') {
            ++at_;
        }
        // A leading zero stands alone: "012" reads as 0, and the caller then refuses the "12" left
        // over.
        if (at_ < s_.size() && s_[at_] == '0') {
            ++at_;
        } else if (!digits()) {
            return fail("number expected");
        }
        if (at_ < s_.size() && s_[at_] == '.') {
            ++at_;
            if (!digits()) {
                return fail("digits expected after '.'");
            }
        }
        if (at_ < s_.size() && (s_[at_] == 'e' || s_[at_] == 'E')) {
            ++at_;
            if (at_ < s_.size() && (s_[at_] == '+' || s_[at_] == '-')) {
                ++at_;
            }
            if (!digits()) {
                return fail("exponent expected");
            }
        }
        out.type = Json::Type::number;
        // The grammar is checked first because stod by itself would also take forms such as "inf",
        // hexadecimal or leading blanks.
        out.number = std::stod(std::string(s_.substr(begin, at_ - begin)));
        return true;
    }

    // For example 0x20AC becomes E2 82 AC. Surrogates must not arrive here; string() pairs or
    // refuses them first.
    static void appendUtf8(std::string& out, uint32_t c) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }

    bool hex4(uint32_t& out) {
        if (at_ + 4 > s_.size()) {
            return fail("short \\u escape");
        }
        out = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = s_[at_++];
            const int v = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
            if (v < 0) {
                return fail("bad hex digit");
            }
            out = out * 16 + static_cast<uint32_t>(v);
        }
        return true;
    }

    // Length of the well-formed UTF-8 sequence at `at_`, or 0.
    size_t utf8Length() const {
        // Reading past the end gives 0, which fits no range below, so a truncated sequence is
        // refused without separate length checks.
        const auto b = [&](size_t k) {
            return at_ + k < s_.size() ? static_cast<unsigned char>(s_[at_ + k]) : 0u;
        };
        const auto cont = [&](size_t k) { return b(k) >= 0x80 && b(k) <= 0xBF; };
        const unsigned lead = b(0);
        // C0 and C1 could only start overlong forms, and 80 to BF are continuation bytes.
        if (lead >= 0xC2 && lead <= 0xDF) {
            return cont(1) ? 2 : 0;
        }
        if (lead >= 0xE0 && lead <= 0xEF) {
            // E0 needs a second byte from A0 to rule out overlong forms, and ED one up to 9F to
            // rule out surrogates.
            const unsigned low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
            return b(1) >= low && b(1) <= high && cont(2) ? 3 : 0;
        }
        if (lead >= 0xF0 && lead <= 0xF4) {
            // F0 starts at 90 against overlong forms; F4 stops at 8F, as U+10FFFF is the last code
            // point.
            const unsigned low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
            return b(1) >= low && b(1) <= high && cont(2) && cont(3) ? 4 : 0;
        }
        return 0;
    }

    // Appends to `out`, so callers pass an empty string. The cursor must be on the opening quote.
    bool string(std::string& out) {
        ++at_;  // the opening quote
        for (;;) {
            if (at_ >= s_.size()) {
                return fail("unterminated string");
            }
            const auto c = static_cast<unsigned char>(s_[at_]);
            if (c == '"') {
                ++at_;
                return true;
            }
            if (c < 0x20) {
                return fail("raw control character in a string");
            }
            if (c >= 0x80) {
                const size_t n = utf8Length();
                if (n == 0) {
                    return fail("invalid UTF-8 in a string");
                }
                out.append(s_.substr(at_, n));
                at_ += n;
                continue;
            }
            if (c != '\\') {
                // A run of plain characters at once: the report's strings can be huge.
                size_t end = at_ + 1;
                // Where char is signed, bytes from 0x80 up are negative and end the run at the
                // first test; the last test ends it where char is unsigned.
                while (end < s_.size() && s_[end] >= 0x20 && s_[end] != '"' && s_[end] != '\\' &&
                       static_cast<unsigned char>(s_[end]) < 0x80) {
                    ++end;
                }
                out.append(s_.substr(at_, end - at_));
                at_ = end;
                continue;
            }
            if (++at_ >= s_.size()) {
                return fail("unterminated escape");
            }
            const char e = s_[at_++];
            // The two strings pair up by position: 'n' is at index 5 in the first, and the line
            // feed is at index 5 in the second.
            static const std::string_view SIMPLE = "\"\\/bfnrt", MEANS = "\"\\/\b\f\n\r\t";
            if (const size_t k = SIMPLE.find(e); k != std::string_view::npos) {
                out.push_back(MEANS[k]);
                continue;
            }
            if (e != 'u') {
                return fail("unknown escape");
            }
            uint32_t unit = 0;
            if (!hex4(unit)) {
                return false;
            }
            if (unit >= 0xDC00 && unit <= 0xDFFF) {
                return fail("lone low surrogate");
            }
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                uint32_t low = 0;
                if (s_.substr(at_, 2) != "\\u" || (at_ += 2, !hex4(low)) || low < 0xDC00 ||
                    low > 0xDFFF) {
                    return fail("lone high surrogate");
                }
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            }
            appendUtf8(out, unit);
        }
    }

    std::string_view s_;
    // Never exceeds the text's size, which substr needs in order not to throw.
    size_t at_ = 0;
    std::string error_;
};
