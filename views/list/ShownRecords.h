#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/document/Data.h"
#include "views/list/LogView.h"
#include "core/query/RangeTrim.h"
#include "views/list/Sparkline.h"
#include "core/query/Timeline.h"

// The records the list shows: the document model's own, or, while a time range is chosen,
// each trimmed to its occurrences inside it (counts, time ranges, charts and details then all
// follow the range), with those that have none left out. It also holds the timeline of the
// document model's list, built once per list (after the list is first painted, so that a new
// list shows as soon as it would without it), from which the rows draw their charts.
class ShownRecords : public LogSource, public RowTimeline {
  public:
    explicit ShownRecords(Data& data) : data_(data) {}

    // LogSource
    const std::vector<Log>& records() const override;
    void toggleShowDetails(const Log& log) override;
    std::string filePath() const override { return data_.getFilePath(); }
    const RowTimeline* rowTimeline() const override;

    // RowTimeline
    Sparkline sparkline(const Log& log, int columns) const override;
    uint64_t generation() const override { return generation_; }

    // The document model has a new list: a range, if one is chosen, trims the new records,
    // and the timeline is empty until it is built for the new list.
    void listReplaced();
    // The document model's list only grew (Data::ListGrowth): the timeline is counted again
    // for the records that changed or came, when its buckets stay; false when it must be
    // built anew, and it is empty until then.
    bool listGrew(const std::vector<size_t>& changed, size_t first);
    // The timeline of the list, for about `targetBuckets` buckets.
    void rebuildTimeline(uint32_t targetBuckets);
    const Timeline& timeline() const { return timeline_; }

    const std::optional<TimeRange>& range() const { return range_; }
    void setRange(std::optional<TimeRange> range);

    // Grows whenever records() is replaced: a new list or another range.
    uint64_t version() const { return version_; }
    // The position in the document model's list of the record at `position` of records().
    int64_t originOf(int64_t position) const;

  private:
    void retrim();

    Data& data_;
    Timeline timeline_;
    std::optional<TimeRange> range_;
    TrimmedLogs trimmed_;
    uint64_t version_ = 0;
    uint64_t generation_ = 0;
};
