// The end of a merge: the occurrences laid out record by record in shared columns, the
// grouping by template, and the Logs that view them.

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <utility>

#include "core/base/PageMemory.h"
#include "core/base/Parallel.h"
#include "core/records/Merger.h"
#include "core/records/TextArena.h"

namespace {

// Occurrences above which a parse hands freed memory back (about 64 MB of them).
constexpr size_t LARGE_PARSE = size_t{1} << 20;

#ifndef MADV_POPULATE_WRITE
constexpr int MADV_POPULATE_WRITE = 23;  // Linux 5.14
#endif

// The whole pages of [data, data + bytes).
std::pair<uintptr_t, uintptr_t> wholePages(const void* data, size_t bytes) {
    const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto from = (reinterpret_cast<uintptr_t>(data) + page - 1) / page * page;
    const uintptr_t to = (reinterpret_cast<uintptr_t>(data) + bytes) / page * page;
    return {from, std::max(from, to)};
}

// Makes the pages of fresh memory present side by side, so that the one thread that then
// fills it in order does not stop at each page for the kernel to clear it. Where the kernel
// cannot, the pages come as they are written, as they always did.
void populateSideBySide(void* data, size_t bytes) {
    const std::pair<uintptr_t, uintptr_t> pages = wholePages(data, bytes);
    const uintptr_t from = pages.first;
    const uintptr_t to = pages.second;
    constexpr uintptr_t PIECE = uintptr_t{512} << 10;
    if (to - from < 2 * PIECE) {
        return;
    }
    parallelFor((to - from + PIECE - 1) / PIECE, [&](size_t k) {
        const uintptr_t begin = from + k * PIECE;
        const uintptr_t end = std::min(to, begin + PIECE);
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
    });
}

// The same for the blocks of a block array that is about to be written all over by every
// worker at once (each shard's records lie everywhere in the order of all records): their
// page faults would otherwise queue for the same locks.
template <typename T>
void populateBlocks(const BlockArray<T, true>& array) {
    const size_t n = array.size();
    parallelFor(array.blockCount(), [&](size_t b) {
        const size_t count = std::min(n - b * array.BLOCK, array.BLOCK);
        const auto [from, to] = wholePages(array.block(b), count * sizeof(T));
        if (to > from) {
            ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
        }
    });
}

}  // namespace

// What the records of one parse view: the occurrences laid out record by record, the joins
// of "MISSING" lines laid out key by key, the texts that had to be built, and the stretch
// lists of the records that take joins. Kept alive by every Log of the parse.
struct ParseStorage {
    std::shared_ptr<const File> file;
    struct Columns {
        HeapArray<int64_t> line;
        HeapArray<double> date;
        HeapArray<std::string_view> thread;
        HeapArray<std::string_view> trace;
        HeapArray<std::string_view> message;  // joins only: the trace a join gives older records
    };
    Columns occurrences;
    Columns joins;
    std::vector<TextArena> arenas;
    // One per record, with the grouping by template.
    std::vector<LogTemplate> templates;
    std::vector<Column<int64_t>::Spans> lineSpans;
    std::vector<Column<double>::Spans> dateSpans;
    std::vector<Column<std::string_view>::Spans> threadSpans;
    std::vector<Column<std::string_view>::Spans> traceSpans;
};

// Where the values of each owner (record, or missing key) start in the laid-out columns:
// owner k has [start(k), end[k]).
// The ends are given back block by block once the records have read them.
struct Merger::Laid {
    BlockArray<int64_t, true> end;
    int64_t start(size_t k) const { return k == 0 ? 0 : end[k - 1]; }
};

