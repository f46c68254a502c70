#include "app/ReportWriter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/records/DateSpan.h"
#include "core/text/Formatters.h"
#include "core/text/IsoTime.h"
#include "core/base/Parallel.h"
#include "core/text/Text.h"
#include "core/base/Tuning.h"
#include "core/text/Utf8.h"
#include "core/records/Templates.h"

namespace {

enum class Form { text, json };

// The bytes a form cannot copy as they are, or must look at first: controls (but tab in
// text), DEL in text, the quote and the backslash in JSON, and every byte of 0x80 or more,
// which may start a character that decodes to a C1 control or not be UTF-8 at all.
struct Specials {
    bool byte[256] = {};
    constexpr explicit Specials(Form form) {
        for (int c = 0; c < 0x20; ++c) {
            byte[c] = form == Form::json || c != '\t';
        }
        byte[0x7F] = form == Form::text;
        byte[static_cast<unsigned char>('"')] = byte[static_cast<unsigned char>('\\')] =
            form == Form::json;
        for (int c = 0x80; c < 0x100; ++c) {
            byte[c] = true;
        }
    }
};
constexpr Specials TEXT_SPECIALS(Form::text);
constexpr Specials JSON_SPECIALS(Form::json);

constexpr char HEX[] = "0123456789abcdef";

// How each byte below 0x80 that a form cannot copy is written, padded to eight bytes so that
// it is copied whole and the output moved on by its length. Inside a JSON string the escape
// must be JSON's own; in text the shorter \x form reads the way a C string or a shell's
// $'...' shows it.
struct Escapes {
    char text[128][8] = {};
    unsigned char length[128] = {};
    constexpr explicit Escapes(Form form) {
        for (int c = 0; c < 128; ++c) {
            char* e = text[c];
            e[0] = '\\';
            const char named = form != Form::json ? 0
                               : c == '"'         ? '"'
                               : c == '\\'        ? '\\'
                               : c == '\n'        ? 'n'
                               : c == '\r'        ? 'r'
                               : c == '\t'        ? 't'
                               : c == '\b'        ? 'b'
                               : c == '\f'        ? 'f'
                                                  : 0;
            if (named != 0) {
                e[1] = named;
                length[c] = 2;
            } else if (form == Form::json) {
                e[1] = 'u';
                e[2] = e[3] = '0';
                e[4] = HEX[c >> 4];
                e[5] = HEX[c & 15];
                length[c] = 6;
            } else {
                e[1] = 'x';
                e[2] = HEX[c >> 4];
                e[3] = HEX[c & 15];
                length[c] = 4;
            }
        }
    }
};
constexpr Escapes TEXT_ESCAPES(Form::text);
constexpr Escapes JSON_ESCAPES(Form::json);

constexpr size_t BLOCK = 16;

// One bit for each of the bytes from i, at most sixteen, that the form cannot copy as they
// are.
template <Form FORM>
[[gnu::always_inline]] inline unsigned specialMask(const char* p, size_t i, size_t n) {
    const size_t left = n - i;
#if defined(__SSE2__)
    if (n >= BLOCK) {
        // At a text's end the sixteen bytes that end it are read and the mask moved down to
        // i, so nothing past the text is read.
        const size_t from = left >= BLOCK ? i : n - BLOCK;
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + from));
        // A signed comparison with the blank catches the controls and every byte of 0x80
        // or more at once.
        __m128i special = _mm_cmplt_epi8(v, _mm_set1_epi8(0x20));
        if constexpr (FORM == Form::json) {
            special = _mm_or_si128(special, _mm_cmpeq_epi8(v, _mm_set1_epi8('"')));
            special = _mm_or_si128(special, _mm_cmpeq_epi8(v, _mm_set1_epi8('\\')));
        } else {
            special = _mm_andnot_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\t')), special);
            special = _mm_or_si128(special, _mm_cmpeq_epi8(v, _mm_set1_epi8(0x7F)));
        }
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(special));
        return mask >> (i - from);
    }
#endif
    const Specials& specials = FORM == Form::json ? JSON_SPECIALS : TEXT_SPECIALS;
    unsigned mask = 0;
    for (size_t k = 0; k < std::min(left, BLOCK); ++k) {
        mask |= unsigned{specials.byte[static_cast<unsigned char>(p[i + k])]} << k;
    }
    return mask;
}

