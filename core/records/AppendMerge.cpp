#include "core/records/AppendMerge.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "core/base/Parallel.h"
#include "core/records/EntryParser.h"
#include "core/records/Merger.h"
#include "core/records/TextArena.h"

namespace {

// Records copied or hashed per task.
constexpr size_t BLOCK = 16384;

uint64_t hashOfRecord(const Log& log) {
    EntryFields fields;
    fields.message = log.text;
    fields.process = log.process;
    return mergeHash(fields, keyOfTitle(log.title));
}

void keepOnce(std::vector<std::shared_ptr<const void>>& keep, std::shared_ptr<const void> part) {
    if (part && std::find(keep.begin(), keep.end(), part) == keep.end()) {
        keep.push_back(std::move(part));
    }
}

}  // namespace

// The columns of a record that added lines changed, and what keeps their texts alive: the
// storage of the parses they come from, never the columns of the record's earlier values.
struct AppendMerge::Grown {
    std::vector<std::shared_ptr<const void>> keep;
    std::vector<int64_t> line;
    std::vector<double> date;
    std::vector<std::string_view> thread;
    std::vector<std::string_view> trace;
};

AppendMerge::AppendMerge(const std::vector<Log>& records, std::shared_ptr<const File> file,
                         int64_t startLine, int64_t discarded, std::shared_ptr<const Layout> layout,
                         bool allLevels, Grouping grouping)
    : file_(std::move(file)),
      startLine_(startLine),
      discarded_(discarded),
      layout_(std::move(layout)),
      allLevels_(allLevels),
      grouping_(grouping) {
    // Copied in parallel, without each copy counting its hold on the storage that the records
    // of one parse share: one counter bumped from every thread would make the copy slower
    // than one thread's. The merge holds that storage for them.
    const size_t n = records.size();
    if (n > 0) {
        base_ = records.front().storage;
    }
    // Room for the records that updates start, so that the first of them does not move a
    // million records; pages not yet written cost nothing.
    records_.reserve(n + std::max<size_t>(n / 8, 4096));
    records_.resize(n);
    parallelFor((n + BLOCK - 1) / BLOCK, [&](size_t b) {
        for (size_t r = b * BLOCK; r < std::min(n, (b + 1) * BLOCK); ++r) {
            const Log& from = records[r];
            Log& to = records_[r];
            to.lineNum = from.lineNum;
            to.dateAtLine = from.dateAtLine;
            to.title = from.title;
            to.threadAtLine = from.threadAtLine;
            to.process = from.process;
            to.text = from.text;
            to.traceAtLine = from.traceAtLine;
            to.logTemplate = from.logTemplate;
        }
    });
    // The few that view into storage of another parse keep theirs.
    for (size_t r = 0; r < n; ++r) {
        if (records[r].storage != base_) {
            records_[r].storage = records[r].storage;
        }
    }
}

void AppendMerge::copyRecords(std::vector<Log>& into, size_t room) const {
    const size_t n = records_.size();
    if (into.capacity() < std::max(room, n)) {
        into.clear();
        into.reserve(std::max(room, n) + std::max<size_t>(n / 8, 4096));
    }
    // Records already there (a list given back for reuse) are written over: a million
    // records made anew in memory not yet touched take longer than the copy itself.
    into.resize(n);
    // Copied in parallel blocks. The records that view into the first list's storage hold it
    // through a keeper of their block's own: one counter bumped from every thread would make
    // the copy slower than one thread's.
    parallelFor((n + BLOCK - 1) / BLOCK, [&](size_t b) {
        std::shared_ptr<const void> keeper;
        for (size_t r = b * BLOCK; r < std::min(n, (b + 1) * BLOCK); ++r) {
            Log& log = into[r];
            log = records_[r];
            if (!log.storage && base_) {
                if (!keeper) {
                    keeper = std::make_shared<const std::shared_ptr<const void>>(base_);
                }
                log.storage = keeper;
            }
        }
    });
}

LineKind AppendMerge::classify(std::string_view line, EntryFields& fields,
                               TextArena& scratch) const {
    if (layout_->isStandard()) {
        return allLevels_ ? classifyLineAllLevels(line, fields) : classifyLine(line, fields);
    }
    return layout_->classify(line, fields, scratch, nullptr, allLevels_);
}

