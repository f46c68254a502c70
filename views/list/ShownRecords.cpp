/*
 * Serves records in up to two stages: the held list narrowed to the picked files, then trimmed to
 * the chosen time range. A change to one stage reruns those after it, ending with the id index,
 * since each reads what the stage before left. Positions go back the other way, from records()
 * through base() to the list, by the origins that each stage keeps. The timeline counts base(), so
 * a changed file choice empties it while a changed range does not.
 */
#include "views/list/ShownRecords.h"

#include "core/document/RecordList.h"

#include <algorithm>

#include "core/base/Parallel.h"

std::shared_ptr<const SetFiles> ShownRecords::setFiles() const {
    return list_->set;
}

const std::vector<Log>& ShownRecords::base() const {
    return narrowed_ ? narrowed_->logs : list_->logs;
}

// The reference points into the list, the narrowed records or the trimmed ones, so a change of
// list, files or range may leave it dangling.
const std::vector<Log>& ShownRecords::records() const {
    return range_ ? trimmed_.logs : base();
}

// `position` must lie within records(): past the end of trimmed or narrowed records originOf()
// gives -1, which is no index into the list.
int64_t ShownRecords::openIdAt(size_t position) const {
    const auto origin = static_cast<size_t>(originOf(static_cast<int64_t>(position)));
    return list_->logs[origin].id();
}

std::vector<int64_t> ShownRecords::alikeIds(const Log& log) const {
    // Of the whole list: those outside the range open with it too, for when it is cleared.
    std::vector<int64_t> ids;
    for (const Log& entry : list_->logs) {
        if (entry.text == log.text && entry.title == log.title) {
            ids.push_back(entry.id());
        }
    }
    return ids;
}

std::optional<size_t> ShownRecords::positionOfId(int64_t id) const {
    if (!byId_.empty()) {
        // Zero is the smallest position, so the search lands on the first pair with this id: with
        // (7, 2) and (7, 5), looking for 7 gives 2.
        auto found = std::lower_bound(byId_.begin(), byId_.end(), std::make_pair(id, size_t{0}));
        if (found != byId_.end() && found->first == id) {
            return found->second;
        }
        return std::nullopt;
    }
    const std::vector<Log>& shown = records();
    auto found = std::lower_bound(shown.begin(), shown.end(), id,
                                  [](const Log& log, int64_t value) { return log.id() < value; });
    if (found != shown.end() && found->id() == id) {
        return static_cast<size_t>(found - shown.begin());
    }
    return std::nullopt;
}

void ShownRecords::indexIds() {
    // Cleared before the early return, because an empty index tells positionOfId() that records()
    // itself can be searched by id.
    byId_.clear();
    const std::vector<Log>& shown = records();
    const auto ascending = [](const Log& a, const Log& b) { return a.id() < b.id(); };
    if (std::is_sorted(shown.begin(), shown.end(), ascending)) {
        return;
    }
    byId_.reserve(shown.size());
    for (size_t i = 0; i < shown.size(); ++i) {
        byId_.emplace_back(shown[i].id(), i);
    }
    std::sort(byId_.begin(), byId_.end());
}

const RowTimeline* ShownRecords::rowTimeline() const {
    return timeline_.empty() ? nullptr : this;
}

int64_t ShownRecords::basePosition(int64_t position) const {
    if (!range_) {
        return position;
    }
    const auto p = static_cast<size_t>(position);
    return p < trimmed_.origins.size() ? trimmed_.origins[p] : -1;
}

// Undoes the range first, then the files. With range origins {2, 5} and file origins {0, 3, 4, 8,
// 9, 12}, position 1 is 5 in base() and 12 in the list.
int64_t ShownRecords::originOf(int64_t position) const {
    const int64_t at = basePosition(position);
    if (!narrowed_ || at < 0) {
        return at;
    }
    const auto p = static_cast<size_t>(at);
    return p < narrowed_->origins.size() ? narrowed_->origins[p] : -1;
}

