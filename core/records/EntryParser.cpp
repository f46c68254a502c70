#include "core/records/EntryParser.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <system_error>
#include <thread>

#include "core/records/FlatTable.h"
#include "core/layout/Layout.h"
#include "core/records/Merger.h"
#include "core/base/PageMemory.h"
#include "core/base/Parallel.h"
#include "core/text/Text.h"
#include "core/records/TextArena.h"
#include "core/base/Tuning.h"
#include "core/base/WorkContext.h"

namespace {

size_t findByte(std::string_view s, char c, size_t from) {
    if (from >= s.size()) {
        return std::string_view::npos;
    }
    const void* hit = std::memchr(s.data() + from, c, s.size() - from);
    return hit ? static_cast<size_t>(static_cast<const char*>(hit) - s.data())
               : std::string_view::npos;
}

// Brackets are usually a few characters away: a short loop beats a call to memchr.
size_t findByteNear(std::string_view s, char c, size_t from) {
    const size_t near = std::min(s.size(), from + 32);
    for (size_t i = from; i < near; ++i) {
        if (s[i] == c) {
            return i;
        }
    }
    return findByte(s, c, near);
}

// Runs once per line: fixed-size comparisons the compiler turns into plain loads.
bool isInfoOrDebug(std::string_view level) {
    return (level.size() == 4 && std::memcmp(level.data(), "INFO", 4) == 0) ||
           (level.size() == 5 && std::memcmp(level.data(), "DEBUG", 5) == 0);
}

}  // namespace

namespace {

template <bool EVERY_LEVEL>
LineKind classifyAfterMark(std::string_view line, EntryFields& fields);

// EVERY_LEVEL: an INFO or DEBUG line is read on as an entry line; it is a discarded line
// only when its thread or process bracket is missing, as it always was, so that it still
// ends the trace above it.
template <bool EVERY_LEVEL>
LineKind classifyDefault(std::string_view line, EntryFields& fields) {
    constexpr size_t STAMP = 23;  // "yyyy-MM-dd HH:mm:ss,SSS"
    size_t a = 0;
    std::optional<double> time;
    // The usual layout: the timestamp, one blank, "[". A timestamp holds no "[", so when it
    // reads, that "[" is the first one and no search is needed.
    if (line.size() > STAMP + 1 && line[STAMP + 1] == '[' && line[STAMP] == ' ' &&
        (time = readLongDate(line.substr(0, STAMP + 1)))) {
        a = STAMP + 1;
    } else {
        a = findByte(line, '[', 0);
        if (a == std::string_view::npos || a == 0) {
            return LineKind::continuation;
        }
        time = readLongDate(line.substr(0, a));
        if (!time) {
            // Editors on Windows start a UTF-8 file with a byte order mark, which would
            // otherwise hide the file's first entry; looked for off the usual lines' way.
            return line[0] == '\xEF' ? classifyAfterMark<EVERY_LEVEL>(line, fields)
                                     : LineKind::continuation;
        }
    }
    const size_t b = findByteNear(line, ']', a);
    if (b == std::string_view::npos) {
        return LineKind::continuation;
    }
    const std::string_view level = trimBlanks(line.substr(a + 1, b - a - 1));
    bool quiet = false;
    if (isInfoOrDebug(level)) {
        if constexpr (!EVERY_LEVEL) {
            return LineKind::discarded;
        }
        quiet = true;
    }
    const LineKind broken = quiet ? LineKind::discarded : LineKind::continuation;
    const size_t p = b + 1;
    const size_t c = findByteNear(line, '[', p);
    const size_t d = findByteNear(line, ']', p);
    // A "]" before the "[" cannot close a bracket pair, so such a line is not an entry.
    if (c == std::string_view::npos || d == std::string_view::npos || d < c) {
        return broken;
    }
    const size_t q = d + 1;
    const size_t e = findByteNear(line, '[', q);
    const size_t f = findByteNear(line, ']', q);
    if (e == std::string_view::npos || f == std::string_view::npos || f < e) {
        return broken;
    }
    fields.time = *time;
    fields.level = level;
    fields.thread = trimBlanks(line.substr(c + 1, d - c - 1));
    fields.process = trimBlanks(line.substr(e + 1, f - e - 1));
    // The "]" and the two characters after it are skipped unseen.
    fields.message = f + 3 <= line.size() ? trimBlanksAndLineBreaks(line.substr(f + 3))
                                          : std::string_view(line.data() + line.size(), 0);
    return LineKind::entry;
}

// One mark is read past; a line with another after it is not an entry.
template <bool EVERY_LEVEL>
[[gnu::noinline]] LineKind classifyAfterMark(std::string_view line, EntryFields& fields) {
    if (line.substr(0, 3) != "\xEF\xBB\xBF" || line.substr(3, 3) == "\xEF\xBB\xBF") {
        return LineKind::continuation;
    }
    return classifyDefault<EVERY_LEVEL>(line.substr(3), fields);
}

}  // namespace