// Copies fewer than a few hundred bytes in pieces of fixed size, the last ones overlapping,
// never reading past the source's end: the bytes between escapes are short, and a copy of
// unknown length costs a library call or a slow string instruction for each.
[[gnu::always_inline]] inline void copyShort(char* to, const char* from, size_t count) {
    if (count >= 16) {
        for (size_t k = 0; k + 16 < count; k += 16) {
            std::memcpy(to + k, from + k, 16);
        }
        std::memcpy(to + count - 16, from + count - 16, 16);
    } else if (count >= 8) {
        std::memcpy(to, from, 8);
        std::memcpy(to + count - 8, from + count - 8, 8);
    } else if (count >= 4) {
        std::memcpy(to, from, 4);
        std::memcpy(to + count - 4, from + count - 4, 4);
    } else if (count > 0) {
        to[0] = from[0];
        to[count / 2] = from[count / 2];
        to[count - 1] = from[count - 1];
    }
}

// What putShown writes, gathered on the stack and handed on a few hundred bytes at a time, so
// that a text with an escape every few bytes (a stack trace's "\n\tat ") costs one call of
// the output per gathering rather than two per escape. Long runs that pass as they are go
// out directly, without a copy.
template <typename Out>
class Staging {
  public:
    // The most a block of sixteen bytes can write: each byte as a six-byte escape, and the
    // fixed-size copies' overrun.
    static constexpr size_t BLOCK_MOST = 6 * BLOCK + BLOCK;

    explicit Staging(Out& out) : out_(out) {}
    void flush() {
        if (used_ > 0) {
            out_.put(std::string_view(buffer_, used_));
            used_ = 0;
        }
    }
    // Where `count` bytes can be written, to be handed back to commit.
    char* reserve(size_t count) {
        if (used_ + count > sizeof buffer_) {
            flush();
        }
        return buffer_ + used_;
    }
    void commit(const char* end) { used_ = static_cast<size_t>(end - buffer_); }
    void put(std::string_view s) {
        if (s.size() >= DIRECT) {
            flush();
            out_.put(s);
            return;
        }
        char* at = reserve(s.size());
        copyShort(at, s.data(), s.size());
        used_ += s.size();
    }
    // The last bytes: with nothing gathered, they need no copy.
    void finish(std::string_view rest) {
        if (used_ == 0) {
            out_.put(rest);
        } else {
            put(rest);
            flush();
        }
    }

    // Runs at least this long go out directly.
    static constexpr size_t DIRECT = 128;

  private:
    Out& out_;
    size_t used_ = 0;
    char buffer_[512];
};

template <typename Out>
void putU16Escape(Out& out, char32_t unit) {
    const char escape[] = {
        '\\', 'u', HEX[unit >> 12 & 15], HEX[unit >> 8 & 15], HEX[unit >> 4 & 15], HEX[unit & 15]};
    out.put(std::string_view(escape, 6));
}

// A C1 control (U+0080 to U+009F) or an invisible format character (utf8::isInvisibleFormat)
// in either form: "\u202e"; beyond U+FFFF, JSON's surrogate pair, and in text the eight-digit
// "\U000e0041" of C and the shells.
template <typename Out>
void putHiddenCharacter(Out& out, char32_t c, Form form) {
    if (c < 0x10000) {
        return putU16Escape(out, c);
    }
    if (form == Form::json) {
        const char32_t v = c - 0x10000;
        putU16Escape(out, 0xD800 + (v >> 10));
        return putU16Escape(out, 0xDC00 + (v & 0x3FF));
    }
    char escape[10] = {'\\', 'U'};
    for (int k = 0; k < 8; ++k) {
        escape[2 + k] = HEX[c >> (4 * (7 - k)) & 15];
    }
    out.put(std::string_view(escape, 10));
}

bool hidden(char32_t c) {
    return (c >= 0x80 && c <= 0x9F) || utf8::isInvisibleFormat(c);
}

