#include "core/layout/DayScan.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/base/Parallel.h"
#include "core/base/Tuning.h"
#include "core/layout/Layout.h"
#include "core/text/Text.h"

namespace {

// The stamp of a day is followed by a blank somewhere on its line; in the usual layout at
// once, which is cheaper to see than searching the whole line.
bool blankAfterStamp(std::string_view line) {
    return (line.size() > 10 && line[10] == ' ') || line.find(' ') != std::string_view::npos;
}

}  // namespace

namespace {

std::optional<double> stampOf(std::string_view line, bool marked) {
    // Reading ten characters first is cheaper than searching the whole line for a blank,
    // and both must hold.
    if (line.size() < 10) {
        return std::nullopt;
    }
    auto day = readShortDate(line.substr(0, 10));
    if (!day && !marked && line[0] == '\xEF' && line.substr(0, 3) == "\xEF\xBB\xBF") {
        // A byte order mark before the file's first line does not hide its day.
        return stampOf(line.substr(3), true);
    }
    if (!day || !blankAfterStamp(line)) {
        return std::nullopt;
    }
    return day;
}

}  // namespace

std::optional<double> dayStampOf(std::string_view line) {
    return stampOf(line, false);
}

namespace {

struct DayCount {
    double day;
    int64_t count;
    int64_t firstIndex;
};

// The days of one chunk in order of first occurrence. Logs stay on one day for long
// stretches, so the last day found answers most lookups without hashing.
struct ChunkDays {
    std::vector<DayCount> days;
    std::unordered_map<double, size_t> position;
    size_t last = 0;

    void add(double day, int64_t lineIndex) {
        if (!days.empty() && days[last].day == day) {
            ++days[last].count;
            return;
        }
        auto [it, inserted] = position.try_emplace(day, days.size());
        if (inserted) {
            days.push_back({day, 1, lineIndex});
        } else {
            ++days[it->second].count;
        }
        last = it->second;
    }
};

template <typename DayOf>
void scanRange(const Lines& lines, size_t begin, size_t end, ChunkDays& out, DayOf dayOf) {
    for (size_t i = begin; i < end; ++i) {
        if (auto day = dayOf(lines[i])) {
            out.add(*day, static_cast<int64_t>(i));
        }
    }
}

// Most lines begin with the same ten characters as the last stamped one, and the day read
// from them is the same: only the blank after them is left to look for.
// The stamp is kept as a copy, as the text of a file being decoded may move between lines.
class StandardScanner {
  public:
    void line(std::string_view line, int64_t index, ChunkDays& out) {
        if (stamped_ && line.size() >= 10 && std::memcmp(line.data(), lastStamp_, 10) == 0) {
            if (blankAfterStamp(line)) {
                out.add(lastDay_, index);
            }
            return;
        }
        if (line.size() < 10) {
            return;
        }
        const auto day = readShortDate(line.substr(0, 10));
        if (!day) {
            // A byte order mark before the file's first line does not hide its day.
            if (line[0] == '\xEF') {
                if (const auto marked = dayStampOf(line)) {
                    out.add(*marked, index);
                }
            }
            return;
        }
        std::memcpy(lastStamp_, line.data(), 10);
        stamped_ = true;
        lastDay_ = *day;
        if (blankAfterStamp(line)) {
            out.add(*day, index);
        }
    }

  private:
    char lastStamp_[10] = {};
    bool stamped_ = false;
    double lastDay_ = 0;
};

void scanStandardRange(const Lines& lines, size_t begin, size_t end, ChunkDays& out) {
    StandardScanner scanner;
    for (size_t i = begin; i < end; ++i) {
        scanner.line(lines[i], static_cast<int64_t>(i), out);
    }
}

// The days of the chunks, in their order, added to `all`.
void gather(ChunkDays& all, const ChunkDays& part, int64_t firstLine) {
    for (const DayCount& d : part.days) {
        auto [it, inserted] = all.position.try_emplace(d.day, all.days.size());
        if (inserted) {
            all.days.push_back({d.day, d.count, d.firstIndex + firstLine});
        } else {
            all.days[it->second].count += d.count;
        }
    }
}

LoadingDatesData indexOf(const ChunkDays& all) {
    LoadingDatesData index;
    index.shortDatesList.reserve(all.days.size());
    for (const DayCount& d : all.days) {
        index.shortDatesList.push_back(EquatableDate{d.day});
        index.occurancesList.push_back(d.count);
        index.firstIndexList.push_back(d.firstIndex);
    }
    return index;
}

}  // namespace

