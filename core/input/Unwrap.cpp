#include "core/input/Unwrap.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "core/base/Parallel.h"
#include "core/base/Tuning.h"

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool digitsAt(std::string_view s, size_t at, size_t count) {
    if (at + count > s.size()) {
        return false;
    }
    for (size_t k = at; k < at + count; ++k) {
        if (!isDigit(s[k])) {
            return false;
        }
    }
    return true;
}

// The length of an RFC 3339 timestamp at the start of s ("2026-12-20T14:03:59.120456789Z",
// "...+01:00"), 0 when there is none. With zuluOnly, only "Z" ends it.
size_t rfc3339Length(std::string_view s, bool zuluOnly = false) {
    if (!(digitsAt(s, 0, 4) && s.size() > 19 && s[4] == '-' && digitsAt(s, 5, 2) && s[7] == '-' &&
          digitsAt(s, 8, 2) && s[10] == 'T' && digitsAt(s, 11, 2) && s[13] == ':' &&
          digitsAt(s, 14, 2) && s[16] == ':' && digitsAt(s, 17, 2))) {
        return 0;
    }
    size_t k = 19;
    if (k < s.size() && s[k] == '.') {
        ++k;
        const size_t from = k;
        while (k < s.size() && isDigit(s[k])) {
            ++k;
        }
        if (k == from) {
            return 0;
        }
    }
    if (k < s.size() && s[k] == 'Z') {
        return k + 1;
    }
    if (!zuluOnly && k < s.size() && (s[k] == '+' || s[k] == '-') && digitsAt(s, k + 1, 2) &&
        k + 3 < s.size() && s[k + 3] == ':' && digitsAt(s, k + 4, 2)) {
        return k + 6;
    }
    return 0;
}

// One line of a wrapped file, taken apart.
struct Part {
    std::string_view time;
    std::string_view text;  // for Docker's json-file, the JSON string between its quotes
    bool partial = false;
    bool escaped = false;
};

bool readCri(std::string_view line, Part& part) {
    const size_t n = rfc3339Length(line);
    if (n == 0 || line.size() < n + 9 || line[n] != ' ') {
        return false;
    }
    const std::string_view stream = line.substr(n + 1, 7);
    if (stream != "stdout " && stream != "stderr ") {
        return false;
    }
    size_t k = n + 8;
    const size_t tagBegin = k;
    while (k < line.size() && line[k] != ' ') {
        ++k;
    }
    // Tags are separated by ":"; the first says whether the line is whole.
    const std::string_view tag = line.substr(tagBegin, k - tagBegin);
    const char first = tag.empty() ? 0 : tag[0];
    if ((first != 'F' && first != 'P') || (tag.size() > 1 && tag[1] != ':')) {
        return false;
    }
    part.time = line.substr(0, n);
    part.text = k < line.size() ? line.substr(k + 1) : std::string_view();
    part.partial = first == 'P';
    part.escaped = false;
    return true;
}

// A JSON string at s[k] (the opening quote); leaves k after the closing one.
bool jsonString(std::string_view s, size_t& k, std::string_view& inside, bool& escaped) {
    const size_t begin = ++k;
    escaped = false;
    while (k < s.size() && s[k] != '"') {
        if (static_cast<unsigned char>(s[k]) < 0x20) {
            return false;
        }
        if (s[k] == '\\') {
            escaped = true;
            ++k;
        }
        ++k;
    }
    if (k >= s.size()) {
        return false;
    }
    inside = s.substr(begin, k - begin);
    ++k;
    return true;
}

// Any JSON value at s[k], passed over without a look inside (nested values by their
// brackets, strings by their quotes).
bool skipValue(std::string_view s, size_t& k) {
    if (k >= s.size()) {
        return false;
    }
    if (s[k] == '"') {
        std::string_view ignored;
        bool escaped = false;
        return jsonString(s, k, ignored, escaped);
    }
    if (s[k] == '{' || s[k] == '[') {
        int depth = 0;
        while (k < s.size()) {
            const char c = s[k];
            if (c == '"') {
                std::string_view ignored;
                bool escaped = false;
                if (!jsonString(s, k, ignored, escaped)) {
                    return false;
                }
                continue;
            }
            if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                if (--depth == 0) {
                    ++k;
                    return true;
                }
            }
            ++k;
        }
        return false;
    }
    const size_t from = k;
    while (k < s.size() && s[k] != ',' && s[k] != '}' && s[k] != ' ') {
        ++k;
    }
    return k > from;
}

