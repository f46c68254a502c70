#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/document/Data.h"
#include "core/document/RecordList.h"
#include "views/list/LogView.h"
#include "core/query/RangeTrim.h"
#include "views/list/Sparkline.h"
#include "core/query/Timeline.h"

// The records the list shows: the document model's list (a snapshot it holds for as long as
// they are on view, so the rows may point into it), or, while a time range is chosen,
// each trimmed to its occurrences inside it (counts, time ranges, charts and details then all
// follow the range), with those that have none left out. A list of several files may be
// narrowed first to some of its files in the same way: each record keeps the occurrences of
// those files only, and one with none there is left out. It also holds the timeline of those
// records before the range (the whole list, or the files picked), built once per list (after
// the list is first painted, so that a new list shows as soon as it would without it), from
// which the rows draw their charts and the strip its counts.
class ShownRecords : public LogSource, public RowTimeline {
  public:
    // Until it takes the document model's first list, it shows an empty one of its own.
    explicit ShownRecords(Data& data) : data_(data), list_(std::make_shared<const RecordList>()) {}

    // LogSource
    const std::vector<Log>& records() const override;
    int64_t openIdAt(size_t position) const override;
    std::vector<int64_t> alikeIds(const Log& log) const override;
    std::string filePath() const override { return data_.getFilePath(); }
    std::shared_ptr<const SetFiles> setFiles() const override;
    std::shared_ptr<const File> file() const override { return list_->file; }
    const RowTimeline* rowTimeline() const override;

    // RowTimeline
    Sparkline sparkline(const Log& log, int columns) const override;
    uint64_t generation() const override { return generation_; }

    // The document model's list these records are, held for as long as they are shown.
    const Records& list() const { return list_; }
    // Another list of the document model (a new one, or the list grown): a range, if one is
    // chosen, trims the new records, and the timeline is empty until it is built for it.
    void takeList(Records list);
    // The list grew into `list`: its records at `changed` (ascending) gained occurrences and
    // those from `first` on are new; the others are those of the list held, at the same
    // positions. The timeline is counted again for those only, while its buckets stay; false
    // when it must be built anew, and it is empty until then.
    bool takeGrowth(Records list, const std::vector<size_t>& changed, size_t first);
    // The timeline of the list, for about `targetBuckets` buckets.
    void rebuildTimeline(uint32_t targetBuckets);
    const Timeline& timeline() const { return timeline_; }

    const std::optional<TimeRange>& range() const { return range_; }
    void setRange(std::optional<TimeRange> range);

    // For a list of several files: which of its files (by their number in the set) the
    // records are narrowed to; none shows every file. A choice that does not fit the list's
    // files is not applied. The timeline is empty until it is built again.
    void setPickedFiles(std::optional<std::vector<bool>> picked);
    const std::optional<std::vector<bool>>& pickedFiles() const { return picked_; }
    // Whether the records are narrowed to some of the files.
    bool narrowedToFiles() const { return narrowed_.has_value(); }
    // What the timeline counts and a range trims: the list, or its records narrowed to the
    // files picked. Positions the strip is given are into these.
    const std::vector<Log>& base() const;

    // Grows whenever records() is replaced: a new list or another range.
    uint64_t version() const { return version_; }
    // The position in the document model's list of the record at `position` of records().
    int64_t originOf(int64_t position) const;

    // The position in records() of the record with this id.
    std::optional<size_t> positionOfId(int64_t id) const;

  private:
    void narrow();
    void retrim();
    // The position in base() of the record at `position` of records().
    int64_t basePosition(int64_t position) const;
    // Indexes records() by id where it is not already in the order of its ids.
    void indexIds();

    Data& data_;
    Records list_;
    Timeline timeline_;
    std::optional<TimeRange> range_;
    std::optional<std::vector<bool>> picked_;
    std::optional<TrimmedLogs> narrowed_;
    TrimmedLogs trimmed_;
    // (id, position) of records(), by id; empty when records() ascends by id, as a parsed
    // list does.
    std::vector<std::pair<int64_t, size_t>> byId_;
    uint64_t version_ = 0;
    uint64_t generation_ = 0;
};