LineKind classifyLine(std::string_view line, EntryFields& fields) {
    return classifyDefault<false>(line, fields);
}

LineKind classifyLineAllLevels(std::string_view line, EntryFields& fields) {
    return classifyDefault<true>(line, fields);
}

int64_t findStartLine(const LoadingDatesData& index, EquatableDate startingDay, int64_t lineCount) {
    const auto& days = index.shortDatesList;
    for (size_t k = 0; k < days.size(); ++k) {
        if (days[k] == startingDay) {
            return index.firstIndexList[k];
        }
    }
    for (size_t k = 0; k < days.size(); ++k) {
        if (startingDay < days[k]) {
            return index.firstIndexList[k];
        }
    }
    return lineCount;
}

namespace {

struct Chunk {
    // Room for every line of the chunk: growing by doubling would hold up to twice the
    // items and copy them on the way. Pages of their own, gone as soon as the chunk is: the
    // allocator would keep them, unused, through the rest of the merge, its peak.
    PageArray<Classified> items;
    size_t count = 0;
    size_t begin = 0, end = 0;  // its lines
    // The first item of each hash in the chunk, to compare the others with while their text
    // is still in the cache.
    FlatTable canon;
    bool collision = false;
    // INFO and DEBUG lines that only add to the count: one that follows another INFO or
    // DEBUG line changes nothing else, so it is not handed to the merge.
    int64_t silentDiscards = 0;
    // Lines that carry a time the layout reads but do not read as entries (cut, garbled,
    // or of a layout of their own that was not found).
    int64_t unread = 0;
    // A layout's decoded texts, and the entry lines whose trace starts with a text of its
    // own, in line order.
    static constexpr size_t ARENA_BLOCK = size_t{64} << 10;
    TextArena arena{ARENA_BLOCK};
    std::vector<std::pair<int64_t, std::string_view>> traceHeads;
    // The entry items by merge shard (Merger::sortByShard).
    std::vector<uint32_t> byShard, shardStart;
};

// Classify is the default grammar or a layout's; one copy of the loop for each, so the
// default keeps its speed. EVERY_LEVEL: the level texts are keyed as a parse of every level
// keys them.
template <bool EVERY_LEVEL, typename Classify>
void classifyRange(const Lines& lines, size_t begin, size_t end, Chunk& out, Classify classify) {
    EntryFields fields;
    bool lastWasDiscard = false;
    for (size_t i = begin; i < end; ++i) {
        const LineKind kind = classify(i, lines[i], fields);
        if (kind == LineKind::continuation) {
            continue;
        }
        if (kind == LineKind::discarded && lastWasDiscard) {
            ++out.silentDiscards;
            continue;
        }
        lastWasDiscard = kind == LineKind::discarded;
        Classified c{static_cast<int64_t>(i), kind, -1, false, {}, 0};
        if (kind == LineKind::entry) {
            c.fields = fields;
            const int tk = EVERY_LEVEL ? titleKeyAllLevels(fields.level) : titleKey(fields.level);
            c.titleKey = static_cast<int8_t>(tk);
            c.hash = mergeHash(fields, tk);
            bool inserted = false;
            const int64_t first =
                out.canon.findOrInsert(c.hash, static_cast<int64_t>(out.count), inserted);
            if (inserted) {
                c.firstOfHash = true;
            } else {
                const EntryFields& f = out.items[static_cast<size_t>(first)].fields;
                if (f.process != fields.process || !equalWithoutDigits(f.message, fields.message)) {
                    out.collision = true;
                }
            }
        }
        out.items[out.count++] = c;
    }
}

// One parse, in named steps: the lines are classified wave by wave, in chunks side by side,
// and each wave is merged on every worker while the next is classified; the merge's checks
// of one wave are made beside the chunks of a later wave.
class WaveParse {
  public:
    WaveParse(const std::shared_ptr<const File>& file, int64_t startLine,
              const std::function<void(const ParseProgress&)>& progress,
              const std::function<bool()>& cancelled, bool exact, const Layout* layout,
              bool allLevels)
        : file_(file),
          lines_(file->lines()),
          progress_(progress),
          cancelled_(cancelled),
          exact_(exact),
          layout_(layout),
          allLevels_(allLevels),
          workers_(workerCount()),
          // The sizes of the document or load this parse is for (Tuning.h).
          linesPerWave_(tuning().parseLinesPerWave),
          minLinesPerChunk_(tuning().parseMinLinesPerChunk),
          // A few shards a worker, so that a shard with a hot record does not hold up the rest.
          merger_(lines_, exact, workers_ > 1 ? workers_ * 4 : 1) {
        const auto count = static_cast<int64_t>(lines_.size());
        out_.startLine = std::clamp<int64_t>(startLine, 0, count);
        out_.lineCount = count;
        merger_.setFolded(&file->foldedLines());
    }

