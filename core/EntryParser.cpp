#include "EntryParser.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <exception>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "Data.h"
#include "Parallel.h"
#include "Text.h"
#include "Tuning.h"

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

LineKind classifyLine(std::string_view line, EntryFields& fields) {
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
            return LineKind::continuation;
        }
    }
    const size_t b = findByteNear(line, ']', a);
    if (b == std::string_view::npos) {
        return LineKind::continuation;
    }
    const std::string_view level = trimBlanks(line.substr(a + 1, b - a - 1));
    if (isInfoOrDebug(level)) {
        return LineKind::discarded;
    }
    const size_t p = b + 1;
    const size_t c = findByteNear(line, '[', p);
    const size_t d = findByteNear(line, ']', p);
    // A "]" before the "[" cannot close a bracket pair, so such a line is not an entry.
    if (c == std::string_view::npos || d == std::string_view::npos || d < c) {
        return LineKind::continuation;
    }
    const size_t q = d + 1;
    const size_t e = findByteNear(line, '[', q);
    const size_t f = findByteNear(line, ']', q);
    if (e == std::string_view::npos || f == std::string_view::npos || f < e) {
        return LineKind::continuation;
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

// Set for the run before its first load (Tuning.h).
const size_t& LINES_PER_WAVE = tuning().parseLinesPerWave;
const size_t& MIN_LINES_PER_CHUNK = tuning().parseMinLinesPerChunk;

uint64_t mix(uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

uint64_t hashBytes(std::string_view s, bool skipDigits) {
    uint64_t h = 0xcbf29ce484222325ULL;
    for (unsigned char ch : s) {
        if (skipDigits && ch >= '0' && ch <= '9') {
            continue;
        }
        h = (h ^ ch) * 0x100000001b3ULL;
    }
    return h;
}

// Whether two messages are equal once every decimal digit is removed from both.
bool equalWithoutDigits(std::string_view x, std::string_view y) {
    size_t i = 0, j = 0;
    for (;;) {
        while (i < x.size() && x[i] >= '0' && x[i] <= '9') {
            ++i;
        }
        while (j < y.size() && y[j] >= '0' && y[j] <= '9') {
            ++j;
        }
        if (i == x.size() || j == y.size()) {
            return i == x.size() && j == y.size();
        }
        if (x[i] != y[j]) {
            return false;
        }
        ++i;
        ++j;
    }
}

// The level texts that a record's raw title can equal; any other level text matches no
// record and always starts a record of its own.
int titleKey(std::string_view level) {
    if (level == "ERROR")
        return 0;
    if (level == "WARN")
        return 1;
    if (level == "FATAL")
        return 3;
    if (level == "MISSING")
        return 4;
    return -1;
}

struct Classified {
    int64_t line;
    LineKind kind;
    int8_t titleKey;
    EntryFields fields;
    uint64_t key;  // digit-free message and process, not yet the level
};

// One occurrence while the parse runs; turned into the record's parallel vectors at the end.
struct Occurrence {
    int64_t line;
    double date;
    std::string_view thread;
    std::string_view message;
    std::string_view process;  // kept only to check the match at the end
    int64_t lastContinuation;  // -1: no continuation line
};

struct Record {
    Log::Title title;
    int titleKey;  // of the raw title
    std::string_view process;
    std::string_view text;
    std::vector<Occurrence> occurrences;
    int32_t nextWithKey = -1;  // next record of the same lookup key, in creation order
};

struct KeyChain {
    int32_t head;
    int32_t tail;
};

// The ordered merge. A line joins the records found under the hash of its digit-free
// message and process, and its level. Reading every message again here would make this
// one pass the slowest part of a load, so the texts are compared where they are still in
// the cache: the classifying threads check that all lines of one hash have one text
// (Canon). If two texts ever share a hash, the merge is made again comparing texts as it
// goes (exact mode).
class Merger {
  public:
    Merger(const Lines& lines, bool exact) : lines_(lines), exact_(exact) {}

    void entry(const Classified& c) {
        closeContinuations(c.line);
        const int tk = c.titleKey;
        bool matched = false;
        if (tk >= 0) {
            auto it = chains_.find(mix(c.key ^ static_cast<uint64_t>(tk)));
            if (it != chains_.end()) {
                for (int32_t r = it->second.head; r >= 0; r = records_[r].nextWithKey) {
                    Record& rec = records_[r];
                    if (rec.titleKey == tk &&
                        (!exact_ || (rec.process == c.fields.process &&
                                     equalWithoutDigits(rec.text, c.fields.message)))) {
                        addOccurrence(rec, c);
                        current_ = r;
                        matched = true;
                    }
                }
            }
        }
        if (!matched) {
            Record rec;
            rec.title = Data::stringToTitle(c.fields.level);
            rec.titleKey = titleKey(Log::rawValue(rec.title));
            rec.process = c.fields.process;
            rec.text = c.fields.message;
            addOccurrence(rec, c);
            const auto r = static_cast<int32_t>(records_.size());
            records_.push_back(std::move(rec));
            const uint64_t key = mix(c.key ^ static_cast<uint64_t>(records_[r].titleKey));
            auto [it, inserted] = chains_.try_emplace(key, KeyChain{r, r});
            if (!inserted) {
                records_[it->second.tail].nextWithKey = r;
                it->second.tail = r;
            }
            current_ = r;
        }
        lastEntryLine_ = c.line;
        attachOpen_ = true;
    }

    void discarded(int64_t line) {
        closeContinuations(line);
        ++discardedCount_;
        lastEntryLine_ = line;
        attachOpen_ = false;
    }

    // The lines between the last classified line and `next` are continuation lines; they
    // extend the newest occurrence when they follow it without a gap.
    void closeContinuations(int64_t next) {
        if (attachOpen_ && next - 1 > lastEntryLine_) {
            records_[current_].occurrences.back().lastContinuation = next - 1;
        }
    }

    void addDiscards(int64_t count) { discardedCount_ += count; }
    size_t recordCount() const { return records_.size(); }
    int64_t discardedCount() const { return discardedCount_; }

    std::vector<Log> finish(int64_t lineCount, const std::shared_ptr<const File>& file) {
        closeContinuations(lineCount);
        struct Storage {
            std::shared_ptr<const File> file;
            std::vector<std::deque<std::string>> owned;
        };
        auto storage = std::make_shared<Storage>();
        storage->file = file;
        storage->owned.resize(records_.size());
        std::vector<Log> logs(records_.size());
        parallelFor(records_.size(), [&](size_t r) {
            Record& rec = records_[r];
            Log& log = logs[r];
            log.title = rec.title;
            log.process = rec.process;
            log.text = rec.text;
            const size_t n = rec.occurrences.size();
            log.lineNum.reserve(n);
            log.dateAtLine.reserve(n);
            log.threadAtLine.reserve(n);
            log.traceAtLine.reserve(n);
            for (const Occurrence& o : rec.occurrences) {
                log.lineNum.push_back(o.line);
                log.dateAtLine.push_back(o.date);
                log.threadAtLine.push_back(o.thread);
                log.traceAtLine.push_back(trace(o, storage->owned[r]));
            }
            log.storage = storage;
            rec = Record{};
        });
        return logs;
    }

  private:
    static void addOccurrence(Record& rec, const Classified& c) {
        rec.occurrences.push_back(
            {c.line, c.fields.time, c.fields.thread, c.fields.message, c.fields.process, -1});
    }

    // An occurrence's message followed by its continuation lines, each after "\n". When
    // the message reaches the end of its line the whole trace is one stretch of the file
    // and stays a view; otherwise (trimmed trailing blanks or carriage return) it is built.
    std::string_view trace(const Occurrence& o, std::deque<std::string>& owned) const {
        const std::string_view message = o.message;
        if (o.lastContinuation < 0) {
            return message;
        }
        const auto line = static_cast<size_t>(o.line);
        const std::string_view own = lines_[line];
        const std::string_view lastLine = lines_[static_cast<size_t>(o.lastContinuation)];
        const char* end = lastLine.data() + lastLine.size();
        if (!message.empty() && message.data() + message.size() == own.data() + own.size()) {
            return {message.data(), static_cast<size_t>(end - message.data())};
        }
        const char* contBegin = lines_[line + 1].data();
        std::string built;
        built.reserve(message.size() + 1 + static_cast<size_t>(end - contBegin));
        built.append(message);
        built.push_back('\n');
        built.append(contBegin, end);
        owned.push_back(std::move(built));
        return owned.back();
    }

    const Lines& lines_;
    const bool exact_;
    std::vector<Record> records_;
    std::unordered_map<uint64_t, KeyChain> chains_;
    int32_t current_ = 0;
    int64_t lastEntryLine_ = -1;
    bool attachOpen_ = false;
    int64_t discardedCount_ = 0;
};

// The digit-free message and process first seen under each hash.
struct Canon {
    std::string_view message;
    std::string_view process;
    bool same(const EntryFields& f) const {
        return process == f.process && equalWithoutDigits(message, f.message);
    }
};
using CanonMap = std::unordered_map<uint64_t, Canon>;

struct Chunk {
    std::vector<Classified> items;
    CanonMap canon;
    bool collision = false;
    // INFO and DEBUG lines that only add to the count: one that follows another INFO or
    // DEBUG line changes nothing else, so it is not handed to the merge.
    int64_t silentDiscards = 0;
};

void classifyRange(const Lines& lines, size_t begin, size_t end, Chunk& out) {
    EntryFields fields;
    bool lastWasDiscard = false;
    for (size_t i = begin; i < end; ++i) {
        const LineKind kind = classifyLine(lines[i], fields);
        if (kind == LineKind::continuation) {
            continue;
        }
        if (kind == LineKind::discarded && lastWasDiscard) {
            ++out.silentDiscards;
            continue;
        }
        lastWasDiscard = kind == LineKind::discarded;
        Classified c{static_cast<int64_t>(i), kind, -1, {}, 0};
        if (kind == LineKind::entry) {
            c.fields = fields;
            c.titleKey = static_cast<int8_t>(titleKey(fields.level));
            c.key = mix(hashBytes(fields.message, true)) ^ hashBytes(fields.process, false);
            auto [it, inserted] =
                out.canon.try_emplace(c.key, Canon{fields.message, fields.process});
            if (!inserted && !it->second.same(fields)) {
                out.collision = true;
            }
        }
        out.items.push_back(c);
    }
}

ParseOutput parseOnce(const std::shared_ptr<const File>& file, int64_t startLine,
                      const std::function<void(const ParseProgress&)>& progress,
                      const std::function<bool()>& cancelled, bool exact) {
    const Lines& lines = file->lines();
    const auto count = static_cast<int64_t>(lines.size());
    ParseOutput out;
    out.startLine = std::clamp<int64_t>(startLine, 0, count);
    out.lineCount = count;

    Merger merger(lines, exact);
    const size_t workers = workerCount();
    const auto first = static_cast<size_t>(out.startLine);
    const auto total = static_cast<size_t>(count);

    auto classifyWave = [&](size_t waveBegin, std::vector<Chunk>& parts) {
        const size_t waveEnd = std::min(total, waveBegin + LINES_PER_WAVE);
        const size_t span = waveEnd - waveBegin;
        const size_t chunks = std::clamp<size_t>(span / MIN_LINES_PER_CHUNK, 1, workers * 2);
        parts.resize(chunks);
        parallelFor(chunks, [&](size_t c) {
            parts[c].items.clear();
            parts[c].canon.clear();
            parts[c].collision = false;
            parts[c].silentDiscards = 0;
            classifyRange(lines, waveBegin + span * c / chunks, waveBegin + span * (c + 1) / chunks,
                          parts[c]);
        });
    };

    CanonMap canon;
    bool collision = false;
    auto mergeWave = [&](size_t waveBegin, const std::vector<Chunk>& parts) {
        const size_t waveEnd = std::min(total, waveBegin + LINES_PER_WAVE);
        // Progress for the last multiple of 99 in this wave, with the number of records
        // that existed before that line was examined.
        const auto firstMultiple = static_cast<int64_t>((waveBegin + 98) / 99 * 99);
        const auto lastMultiple = static_cast<int64_t>((waveEnd - 1) / 99 * 99);
        const bool report = progress && firstMultiple <= lastMultiple;
        bool reported = false;
        for (const Chunk& chunk : parts) {
            merger.addDiscards(chunk.silentDiscards);
            collision = collision || chunk.collision;
            for (const auto& [key, c] : chunk.canon) {
                auto [it, inserted] = canon.try_emplace(key, c);
                if (!inserted && !it->second.same({0, {}, {}, c.process, c.message})) {
                    collision = true;
                }
            }
            for (const Classified& item : chunk.items) {
                if (report && !reported && item.line >= lastMultiple) {
                    progress({lastMultiple, out.startLine, count,
                              static_cast<int64_t>(merger.recordCount())});
                    reported = true;
                }
                if (item.kind == LineKind::entry) {
                    merger.entry(item);
                } else {
                    merger.discarded(item.line);
                }
            }
        }
        if (report && !reported) {
            progress(
                {lastMultiple, out.startLine, count, static_cast<int64_t>(merger.recordCount())});
        }
    };

    // The merge of one wave runs while the next wave is classified; the merge itself stays
    // one ordered pass.
    std::vector<Chunk> buffers[2];
    if (first < total) {
        classifyWave(first, buffers[0]);
    }
    size_t k = 0;
    for (size_t waveBegin = first; waveBegin < total; waveBegin += LINES_PER_WAVE, ++k) {
        if (cancelled && cancelled()) {
            out.cancelled = true;
            return out;
        }
        const size_t next = waveBegin + LINES_PER_WAVE;
        if (next < total && workers > 1) {
            std::exception_ptr mergeError;
            std::thread mergeThread;
            try {
                mergeThread = std::thread([&, waveBegin, k] {
                    try {
                        mergeWave(waveBegin, buffers[k % 2]);
                    } catch (...) {
                        mergeError = std::current_exception();
                    }
                });
            } catch (const std::system_error&) {
                // No room for one more thread: merge here, then classify.
                mergeWave(waveBegin, buffers[k % 2]);
            }
            try {
                classifyWave(next, buffers[(k + 1) % 2]);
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
        } else {
            mergeWave(waveBegin, buffers[k % 2]);
            if (next < total) {
                classifyWave(next, buffers[(k + 1) % 2]);
            }
        }
    }
    if (cancelled && cancelled()) {
        out.cancelled = true;
        return out;
    }
    if (collision && !exact) {
        out.collision = true;
        return out;
    }
    out.discarded = merger.discardedCount();
    out.logs = merger.finish(count, file);
    return out;
}

}  // namespace

ParseOutput parseEntries(const std::shared_ptr<const File>& file, int64_t startLine,
                         const std::function<void(const ParseProgress&)>& progress,
                         const std::function<bool()>& cancelled) {
    ParseOutput out = parseOnce(file, startLine, progress, cancelled, false);
    if (out.collision) {
        out = parseOnce(file, startLine, progress, cancelled, true);
    }
    return out;
}

ParseOutput parseEntriesComparingTexts(const std::shared_ptr<const File>& file, int64_t startLine) {
    return parseOnce(file, startLine, {}, {}, true);
}