LoadingDatesData scanDays(const Lines& lines,
                          const std::function<void(const DayScanProgress&)>& progress) {
    return scanDays(lines, Layout(), progress);
}

LoadingDatesData scanDays(const Lines& lines, const Layout& layout,
                          const std::function<void(const DayScanProgress&)>& progress,
                          const std::function<bool()>& cancelled) {
    const size_t n = lines.size();
    ChunkDays all;
    const size_t workers = workerCount();
    // The sizes of the document or load this scan is for (Tuning.h).
    const size_t LINES_PER_WAVE = tuning().scanLinesPerWave;
    const size_t MIN_LINES_PER_CHUNK = tuning().scanMinLinesPerChunk;

    for (size_t waveBegin = 0; waveBegin < n; waveBegin += LINES_PER_WAVE) {
        if (cancelled && cancelled()) {
            break;
        }
        const size_t waveEnd = std::min(n, waveBegin + LINES_PER_WAVE);
        const size_t span = waveEnd - waveBegin;
        const size_t chunks = std::clamp<size_t>(span / MIN_LINES_PER_CHUNK, 1, workers * 2);
        std::vector<ChunkDays> parts(chunks);
        parallelFor(chunks, [&](size_t c) {
            const size_t b = waveBegin + span * c / chunks;
            const size_t e = waveBegin + span * (c + 1) / chunks;
            if (layout.isStandard()) {
                scanStandardRange(lines, b, e, parts[c]);
            } else {
                scanRange(lines, b, e, parts[c],
                          [&layout](std::string_view line) { return layout.dayOf(line); });
            }
        });
        for (const ChunkDays& part : parts) {
            gather(all, part, 0);
        }
        // The last multiple of 99 inside the wave, with the number of days whose first line
        // lies before it; a wave shorter than 99 lines may hold none, and then publishes
        // nothing, so no line is published twice.
        if (progress && (waveBegin + 98) / 99 * 99 < waveEnd) {
            const int64_t line = static_cast<int64_t>((waveEnd - 1) / 99 * 99);
            const auto before =
                std::count_if(all.days.begin(), all.days.end(),
                              [&](const DayCount& d) { return d.firstIndex < line; });
            progress({line, static_cast<int64_t>(n), static_cast<int64_t>(before)});
        }
    }

    return indexOf(all);
}

struct StandardDayScan::Part {
    ChunkDays days;
    StandardScanner scanner;
};

StandardDayScan::StandardDayScan() = default;
StandardDayScan::~StandardDayScan() = default;

void StandardDayScan::begin(size_t parts) {
    parts_.clear();
    parts_.resize(parts);
    observedDays_ = 0;
    for (auto& part : parts_) {
        part = std::make_unique<Part>();
    }
    index_.reset();
}

void StandardDayScan::scan(size_t part, size_t first, const LineRun& lines) {
    Part& p = *parts_[part];
    for (size_t j = 0; j < lines.count; ++j) {
        p.scanner.line(lines[j], static_cast<int64_t>(first + j), p.days);
    }
    if (observer_ && parts_.size() == 1 && p.days.days.size() != observedDays_) {
        observedDays_ = p.days.days.size();
        observer_(indexOf(p.days));
    }
}

void StandardDayScan::end(const std::vector<size_t>& firstLines) {
    ChunkDays all;
    for (size_t k = 0; k < firstLines.size() && k < parts_.size(); ++k) {
        gather(all, parts_[k]->days, static_cast<int64_t>(firstLines[k]));
    }
    parts_.clear();
    index_ = indexOf(all);
}

void publishScanProgress(const LoadingDatesData& index, size_t lineCount,
                         const std::function<void(const DayScanProgress&)>& progress,
                         const std::function<bool()>& cancelled) {
    if (!progress) {
        return;
    }
    // The same steps as the scan's waves publish: the last multiple of 99 in each wave,
    // with the days whose first line lies before it.
    const size_t LINES_PER_WAVE = tuning().scanLinesPerWave;
    for (size_t waveBegin = 0; waveBegin < lineCount; waveBegin += LINES_PER_WAVE) {
        if (cancelled && cancelled()) {
            return;
        }
        const size_t waveEnd = std::min(lineCount, waveBegin + LINES_PER_WAVE);
        if ((waveBegin + 98) / 99 * 99 >= waveEnd) {
            continue;
        }
        const int64_t line = static_cast<int64_t>((waveEnd - 1) / 99 * 99);
        const auto before = std::count_if(index.firstIndexList.begin(), index.firstIndexList.end(),
                                          [&](int64_t first) { return first < line; });
        progress({line, static_cast<int64_t>(lineCount), static_cast<int64_t>(before)});
    }
}