    // A parse of the default layout over lines that are still arriving (LinesSoFar): the
    // lines are those of each view held, the file is given to finish().
    WaveParse(int64_t startLine, bool allLevels)
        : lines_(streamed_),
          progress_(noProgress_),
          cancelled_(notCancelled_),
          exact_(false),
          layout_(nullptr),
          allLevels_(allLevels),
          workers_(workerCount()),
          linesPerWave_(tuning().parseLinesPerWave),
          minLinesPerChunk_(tuning().parseMinLinesPerChunk),
          merger_(lines_, false, workers_ > 1 ? workers_ * 4 : 1) {
        out_.startLine = std::max<int64_t>(startLine, 0);
        merger_.setFolded(&noFolds_);
    }

    // The waves of run(), each classified once its lines are all there: the same waves, and
    // so the same work, as a parse of the whole file. True when every line was parsed, and
    // nothing met makes the result differ from run()'s. False when `stop` said so, the
    // text moved or stopped coming.
    bool runStreaming(LinesSoFar& soFar, const std::function<bool()>& stop) {
        const char* text = nullptr;
        const auto first = static_cast<size_t>(out_.startLine);
        // Holds the lines until `need` of them are whole or the text ended.
        const auto holdFor = [&](size_t need) -> std::optional<LinesSoFar::Held> {
            LinesSoFar::Held held = soFar.hold(need, stop);
            if (held.over || (stop && stop()) || (!held.ended && held.whole < need) ||
                (text != nullptr && held.data != text)) {
                return std::nullopt;
            }
            text = held.data;
            streamed_ = held.lines.borrow();
            out_.lineCount = static_cast<int64_t>(held.whole);
            return held;
        };
        {
            const auto held = holdFor(first + linesPerWave_);
            if (!held) {
                return false;
            }
            if (static_cast<int64_t>(first) > out_.lineCount) {
                // The text ended before the start: not a line of it is to be parsed.
                return false;
            }
            if (first < static_cast<size_t>(out_.lineCount)) {
                classifyWave(first, buffers_[0]);
            }
        }
        size_t k = 0;
        std::optional<LinesSoFar::Held> held;
        for (size_t waveBegin = first;; waveBegin += linesPerWave_, ++k) {
            held.reset();
            held = holdFor(waveBegin + 2 * linesPerWave_);
            if (!held) {
                return false;
            }
            if (waveBegin >= static_cast<size_t>(out_.lineCount)) {
                break;
            }
            mergeBesideNextWave(waveBegin, buffers_[k % 2], buffers_[(k + 1) % 2]);
            const std::vector<Merger::Check> checks = merger_.takeChecks();
            checks_.insert(checks_.end(), checks.begin(), checks.end());
        }
        // Every line is there, and the checks read their texts while they are held.
        runChecks();
        return !collision_ && !checkFailed_.load();
    }

    // After runStreaming: the records, for the file the lines became, which must hold
    // them as they were seen.
    ParseOutput finishStreaming(const std::shared_ptr<const File>& file, Grouping grouping) {
        file_ = file;
        streamed_ = file->lines().borrow();
        return finish(grouping);
    }