// Bytes as they are shown (valid UTF-8 as it is, other bytes as their Latin-1 characters),
// escaped as the form needs, in one pass and sixteen bytes a step. The escapes of the bytes
// below 0x80 are written in the step that finds them, from a table; only a byte of 0x80 or
// more, which may start a hidden character or not be UTF-8, is decoded one at a time.
template <Form FORM, typename Out>
void putShown(Out& out, std::string_view bytes) {
    const Escapes& escapes = FORM == Form::json ? JSON_ESCAPES : TEXT_ESCAPES;
    const char* p = bytes.data();
    const size_t n = bytes.size();
    Staging<Out> staged(out);
    size_t run = 0;  // the bytes from here to i pass as they are and are not written yet
    size_t i = 0;
    while (i < n) {
        const size_t left = n - i;
        unsigned mask = specialMask<FORM>(p, i, n);
        if (mask == 0) {
            i += std::min(left, BLOCK);
            continue;
        }
        // The run before this step: a long one as it is, a short one copied sixteen bytes at
        // a time (the text goes on a step past it, or this is the last step).
        const size_t pending = i - run;
        char* at;
        if (pending >= Staging<Out>::DIRECT) {
            staged.put(bytes.substr(run, pending));
            at = staged.reserve(Staging<Out>::BLOCK_MOST);
        } else {
            at = staged.reserve(pending + BLOCK + Staging<Out>::BLOCK_MOST);
            if (left >= BLOCK) {
                for (size_t k = 0; k < pending; k += BLOCK) {
                    std::memcpy(at + k, p + run + k, BLOCK);
                }
            } else {
                copyShort(at, p + run, pending);
            }
            at += pending;
        }
        run = i;
        size_t next = i + std::min(left, BLOCK);
        for (; mask != 0; mask &= mask - 1) {
            const size_t k = i + static_cast<size_t>(__builtin_ctz(mask));
            const auto c = static_cast<unsigned char>(p[k]);
            if (c >= 0x80) {
                next = k;
                break;
            }
            // Fewer than sixteen bytes since the last escape: copied as sixteen, where the
            // text goes on that far, and the output moved on by as many as there are.
            const size_t plain = k - run;
            if (run + BLOCK <= n) {
                std::memcpy(at, p + run, BLOCK);
            } else {
                copyShort(at, p + run, plain);
            }
            at += plain;
            std::memcpy(at, escapes.text[c], sizeof escapes.text[c]);
            at += escapes.length[c];
            run = k + 1;
        }
        staged.commit(at);
        i = next;
        if (mask == 0) {
            continue;
        }
        const utf8::Decoded d = utf8::decodeAt(bytes, i);
        if (d.length > 1) {
            // A valid sequence stays in the run unless it is a C1 control or draws nothing.
            if (hidden(d.codePoint)) {
                staged.put(bytes.substr(run, i - run));
                putHiddenCharacter(staged, d.codePoint, FORM);
                run = i + d.length;
            }
            i += d.length;
            continue;
        }
        const auto c = static_cast<unsigned char>(p[i]);
        staged.put(bytes.substr(run, i - run));
        if (hidden(c)) {
            putHiddenCharacter(staged, c, FORM);
        } else {
            const char latin1[] = {static_cast<char>(0xC0 | (c >> 6)),
                                   static_cast<char>(0x80 | (c & 0x3F))};
            staged.put(std::string_view(latin1, 2));
        }
        run = ++i;
    }
    staged.finish(bytes.substr(run));
}

template <typename Out>
void putJsonString(Out& out, std::string_view bytes) {
    out.put('"');
    putShown<Form::json>(out, bytes);
    out.put('"');
}

template <typename Out>
void putNumber(Out& out, int64_t value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.put(std::string_view(digits, static_cast<size_t>(end - digits)));
}

std::string isoDay(double seconds) {
    const CivilDay c = civilDay(static_cast<int64_t>(std::floor(seconds / SECONDS_PER_DAY)));
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld", static_cast<long long>(c.y),
                  static_cast<long long>(c.m), static_cast<long long>(c.d));
    return buf;
}

void twoDigits(char* at, int64_t v) {
    at[0] = static_cast<char>('0' + v / 10);
    at[1] = static_cast<char>('0' + v % 10);
}