void AppendMerge::buildKeys() {
    const size_t n = records_.size();
    const size_t shards = size_t{1} << SHARD_BITS;
    const size_t blocks = (n + BLOCK - 1) / BLOCK;
    std::vector<uint64_t> hashes(n);
    // Each block's records counted by table, so that each table's records can be listed in
    // their order with one pass over the hashes rather than one per table.
    std::vector<uint32_t> counts(blocks * shards);
    parallelFor(blocks, [&](size_t b) {
        for (size_t r = b * BLOCK; r < std::min(n, (b + 1) * BLOCK); ++r) {
            hashes[r] = hashOfRecord(records_[r]);
            ++counts[b * shards + shardOf(hashes[r])];
        }
    });
    // Where each block's records of each table go: tables one after another, blocks in order.
    std::vector<size_t> at(blocks * shards);
    std::vector<size_t> shardBegin(shards + 1);
    size_t total = 0;
    for (size_t shard = 0; shard < shards; ++shard) {
        shardBegin[shard] = total;
        for (size_t b = 0; b < blocks; ++b) {
            at[b * shards + shard] = total;
            total += counts[b * shards + shard];
        }
    }
    shardBegin[shards] = total;
    std::vector<size_t> order(n);
    parallelFor(blocks, [&](size_t b) {
        for (size_t r = b * BLOCK; r < std::min(n, (b + 1) * BLOCK); ++r) {
            order[at[b * shards + shardOf(hashes[r])]++] = r;
        }
    });
    olderOfHash_.assign(n, -1);
    tables_ = std::vector<FlatTable>(shards);
    // Each table takes its records in their order, so the newest of a hash is found first;
    // a record's link to the older one of its hash is written by its own table's worker.
    parallelFor(shards, [&](size_t shard) {
        FlatTable& table = tables_[shard];
        for (size_t k = shardBegin[shard]; k < shardBegin[shard + 1]; ++k) {
            const size_t r = order[k];
            bool inserted = false;
            int64_t& newest = table.findOrInsert(hashes[r], static_cast<int64_t>(r), inserted);
            if (!inserted) {
                olderOfHash_[r] = newest;
                newest = static_cast<int64_t>(r);
            }
        }
    });
    keyed_ = true;
}

void AppendMerge::addKey(size_t position) {
    bool inserted = false;
    const auto r = static_cast<int64_t>(position);
    const uint64_t hash = hashOfRecord(records_[position]);
    int64_t& newest = tables_[shardOf(hash)].findOrInsert(hash, r, inserted);
    olderOfHash_.push_back(inserted ? -1 : newest);
    newest = r;
}

int64_t AppendMerge::findKey(uint64_t hash, int recordKey, const Log& like) const {
    for (int64_t r = tables_[shardOf(hash)].find(hash); r >= 0;
         r = olderOfHash_[static_cast<size_t>(r)]) {
        const Log& log = records_[static_cast<size_t>(r)];
        if (keyOfTitle(log.title) == recordKey && log.process == like.process &&
            equalWithoutDigits(log.text, like.text)) {
            return r;
        }
    }
    return -1;
}

int64_t AppendMerge::recordOf(const EntryFields& fields, int lineTitleKey) const {
    Log like;
    like.process = fields.process;
    like.text = fields.message;
    return findKey(mergeHash(fields, lineTitleKey), lineTitleKey < 0 ? MISSING_KEY : lineTitleKey,
                   like);
}