void blanks(std::string_view s, size_t& k) {
    while (k < s.size() && (s[k] == ' ' || s[k] == '\t' || s[k] == '\r')) {
        ++k;
    }
}

bool readDockerJson(std::string_view line, Part& part) {
    size_t k = 0;
    blanks(line, k);
    if (k >= line.size() || line[k] != '{') {
        return false;
    }
    ++k;
    bool haveStream = false;
    bool haveLog = false;
    part = Part{};
    for (;;) {
        blanks(line, k);
        if (k >= line.size() || line[k] != '"') {
            return false;
        }
        std::string_view key;
        bool keyEscaped = false;
        if (!jsonString(line, k, key, keyEscaped)) {
            return false;
        }
        blanks(line, k);
        if (k >= line.size() || line[k] != ':') {
            return false;
        }
        ++k;
        blanks(line, k);
        if (k < line.size() && line[k] == '"' &&
            (key == "log" || key == "stream" || key == "time")) {
            std::string_view value;
            bool escaped = false;
            if (!jsonString(line, k, value, escaped)) {
                return false;
            }
            if (key == "log") {
                part.text = value;
                part.escaped = escaped;
                haveLog = true;
            } else if (key == "stream") {
                haveStream = value == "stdout" || value == "stderr";
            } else {
                part.time = value;
            }
        } else if (!skipValue(line, k)) {
            return false;
        }
        blanks(line, k);
        if (k < line.size() && line[k] == ',') {
            ++k;
            continue;
        }
        if (k < line.size() && line[k] == '}') {
            ++k;
            break;
        }
        return false;
    }
    blanks(line, k);
    if (k != line.size() || !haveStream || part.time.empty() ||
        rfc3339Length(part.time) != part.time.size()) {
        return false;
    }
    // The driver writes an empty text with no "log" at all; a text is whole with its "\n".
    size_t slashes = 0;
    const std::string_view t = part.text;
    if (t.size() >= 2 && t[t.size() - 1] == 'n') {
        for (size_t j = t.size() - 1; j-- > 0 && t[j] == '\\';) {
            ++slashes;
        }
    }
    const bool whole = slashes % 2 == 1;
    part.partial = haveLog && !whole;
    if (whole) {
        part.text.remove_suffix(2);
    }
    return true;
}

bool readDockerTimestamps(std::string_view line, Part& part) {
    const size_t n = rfc3339Length(line, true);
    if (n == 0 || n >= line.size() || line[n] != ' ') {
        return false;
    }
    part.time = line.substr(0, n);
    part.text = line.substr(n + 1);
    part.partial = false;
    part.escaped = false;
    return true;
}

bool readPart(Wrapper wrapper, std::string_view line, Part& part) {
    switch (wrapper) {
        case Wrapper::cri:
            return readCri(line, part);
        case Wrapper::dockerJson:
            return readDockerJson(line, part);
        case Wrapper::dockerTimestamps:
            return readDockerTimestamps(line, part);
        case Wrapper::none:
            break;
    }
    return false;
}