    ParseOutput run(Grouping grouping) {
        const auto total = static_cast<size_t>(out_.lineCount);
        const auto first = static_cast<size_t>(out_.startLine);
        if (first < total) {
            classifyWave(first, buffers_[0]);
        }
        size_t k = 0;
        for (size_t waveBegin = first; waveBegin < total; waveBegin += linesPerWave_, ++k) {
            if (isCancelled()) {
                return std::move(out_);
            }
            mergeBesideNextWave(waveBegin, buffers_[k % 2], buffers_[(k + 1) % 2]);
            // Added to what is left: the last wave classifies nothing, and so makes none of
            // the checks of the wave merged before it.
            const std::vector<Merger::Check> checks = merger_.takeChecks();
            checks_.insert(checks_.end(), checks.begin(), checks.end());
        }
        runChecks();
        if (isCancelled()) {
            return std::move(out_);
        }
        if ((collision_ || checkFailed_.load()) && !exact_) {
            out_.collision = true;
            return std::move(out_);
        }
        return finish(grouping);
    }

  private:
    bool isCancelled() {
        if (cancelled_ && cancelled_()) {
            out_.cancelled = true;
            return true;
        }
        return false;
    }

    // Chunks that are done with: their texts are kept for the records, the rest is given back.
    void releaseLines(std::vector<Chunk>& parts) {
        for (Chunk& part : parts) {
            keepArena(part);
        }
        std::vector<Chunk>().swap(parts);
    }

    // The decoded texts of a chunk, kept for the records.
    void keepArena(Chunk& part) {
        if (part.arena.capacity() > 0) {
            arenas_.push_back(std::move(part.arena));
            part.arena = TextArena(Chunk::ARENA_BLOCK);
        }
    }

    void classifyChunk(Chunk& part) {
        const size_t begin = part.begin;
        const size_t end = part.end;
        // Room made for a whole wave is not kept for a short last one: the pages it wrote
        // before would stay in the process through the merge's peak.
        if (part.items.size() < end - begin || part.items.size() / 2 > end - begin) {
            part.items = PageArray<Classified>();
            part.items = PageArray<Classified>(end - begin);
        }
        part.count = 0;
        part.canon.clear();
        part.collision = false;
        part.silentDiscards = 0;
        part.unread = 0;
        part.traceHeads.clear();
        if (layout_ == nullptr && !allLevels_) {
            classifyRange<false>(lines_, begin, end, part,
                                 [](size_t, std::string_view line, EntryFields& fields) {
                                     return classifyLine(line, fields);
                                 });
        } else if (layout_ == nullptr) {
            classifyRange<true>(lines_, begin, end, part,
                                [](size_t, std::string_view line, EntryFields& fields) {
                                    return classifyLineAllLevels(line, fields);
                                });
        } else {
            // Dated lines the layout could not read are counted, to say how many were lost.
            const Layout& layout = *layout_;
            const bool allLevels = allLevels_;
            const auto byLayout = [&](size_t i, std::string_view line, EntryFields& fields) {
                std::string_view head;
                const LineKind kind = layout.classify(line, fields, part.arena, &head, allLevels);
                if (kind == LineKind::entry && head.data() != nullptr) {
                    part.traceHeads.emplace_back(static_cast<int64_t>(i), head);
                }
                if (kind == LineKind::continuation && layout.dayOf(line)) {
                    ++part.unread;
                }
                return kind;
            };
            if (allLevels_) {
                classifyRange<true>(lines_, begin, end, part, byLayout);
            } else {
                classifyRange<false>(lines_, begin, end, part, byLayout);
            }
        }
        MergeChunk view = mergeView(part);
        merger_.sortByShard(view);
        // Of no use to the merge, and large when most lines are records of their own: given
        // back rather than kept through the merge for the next wave.
        if (part.canon.size() > CANON_KEPT) {
            part.canon.release();
        }
    }

    static MergeChunk mergeView(Chunk& part) {
        return {part.items.data(),
                part.count,
                static_cast<int64_t>(part.begin),
                static_cast<int64_t>(part.end),
                part.silentDiscards,
                part.traceHeads.data(),
                part.traceHeads.size(),
                &part.byShard,
                &part.shardStart};
    }

    // The merge's checks of the last wave merged, `checkTasks` tasks after the chunks'.
    void runCheck(size_t task) {
        const size_t begin = task * CHECKS_PER_TASK;
        const size_t end = std::min(checks_.size(), begin + CHECKS_PER_TASK);
        for (size_t i = begin; i < end && !checkFailed_.load(std::memory_order_relaxed); ++i) {
            if (Merger::differ(checks_[i])) {
                checkFailed_.store(true, std::memory_order_relaxed);
            }
        }
    }

