/*
 * Writes log text in which one message recurs under the levels error and MISSING, either as a
 * generated day or mixed into an existing log. Both ways build lines with joinLine and pass them
 * to the sink in blocks of about 4 MiB; a sink that returns false ends the run. The inserter's put
 * takes blocks cut anywhere, and finish must follow the last one to write what is still buffered.
 */
#include "MissingJoins.h"

#include <cstdio>

#include "LogGenerator.h"

namespace {

constexpr size_t BLOCK = size_t{1} << 22;
// "yyyy-MM-dd HH:mm:ss,SSS " and the "[" of the level.
constexpr size_t STAMP = 24;

// stamp brings its own trailing space. Of the message only digits depend on n: 100 gives wd-4,
// Node 3 and 1100 ms.
void joinLine(std::string& out, std::string_view stamp, bool missing, int64_t n) {
    out += stamp;
    out += missing ? "[MISSING]" : "[error]";
    out += " [wd-";
    out += std::to_string(n % 8);
    out += "] [Cluster] - Node ";
    out += std::to_string(n % 97);
    out += " lost in ";
    out += std::to_string(1000 + n % 9000);
    out += " ms\n";
}

bool isEntryLine(std::string_view line) {
    return line.size() > STAMP && line[0] >= '0' && line[0] <= '9' && line[STAMP - 1] == ' ' &&
           line[STAMP] == '[';
}

}  // namespace

bool generateMissingJoins(int64_t errors, int64_t missing, int64_t day,
                          const std::function<bool(std::string_view)>& sink) {
    const std::string date = formatDay(day);
    const int64_t total = errors + missing;
    std::string out;
    out.reserve(BLOCK);
    for (int64_t i = 0; i < total; ++i) {
        // Spreads the lines over the day in milliseconds: with total 4, i = 3 gives 64,800,000, or
        // 18:00. As i stays below total, 24:00 is never reached.
        const int64_t at = total > 0 ? i * 86'400'000 / total : 0;
        char stamp[40];
        std::snprintf(stamp, sizeof stamp, "%s %02d:%02d:%02d,%03d ", date.c_str(),
                      static_cast<int>(at / 3'600'000), static_cast<int>(at / 60'000 % 60),
                      static_cast<int>(at / 1000 % 60), static_cast<int>(at % 1000));
        const bool isMissing = i >= errors;
        joinLine(out, stamp, isMissing, i);
        if (isMissing && i % 50 == 3) {
            out += "\tat Watchdog.run(Watchdog.java:88)\n";
        }
        // Flushing 512 bytes early leaves room in the reserved buffer for one more line and its
        // trace.
        if (out.size() >= BLOCK - 512) {
            if (!sink(out)) {
                return false;
            }
            out.clear();
        }
    }
    return out.empty() || sink(out);
}

MissingJoinInserter::MissingJoinInserter(int64_t every, std::function<bool(std::string_view)> sink)
    : every_(every < 1 ? 1 : every), sink_(std::move(sink)) {
    out_.reserve(BLOCK + 4096);
}

bool MissingJoinInserter::put(std::string_view block) {
    size_t begin = 0;
    while (begin < block.size()) {
        const size_t end = block.find('\n', begin);
        if (end == std::string_view::npos) {
            partial_.append(block.substr(begin));
            break;
        }
        if (partial_.empty()) {
            if (!line(block.substr(begin, end - begin))) {
                return false;
            }
        } else {
            partial_.append(block.substr(begin, end - begin));
            // A moved-from string has no promised content, so partial_ is cleared before it takes
            // the next tail.
            const std::string whole = std::move(partial_);
            partial_.clear();
            if (!line(whole)) {
                return false;
            }
        }
        begin = end + 1;
    }
    return true;
}

bool MissingJoinInserter::line(std::string_view text) {
    out_.append(text);
    out_.push_back('\n');
    if (isEntryLine(text) && ++entries_ % every_ == 0) {
        // The slice is in range because isEntryLine asks for more than STAMP characters. inserted_
        // 0, 1, 2 give error, MISSING, MISSING.
        joinLine(out_, text.substr(0, STAMP), inserted_ % 3 != 0, inserted_);
        ++inserted_;
    }
    if (out_.size() >= BLOCK) {
        if (!sink_(out_)) {
            return false;
        }
        out_.clear();
    }
    return true;
}

// The tail bypasses line(), so it is not counted and no line is added after it.
bool MissingJoinInserter::finish() {
    // A last line without its "\n" stays without one.
    out_.append(partial_);
    partial_.clear();
    const bool ok = out_.empty() || sink_(out_);
    out_.clear();
    return ok;
}