int hexValue(char c) {
    if (isDigit(c)) {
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

uint32_t hex4(std::string_view s, size_t at) {
    uint32_t v = 0;
    for (size_t k = at; k < at + 4; ++k) {
        const int h = k < s.size() ? hexValue(s[k]) : -1;
        if (h < 0) {
            return 0xFFFD;
        }
        v = v << 4 | static_cast<uint32_t>(h);
    }
    return v;
}

char* putUtf8(char* out, uint32_t cp) {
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
    return out;
}

// Decodes the inside of a JSON string the reader has checked; never longer than it. A line
// break inside the text becomes a blank, so that the text stays on its line.
char* decodeJson(std::string_view s, char* out) {
    for (size_t k = 0; k < s.size();) {
        if (s[k] != '\\' || k + 1 == s.size()) {
            *out++ = s[k++];
            continue;
        }
        const char e = s[k + 1];
        k += 2;
        switch (e) {
            case 'n':
            case 'r':
                *out++ = ' ';
                break;
            case 't':
                *out++ = '\t';
                break;
            case 'b':
                *out++ = '\b';
                break;
            case 'f':
                *out++ = '\f';
                break;
            case 'u': {
                if (k + 4 > s.size()) {
                    // Cut short: kept as written, which is no longer than it.
                    *out++ = '\\';
                    *out++ = 'u';
                    break;
                }
                uint32_t cp = hex4(s, k);
                k = std::min(s.size(), k + 4);
                if (cp >= 0xD800 && cp <= 0xDBFF && k + 6 <= s.size() && s[k] == '\\' &&
                    s[k + 1] == 'u') {
                    const uint32_t low = hex4(s, k + 2);
                    if (low >= 0xDC00 && low <= 0xDFFF) {
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                        k += 6;
                    }
                }
                if (cp >= 0xD800 && cp <= 0xDFFF) {
                    cp = 0xFFFD;
                }
                // "\u000a" is a line break too.
                out = cp == '\n' || cp == '\r' ? (*out = ' ', out + 1) : putUtf8(out, cp);
                break;
            }
            default:
                *out++ = e;
        }
    }
    return out;
}

// Whether a program's own text begins with a time of its own, or is a structured record
// that carries one: then the runtime's time is not needed.
bool looksDated(std::string_view s) {
    size_t k = 0;
    while (k < s.size() && (s[k] == ' ' || s[k] == '[' || s[k] == '\x1b')) {
        if (s[k] == '\x1b') {
            // A colour code before the time.
            while (k < s.size() && !(s[k] >= '@' && s[k] <= '~' && s[k] != '[')) {
                ++k;
            }
        }
        ++k;
    }
    s.remove_prefix(std::min(k, s.size()));
    if (s.empty()) {
        return false;
    }
    if (s[0] == '{') {
        return true;
    }
    // A time in digits: seconds since 1970, or two or more digits and a separator of a date
    // or a time ("2024-01-15", "24/01/15", "10:30"). A lone number ("0 [System]", a status
    // code) is text, whose runtime time is the only one it has.
    size_t digits = 0;
    while (digits < s.size() && isDigit(s[digits])) {
        ++digits;
    }
    if (digits >= 9) {
        return true;
    }
    if (digits >= 2 && digits + 1 < s.size() &&
        (s[digits] == '-' || s[digits] == '/' || s[digits] == ':' || s[digits] == '.') &&
        isDigit(s[digits + 1])) {
        return true;
    }
    // klog, as Kubernetes' own components write: "E1220 14:03:59.120456 ...".
    if (s.size() > 6 && (s[0] == 'I' || s[0] == 'W' || s[0] == 'E' || s[0] == 'F') &&
        digitsAt(s, 1, 4) && s[5] == ' ') {
        return true;
    }
    static constexpr std::string_view WORDS[] = {
        "Jan ", "Feb ",  "Mar ", "Apr ", "May ",   "Jun ", "Jul ", "Aug ", "Sep ",
        "Oct ", "Nov ",  "Dec ", "Mon ", "Tue ",   "Wed ", "Thu ", "Fri ", "Sat ",
        "Sun ", "time=", "ts=",  "t=",   "level=", "lvl=", "msg="};
    for (std::string_view w : WORDS) {
        if (s.substr(0, w.size()) == w) {
            return true;
        }
    }
    return false;
}

constexpr size_t SAMPLE_LINES = 200;
constexpr size_t SAMPLE_READ = 4000;

// The lines detection and the choice of the kept time look at: non-empty, from the start.
std::vector<std::string_view> sample(const Lines& lines) {
    std::vector<std::string_view> out;
    const size_t n = std::min(lines.size(), SAMPLE_READ);
    for (size_t i = 0; i < n && out.size() < SAMPLE_LINES; ++i) {
        std::string_view line = lines[i];
        if (i == 0 && line.substr(0, 3) == "\xEF\xBB\xBF") {
            line.remove_prefix(3);
        }
        if (!line.empty() && line != "\r") {
            out.push_back(line);
        }
    }
    return out;
}

bool hasEscape(std::string_view text) {
    constexpr size_t SLICE = size_t{8} << 20;
    const size_t slices = (text.size() + SLICE - 1) / SLICE;
    if (slices <= 1) {
        return std::memchr(text.data(), '\x1b', text.size()) != nullptr;
    }
    std::atomic<bool> found{false};
    parallelFor(slices, [&](size_t k) {
        if (found.load(std::memory_order_relaxed)) {
            return;
        }
        const size_t begin = k * SLICE;
        const size_t size = std::min(SLICE, text.size() - begin);
        if (std::memchr(text.data() + begin, '\x1b', size) != nullptr) {
            found.store(true, std::memory_order_relaxed);
        }
    });
    return found.load();
}

// Writes a part's text (decoded, without escape sequences) at out; gives the end.
char* putText(const Part& part, char* out) {
    char* const begin = out;
    if (part.escaped) {
        out = decodeJson(part.text, out);
    } else if (!part.text.empty()) {
        std::memcpy(out, part.text.data(), part.text.size());
        out += part.text.size();
    }
    return begin + stripEscapes({begin, static_cast<size_t>(out - begin)}, begin);
}

struct Slice {
    size_t first = 0;
    size_t end = 0;
    size_t outBegin = 0;  // where its text is written: the offset of its first line
    size_t outSize = 0;
    std::vector<int64_t> folded;
};

}  // namespace

size_t stripEscapes(std::string_view line, char* out) {
    const char* p = line.data();
    const char* const end = p + line.size();
    char* w = out;
    while (p < end) {
        const void* hit = std::memchr(p, '\x1b', static_cast<size_t>(end - p));
        const char* stop = hit ? static_cast<const char*>(hit) : end;
        if (w != p) {
            std::memmove(w, p, static_cast<size_t>(stop - p));
        }
        w += stop - p;
        p = stop;
        if (p == end) {
            break;
        }
        ++p;  // the escape
        if (p == end) {
            break;
        }
        const char kind = *p++;
        if (kind == '[') {
            // CSI: parameters and intermediates, then one final byte.
            while (p < end && static_cast<unsigned char>(*p) >= 0x20 &&
                   static_cast<unsigned char>(*p) <= 0x3F) {
                ++p;
            }
            while (p < end && static_cast<unsigned char>(*p) >= 0x20 &&
                   static_cast<unsigned char>(*p) <= 0x2F) {
                ++p;
            }
            if (p < end && static_cast<unsigned char>(*p) >= 0x40 &&
                static_cast<unsigned char>(*p) <= 0x7E) {
                ++p;
            }
        } else if (kind == ']' || kind == 'P' || kind == 'X' || kind == '^' || kind == '_') {
            // A string (a window title, a hyperlink) up to BEL or ESC \, or the line's end.
            while (p < end && *p != '\x07' && !(*p == '\x1b' && p + 1 < end && p[1] == '\\')) {
                ++p;
            }
            if (p < end) {
                p += *p == '\x07' ? 1 : 2;
            }
        } else if (kind == '(' || kind == ')' || kind == '*' || kind == '+') {
            // A character set: one more byte.
            if (p < end) {
                ++p;
            }
        }
        // Any other escape is the two bytes alone.
    }
    return static_cast<size_t>(w - out);
}

Wrapper detectWrapper(const Lines& lines) {
    const std::vector<std::string_view> lines0 = sample(lines);
    if (lines0.empty()) {
        return Wrapper::none;
    }
    for (const Wrapper w : {Wrapper::cri, Wrapper::dockerJson, Wrapper::dockerTimestamps}) {
        size_t read = 0;
        Part part;
        for (std::string_view line : lines0) {
            read += readPart(w, line, part);
        }
        // Nearly all: a line or two of another writer does not make the file another's.
        if (read * 10 >= lines0.size() * 9) {
            return w;
        }
    }
    return Wrapper::none;
}

std::optional<Unwrapped> unwrapLines(std::string_view text, const Lines& lines,
                                     std::optional<bool> escapes) {
    const Wrapper wrapper = detectWrapper(lines);
    bool keepTime = false;
    if (wrapper != Wrapper::none) {
        size_t texts = 0;
        size_t dated = 0;
        std::vector<char> decoded;
        Part part;
        for (std::string_view line : sample(lines)) {
            if (!readPart(wrapper, line, part)) {
                continue;
            }
            ++texts;
            decoded.resize(part.text.size());
            const char* end = putText(part, decoded.data());
            dated += looksDated({decoded.data(), static_cast<size_t>(end - decoded.data())});
        }
        // A trace's lines carry no time; most entry lines do.
        keepTime = dated * 10 < texts * 3;
    }
    // `docker logs --timestamps` of texts without a time of their own is already what the
    // kept time would make of it.
    const bool rewrap =
        wrapper != Wrapper::none && !(wrapper == Wrapper::dockerTimestamps && keepTime);
    if (!rewrap && !(escapes ? *escapes : hasEscape(text))) {
        return std::nullopt;
    }
    const Wrapper applied = rewrap ? wrapper : Wrapper::none;

    const size_t count = lines.size();
    Unwrapped out;
    out.wrapper = applied;
    out.keptTime = applied != Wrapper::none && keepTime;
    out.text = Buffer(std::max<size_t>(text.size(), 1));
    out.starts.reset(
        static_cast<int64_t*>(std::malloc(std::max<size_t>(count, 1) * sizeof(int64_t))));
    if (!out.starts) {
        throw std::bad_alloc();
    }
    out.count = count;

    // Slices of lines side by side; a slice never ends inside a run of parts, so every
    // join stays within one slice.
    const size_t slices = std::clamp<size_t>(count / std::max<size_t>(tuning().unwrapSliceLines, 1),
                                             1, workerCount() * 4);
    std::vector<Slice> parts(slices);
    Part part;
    for (size_t k = 0; k < slices; ++k) {
        size_t first = k == 0 ? 0 : std::max(parts[k - 1].first, count * k / slices);
        while (k > 0 && first < count && first > 0 && readPart(applied, lines[first - 1], part) &&
               part.partial) {
            ++first;
        }
        parts[k].first = std::min(first, count);
        if (k > 0) {
            parts[k - 1].end = parts[k].first;
        }
    }
    parts[slices - 1].end = count;
    const char* base = text.data();
    char* const to = out.text.data();
    parallelFor(slices, [&](size_t k) {
        Slice& s = parts[k];
        s.outBegin = s.first < count ? static_cast<size_t>(lines[s.first].data() - base) : 0;
        char* w = to + s.outBegin;
        Part p;
        for (size_t i = s.first; i < s.end; ++i) {
            out.starts[i] = static_cast<int64_t>(w - to);
            std::string_view line = lines[i];
            // A byte order mark before the first wrapped line goes with the wrapping.
            if (i == 0 && applied != Wrapper::none && line.substr(0, 3) == "\xEF\xBB\xBF") {
                line.remove_prefix(3);
            }
            size_t last = i;
            if (applied == Wrapper::none || !readPart(applied, line, p)) {
                w += stripEscapes(line, w);
            } else {
                if (out.keptTime) {
                    std::memcpy(w, p.time.data(), p.time.size());
                    w += p.time.size();
                    *w++ = ' ';
                }
                w = putText(p, w);
                // The parts after a partial one join it; their lines stay, empty.
                while (p.partial && last + 1 < s.end && readPart(applied, lines[last + 1], p)) {
                    ++last;
                    w = putText(p, w);
                    s.folded.push_back(static_cast<int64_t>(last));
                }
            }
            for (size_t j = i + 1; j <= last; ++j) {
                *w++ = '\n';
                out.starts[j] = static_cast<int64_t>(w - to);
            }
            if (last + 1 < count) {
                *w++ = '\n';
            }
            i = last;
        }
        s.outSize = static_cast<size_t>(w - (to + s.outBegin));
    });
    // Each slice wrote no more than it read, so it stands within its own bytes: moved
    // together, front to back, none overwrites one still to move.
    size_t size = 0;
    for (Slice& s : parts) {
        if (s.outBegin != size) {
            std::memmove(to + size, to + s.outBegin, s.outSize);
            const auto shift = static_cast<int64_t>(s.outBegin - size);
            for (size_t i = s.first; i < s.end; ++i) {
                out.starts[i] -= shift;
            }
        }
        size += s.outSize;
        out.folded.insert(out.folded.end(), s.folded.begin(), s.folded.end());
    }
    out.text.resize(size);
    return out;
}
