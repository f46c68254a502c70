#pragma once

// Slow, obvious versions of what the core does fast. The fuzz targets run both on the same
// bytes and stop at the first disagreement, so a fast path that drifts from the plain rules
// (the date readers, the line grammar, the merge, the filter, the decoding) is caught.
// Written from the rules, not from the core's code: no shared helper, no shortcut.

#include <unicode/uchar.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ref {

// What a disagreement does besides being printed. Unset, the run stops where libFuzzer sees
// it and the input is saved as a crash file; the regular tests set one that throws, so a
// failing input fails its test.
inline void (*onDisagreement)(const char* what) = nullptr;

[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "reference disagreement: %s\n", what);
    if (onDisagreement != nullptr) {
        onDisagreement(what);
    }
    std::abort();
}

inline void check(bool ok, const char* what) {
    if (!ok) {
        fail(what);
    }
}

// Dates are compared bit for bit: the core must give the very double of the reference.
inline bool sameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

inline bool digitAt(std::string_view s, size_t k) {
    return k < s.size() && s[k] >= '0' && s[k] <= '9';
}

// Reads the fields of `pattern` ('d' a digit, any other character itself) at the start of s.
inline bool matchesPattern(std::string_view s, std::string_view pattern) {
    if (s.size() < pattern.size()) {
        return false;
    }
    for (size_t k = 0; k < pattern.size(); ++k) {
        if (pattern[k] == 'd' ? !digitAt(s, k) : s[k] != pattern[k]) {
            return false;
        }
    }
    return true;
}

inline int number(std::string_view s, size_t at, size_t count) {
    int v = 0;
    for (size_t k = 0; k < count; ++k) {
        v = v * 10 + (s[at + k] - '0');
    }
    return v;
}

inline bool leapYear(int y) {
    return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
}

inline int daysInMonth(int y, int m) {
    static const int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leapYear(y) ? 29 : DAYS[m - 1];
}

// The UTC midnight of "yyyy-MM-dd" at the start of s, as std::chrono counts it. Year 0 does
// not exist in the "yyyy" (year of era) pattern.
inline std::optional<std::chrono::sys_days> dayAt(std::string_view s) {
    if (!matchesPattern(s, "dddd-dd-dd")) {
        return std::nullopt;
    }
    const int y = number(s, 0, 4), m = number(s, 5, 2), d = number(s, 8, 2);
    if (y < 1 || m < 1 || m > 12 || d < 1 || d > daysInMonth(y, m)) {
        return std::nullopt;
    }
    using namespace std::chrono;
    return sys_days{year{y} / month{static_cast<unsigned>(m)} / day{static_cast<unsigned>(d)}};
}

inline std::optional<double> shortDate(std::string_view s) {
    if (s.size() != 10) {
        return std::nullopt;
    }
    const auto day = dayAt(s);
    if (!day) {
        return std::nullopt;
    }
    return std::chrono::duration<double>(day->time_since_epoch()).count();
}

// "yyyy-MM-dd HH:mm:ss,SSS", then nothing but spaces and tabs.
inline std::optional<double> longDate(std::string_view s) {
    if (!matchesPattern(s, "dddd-dd-dd dd:dd:dd,ddd")) {
        return std::nullopt;
    }
    for (size_t k = 23; k < s.size(); ++k) {
        if (s[k] != ' ' && s[k] != '\t') {
            return std::nullopt;
        }
    }
    const auto day = dayAt(s);
    const int h = number(s, 11, 2), mi = number(s, 14, 2), sec = number(s, 17, 2);
    if (!day || h > 23 || mi > 59 || sec > 59) {
        return std::nullopt;
    }
    using namespace std::chrono;
    const sys_time<milliseconds> at =
        *day + hours{h} + minutes{mi} + seconds{sec} + milliseconds{number(s, 20, 3)};
    return duration<double>(at.time_since_epoch()).count();
}

inline bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