// "yyyy-MM-ddTHH:mm:ss.SSSZ" of an instant, or nothing for an absent one. Runs once per
// occurrence: the day's text is kept from the last call, and the rest is written digit by
// digit.
template <typename Out>
void putIsoInstant(Out& out, double seconds) {
    if (!std::isfinite(seconds)) {
        return;
    }
    const auto ms = static_cast<int64_t>(std::llround(seconds * 1000));
    constexpr int64_t DAY_MS = SECONDS_PER_DAY * 1000;
    int64_t dayMs = ms % DAY_MS;
    if (dayMs < 0) {
        dayMs += DAY_MS;
    }
    const int64_t day = (ms - dayMs) / DAY_MS;
    thread_local int64_t lastDay = INT64_MIN;
    thread_local char dayText[32];
    thread_local size_t dayLength = 0;
    if (day != lastDay) {
        const CivilDay c = civilDay(day);
        if (c.y >= 0 && c.y <= 9999) {
            const int64_t y = c.y;
            dayText[0] = static_cast<char>('0' + y / 1000);
            dayText[1] = static_cast<char>('0' + y / 100 % 10);
            twoDigits(dayText + 2, y % 100);
            dayText[4] = '-';
            twoDigits(dayText + 5, c.m);
            dayText[7] = '-';
            twoDigits(dayText + 8, c.d);
            dayLength = 10;
        } else {
            const std::string text = isoDay(static_cast<double>(day) * SECONDS_PER_DAY);
            dayLength = std::min(text.size(), sizeof dayText);
            std::copy_n(text.data(), dayLength, dayText);
        }
        lastDay = day;
    }
    out.put(std::string_view(dayText, dayLength));
    char time[14] = {'T', 0, 0, ':', 0, 0, ':', 0, 0, '.', 0, 0, 0, 'Z'};
    twoDigits(time + 1, dayMs / 3600000);
    twoDigits(time + 4, dayMs / 60000 % 60);
    twoDigits(time + 7, dayMs / 1000 % 60);
    time[10] = static_cast<char>('0' + dayMs % 1000 / 100);
    twoDigits(time + 11, dayMs % 100);
    out.put(std::string_view(time, sizeof time));
}

// The formatters of a thread's dates, kept for the next report piece it formats.
ShortTextCache& shortTexts() {
    thread_local ShortTextCache cache;
    return cache;
}

// A piece of the report formatted into memory, for its turn to be written.
struct PieceOut {
    std::string& bytes;
    void put(std::string_view s) { bytes.append(s); }
    void put(char c) { bytes.push_back(c); }
};

// One unit of a report: record position index p, and for JSON the occurrence k of that
// record, or its head for k = -1. Units are laid out in pieces of about
// reportPieceBytes, formatted side by side.
struct Unit {
    size_t p;
    int64_t k;
};

struct Plan {
    std::vector<Unit> starts;  // piece j covers [starts[j], starts[j + 1])
    std::vector<char> stream;  // piece j is one unit too large to hold: written as it goes
    size_t pieces() const { return starts.empty() ? 0 : starts.size() - 1; }
};

class Planner {
  public:
    Planner()
        : pieceBytes_(std::max<size_t>(tuning().reportPieceBytes, 1)),
          streamAbove_(tuning().reportStreamAbove) {}

    void add(Unit unit, size_t estimate) {
        const bool big = estimate > streamAbove_;
        if (plan_.starts.empty() ||
            (filled_ > 0 && (big || filled_ >= pieceBytes_ || plan_.stream.back()))) {
            plan_.starts.push_back(unit);
            plan_.stream.push_back(false);
            filled_ = 0;
        }
        plan_.stream.back() = big;
        filled_ += estimate;
    }
    Plan finish(Unit end) {
        if (!plan_.starts.empty()) {
            plan_.starts.push_back(end);
        }
        return std::move(plan_);
    }

  private:
    const size_t pieceBytes_;
    const size_t streamAbove_;
    Plan plan_;
    size_t filled_ = 0;
};

