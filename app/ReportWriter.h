#pragma once

// The headless report's two output forms, apart from the loading and the command line, so
// that they can be driven with any records (the fuzz target does).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/document/Data.h"
#include "core/document/SetLoad.h"
#include "core/layout/Dates.h"
#include "core/records/Log.h"

// Takes the report's bytes; returns 0 when all were written, else the errno of the failure.
using ReportSink = std::function<int(std::string_view bytes)>;

// Gathers output into a buffer of bounded size and hands it to the sink whenever it fills,
// so a record of any size is written with a fixed amount of memory. After the first failed
// write nothing more is written.
class ReportOut {
  public:
    explicit ReportOut(ReportSink sink);
    void put(std::string_view s);
    void put(char c) {
        buffer_.push_back(c);
        if (buffer_.size() >= block_) {
            flush();
        }
    }
    // Writes what is left; the errno of the first failed write, or 0.
    int finish();
    bool failed() const { return error_ != 0; }

  private:
    void flush();

    ReportSink sink_;
    const size_t block_;
    std::string buffer_;
    int error_ = 0;
};

// The positions in `logs` of the records a report writes, in order: a list of them, or every
// record as it stands, which a whole list of millions of records needs no memory for.
class ReportPositions {
  public:
    explicit ReportPositions(const std::vector<int64_t>& positions)
        : list_(&positions), size_(positions.size()) {}
    static ReportPositions every(size_t count) { return {Every{}, count}; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    int64_t operator[](size_t p) const {
        return list_ != nullptr ? (*list_)[p] : static_cast<int64_t>(p);
    }

  private:
    struct Every {};
    ReportPositions(Every /*every*/, size_t count) : size_(count) {}
    const std::vector<int64_t>* list_ = nullptr;
    size_t size_;
};

// One line per record: count, level, process, message and time range (earliest to latest). Texts are decoded for
// display, and every control character but tab is shown as an escape (\x1b, \u009b), so a log
// line cannot move the cursor, clear the screen or retitle the terminal it is printed on; so
// are the characters that draw nothing but reorder or hide the text around them (\u202e,
// \u200b, utf8::isInvisibleFormat), in JSON too, so a message cannot show reversed.
// How the text report writes times: the window's "December 16, 2026 at 8:43 AM", or ISO
// 8601 to the millisecond with the zone's offset. Both are in the display zone.
enum class TimeForm { text, iso };
void writeTextReport(ReportOut& out, const std::vector<Log>& logs,
                     const std::vector<int64_t>& positions, TimeForm form = TimeForm::text);
void writeTextReport(ReportOut& out, const std::vector<Log>& logs, ReportPositions positions,
                     TimeForm form = TimeForm::text);
// Where the occurrences of a set's records lie (SetLoad.h): their lineNum are ordinals into
// `origins`, whose files are named by `names`. With it every occurrence gives its file's line
// and "file"; without it, the line is lineNum as it stands.
struct OccurrenceFiles {
    const std::vector<std::string>* names = nullptr;
    const std::vector<SetOrigin>* origins = nullptr;
};
// One JSON object: the numbers of the load result, the starting day and every record with
// its count, the times of its first and last occurrences, and all its occurrences. `ids`,
// when given, holds each record's id by position: a record trimmed to a time range keeps the
// id it has in the whole list.
void writeJsonReport(ReportOut& out, const Data::LoadResult& result, EquatableDate startingDate,
                     const std::vector<Log>& logs, const std::vector<int64_t>& positions,
                     const std::vector<int64_t>* ids = nullptr,
                     const OccurrenceFiles* files = nullptr);
void writeJsonReport(ReportOut& out, const Data::LoadResult& result, EquatableDate startingDate,
                     const std::vector<Log>& logs, ReportPositions positions,
                     const std::vector<int64_t>* ids = nullptr,
                     const OccurrenceFiles* files = nullptr);
// The same records as JSON Lines: one record object per line and nothing else, for tools that
// read a stream a line at a time.
void writeJsonLinesReport(ReportOut& out, const std::vector<Log>& logs,
                          const std::vector<int64_t>& positions,
                          const std::vector<int64_t>* ids = nullptr,
                          const OccurrenceFiles* files = nullptr);
void writeJsonLinesReport(ReportOut& out, const std::vector<Log>& logs, ReportPositions positions,
                          const std::vector<int64_t>* ids = nullptr,
                          const OccurrenceFiles* files = nullptr);
