/*
 * Decides for each entry line whether it joins an existing record or starts one, then numbers and
 * stores the results in line order. A wave takes two parallel steps with a serial one between
 * them: the shards write each line's outcome into its item, the counts per chunk are summed into
 * starting indexes while the columns grow, and then the chunks fill their own slots. mergeWave
 * drives this and needs sortByShard to have run on every chunk; entry and discarded wrap a single
 * line the same way. The shard tables, the columns, the counters and the one occurrence whose
 * trace end is still unknown carry over from wave to wave.
 */
#include "core/records/Merger.h"

#include <algorithm>

#include "core/document/Data.h"
#include "core/base/PageMemory.h"
#include "core/base/Parallel.h"
#include "core/records/TextArena.h"

namespace {

// Each step can be undone, so distinct inputs stay distinct while their bits spread over the whole
// word. Both ends of the result matter: the top bits choose the shard and the low bits serve the
// table.
uint64_t mix(uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

// With skipDigits, "took 5 ms" and "took 17 ms" hash alike. The digits skipped here must be the
// ones equalWithoutDigits skips, or lines that compare equal would land under different hashes and
// never meet.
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

constexpr int64_t NO_NODE = 0;


// The title of a record that a line starts, as the document model reads a level text
// (Data::stringToTitle), from the key the classifier gave the level: only a level of no key
// is looked at again. The document model's diagnostic for an unknown level is printed by the
// merge in line order once the shards have run (namesNoTitle).
Log::Title titleOfLine(const Classified& c) {
    switch (c.titleKey) {
        case 0:
            return Log::Title::ERROR;
        case 1:
            return Log::Title::WARN;
        case 3:
            return Log::Title::FATAL;
        case INFO_KEY:
            return Log::Title::INFO;
        case DEBUG_KEY:
            return Log::Title::DEBUG;
        case TRACE_KEY:
            return Log::Title::TRACE;
        case NONE_KEY:
            return Log::Title::NONE;
        default:
            // "MISSING" and the levels without a key; a layout may hand on an "INFO" line
            // when the quiet levels are not listed.
            return c.fields.level == "INFO" ? Log::Title::INFO : Log::Title::MISSING;
    }
}

// Whether the document model's reading of the line's level text says it knows no such title.
bool namesNoTitle(const Classified& c) {
    switch (c.titleKey) {
        case INFO_KEY:
        case DEBUG_KEY:
        case TRACE_KEY:
        case NONE_KEY:
            return false;
        default:
            return titleOfLine(c) == Log::Title::MISSING;
    }
}

// Undoes the packing below: record 3 is node 7 and missing key 3 is node 8, and both give index 3.
// NO_NODE must be ruled out first, since 0 would give index -1 and read as a missing key.
int64_t nodeIndex(int64_t node) {
    return (node - 1) >> 1;
}
bool isMissingKey(int64_t node) {
    return ((node - 1) & 1) != 0;
}
int64_t recordNode(int64_t record) {
    return (record << 1) + 1;
}
int64_t missingKeyNode(int64_t key) {
    return (key << 1 | 1) + 1;
}

}  // namespace

int keyOfTitle(Log::Title title) {
    switch (title) {
        case Log::Title::ERROR:
            return 0;
        case Log::Title::WARN:
            return 1;
        case Log::Title::FATAL:
            return 3;
        case Log::Title::MISSING:
            return MISSING_KEY;
        case Log::Title::INFO:
            return INFO_KEY;
        case Log::Title::DEBUG:
            return DEBUG_KEY;
        case Log::Title::TRACE:
            return TRACE_KEY;
        case Log::Title::NONE:
            return NONE_KEY;
    }
    return -1;
}

// Digits are skipped before the ends are tested, so trailing ones do not count: "a1b" equals
// "ab22". A text made only of digits equals an empty one.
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

int titleKey(std::string_view level) {
    if (level == "ERROR")
        return 0;
    if (level == "WARN")
        return 1;
    if (level == "FATAL")
        return 3;
    if (level == "MISSING")
        return MISSING_KEY;
    return -1;
}

int titleKeyAllLevels(std::string_view level) {
    if (level.empty())
        return NONE_KEY;
    if (level == "INFO")
        return INFO_KEY;
    if (level == "DEBUG")
        return DEBUG_KEY;
    if (level == "TRACE")
        return TRACE_KEY;
    return titleKey(level);
}

uint64_t mergeHash(const EntryFields& fields, int lineTitleKey) {
    // A line of unknown level starts a record of title MISSING, which later lines of level
    // "MISSING" join: it is filed with them.
    const int recordKey = lineTitleKey < 0 ? MISSING_KEY : lineTitleKey;
    // The message hash is mixed before the process hash is folded in; without that, a message and
    // a process with the same bytes would cancel to 0, and all such pairs would share one hash.
    // Digits in the process count: "worker1" and "worker2" stay apart.
    const uint64_t key = mix(hashBytes(fields.message, true)) ^ hashBytes(fields.process, false);
    // The title key changes only a few low bits, so a second mix is needed to carry it up to the
    // bits that choose the shard.
    return mix(key ^ static_cast<uint64_t>(recordKey));
}

// The shard count is rounded up to a power of two and capped at 256: 6 gives 3 bits and 8 shards,
// while 0 or 1 gives a single shard.
Merger::Merger(const Lines& lines, bool exact, size_t shards) : lines_(lines), exact_(exact) {
    // A power of two, so that a shard is the top bits of a hash (the tables use the low ones).
    while ((size_t{1} << shardBits_) < shards && shardBits_ < 8) {
        ++shardBits_;
    }
    shards_.resize(size_t{1} << shardBits_);
}

// The columns always grow together, so that one index is valid in each of them.
void Merger::Occurrences::resize(size_t size) {
    line.grow(size);
    date.grow(size);
    thread.grow(size);
    message.grow(size);
    lastContinuation.grow(size);
    owner.grow(size);
}

// The trace end starts as -1 and is filled in later, by assign when the next classified line is
// known, otherwise by closeOpen.
void Merger::Occurrences::set(size_t at, const Classified& c, int64_t ownerValue) {
    line[at] = c.line;
    date[at] = c.fields.time;
    thread[at] = c.fields.thread;
    message[at] = c.fields.message;
    lastContinuation[at] = -1;
    owner[at] = ownerValue;
}

// One chain can hold both records and missing keys, so the kind of node decides which array has
// the link.
Merger::Node Merger::Shard::nextOf(Node node) const {
    const int64_t k = nodeIndex(node);
    return isMissingKey(node) ? missingKeys[static_cast<size_t>(k)].next
                              : records[static_cast<size_t>(k)].next;
}

void Merger::Shard::noteCheck(Node head, const Classified& c) {
    // Every node under one hash holds one digit-free message and process, or the check has
    // failed already, so the newest stands for all.
    const auto k = static_cast<size_t>(nodeIndex(head));
    const std::string_view process =
        isMissingKey(head) ? missingKeys[k].process : records[k].process;
    const std::string_view text = isMissingKey(head) ? missingKeys[k].text : records[k].text;
    checks.push_back({process, text, c.fields.process, c.fields.message});
}

namespace {
bool sameKey(std::string_view process, std::string_view text, const Classified& c) {
    return process == c.fields.process && equalWithoutDigits(text, c.fields.message);
}
}  // namespace

Merger::Node Merger::Shard::findRecord(Node head, const Classified& c, bool exact) const {
    // At most one record matches a line that is not of level "MISSING": a second one would
    // have joined the first instead of being created.
    for (Node n = head; n != NO_NODE; n = nextOf(n)) {
        if (isMissingKey(n)) {
            continue;
        }
        const Record& r = records[static_cast<size_t>(nodeIndex(n))];
        // The title is compared even when the texts are not. Records of title MISSING are never
        // met here, because create puts their key in the chain instead of the record.
        if (keyOfTitle(r.title) == c.titleKey && (!exact || sameKey(r.process, r.text, c))) {
            return n;
        }
    }
    return NO_NODE;
}

int64_t Merger::Shard::findMissingKey(Node head, const Classified& c, bool exact) const {
    for (Node n = head; n != NO_NODE; n = nextOf(n)) {
        if (!isMissingKey(n)) {
            continue;
        }
        const MissingKey& m = missingKeys[static_cast<size_t>(nodeIndex(n))];
        if (!exact || sameKey(m.process, m.text, c)) {
            return nodeIndex(n);
        }
    }
    return -1;
}

// What one entry line does to the records of its shard: the ordered scan's lookup.
void Merger::Shard::place(Classified& c, bool exact, Counts& counts) {
    // The table has its own value for an absent hash, which is turned into NO_NODE so that the
    // chain walks need only one end mark.
    const int64_t found = table.find(c.hash);
    const Node head = found == FlatTable::NONE ? NO_NODE : found;
    if (!exact && c.firstOfHash && head != NO_NODE) {
        noteCheck(head, c);
    }
    // A "MISSING" line that finds its key counts as a join and not as an occurrence, however many
    // records share the key. If there is no key yet, it goes on to create a record like any other
    // line.
    if (c.titleKey == MISSING_KEY) {
        const int64_t key = findMissingKey(head, c, exact);
        if (key >= 0) {
            ++missingKeys[static_cast<size_t>(key)].joins;
            c.placed = JOINS_KEY;
            c.local = static_cast<uint32_t>(key);
            ++counts.joins;
            return;
        }
    } else if (c.titleKey >= 0) {
        const Node n = findRecord(head, c, exact);
        if (n != NO_NODE) {
            c.placed = JOINS_RECORD;
            c.local = static_cast<uint32_t>(nodeIndex(n));
            ++counts.occurrences;
            return;
        }
    }
    // Lines of unknown level (-1) come straight here without a lookup. The creating line is also
    // the first occurrence of its record, so both counts go up.
    create(c, head, exact);
    ++counts.creates;
    ++counts.occurrences;
}

void Merger::Shard::create(Classified& c, Node head, bool exact) {
    const auto r = static_cast<int64_t>(records.size());
    const Log::Title title = titleOfLine(c);
    const int recordKey = keyOfTitle(title);
    // The id stays -1 until assign numbers the record, because a shard cannot know how many
    // records the other shards create before this line.
    records.push_back({c.fields.process, c.fields.message, NO_NODE, -1, title});
    c.placed = CREATES;
    c.local = static_cast<uint32_t>(r);
    if (recordKey < 0) {
        return;  // no line can join it
    }
    bool inserted = false;
    if (recordKey == MISSING_KEY) {
        // A further record under a known key stores the joins made so far. If two "MISSING" lines
        // have joined when it is created, joinsBefore is 2 and its joins begin with the third. The
        // table needs no change, as the key is already in the chain.
        const int64_t existing = findMissingKey(head, c, exact);
        if (existing >= 0) {
            MissingKey& m = missingKeys[static_cast<size_t>(existing)];
            missingMembers.push_back({existing, r, m.joins});
            return;
        }
        const auto key = static_cast<int64_t>(missingKeys.size());
        missingKeys.push_back({c.fields.process, c.fields.message, head, 0});
        missingMembers.push_back({key, r, 0});
        table.findOrInsert(c.hash, missingKeyNode(key), inserted) = missingKeyNode(key);
        return;
    }
    // The old head has to be linked before the table entry is overwritten, or the older nodes of
    // this hash would be lost.
    records.back().next = head;
    table.findOrInsert(c.hash, recordNode(r), inserted) = recordNode(r);
}

// A counting sort, stable so that each shard sees its lines in line order. Entries in shards 1, 0,
// 1 give start = 0, 1, 3 and order = 1, 0, 2. Items of other kinds are left out.
void Merger::sortByShard(MergeChunk& chunk) const {
    const size_t shards = shards_.size();
    std::vector<uint32_t>& start = *chunk.shardStart;
    start.assign(shards + 1, 0);
    for (size_t i = 0; i < chunk.count; ++i) {
        if (chunk.items[i].kind == LineKind::entry) {
            ++start[shardOf(chunk.items[i].hash) + 1];
        }
    }
    for (size_t s = 0; s < shards; ++s) {
        start[s + 1] += start[s];
    }
    std::vector<uint32_t>& order = *chunk.byShard;
    order.resize(start[shards]);
    // The write positions are a copy, because start must keep the shard bounds for mergeWave.
    std::vector<uint32_t> at(start.begin(), start.end() - 1);
    for (size_t i = 0; i < chunk.count; ++i) {
        if (chunk.items[i].kind == LineKind::entry) {
            order[at[shardOf(chunk.items[i].hash)]++] = static_cast<uint32_t>(i);
        }
    }
}

int64_t Merger::lastContinuation(int64_t line, int64_t next) const {
    int64_t last = next - 1;
    if (folded_ != nullptr && !folded_->empty() && last > line) {
        auto fold = std::upper_bound(folded_->begin(), folded_->end(), last);
        while (fold != folded_->begin() && *(fold - 1) == last && last > line) {
            --fold;
            --last;
        }
    }
    return last > line ? last : -1;
}

void Merger::closeOpen(int64_t next) {
    if (open_.active) {
        Occurrences& open = open_.join ? joins_ : occurrences_;
        open.lastContinuation[open_.at] = lastContinuation(open_.line, next);
        open_.active = false;
    }
}

void Merger::assign(const MergeChunk& chunk, const Counts& base, int64_t nextLine,
                    int64_t progressLine, int64_t& before, std::vector<uint32_t>& unknownTitles) {
    // Chunks run side by side without locks: each starts from its own base and writes only its own
    // slots, and a record's id is written only by the line that created it.
    Counts at = base;
    before = 0;
    for (size_t i = 0; i < chunk.count; ++i) {
        const Classified& item = chunk.items[i];
        if (item.kind != LineKind::entry) {
            continue;
        }
        // The next item of any kind ends the trace, so discarded lines matter here too.
        const int64_t next = i + 1 < chunk.count ? chunk.items[i + 1].line : nextLine;
        const size_t s = shardOf(item.hash);
        const int64_t owner = pack(s, item.local);
        if (item.placed == JOINS_KEY) {
            const auto k = static_cast<size_t>(at.joins++);
            joins_.set(k, item, owner);
            if (next >= 0) {
                joins_.lastContinuation[k] = lastContinuation(item.line, next);
            }
            continue;
        }
        if (item.placed == CREATES) {
            const int64_t id = at.creates++;
            shards_[s].records[item.local].id = id;
            before += item.line < progressLine;
            if (namesNoTitle(item)) {
                unknownTitles.push_back(static_cast<uint32_t>(i));
            }
        }
        const auto k = static_cast<size_t>(at.occurrences++);
        occurrences_.set(k, item, owner);
        // A negative `next` means the following classified line has not come yet; the end stays -1
        // until closeOpen sets it in a later wave.
        if (next >= 0) {
            occurrences_.lastContinuation[k] = lastContinuation(item.line, next);
        }
    }
}

int64_t Merger::mergeWave(const std::vector<MergeChunk>& chunks, int64_t progressLine) {
    const size_t shardCount = shards_.size();
    // The shards, each in line order over every chunk.
    parallelFor(shardCount, [&](size_t s) {
        Shard& shard = shards_[s];
        // Counts are kept per chunk, so that each chunk's starting indexes can be worked out
        // before the chunks are written in parallel.
        shard.counts.assign(chunks.size(), Counts{});
        for (size_t c = 0; c < chunks.size(); ++c) {
            const MergeChunk& chunk = chunks[c];
            const std::vector<uint32_t>& start = *chunk.shardStart;
            const std::vector<uint32_t>& order = *chunk.byShard;
            Counts& counts = shard.counts[c];
            // A shard's lines are spread over the chunk, out of the cache: each is fetched
            // a few lines ahead, and its table slot once it has come.
            constexpr uint32_t ITEM_AHEAD = 16;
            constexpr uint32_t SLOT_AHEAD = 8;
            const uint32_t end = start[s + 1];
            for (uint32_t k = start[s]; k < end; ++k) {
                if (k + ITEM_AHEAD < end) {
                    __builtin_prefetch(&chunk.items[order[k + ITEM_AHEAD]].hash);
                }
                if (k + SLOT_AHEAD < end) {
                    shard.table.prefetch(chunk.items[order[k + SLOT_AHEAD]].hash);
                }
                shard.place(chunk.items[order[k]], exact_, counts);
            }
        }
    });
    // Where each chunk's records and occurrences start.
    std::vector<Counts> bases(chunks.size());
    Counts total{recordCount(), static_cast<int64_t>(occurrences_.line.size()),
                 static_cast<int64_t>(joins_.line.size()), 0};
    // The line after each chunk's last classified line: the first of a later chunk, or -1
    // when it is in a later wave.
    std::vector<int64_t> nextLine(chunks.size(), -1);
    int64_t firstLine = -1;
    for (size_t c = chunks.size(); c-- > 0;) {
        nextLine[c] = firstLine;
        if (chunks[c].count > 0) {
            firstLine = chunks[c].items[0].line;
        }
    }
    // This closes the occurrence left open by an earlier wave. A wave with no classified line
    // leaves it open, since its trace may still go on.
    if (firstLine >= 0) {
        closeOpen(firstLine);
    }
    // Each chunk's base is the total before it, summed over all shards, so the numbering does not
    // depend on how keys are spread among shards.
    for (size_t c = 0; c < chunks.size(); ++c) {
        bases[c] = total;
        for (const Shard& shard : shards_) {
            const Counts& n = shard.counts[c];
            total.creates += n.creates;
            total.occurrences += n.occurrences;
            total.joins += n.joins;
        }
        int64_t discards = chunks[c].silentDiscards;
        for (size_t i = 0; i < chunks[c].count; ++i) {
            discards += chunks[c].items[i].kind == LineKind::discarded;
        }
        discardedCount_ += discards;
    }
    recordCount_ = total.creates;
    // The columns must have their full size before the parallel step, because the workers write
    // straight into their slots.
    occurrences_.resize(static_cast<size_t>(total.occurrences));
    joins_.resize(static_cast<size_t>(total.joins));
    std::vector<int64_t> before(chunks.size(), 0);
    std::vector<std::vector<uint32_t>> unknownTitles(chunks.size());
    parallelFor(chunks.size(), [&](size_t c) {
        assign(chunks[c], bases[c], nextLine[c], progressLine, before[c], unknownTitles[c]);
    });
    // In line order, as a single scan would have printed them and kept them.
    int64_t recordsBefore = bases.empty() ? recordCount() : bases[0].creates;
    for (size_t c = 0; c < chunks.size(); ++c) {
        const MergeChunk& chunk = chunks[c];
        for (const uint32_t i : unknownTitles[c]) {
            // Called for its diagnostic only; the result is dropped because the record already has
            // its title.
            Data::stringToTitle(chunk.items[i].fields.level);
        }
        traceHeads_.insert(traceHeads_.end(), chunk.traceHeads,
                           chunk.traceHeads + chunk.traceHeadCount);
        recordsBefore += before[c];
    }
    // The last classified line of the wave, when it is an entry, stays open.
    for (size_t c = chunks.size(); c-- > 0;) {
        if (chunks[c].count == 0) {
            continue;
        }
        // Only the last chunk that has items matters. Its last item, if an entry, was written last
        // in its column, which is why its index is the total minus one. A discarded line at the
        // end leaves nothing open.
        const Classified& last = chunks[c].items[chunks[c].count - 1];
        if (last.kind == LineKind::entry) {
            open_.active = true;
            open_.join = last.placed == JOINS_KEY;
            open_.at = open_.join ? static_cast<size_t>(total.joins - 1)
                                  : static_cast<size_t>(total.occurrences - 1);
            open_.line = last.line;
        }
        break;
    }
    return recordsBefore;
}

void Merger::entry(const Classified& c, std::string_view traceHead) {
    // The merge writes the outcome into the item, so it works on a copy. The item, the head and
    // both vectors must outlive mergeWave, as the chunk only points to them.
    Classified item = c;
    std::vector<uint32_t> byShard, shardStart;
    const std::pair<int64_t, std::string_view> head{c.line, traceHead};
    MergeChunk chunk{
        &item,    1,          c.line, c.line + 1, 0, &head, traceHead.data() != nullptr ? 1U : 0U,
        &byShard, &shardStart};
    sortByShard(chunk);
    mergeWave({chunk});
}

// The line creates no occurrence, but it goes through a wave to end the open trace and be counted.
// Sorting is still needed, since mergeWave reads the shard bounds even when no entry is there.
void Merger::discarded(int64_t line) {
    Classified item{line, LineKind::discarded, -1, false, {}, 0};
    std::vector<uint32_t> byShard, shardStart;
    MergeChunk chunk{&item, 1, line, line + 1, 0, nullptr, 0, &byShard, &shardStart};
    sortByShard(chunk);
    mergeWave({chunk});
}

std::vector<Merger::Check> Merger::takeChecks() {
    std::vector<Check> all;
    for (Shard& shard : shards_) {
        all.insert(all.end(), shard.checks.begin(), shard.checks.end());
        // Swapping with an empty vector gives the memory back, which clear would keep. Checks
        // taken here are no longer seen by collision, so the caller has to run differ on them.
        std::vector<Check>().swap(shard.checks);
    }
    return all;
}

// With `exact` set no checks are noted, so this is then false.
bool Merger::collision() const {
    return std::any_of(shards_.begin(), shards_.end(), [](const Shard& shard) {
        return std::any_of(shard.checks.begin(), shard.checks.end(), differ);
    });
}