// An occurrence's message (or trace head) followed by its continuation lines, each after
// "\n". When the message reaches the end of its line the whole trace is one stretch of the
// file and stays a view; otherwise (trimmed trailing blanks or carriage return) it is built.
// A trace head lies outside the file, so it is built like a trimmed message.
std::string_view Merger::trace(int64_t line, std::string_view message, int64_t lastContinuation,
                               TextArena& arena) const {
    if (lastContinuation < 0) {
        return message;
    }
    // A trace over lines left empty by a join (File::foldedLines) is built without them.
    if (folded_ != nullptr && !folded_->empty()) {
        auto fold = std::upper_bound(folded_->begin(), folded_->end(), line);
        if (fold != folded_->end() && *fold <= lastContinuation) {
            std::string text(message);
            for (int64_t j = line + 1; j <= lastContinuation; ++j) {
                if (fold != folded_->end() && *fold == j) {
                    ++fold;
                    continue;
                }
                text += '\n';
                text += lines_[static_cast<size_t>(j)];
            }
            return arena.append(text);
        }
    }
    const auto at = static_cast<size_t>(line);
    const std::string_view own = lines_[at];
    const std::string_view lastLine = lines_[static_cast<size_t>(lastContinuation)];
    const char* end = lastLine.data() + lastLine.size();
    if (!message.empty() && message.data() + message.size() == own.data() + own.size()) {
        return {message.data(), static_cast<size_t>(end - message.data())};
    }
    const char* contBegin = lines_[at + 1].data();
    return arena.append({message, "\n", {contBegin, static_cast<size_t>(end - contBegin)}});
}

// Sorts the occurrences by owner, keeping file order within each owner (a counting sort),
// into freshly made columns, giving back each block of the merge's arrays once it is read.
Merger::Laid Merger::layOut(Occurrences& from, size_t owners, ParseStorage& storage,
                            bool joins) const {
    ParseStorage::Columns& to = joins ? storage.joins : storage.occurrences;
    const bool withMessages = joins;
    std::vector<TextArena>& arenas = storage.arenas;
    Laid laid;
    laid.end.grow(owners);
    for (size_t k = 0; k < owners; ++k) {
        laid.end[k] = 0;
    }
    const size_t n = from.owner.size();
    for (size_t i = 0; i < n; ++i) {
        ++laid.end[static_cast<size_t>(from.owner[i])];
    }
    int64_t running = 0;
    for (size_t k = 0; k < owners; ++k) {
        int64_t& e = laid.end[k];
        const int64_t count = e;
        e = running;
        running += count;
    }
    // The owners become the places the occurrences go to; the starts move on to the ends.
    for (size_t i = 0; i < n; ++i) {
        int64_t& owner = from.owner[i];
        owner = laid.end[static_cast<size_t>(owner)]++;
    }
    to.line = HeapArray<int64_t>(n);
    to.date = HeapArray<double>(n);
    to.thread = HeapArray<std::string_view>(n);
    to.trace = HeapArray<std::string_view>(n);
    if (withMessages) {
        to.message = HeapArray<std::string_view>(n);
    }
    const size_t blocks = from.owner.blockCount();
    const size_t firstArena = arenas.size();
    constexpr size_t ARENA_BLOCK = size_t{256} << 10;
    for (size_t b = 0; b < blocks; ++b) {
        arenas.emplace_back(ARENA_BLOCK);
    }
    parallelFor(blocks, [&](size_t b) {
        const size_t begin = b * from.owner.BLOCK;
        const size_t count = std::min(n - begin, from.owner.BLOCK);
        const int64_t* dest = from.owner.block(b);
        const int64_t* line = from.line.block(b);
        const double* date = from.date.block(b);
        const std::string_view* thread = from.thread.block(b);
        const std::string_view* message = from.message.block(b);
        const int64_t* last = from.lastContinuation.block(b);
        TextArena& arena = arenas[firstArena + b];
        // The lines of one array ascend, as do the trace heads: one walk finds them.
        auto head = std::lower_bound(
            traceHeads_.begin(), traceHeads_.end(), count > 0 ? line[0] : 0,
            [](const std::pair<int64_t, std::string_view>& h, int64_t at) { return h.first < at; });
        for (size_t i = 0; i < count; ++i) {
            const auto d = static_cast<size_t>(dest[i]);
            std::string_view start = message[i];
            if (head != traceHeads_.end()) {
                while (head != traceHeads_.end() && head->first < line[i]) {
                    ++head;
                }
                if (head != traceHeads_.end() && head->first == line[i]) {
                    start = head->second;
                }
            }
            to.line.data()[d] = line[i];
            to.date.data()[d] = date[i];
            to.thread.data()[d] = thread[i];
            to.trace.data()[d] = trace(line[i], start, last[i], arena);
            if (withMessages) {
                // An older record takes the join without its continuation lines, but with a
                // trace head of its own: that is part of the line.
                to.message.data()[d] = start;
            }
        }
        from.line.releaseBlock(b);
        from.date.releaseBlock(b);
        from.thread.releaseBlock(b);
        from.message.releaseBlock(b);
        from.lastContinuation.releaseBlock(b);
        from.owner.releaseBlock(b);
    });
    from = Occurrences();
    return laid;
}