    // The merge of one wave runs while the next wave is classified, both on every worker.
    void mergeBesideNextWave(size_t waveBegin, std::vector<Chunk>& parts,
                             std::vector<Chunk>& nextParts) {
        const size_t next = waveBegin + linesPerWave_;
        const auto total = static_cast<size_t>(out_.lineCount);
        // The wave before the last is merged before the last is classified, and the lines
        // of the waves before are gone first (nothing is classified into them again; their
        // texts stay with the records): the end of that merge is the peak of the parse, and
        // would otherwise hold the lines of two or three waves.
        const bool beforeLast = next < total && next + linesPerWave_ >= total;
        if (next >= total || beforeLast || workers_ == 1) {
            if (beforeLast) {
                releaseLines(nextParts);
            }
            mergeWave(waveBegin, parts);
            if (beforeLast) {
                releaseLines(parts);
            }
            if (next < total) {
                classifyWave(next, nextParts);
            }
            return;
        }
        std::exception_ptr mergeError;
        std::thread mergeThread;
        try {
            mergeThread = std::thread([&, context = WorkContext::current()] {
                const ScopedWorkContext scope(context);
                try {
                    mergeWave(waveBegin, parts);
                } catch (...) {
                    mergeError = std::current_exception();
                }
            });
        } catch (const std::system_error&) {
            // No room for one more thread: merge here, then classify.
            mergeWave(waveBegin, parts);
        }
        try {
            classifyWave(next, nextParts);
        } catch (...) {
            if (mergeThread.joinable()) {
                mergeThread.join();
            }
            throw;
        }
        if (mergeThread.joinable()) {
            mergeThread.join();
        }
        if (mergeError) {
            std::rethrow_exception(mergeError);
        }
    }

    void classifyWave(size_t waveBegin, std::vector<Chunk>& parts) {
        const size_t waveEnd =
            std::min(static_cast<size_t>(out_.lineCount), waveBegin + linesPerWave_);
        const size_t span = waveEnd - waveBegin;
        const size_t chunks =
            span == 0 ? 0 : std::clamp<size_t>(span / minLinesPerChunk_, 1, workers_ * 2);
        const size_t checkTasks = (checks_.size() + CHECKS_PER_TASK - 1) / CHECKS_PER_TASK;
        if (layout_ != nullptr) {
            // The merge of the wave these chunks held has ended: their texts move on.
            for (Chunk& part : parts) {
                keepArena(part);
            }
        }
        parts.resize(chunks);
        for (size_t c = 0; c < chunks; ++c) {
            parts[c].begin = waveBegin + span * c / chunks;
            parts[c].end = waveBegin + span * (c + 1) / chunks;
        }
        parallelFor(chunks + checkTasks, [&](size_t c) {
            if (c >= chunks) {
                runCheck(c - chunks);
            } else {
                classifyChunk(parts[c]);
            }
        });
        checks_.clear();
    }

    void runChecks() {
        const size_t checkTasks = (checks_.size() + CHECKS_PER_TASK - 1) / CHECKS_PER_TASK;
        parallelFor(checkTasks, [&](size_t task) { runCheck(task); });
        std::vector<Merger::Check>().swap(checks_);
    }

    void mergeWave(size_t waveBegin, std::vector<Chunk>& parts) {
        const size_t waveEnd =
            std::min(static_cast<size_t>(out_.lineCount), waveBegin + linesPerWave_);
        // Progress for the last multiple of 99 in this wave, with the number of records
        // that existed before that line was examined.
        const auto firstMultiple = static_cast<int64_t>((waveBegin + 98) / 99 * 99);
        const auto lastMultiple = static_cast<int64_t>((waveEnd - 1) / 99 * 99);
        const bool report = progress_ && firstMultiple <= lastMultiple;
        std::vector<MergeChunk> views;
        views.reserve(parts.size());
        for (Chunk& part : parts) {
            out_.unread += part.unread;
            collision_ = collision_ || part.collision;
            views.push_back(mergeView(part));
        }
        const int64_t before = merger_.mergeWave(views, report ? lastMultiple : -1);
        if (report) {
            progress_({lastMultiple, out_.startLine, out_.lineCount, before});
        }
    }