inline bool isBlankOrBreak(char c) {
    return isBlank(c) || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

template <typename Drop>
std::string trim(std::string_view s, Drop drop) {
    size_t begin = 0, end = s.size();
    while (begin < end && drop(s[begin])) {
        ++begin;
    }
    while (end > begin && drop(s[end - 1])) {
        --end;
    }
    return std::string(s.substr(begin, end - begin));
}

inline std::string lower(std::string_view s) {
    std::string t(s);
    for (char& c : t) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return t;
}

// Offsets of non-overlapping hits, by comparing at every position.
inline std::vector<int64_t> indices(std::string_view text, std::string_view pattern) {
    std::vector<int64_t> hits;
    if (pattern.empty()) {
        return hits;
    }
    size_t k = 0;
    while (k + pattern.size() <= text.size()) {
        bool same = true;
        for (size_t j = 0; j < pattern.size() && same; ++j) {
            same = text[k + j] == pattern[j];
        }
        if (same) {
            hits.push_back(static_cast<int64_t>(k));
            k += pattern.size();
        } else {
            ++k;
        }
    }
    return hits;
}

inline bool contains(std::string_view hay, std::string_view needle) {
    return needle.empty() || !indices(hay, needle).empty();
}

// One decoded character: a well-formed UTF-8 sequence after the table of well-formed byte
// sequences in the Unicode standard, or else one byte taken as Latin-1.
struct Char {
    char32_t code;
    size_t length;
};

inline Char charAt(std::string_view s, size_t i) {
    struct Form {
        unsigned char leadLow, leadHigh, secondLow, secondHigh;
        size_t length;
    };
    static const Form FORMS[] = {
        {0xC2, 0xDF, 0x80, 0xBF, 2}, {0xE0, 0xE0, 0xA0, 0xBF, 3}, {0xE1, 0xEC, 0x80, 0xBF, 3},
        {0xED, 0xED, 0x80, 0x9F, 3}, {0xEE, 0xEF, 0x80, 0xBF, 3}, {0xF0, 0xF0, 0x90, 0xBF, 4},
        {0xF1, 0xF3, 0x80, 0xBF, 4}, {0xF4, 0xF4, 0x80, 0x8F, 4},
    };
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(i);
    for (const Form& f : FORMS) {
        if (lead < f.leadLow || lead > f.leadHigh || i + f.length > s.size()) {
            continue;
        }
        bool ok = byte(i + 1) >= f.secondLow && byte(i + 1) <= f.secondHigh;
        for (size_t k = 2; k < f.length && ok; ++k) {
            ok = byte(i + k) >= 0x80 && byte(i + k) <= 0xBF;
        }
        if (!ok) {
            continue;
        }
        char32_t code = lead & (f.length == 2 ? 0x1F : f.length == 3 ? 0x0F : 0x07);
        for (size_t k = 1; k < f.length; ++k) {
            code = (code << 6) | (byte(i + k) & 0x3F);
        }
        return {code, f.length};
    }
    return {lead, 1};
}

inline std::vector<Char> decode(std::string_view s) {
    std::vector<Char> chars;
    for (size_t i = 0; i < s.size();) {
        chars.push_back(charAt(s, i));
        i += chars.back().length;
    }
    return chars;
}

inline std::u16string utf16(const std::vector<Char>& chars) {
    std::u16string out;
    for (const Char& c : chars) {
        if (c.code < 0x10000) {
            out.push_back(static_cast<char16_t>(c.code));
        } else {
            out.push_back(static_cast<char16_t>(0xD800 | ((c.code - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 | ((c.code - 0x10000) & 0x3FF)));
        }
    }
    return out;
}

// The characters of s as they are shown (decode), each folded on its own by Unicode simple
// case folding when `fold`: one character to one, as the search compares them.
inline std::u32string shown(std::string_view s, bool fold) {
    std::u32string out;
    for (const Char& c : decode(s)) {
        out.push_back(fold ? static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c.code),
                                                              U_FOLD_CASE_DEFAULT))
                           : c.code);
    }
    return out;
}

// Whether the shown text of hay holds that of needle, compared at every character.
inline bool containsShown(std::string_view hay, std::string_view needle, bool fold) {
    const std::u32string h = shown(hay, fold), n = shown(needle, fold);
    if (n.empty()) {
        return true;
    }
    for (size_t k = 0; k + n.size() <= h.size(); ++k) {
        if (h.compare(k, n.size(), n) == 0) {
            return true;
        }
    }
    return false;
}

inline bool validUtf8(std::string_view s) {
    for (const Char& c : decode(s)) {
        if (c.length == 1 && c.code >= 0x80) {
            return false;
        }
    }
    return true;
}

}  // namespace ref