// Writes the pieces of a plan in order. They are formatted side by side into memory, at most
// a window of them ahead of the one being written; whichever thread finishes the piece that
// is due writes it and every finished one after it, so the writing goes on while the others
// format. A piece that is one unit too large to hold is formatted straight into the output
// in its turn. After a failed write nothing more is formatted.
template <typename Format>
void writePieces(ReportOut& out, const Plan& plan, const Format& format) {
    const size_t count = plan.pieces();
    if (count == 0) {
        return;
    }
    const size_t window = std::min(count, std::max<size_t>(2 * workerCount(), 2));
    std::vector<std::string> buffers(window);
    std::vector<char> ready(window, 0);
    std::mutex mutex;
    std::condition_variable turn;
    size_t next = 0;  // the first piece not written yet
    bool writing = false;
    bool stopped = false;  // a write failed, or formatting threw
    size_t waiting = 0;    // threads whose piece has no free buffer yet
    std::exception_ptr error;
    const auto wake = [&] {
        if (waiting > 0) {
            turn.notify_all();
        }
    };

    parallelFor(count, [&](size_t j) {
        const size_t slot = j % window;
        {
            std::unique_lock lock(mutex);
            if (j >= next + window && !stopped) {
                ++waiting;
                turn.wait(lock, [&] { return j < next + window || stopped; });
                --waiting;
            }
            if (stopped) {
                return;
            }
        }
        try {
            if (!plan.stream[j]) {
                PieceOut piece{buffers[slot]};
                format(j, piece);
            }
        } catch (...) {
            std::lock_guard lock(mutex);
            if (!error) {
                error = std::current_exception();
            }
            stopped = true;
            wake();
            return;
        }
        std::unique_lock lock(mutex);
        ready[slot] = 1;
        if (writing) {
            return;  // the writer takes it in its turn
        }
        writing = true;
        while (!stopped && next < count && ready[next % window]) {
            const size_t due = next;
            std::string& bytes = buffers[due % window];
            lock.unlock();
            try {
                if (plan.stream[due]) {
                    format(due, out);
                } else {
                    out.put(bytes);
                }
            } catch (...) {
                lock.lock();
                if (!error) {
                    error = std::current_exception();
                }
                stopped = true;
                break;
            }
            // A piece far larger than most would hold its memory until the report ends.
            if (bytes.capacity() > 4 * std::max<size_t>(tuning().reportPieceBytes, 1)) {
                std::string().swap(bytes);
            } else {
                bytes.clear();
            }
            lock.lock();
            ready[due % window] = 0;
            ++next;
            stopped = stopped || out.failed();
            wake();
        }
        writing = false;
        wake();
    });
    if (error) {
        std::rethrow_exception(error);
    }
}

// Calls fn(unit) for the units of the pieces [starts[j], starts[j + 1]).
template <typename Fn>
void forEachUnit(const Plan& plan, size_t j, const std::vector<Log>& logs,
                 ReportPositions positions, Fn fn) {
    Unit at = plan.starts[j];
    const Unit end = plan.starts[j + 1];
    while (at.p < end.p || (at.p == end.p && at.k < end.k)) {
        const Log& log = logs[static_cast<size_t>(positions[at.p])];
        fn(at, log);
        if (++at.k >= static_cast<int64_t>(log.lineNum.size())) {
            at = {at.p + 1, -1};
        }
    }
}

template <typename Out>
void putTextLine(Out& out, const Log& log, TimeForm form) {
    putNumber(out, static_cast<int64_t>(log.lineNum.size()));
    out.put("x ");
    out.put(Log::rawValue(log.title));
    out.put(' ');
    putShown<Form::text>(out, log.process);
    out.put(' ');
    putShown<Form::text>(out, shownText(log));
    out.put(" | ");
    // From the earliest to the latest stamp, which in a file whose stamps go back are not
    // the first and the last occurrence's.
    const auto span = dateSpan(log);
    const double earliest = span ? span->first : log.dateAtLine.front();
    const double latest = span ? span->second : log.dateAtLine.back();
    if (form == TimeForm::iso) {
        thread_local IsoTextCache isoTexts;
        out.put(isoTexts.format(earliest));
        if (log.lineNum.size() >= 2) {
            out.put(" - ");
            out.put(isoTexts.format(latest));
        }
    } else {
        ShortTextCache& dates = shortTexts();
        out.put(dates.format(earliest));
        if (log.lineNum.size() >= 2) {
            out.put(" - ");
            out.put(dates.format(latest));
        }
    }
    out.put('\n');
}