    ParseOutput finish(Grouping grouping) {
        // The classified lines are of no further use, and the records are about to be laid
        // out.
        for (std::vector<Chunk>& parts : buffers_) {
            for (Chunk& part : parts) {
                keepArena(part);
            }
            std::vector<Chunk>().swap(parts);
        }
        out_.discarded = merger_.discardedCount();
        out_.logs = merger_.finish(out_.lineCount, file_, std::move(arenas_), grouping);
        return std::move(out_);
    }

    static inline const std::function<void(const ParseProgress&)> noProgress_{};
    static inline const std::function<bool()> notCancelled_{};
    static inline const std::vector<int64_t> noFolds_{};
    static constexpr size_t CHECKS_PER_TASK = 4096;
    static constexpr size_t CANON_KEPT = 4096;

    std::shared_ptr<const File> file_;
    // The lines of a streamed parse, as last held.
    Lines streamed_;
    const Lines& lines_;
    const std::function<void(const ParseProgress&)>& progress_;
    const std::function<bool()>& cancelled_;
    const bool exact_;
    const Layout* const layout_;
    const bool allLevels_;
    const size_t workers_;
    const size_t linesPerWave_;
    const size_t minLinesPerChunk_;
    Merger merger_;
    ParseOutput out_;
    // The wave being merged and the one being classified.
    std::vector<Chunk> buffers_[2];
    // The decoded texts of every wave, kept for the records.
    std::vector<TextArena> arenas_;
    // The merge's checks of the last wave merged, made while the next wave is classified.
    // Their texts are in the file or in arenas that are kept.
    std::vector<Merger::Check> checks_;
    std::atomic<bool> checkFailed_{false};
    bool collision_ = false;
};

ParseOutput parseOnce(const std::shared_ptr<const File>& file, int64_t startLine,
                      const std::function<void(const ParseProgress&)>& progress,
                      const std::function<bool()>& cancelled, bool exact, const Layout* layout,
                      bool allLevels, Grouping grouping) {
    return WaveParse(file, startLine, progress, cancelled, exact, layout, allLevels).run(grouping);
}

}  // namespace

struct StreamedParse::State {
    State(int64_t startLine, bool allLevels) : parse(startLine, allLevels) {}
    WaveParse parse;
    bool complete = false;
};

StreamedParse::StreamedParse(int64_t startLine, bool allLevels)
    : startLine_(startLine), state_(std::make_unique<State>(startLine, allLevels)) {}

StreamedParse::~StreamedParse() = default;

bool StreamedParse::run(LinesSoFar& lines, const std::function<bool()>& stop) {
    try {
        state_->complete = state_->parse.runStreaming(lines, stop);
    } catch (const std::bad_alloc&) {
        // What the parse after the read runs into then, it says itself.
        state_->complete = false;
    }
    return state_->complete;
}

std::optional<ParseOutput> StreamedParse::finish(const std::shared_ptr<const File>& file,
                                                 Grouping grouping) {
    if (!state_->complete) {
        return std::nullopt;
    }
    state_->complete = false;
    return state_->parse.finishStreaming(file, grouping);
}

ParseOutput parseEntries(const std::shared_ptr<const File>& file, int64_t startLine,
                         const std::function<void(const ParseProgress&)>& progress,
                         const std::function<bool()>& cancelled, bool allLevels, Grouping grouping) {
    ParseOutput out = parseOnce(file, startLine, progress, cancelled, false, nullptr, allLevels, grouping);
    if (out.collision) {
        out = parseOnce(file, startLine, progress, cancelled, true, nullptr, allLevels, grouping);
    }
    return out;
}

ParseOutput parseEntries(const std::shared_ptr<const File>& file, const Layout& layout,
                         int64_t startLine,
                         const std::function<void(const ParseProgress&)>& progress,
                         const std::function<bool()>& cancelled, bool allLevels, Grouping grouping) {
    if (layout.isStandard()) {
        return parseEntries(file, startLine, progress, cancelled, allLevels, grouping);
    }
    ParseOutput out = parseOnce(file, startLine, progress, cancelled, false, &layout, allLevels, grouping);
    if (out.collision) {
        out = parseOnce(file, startLine, progress, cancelled, true, &layout, allLevels, grouping);
    }
    return out;
}

ParseOutput parseEntriesComparingTexts(const std::shared_ptr<const File>& file, int64_t startLine,
                                       const Layout* layout, bool allLevels, Grouping grouping) {
    if (layout != nullptr && layout->isStandard()) {
        layout = nullptr;
    }
    return parseOnce(file, startLine, {}, {}, true, layout, allLevels, grouping);
}