Sparkline ShownRecords::sparkline(const Log& log, int columns) const {
    Sparkline line;
    if (timeline_.empty() || columns <= 0) {
        return line;
    }
    const std::optional<size_t> position = positionOfId(log.id());
    // The timeline counts base(): a record's place there.
    const int64_t origin = position ? basePosition(static_cast<int64_t>(*position)) : -1;
    if (origin < 0) {
        return line;
    }
    const BucketScale& scale = timeline_.scale();
    const auto width = static_cast<uint32_t>(columns);
    if (range_) {
        const std::vector<Timeline::Entry> entries =
            timeline_.entriesIn(static_cast<size_t>(origin), *range_, log);
        line.columns = chartColumns(entries, scale.count, width);
        const double span = static_cast<double>(scale.widthMs) * scale.count;
        line.hasRange = true;
        // With an origin of 1000 and 100 buckets of 10 ms, the span is 1000 ms and a range from
        // 1250 begins at 0.25. Values outside 0 to 1 are left for paint() to clamp.
        line.rangeBegin = static_cast<double>(range_->sinceMs - scale.originMs) / span;
        line.rangeEnd = static_cast<double>(range_->untilMs - scale.originMs) / span;
    } else {
        line.columns =
            chartColumns(timeline_.entries(static_cast<size_t>(origin)), scale.count, width);
    }
    return line;
}

void ShownRecords::takeList(Records list) {
    list_ = std::move(list);
    // Emptied before retrim(), which asks the timeline about positions in base(): the old one
    // would answer for the old list's records.
    timeline_ = Timeline();
    ++generation_;
    narrow();
    retrim();
}

void ShownRecords::setPickedFiles(std::optional<std::vector<bool>> picked) {
    if (picked == picked_) {
        return;
    }
    picked_ = std::move(picked);
    timeline_ = Timeline();
    ++generation_;
    narrow();
    retrim();
}

void ShownRecords::narrow() {
    const std::shared_ptr<const SetFiles>& set = list_->set;
    const bool fits = picked_ && set && picked_->size() == set->paths.size();
    // Picking every file counts as no narrowing, so base() stays the list itself. A choice that
    // does not fit stays in picked_ and is tried again on the next list.
    if (!fits || std::all_of(picked_->begin(), picked_->end(), [](bool on) { return on; })) {
        narrowed_.reset();
        return;
    }
    // One byte an occurrence, read in each record's order: far less to fetch than the
    // origins themselves.
    const std::vector<SetOrigin>& origins = set->origins;
    const std::vector<bool>& picked = *picked_;
    // Bytes, not vector<bool>: that packs several flags into one byte, and threads writing
    // neighbouring flags would race.
    std::vector<uint8_t> kept(origins.size());
    const size_t blocks = std::max<size_t>(1, std::min(origins.size() >> 16, workerCount() * 4));
    parallelFor(blocks, [&](size_t b) {
        for (size_t k = origins.size() * b / blocks; k < origins.size() * (b + 1) / blocks; ++k) {
            kept[k] = picked[origins[k].file()] ? 1 : 0;
        }
    });
    narrowed_ = keepOccurrencesOf(list_->logs, kept);
}

bool ShownRecords::takeGrowth(Records list, const std::vector<size_t>& changed, size_t first) {
    // A choice that does not narrow the held list may still fit the grown one, so it takes this
    // way too.
    if (narrowed_ || (picked_ && list->set)) {
        // The narrowed records are made again from the grown list, their timeline with them.
        takeList(std::move(list));
        return false;
    }
    list_ = std::move(list);
    const bool grown = timeline_.grow(list_->logs, changed, first, data_.listsAllLevels());
    if (!grown) {
        timeline_ = Timeline();
    }
    ++generation_;
    if (range_ || !byId_.empty()) {
        retrim();
        return grown;
    }
    // The records before `first` ascend by id as they did: only the new ones can break it,
    // and a million records are not read again for each update.
    ++version_;
    const std::vector<Log>& logs = list_->logs;
    // Each new record is compared with the one before it, so the first new one is checked against
    // the last old one. byId_ is empty here, and stays so if the order holds.
    for (size_t p = std::max<size_t>(first, 1); p < logs.size(); ++p) {
        if (logs[p].id() < logs[p - 1].id()) {
            indexIds();
            break;
        }
    }
    return grown;
}

void ShownRecords::rebuildTimeline(uint32_t targetBuckets) {
    // Only generation_ grows: the charts change, but records() does not.
    timeline_ = Timeline::build(base(), targetBuckets, data_.listsAllLevels());
    ++generation_;
}

void ShownRecords::setRange(std::optional<TimeRange> range) {
    if (range == range_) {
        return;
    }
    range_ = range;
    retrim();
}

void ShownRecords::retrim() {
    ++version_;
    ++generation_;
    if (!range_) {
        trimmed_ = {};
    } else {
        trimmed_ = trimToRange(base(), *range_,
                               [this](size_t position) { return timeline_.ascending(position); });
    }
    indexIds();
}