// The values of each placeholder, most frequent first, and how many occurrences had
// another: "values": [[{"value": "alice", "count": 12}, ...], ...], "others": [3, ...].
template <typename Out>
void putJsonValues(Out& out, const Log& log) {
    const std::vector<HoleValues> holes = holeValues(log);
    out.put(", \"values\": [");
    for (size_t h = 0; h < holes.size(); ++h) {
        out.put(h == 0 ? "[" : ", [");
        for (size_t k = 0; k < holes[h].top.size(); ++k) {
            out.put(k == 0 ? "{\"value\": " : ", {\"value\": ");
            putJsonString(out, holes[h].top[k].value);
            out.put(", \"count\": ");
            putNumber(out, holes[h].top[k].count);
            out.put('}');
        }
        out.put(']');
    }
    out.put("], \"others\": [");
    for (size_t h = 0; h < holes.size(); ++h) {
        if (h > 0) {
            out.put(", ");
        }
        putNumber(out, holes[h].others);
    }
    out.put(']');
}

// What a unit adds to the output, about: its texts and the fixed text around them.
constexpr size_t UNIT_OVERHEAD = 64;

// Of a record with n occurrences: the head for k = -1, else occurrence k; the end of the
// record comes with its last occurrence (or its head when it has none). As JSON Lines a
// record is a line of its own; in the document records are the items of one array.
template <typename Out>
void putJsonUnit(Out& out, const Log& log, int64_t id, Unit unit, bool jsonLines,
                 const OccurrenceFiles* files) {
    const size_t n = log.lineNum.size();
    const std::string_view close = jsonLines ? "]}\n" : "]}";
    if (unit.k < 0) {
        if (!jsonLines) {
            out.put(unit.p == 0 ? "\n" : ",\n");
        }
        out.put("{\"id\": ");
        putNumber(out, id);
        out.put(", \"title\": \"");
        out.put(Log::rawValue(log.title));
        out.put("\", \"process\": ");
        putJsonString(out, log.process);
        out.put(", \"text\": ");
        putJsonString(out, log.text);
        if (log.logTemplate != nullptr) {
            out.put(", \"template\": ");
            putJsonString(out, shownText(log));
        }
        out.put(", \"count\": ");
        putNumber(out, static_cast<int64_t>(n));
        if (!log.dateAtLine.empty()) {
            out.put(", \"first\": \"");
            putIsoInstant(out, log.dateAtLine.front());
            out.put("\", \"last\": \"");
            putIsoInstant(out, log.dateAtLine.back());
            out.put('"');
        }
        if (log.logTemplate != nullptr) {
            putJsonValues(out, log);
        }
        out.put(", \"occurrences\": [");
        if (n == 0) {
            out.put(close);
        }
        return;
    }
    const auto k = static_cast<size_t>(unit.k);
    out.put(k == 0 ? "{\"line\": " : ", {\"line\": ");
    if (files != nullptr) {
        const SetOrigin& origin = (*files->origins)[static_cast<size_t>(log.lineNum[k])];
        putNumber(out, origin.line());
        out.put(", \"file\": ");
        putJsonString(out, (*files->names)[origin.file()]);
    } else {
        putNumber(out, log.lineNum[k]);
    }
    out.put(", \"time\": \"");
    putIsoInstant(out, log.dateAtLine[k]);
    out.put("\", \"thread\": ");
    putJsonString(out, log.threadAtLine[k]);
    out.put(", \"trace\": ");
    putJsonString(out, log.traceAtLine[k]);
    out.put('}');
    if (k + 1 == n) {
        out.put(close);
    }
}

int64_t idAt(const std::vector<Log>& logs, size_t position, const std::vector<int64_t>* ids) {
    return ids != nullptr && position < ids->size() ? (*ids)[position] : logs[position].id();
}

