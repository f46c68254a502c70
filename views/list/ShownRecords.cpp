#include "views/list/ShownRecords.h"

#include <algorithm>

const std::vector<Log>& ShownRecords::records() const {
    return range_ ? trimmed_.logs : data_.logArray();
}

void ShownRecords::toggleShowDetails(const Log& log) {
    data_.toggleShowDetails(log);
    if (!range_) {
        return;
    }
    // The trimmed copies carry the flag too; they match as the document model matches.
    for (Log& trimmed : trimmed_.logs) {
        if (trimmed.text == log.text && trimmed.title == log.title) {
            trimmed.toggleDetails();
        }
    }
}

const RowTimeline* ShownRecords::rowTimeline() const {
    return timeline_.empty() ? nullptr : this;
}

int64_t ShownRecords::originOf(int64_t position) const {
    if (!range_) {
        return position;
    }
    const auto p = static_cast<size_t>(position);
    return p < trimmed_.origins.size() ? trimmed_.origins[p] : -1;
}

Sparkline ShownRecords::sparkline(const Log& log, int columns) const {
    Sparkline line;
    const std::vector<Log>& shown = records();
    if (timeline_.empty() || shown.empty() || columns <= 0 || &log < shown.data() ||
        &log >= shown.data() + shown.size()) {
        return line;
    }
    const int64_t origin = originOf(&log - shown.data());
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
        line.rangeBegin = static_cast<double>(range_->sinceMs - scale.originMs) / span;
        line.rangeEnd = static_cast<double>(range_->untilMs - scale.originMs) / span;
    } else {
        line.columns =
            chartColumns(timeline_.entries(static_cast<size_t>(origin)), scale.count, width);
    }
    return line;
}

void ShownRecords::listReplaced() {
    timeline_ = Timeline();
    ++generation_;
    retrim();
}

bool ShownRecords::listGrew(const std::vector<size_t>& changed, size_t first) {
    const bool grown = timeline_.grow(data_.logArray(), changed, first, data_.listsAllLevels());
    if (!grown) {
        timeline_ = Timeline();
    }
    ++generation_;
    retrim();
    return grown;
}

void ShownRecords::rebuildTimeline(uint32_t targetBuckets) {
    timeline_ = Timeline::build(data_.logArray(), targetBuckets, data_.listsAllLevels());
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
        return;
    }
    trimmed_ = trimToRange(data_.logArray(), *range_,
                           [this](size_t position) { return timeline_.ascending(position); });
}