std::vector<LogTemplate> Merger::groupRecords(const BlockArray<Named, true>& named,
                                              std::vector<int64_t>& order,
                                              std::vector<MissingMember>& members) {
    TemplateGroups groups = groupByTemplate(named.size(), [&named](size_t k) {
        const Named& r = named[k];
        return TemplateKey{r.title, r.process, r.text};
    });
    const std::vector<uint32_t>& groupOf = groups.groupOf;
    const size_t n = occurrences_.owner.size();
    const size_t block = occurrences_.owner.BLOCK;
    parallelFor(occurrences_.owner.blockCount(), [&](size_t b) {
        for (size_t i = b * block; i < std::min(n, (b + 1) * block); ++i) {
            int64_t& owner = occurrences_.owner[i];
            owner = groupOf[static_cast<size_t>(owner)];
        }
    });
    // A group is its first record: groups are numbered in order of their first records.
    for (size_t k = 0; k < named.size(); ++k) {
        if (groupOf[k] == order.size()) {
            order.push_back(static_cast<int64_t>(k));
        }
    }
    // Records of title MISSING are groups of their own, so they stay in order.
    for (MissingMember& member : members) {
        member.record = groupOf[static_cast<size_t>(member.record)];
    }
    return std::move(groups.templates);
}

std::vector<Log> Merger::finish(int64_t lineCount, const std::shared_ptr<const File>& file,
                                std::vector<TextArena> arenas, Grouping grouping) {
    closeOpen(lineCount);
    // Every owner numbered: an occurrence's record by its place among all records, a join's
    // missing key by its shard's keys coming one after another.
    const int64_t shardMask = (int64_t{1} << shardBits_) - 1;
    std::vector<int64_t> keyBase(shards_.size() + 1, 0);
    for (size_t s = 0; s < shards_.size(); ++s) {
        keyBase[s + 1] = keyBase[s] + static_cast<int64_t>(shards_[s].missingKeys.size());
    }
    auto renumber = [&](Occurrences& from, bool keys) {
        const size_t n = from.owner.size();
        const size_t block = from.owner.BLOCK;
        parallelFor(from.owner.blockCount(), [&](size_t b) {
            for (size_t i = b * block; i < std::min(n, (b + 1) * block); ++i) {
                int64_t& owner = from.owner[i];
                const auto s = static_cast<size_t>(owner & shardMask);
                const int64_t local = owner >> shardBits_;
                owner =
                    keys ? keyBase[s] + local : shards_[s].records[static_cast<size_t>(local)].id;
            }
        });
    };
    renumber(occurrences_, false);
    renumber(joins_, true);
    std::vector<MissingKey> missingKeys;
    missingKeys.reserve(static_cast<size_t>(keyBase.back()));
    std::vector<MissingMember> missingMembers;
    for (size_t s = 0; s < shards_.size(); ++s) {
        Shard& shard = shards_[s];
        missingKeys.insert(missingKeys.end(), shard.missingKeys.begin(), shard.missingKeys.end());
        for (const MissingMember& m : shard.missingMembers) {
            missingMembers.push_back({keyBase[s] + m.key,
                                      shard.records[static_cast<size_t>(m.record)].id,
                                      m.joinsBefore});
        }
        shard.table.release();
        std::vector<MissingKey>().swap(shard.missingKeys);
        std::vector<MissingMember>().swap(shard.missingMembers);
    }
    std::sort(missingMembers.begin(), missingMembers.end(),
              [](const MissingMember& a, const MissingMember& b) { return a.record < b.record; });
    auto storage = std::make_shared<ParseStorage>();
    storage->file = file;
    storage->arenas = std::move(arenas);
    // A large parse leaves a great deal of freed memory (its classified lines, its tables)
    // and frees as much again while its occurrences are laid out; the peak of the load is
    // still ahead, so that memory is handed back rather than kept for reuse.
    const bool large = occurrences_.line.size() + joins_.line.size() > LARGE_PARSE;
    Laid own, joined;
    bool laidOut = false;
    const auto layOutAll = [&](size_t recordTotal) {
        if (large) {
            returnFreedMemory();
        }
        own = layOut(occurrences_, recordTotal, *storage, false);
        joined = layOut(joins_, missingKeys.size(), *storage, true);
        if (large) {
            returnFreedMemory();
        }
        laidOut = true;
    };
    // Without templates the owners are the records as numbered: their occurrences are laid
    // out first, so that the merge's arrays are gone before the names below are gathered
    // beside the shards' records; that would otherwise be the peak of the load.
    if (grouping != Grouping::templates) {
        layOutAll(static_cast<size_t>(recordCount_));
    }
    // What the Logs take of each record, in their order, so that it can be given back block
    // by block as they are built; each shard's records are given back once read.
    BlockArray<Named, true> named;
    named.grow(static_cast<size_t>(recordCount_));
    populateBlocks(named);
    parallelFor(shards_.size(), [&](size_t s) {
        BlockArray<Record, true>& records = shards_[s].records;
        for (size_t k = 0; k < records.size(); ++k) {
            const Record& r = records[k];
            named[static_cast<size_t>(r.id)] = {r.process, r.text, r.title};
        }
        records.clear();
    });
    shards_.clear();

    // The records in the order they are shown: every one, or the first of each template.
    std::vector<int64_t> grouped;
    if (grouping == Grouping::templates && named.size() > 0) {
        storage->templates = groupRecords(named, grouped, missingMembers);
    }
    const bool isGrouped = !storage->templates.empty();
    const size_t recordTotal = isGrouped ? grouped.size() : named.size();
    if (!laidOut) {
        layOutAll(recordTotal);
    }

    // The joins each record of title MISSING takes, as positions in the joins' columns: those
    // made from its creation on, with their whole traces while it is the newest record of its
    // key (the continuation lines go to the newest only) and with just the message after.
    struct Taken {
        int64_t begin, whole, end;
    };
    std::vector<Taken> taken(missingMembers.size());
    {
        std::vector<int64_t> nextStart(missingKeys.size());
        for (size_t k = 0; k < missingKeys.size(); ++k) {
            nextStart[k] = missingKeys[k].joins;
        }
        for (size_t m = missingMembers.size(); m-- > 0;) {
            const MissingMember& member = missingMembers[m];
            const auto key = static_cast<size_t>(member.key);
            const int64_t base = joined.start(key);
            taken[m] = {base + member.joinsBefore, base + nextStart[key],
                        base + missingKeys[key].joins};
            nextStart[key] = member.joinsBefore;
        }
    }
    // The stretch lists of the records that take joins, made whole first, so that the views
    // of each record stay where they are whichever worker builds it.
    std::vector<size_t> spansAt(missingMembers.size());
    size_t withJoins = 0;
    for (size_t m = 0; m < missingMembers.size(); ++m) {
        spansAt[m] = withJoins;
        withJoins += taken[m].begin < taken[m].end;
    }
    storage->lineSpans.resize(withJoins);
    storage->dateSpans.resize(withJoins);
    storage->threadSpans.resize(withJoins);
    storage->traceSpans.resize(withJoins);

    const ParseStorage::Columns& oc = storage->occurrences;
    const ParseStorage::Columns& jc = storage->joins;
    // Every Log takes its names and its hold on the storage here, one after another, so that
    // no count is shared between threads and the names are given back as they are read; the
    // views of its columns are filled in side by side after.
    std::vector<Log> logs;
    logs.reserve(recordTotal);
    // The Logs' memory is made present a slice ahead of the pass, not all at once: the names
    // given back behind the pass make room for it.
    constexpr size_t SLICE = (size_t{4} << 20) / sizeof(Log);
    size_t released = 0;  // blocks of `named`
    // Each Log's own occurrences are told by its line column's view, so that their ends are
    // given back behind this pass rather than held beside every Log until the views are done.
    size_t endsReleased = 0;  // blocks of `own.end`
    for (size_t r = 0; r < recordTotal; ++r) {
        if (r % SLICE == 0) {
            populateSideBySide(logs.data() + r, std::min(SLICE, recordTotal - r) * sizeof(Log));
        }
        const size_t at = isGrouped ? static_cast<size_t>(grouped[r]) : r;
        const Named& rec = named[at];
        Log& log = logs.emplace_back();
        log.title = rec.title;
        log.process = rec.process;
        log.text = rec.text;
        log.storage = storage;
        if (!storage->templates.empty()) {
            log.logTemplate = &storage->templates[r];
        }
        for (const size_t block = at / named.BLOCK; released < block; ++released) {
            named.releaseBlock(released);
        }
        const auto s = static_cast<size_t>(own.start(r));
        log.lineNum =
            Column<int64_t>::view(oc.line.data() + s, static_cast<size_t>(own.end[r]) - s);
        for (const size_t block = r / own.end.BLOCK; r > 0 && endsReleased + 1 < block;) {
            own.end.releaseBlock(endsReleased++);
        }
    }
    named.clear();
    own.end.clear();
    auto build = [&](size_t r, size_t& member) {
        Log& log = logs[r];
        size_t s = 0;
        size_t n = 0;
        log.lineNum.forEachSpan([&](const int64_t* data, size_t size) {
            s = static_cast<size_t>(data - oc.line.data());
            n = size;
        });
        const bool isMember = member < missingMembers.size() &&
                              missingMembers[member].record == static_cast<int64_t>(r);
        if (isMember && taken[member].begin < taken[member].end) {
            const Taken& t = taken[member];
            const size_t slot = spansAt[member];
            const auto begin = static_cast<size_t>(t.begin);
            const auto whole = static_cast<size_t>(t.whole);
            const auto end = static_cast<size_t>(t.end);
            storage->lineSpans[slot] = Column<int64_t>::Spans{
                2, {{oc.line.data() + s, n}, {jc.line.data() + begin, end - begin}}};
            log.lineNum = Column<int64_t>::view(&storage->lineSpans[slot]);
            storage->dateSpans[slot] = Column<double>::Spans{
                2, {{oc.date.data() + s, n}, {jc.date.data() + begin, end - begin}}};
            log.dateAtLine = Column<double>::view(&storage->dateSpans[slot]);
            storage->threadSpans[slot] = Column<std::string_view>::Spans{
                2, {{oc.thread.data() + s, n}, {jc.thread.data() + begin, end - begin}}};
            log.threadAtLine = Column<std::string_view>::view(&storage->threadSpans[slot]);
            Column<std::string_view>::Spans traces{1, {{oc.trace.data() + s, n}}};
            if (whole > begin) {
                traces.spans[traces.count++] = {jc.trace.data() + begin, whole - begin};
            }
            if (end > whole) {
                traces.spans[traces.count++] = {jc.message.data() + whole, end - whole};
            }
            storage->traceSpans[slot] = traces;
            log.traceAtLine = Column<std::string_view>::view(&storage->traceSpans[slot]);
        } else {
            log.lineNum = Column<int64_t>::view(oc.line.data() + s, n);
            log.dateAtLine = Column<double>::view(oc.date.data() + s, n);
            log.threadAtLine = Column<std::string_view>::view(oc.thread.data() + s, n);
            log.traceAtLine = Column<std::string_view>::view(oc.trace.data() + s, n);
        }
        if (isMember) {
            ++member;
        }
    };
    constexpr size_t PER_TASK = size_t{1} << 16;
    parallelFor((recordTotal + PER_TASK - 1) / PER_TASK, [&](size_t k) {
        const size_t begin = k * PER_TASK;
        const size_t end = std::min(recordTotal, begin + PER_TASK);
        auto member = static_cast<size_t>(
            std::lower_bound(missingMembers.begin(), missingMembers.end(),
                             static_cast<int64_t>(begin),
                             [](const MissingMember& m, int64_t r) { return m.record < r; }) -
            missingMembers.begin());
        for (size_t r = begin; r < end; ++r) {
            build(r, member);
        }
    });
    recordCount_ = 0;
    traceHeads_.clear();
    return logs;
}