AppendMerge::Outcome AppendMerge::append(const std::shared_ptr<const File>& file, int64_t startLine,
                                         Grouping grouping, RecordGrowth& growth,
                                         const std::function<bool()>& cancelled) {
    const Lines& before = file_->lines();
    const Lines& lines = file->lines();
    // The text merged so far ends in a line break, so its last line is the empty one after
    // it, a continuation line of the trace open there: the added text starts on that line.
    if (before.size() == 0 || !before[before.size() - 1].empty() || lines.size() < before.size() ||
        grouping != grouping_ || grouping_ != Grouping::digits || startLine != startLine_ ||
        !file->foldedLines().empty() || !file_->foldedLines().empty()) {
        return Outcome::reparse;
    }
    const auto seam = static_cast<int64_t>(before.size()) - 1;
    if (startLine_ > seam) {
        return Outcome::reparse;
    }
    const auto titleKeyOf = [this](const EntryFields& fields) {
        return allLevels_ ? titleKeyAllLevels(fields.level) : titleKey(fields.level);
    };
    if (!keyed_) {
        buildKeys();
    }

    // The texts a layout decodes are only compared here, never kept.
    TextArena scratch(4096);
    // The occurrence whose trace was open at the old end: that of the last line before it
    // that was not a continuation line, when that is an entry line.
    int64_t open = -1;
    EntryFields fields;
    for (int64_t i = seam - 1; i >= startLine_; --i) {
        const LineKind kind = classify(lines[static_cast<size_t>(i)], fields, scratch);
        if (kind == LineKind::continuation) {
            continue;
        }
        if (kind == LineKind::entry) {
            open = recordOf(fields, titleKeyOf(fields));
            if (open < 0 || records_[static_cast<size_t>(open)].lineNum.back() != i) {
                return Outcome::reparse;
            }
        }
        break;
    }
    // The added lines that continue it, up to the first line that is not a continuation.
    int64_t firstClassified = seam;
    while (firstClassified < static_cast<int64_t>(lines.size()) &&
           classify(lines[static_cast<size_t>(firstClassified)], fields, scratch) ==
               LineKind::continuation) {
        ++firstClassified;
    }

    ParseOutput parsed =
        parseEntries(file, *layout_, seam, {}, cancelled, allLevels_, Grouping::digits);
    if (parsed.cancelled) {
        return Outcome::cancelled;
    }

    // Each record of the added lines joins the kept record of its key, or is a new one.
    struct Change {
        const Log* added = nullptr;
        bool seam = false;
    };
    std::unordered_map<size_t, Change> changes;
    std::vector<const Log*> fresh;
    for (const Log& log : parsed.logs) {
        const int key = keyOfTitle(log.title);
        const int64_t kept = key < 0 ? -1 : findKey(hashOfRecord(log), key, log);
        if (kept < 0) {
            fresh.push_back(&log);
            continue;
        }
        if (log.title == Log::Title::MISSING) {
            // A line of level "MISSING" joins every record of its key from before, which the
            // parse of the added lines alone cannot see; other lines of title MISSING each
            // start a record of their own.
            for (const int64_t at : log.lineNum) {
                if (classify(lines[static_cast<size_t>(at)], fields, scratch) == LineKind::entry &&
                    titleKeyOf(fields) == MISSING_KEY) {
                    return Outcome::reparse;
                }
            }
            fresh.push_back(&log);
            continue;
        }
        changes[static_cast<size_t>(kept)].added = &log;
    }
    if (open >= 0) {
        changes[static_cast<size_t>(open)].seam = true;
    }

    auto seamTexts = std::make_shared<TextArena>(4096);
    growth.changed.clear();
    growth.changedLogs.clear();
    growth.appended.clear();
    for (const auto& [position, change] : changes) {
        growth.changed.push_back(position);
    }
    std::sort(growth.changed.begin(), growth.changed.end());
    std::vector<std::shared_ptr<const Grown>> grownNow;
    for (const size_t position : growth.changed) {
        const Change& change = changes[position];
        const Log& old = records_[position];
        auto grown = std::make_shared<Grown>();
        if (auto it = grown_.find(position); it != grown_.end()) {
            grown->keep = it->second->keep;
        } else {
            keepOnce(grown->keep, old.storage ? old.storage : base_);
        }
        const size_t count =
            old.occurrenceCount() + (change.added ? change.added->occurrenceCount() : 0);
        grown->line.reserve(count);
        grown->date.reserve(count);
        grown->thread.reserve(count);
        grown->trace.reserve(count);
        const auto take = [&](const Log& from) {
            grown->line.insert(grown->line.end(), from.lineNum.begin(), from.lineNum.end());
            grown->date.insert(grown->date.end(), from.dateAtLine.begin(), from.dateAtLine.end());
            grown->thread.insert(grown->thread.end(), from.threadAtLine.begin(),
                                 from.threadAtLine.end());
            grown->trace.insert(grown->trace.end(), from.traceAtLine.begin(),
                                from.traceAtLine.end());
        };
        take(old);
        if (change.seam) {
            // It ended in the empty last line; the added lines before the first one that is
            // not a continuation line take its place.
            std::string_view& last = grown->trace.back();
            if (last.empty() || last.back() != '\n') {
                return Outcome::reparse;
            }
            if (firstClassified == seam) {
                last = last.substr(0, last.size() - 1);
            } else {
                std::string text(last);
                text += lines[static_cast<size_t>(seam)];
                for (int64_t j = seam + 1; j < firstClassified; ++j) {
                    text += '\n';
                    text += lines[static_cast<size_t>(j)];
                }
                last = seamTexts->append(text);
                keepOnce(grown->keep, seamTexts);
            }
        }
        if (change.added) {
            take(*change.added);
            keepOnce(grown->keep, change.added->storage);
        }
        Log log;
        log.title = old.title;
        log.process = old.process;
        log.text = old.text;
        log.logTemplate = old.logTemplate;
        log.lineNum = Column<int64_t>::view(grown->line.data(), count);
        log.dateAtLine = Column<double>::view(grown->date.data(), count);
        log.threadAtLine = Column<std::string_view>::view(grown->thread.data(), count);
        log.traceAtLine = Column<std::string_view>::view(grown->trace.data(), count);
        log.storage = grown;
        growth.changedLogs.push_back(std::move(log));
        grownNow.push_back(std::move(grown));
    }

    // Nothing can fail from here on: the kept records become the grown ones.
    for (size_t k = 0; k < growth.changed.size(); ++k) {
        records_[growth.changed[k]] = growth.changedLogs[k];
        grown_[growth.changed[k]] = std::move(grownNow[k]);
    }
    growth.appended.reserve(fresh.size());
    for (const Log* log : fresh) {
        growth.appended.push_back(*log);
        records_.push_back(*log);
        addKey(records_.size() - 1);
    }
    discarded_ += parsed.discarded;
    file_ = file;
    growth.lines = static_cast<int64_t>(lines.size()) - startLine_;
    growth.discarded = discarded_;
    return Outcome::merged;
}