// The records at `positions`, each with all its occurrences, formatted side by side in
// pieces and written in order.
void writeJsonRecords(ReportOut& out, const std::vector<Log>& logs, ReportPositions positions,
                      const std::vector<int64_t>* ids, bool jsonLines,
                      const OccurrenceFiles* files) {
    Planner planner;
    for (size_t p = 0; p < positions.size(); ++p) {
        const Log& log = logs[static_cast<size_t>(positions[p])];
        planner.add({p, -1}, 2 * UNIT_OVERHEAD + log.process.size() + 2 * log.text.size());
        auto thread = log.threadAtLine.begin();
        auto trace = log.traceAtLine.begin();
        const size_t n = log.lineNum.size();
        auto line = log.lineNum.begin();
        for (size_t k = 0; k < n; ++k, ++thread, ++trace, ++line) {
            const size_t name =
                files == nullptr
                    ? 0
                    : (*files->names)[(*files->origins)[static_cast<size_t>(*line)].file()].size();
            planner.add({p, static_cast<int64_t>(k)},
                        UNIT_OVERHEAD + name + thread->size() + trace->size());
        }
    }
    const Plan plan = planner.finish({positions.size(), -1});
    writePieces(out, plan, [&](size_t j, auto& piece) {
        forEachUnit(plan, j, logs, positions, [&](Unit unit, const Log& log) {
            const auto at = static_cast<size_t>(positions[unit.p]);
            putJsonUnit(piece, log, idAt(logs, at, ids), unit, jsonLines, files);
        });
    });
}

}  // namespace

ReportOut::ReportOut(ReportSink sink)
    : sink_(std::move(sink)), block_(std::max<size_t>(tuning().reportOutputBlock, 1)) {
    buffer_.reserve(block_);
}

void ReportOut::put(std::string_view s) {
    while (s.size() >= block_ - buffer_.size()) {
        const size_t room = block_ - buffer_.size();
        if (buffer_.empty()) {
            // A whole block of the text goes as it stands, without a copy.
            if (error_ == 0) {
                error_ = sink_(s.substr(0, block_));
            }
        } else {
            buffer_.append(s.substr(0, room));
            flush();
        }
        s.remove_prefix(room);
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
                     const std::vector<int64_t>& positions, TimeForm form) {
    writeTextReport(out, logs, ReportPositions(positions), form);
}

void writeTextReport(ReportOut& out, const std::vector<Log>& logs, ReportPositions positions,
                     TimeForm form) {
    Planner planner;
    for (size_t p = 0; p < positions.size(); ++p) {
        const Log& log = logs[static_cast<size_t>(positions[p])];
        planner.add({p, -1}, UNIT_OVERHEAD + log.process.size() + log.text.size());
    }
    const Plan plan = planner.finish({positions.size(), -1});
    writePieces(out, plan, [&](size_t j, auto& piece) {
        for (size_t p = plan.starts[j].p; p < plan.starts[j + 1].p; ++p) {
            putTextLine(piece, logs[static_cast<size_t>(positions[p])], form);
        }
    });
}

void writeJsonReport(ReportOut& out, const Data::LoadResult& result, EquatableDate startingDate,
                     const std::vector<Log>& logs, const std::vector<int64_t>& positions,
                     const std::vector<int64_t>* ids, const OccurrenceFiles* files) {
    writeJsonReport(out, result, startingDate, logs, ReportPositions(positions), ids, files);
}

void writeJsonReport(ReportOut& out, const Data::LoadResult& result, EquatableDate startingDate,
                     const std::vector<Log>& logs, ReportPositions positions,
                     const std::vector<int64_t>* ids, const OccurrenceFiles* files) {
    out.put("{\"lines\": ");
    putNumber(out, result.lines);
    out.put(", \"logs\": ");
    putNumber(out, result.logs);
    out.put(", \"discarded\": ");
    putNumber(out, result.discarded);
    out.put(", \"startingDate\": \"");
    out.put(isoDay(startingDate.d));
    out.put("\", \"records\": [");
    writeJsonRecords(out, logs, positions, ids, false, files);
    if (!out.failed()) {
        out.put("]}\n");
    }
}

void writeJsonLinesReport(ReportOut& out, const std::vector<Log>& logs,
                          const std::vector<int64_t>& positions, const std::vector<int64_t>* ids,
                          const OccurrenceFiles* files) {
    writeJsonLinesReport(out, logs, ReportPositions(positions), ids, files);
}

void writeJsonLinesReport(ReportOut& out, const std::vector<Log>& logs, ReportPositions positions,
                          const std::vector<int64_t>* ids, const OccurrenceFiles* files) {
    writeJsonRecords(out, logs, positions, ids, true, files);
}
