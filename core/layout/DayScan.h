#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>
#include <optional>
#include <string_view>

#include "core/layout/Dates.h"
#include "core/input/File.h"

class Layout;

// The day a line is stamped with: the line holds a blank and its first ten characters
// read as "yyyy-MM-dd".
std::optional<double> dayStampOf(std::string_view line);

struct DayScanProgress {
    int64_t line = 0;  // a multiple of 99
    int64_t lineCount = 0;
    int64_t numDays = 0;  // days in the index before `line` is examined
};

// Builds the per-day index of all lines, in order of first occurrence. The work is spread
// over threads in ordered chunks; progress is reported with exact numbers for some line
// indices that are multiples of 99, in ascending order.
LoadingDatesData scanDays(const Lines& lines,
                          const std::function<void(const DayScanProgress&)>& progress = {});
// The same for a line layout: a line is dated when the layout reads its timestamp, and its
// day is the UTC day of that timestamp.
// `cancelled` is asked between waves; true ends the scan early with the days found so far,
// which nobody is to use.
LoadingDatesData scanDays(const Lines& lines, const Layout& layout,
                          const std::function<void(const DayScanProgress&)>& progress = {},
                          const std::function<bool()>& cancelled = {});

// The day scan of the default layout, done while the file is read (File's LineScan): the
// index it leaves is the one scanDays gives for the same lines with the default layout.
class StandardDayScan final : public LineScan {
  public:
    StandardDayScan();
    ~StandardDayScan() override;
    StandardDayScan(const StandardDayScan&) = delete;
    StandardDayScan& operator=(const StandardDayScan&) = delete;

    void begin(size_t parts) override;
    void scan(size_t part, size_t first, const LineRun& lines) override;
    void end(const std::vector<size_t>& firstLines) override;
    // Once every line was seen.
    const std::optional<LoadingDatesData>& index() const { return index_; }
    // Given the index of the lines seen so far whenever it gained a day, on the scanning
    // thread: when the scan is of one part, which sees the lines in order.
    void observe(std::function<void(const LoadingDatesData& soFar)> observer) {
        observer_ = std::move(observer);
    }

  private:
    struct Part;
    std::vector<std::unique_ptr<Part>> parts_;
    std::optional<LoadingDatesData> index_;
    std::function<void(const LoadingDatesData&)> observer_;
    size_t observedDays_ = 0;
};

// The progress steps scanDays publishes for a file of `lineCount` lines whose index it
// built, for an index found otherwise.
// `cancelled` is asked before each step, as the scan asks it between its waves.
void publishScanProgress(const LoadingDatesData& index, size_t lineCount,
                         const std::function<void(const DayScanProgress&)>& progress,
                         const std::function<bool()>& cancelled = {});
