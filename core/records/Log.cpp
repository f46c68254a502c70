/*
 * Gives a merged record its lookups by line, its equality and its hash. The lookups share one
 * path: positionOf turns a line into an index, and that index reads the column parallel to
 * lineNum. Equality and hashing follow the same notion of an equal date, so that equal records
 * hash alike.
 */
#include "core/records/Log.h"

#include <algorithm>
#include <bit>
#include <string_view>

#include "core/records/Templates.h"

namespace {

// Indexed by the numeric value of LogTitle, so the order must be that of the enum.
constexpr std::string_view RAW_TITLES[] = {"ERROR",   "WARN",  "INFO",  "FATAL",
                                           "MISSING", "DEBUG", "TRACE", "NONE"};
static_assert(std::size(RAW_TITLES) == Log::TITLE_COUNT);
// The titles whose raw text titleFromRawValue reads.
constexpr size_t READ_BACK_TITLES = 5;

// Absent dates are NaN, and two absent dates are the same value.
bool sameDate(double a, double b) {
    // NaN is unequal even to itself, so with == alone a record with an absent date would differ
    // from its own copy.
    return a == b || (std::isnan(a) && std::isnan(b));
}

bool sameDates(const Column<double>& a, const Column<double>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), sameDate);
}

class Hasher {
  public:
    void add(uint64_t v) {
        // Boost's hash_combine widened to 64 bits: cheap, and order-sensitive.
        state_ ^= v + 0x9e3779b97f4a7c15ULL + (state_ << 6) + (state_ >> 2);
    }
    // Hashes the characters, not the address: equal texts in different buffers give the same
    // value.
    void add(std::string_view s) { add(static_cast<uint64_t>(std::hash<std::string_view>{}(s))); }
    void add(double d) {
        // Values equal under sameDate hash alike: every NaN, and both zeros.
        if (std::isnan(d)) {
            add(static_cast<uint64_t>(0x7ff8000000000000ULL));
        } else {
            add(std::bit_cast<uint64_t>(d == 0 ? 0.0 : d));
        }
    }
    size_t value() const { return static_cast<size_t>(state_); }

  private:
    uint64_t state_ = 0;
};

template <typename T>
void addAll(Hasher& h, const Column<T>& values) {
    // The length separates one field's list from the next.
    h.add(static_cast<uint64_t>(values.size()));
    for (const T& v : values) {
        // A signed integer converts equally well to uint64_t and to double, so without the cast
        // the call to add would be ambiguous.
        if constexpr (std::is_integral_v<T>) {
            h.add(static_cast<uint64_t>(v));
        } else {
            h.add(v);
        }
    }
}

// Compares contents, since equal templates may be separate objects; a null one equals only another
// null.
bool sameTemplate(const LogTemplate* a, const LogTemplate* b) {
    if (a == nullptr || b == nullptr) {
        return a == b;
    }
    return a->text == b->text && a->whole == b->whole && a->holes == b->holes;
}

}  // namespace

std::string_view Log::rawValue(Title title) {
    const auto index = static_cast<size_t>(title);
    return index < std::size(RAW_TITLES) ? RAW_TITLES[index] : std::string_view{};
}

std::optional<Log::Title> Log::titleFromRawValue(std::string_view raw) {
    for (size_t k = 0; k < READ_BACK_TITLES; ++k) {
        if (RAW_TITLES[k] == raw) {
            return static_cast<Title>(k);
        }
    }
    return std::nullopt;
}

std::optional<size_t> Log::positionOf(int64_t line) const {
    // The stretches of a shared column are ascending one after another, so each is searched
    // on its own until the line is passed.
    std::optional<size_t> found;
    size_t before = 0;
    bool passed = false;
    lineNum.forEachSpan([&](const int64_t* data, size_t size) {
        if (passed) {
            return;
        }
        const int64_t* it = std::lower_bound(data, data + size, line);
        if (it != data + size) {
            passed = true;
            if (*it == line) {
                found = before + static_cast<size_t>(it - data);
            }
        }
        before += size;
    });
    return found;
}

// Empty when the record lacks the line, when the column is too short for it, or when the date
// there is NaN.
std::optional<double> Log::dateAt(int64_t line) const {
    const std::optional<size_t> k = positionOf(line);
    if (!k || *k >= dateAtLine.size() || std::isnan(dateAtLine[*k])) {
        return std::nullopt;
    }
    return dateAtLine[*k];
}

std::optional<std::string_view> Log::threadAt(int64_t line) const {
    const std::optional<size_t> k = positionOf(line);
    if (!k || *k >= threadAtLine.size()) {
        return std::nullopt;
    }
    return threadAtLine[*k];
}

std::optional<std::string_view> Log::traceAt(int64_t line) const {
    const std::optional<size_t> k = positionOf(line);
    if (!k || *k >= traceAtLine.size()) {
        return std::nullopt;
    }
    return traceAtLine[*k];
}

bool Log::operator==(const Log& other) const {
    return lineNum == other.lineNum && sameDates(dateAtLine, other.dateAtLine) &&
           title == other.title && threadAtLine == other.threadAtLine && process == other.process &&
           text == other.text && traceAtLine == other.traceAtLine &&
           sameTemplate(logTemplate, other.logTemplate);
}

// The template is left out, which keeps equal records hashing alike; records that differ only in
// it share a hash and are told apart by operator==.
size_t hashValue(const Log& log) {
    Hasher h;
    addAll(h, log.lineNum);
    addAll(h, log.dateAtLine);
    h.add(Log::rawValue(log.title));
    addAll(h, log.threadAtLine);
    h.add(log.process);
    h.add(log.text);
    addAll(h, log.traceAtLine);
    return h.value();
}
