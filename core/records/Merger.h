#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "core/records/BlockArray.h"
#include "core/records/EntryParser.h"
#include "core/input/File.h"
#include "core/records/FlatTable.h"
#include "core/records/Log.h"
#include "core/records/TextArena.h"
#include "core/records/Templates.h"

struct ParseStorage;

// What makes lines one record, and the ordered merge that builds the records of a parse.
// The classifier (EntryParser.cpp) sorts lines and hashes them; everything here sees only
// the lines it is handed, in file order.

// Whether two messages are equal once every decimal digit is removed from both.
bool equalWithoutDigits(std::string_view x, std::string_view y);

// The level texts that a record's raw title can equal: 0 ERROR, 1 WARN, 3 FATAL, 4 MISSING;
// any other level text gives -1: it matches no record and always starts a record of its own.
int titleKey(std::string_view level);
constexpr int MISSING_KEY = 4;
// The same when every level is listed: "INFO" 2, "DEBUG" 5 and "TRACE" 6 have records of
// their own title, and so has an empty level text, a line without a level (NONE, 7).
int titleKeyAllLevels(std::string_view level);

// The key of a record's own title, as titleKeyAllLevels gives it for the title's raw text,
// without comparing texts.
int keyOfTitle(LogTitle title);
constexpr int INFO_KEY = 2;
constexpr int DEBUG_KEY = 5;
constexpr int TRACE_KEY = 6;
constexpr int NONE_KEY = 7;

// The hash of the digit-free message, the process and the title key of the record that a
// line with these fields and this title key joins or starts.
uint64_t mergeHash(const EntryFields& fields, int lineTitleKey);

// One line that the classifier hands to the merge: an entry line, or an INFO or DEBUG line.
struct Classified {
    int64_t line;
    LineKind kind;
    int8_t titleKey;  // of the line's own level text
    // The first entry line of its hash in its chunk. The classifier has compared every
    // other line of that hash in the chunk with this one; the merge compares this one with
    // the records of earlier chunks.
    bool firstOfHash;
    EntryFields fields;
    uint64_t hash;  // mergeHash of the fields
    // Written by the merge: what the line does (Merger::Placed) and to which record or
    // missing key of its shard.
    uint8_t placed = 0;
    uint32_t local = 0;
};

// The classified lines of one chunk of a wave, as the merge reads them: contiguous lines
// [begin, end), in line order.
struct MergeChunk {
    Classified* items = nullptr;
    size_t count = 0;
    int64_t begin = 0, end = 0;
    // INFO and DEBUG lines the classifier counted without handing them on.
    int64_t silentDiscards = 0;
    // Where a layout's entry lines start their traces with a text of their own, in line order.
    const std::pair<int64_t, std::string_view>* traceHeads = nullptr;
    size_t traceHeadCount = 0;
    // The entry items of each shard, in line order: shard s has
    // byShard[shardStart[s], shardStart[s + 1]). Filled by Merger::sortByShard.
    std::vector<uint32_t>* byShard = nullptr;
    std::vector<uint32_t>* shardStart = nullptr;
};

// The merge: records found by a lookup per entry line. Lines of one hash are taken to be of
// one digit-free message and process unless a collision is reported, after which the parse
// is made again with `exact` set, comparing texts.
//
// The merge keys are cut into shards by hash, and each shard is merged by one worker, in
// line order: every line that could join a record lies in that record's shard, so the
// shards never meet. The records are numbered afterwards in order of their first lines, chunk
// by chunk side by side, and each occurrence is written where a single ordered pass would
// have put it; so the records, their ids and their order are those of one ordered scan,
// whatever the number of shards and workers.
//
// The merge is a value that takes wave after wave: everything it needs of the lines before
// is in it, so lines appended to a file can be fed to the records already made.
//
// Records, their occurrences and the joins of "MISSING" lines are kept in flat arrays while
// the merge runs; `finish` lays the occurrences out record by record in one set of shared
// columns, and each Log views its stretch of them.
class Merger {
  public:
    // What a line does, kept in Classified::placed.
    enum Placed : uint8_t { NOTHING, CREATES, JOINS_RECORD, JOINS_KEY };

    Merger(const Lines& lines, bool exact, size_t shards = 1);

    // Sorts a chunk's entry items by shard, in line order within each: done by the worker
    // that classified the chunk, while its items are in the cache.
    void sortByShard(MergeChunk& chunk) const;
    // Merges the next lines, cut in chunks (each sorted by shard), on every worker. Gives the
    // number of records there were before `progressLine` (when it is not below the wave).
    int64_t mergeWave(const std::vector<MergeChunk>& chunks, int64_t progressLine = -1);

    // One line at a time (a wave of one line). traceHead: where the occurrence's trace
    // starts when that is not its message (a layout's text of its own, such as a JSON
    // message with its stack trace).
    void entry(const Classified& c, std::string_view traceHead = {});
    void discarded(int64_t line);
    // The file's folded lines (File::foldedLines), ascending: lines left empty because their
    // text was joined to a line before; they neither end the trace before them nor become
    // part of it.
    void setFolded(const std::vector<int64_t>* folded) { folded_ = folded; }

    int64_t recordCount() const { return recordCount_; }
    int64_t discardedCount() const { return discardedCount_; }
    // A line that is the first of its hash in its chunk and the newest record or missing key
    // of that hash from earlier lines: their digit-free messages and processes must be the
    // same. The merge only notes them; the texts, mostly out of the cache by now, are
    // compared on other threads (differ below), so that the merge does not wait for them.
    struct Check {
        std::string_view process, text;  // of the record or key
        std::string_view lineProcess, lineMessage;
    };
    // The checks noted since the last call.
    std::vector<Check> takeChecks();
    static bool differ(const Check& check) {
        return check.process != check.lineProcess ||
               !equalWithoutDigits(check.text, check.lineMessage);
    }
    // Two different texts were seen under one hash, among the checks not yet taken: the
    // records may be wrong.
    bool collision() const;

    // The records, in order of creation. The merger is spent afterwards. `arenas` hold texts
    // the classifier built (the fields and trace heads seen here); the records keep them.
    // With Grouping::templates the records of one template become one (Templates.h), laid
    // out as the digit merge's records would be: nothing is copied for it.
    std::vector<Log> finish(int64_t lineCount, const std::shared_ptr<const File>& file,
                            std::vector<TextArena> arenas = {},
                            Grouping grouping = Grouping::digits);

  private:
    // A record or a missing key of one shard, as kept in its table and in the chains below
    // it: 0 is no node; otherwise (index << 1 | isMissingKey) + 1.
    using Node = int64_t;

    struct Record {
        std::string_view process;
        std::string_view text;
        Node next;  // the next older node of the same hash
        // Its place among all records, once numbered, in one word with the title: a parse of
        // millions of distinct records holds as many of these at its peak.
        int64_t id : 56;
        Log::Title title : 8;
    };
    // The records of title MISSING that share one digit-free message and process. A line of
    // level "MISSING" joins every one of them, so its occurrence is kept once, among the
    // joins of the key, and each record takes the joins made after it was created.
    struct MissingKey {
        std::string_view process;
        std::string_view text;  // of its first record
        Node next;
        int64_t joins;
    };
    struct MissingMember {
        int64_t key;
        int64_t record;
        int64_t joinsBefore;  // joins of its key when the record was created
    };
    // What each chunk of a wave gives, counted by each shard.
    struct Counts {
        int64_t creates = 0, occurrences = 0, joins = 0, discards = 0;
    };
    // The merge keys whose hashes fall in one shard, and what they make.
    struct Shard {
        FlatTable table;  // hash -> newest node
        BlockArray<Record, true> records;
        std::vector<MissingKey> missingKeys;
        std::vector<MissingMember> missingMembers;  // record and key of this shard
        std::vector<Check> checks;
        std::vector<Counts> counts;  // per chunk of the wave being merged

        Node nextOf(Node node) const;
        void place(Classified& c, bool exact, Counts& counts);
        void noteCheck(Node head, const Classified& c);
        Node findRecord(Node head, const Classified& c, bool exact) const;
        int64_t findMissingKey(Node head, const Classified& c, bool exact) const;
        void create(Classified& c, Node head, bool exact);
    };
    // The values of occurrences while the merge runs, one array each. The owner is, until
    // `finish` numbers them, a record or missing key of a shard (packed).
    struct Occurrences {
        BlockArray<int64_t> line;
        BlockArray<double> date;
        BlockArray<std::string_view> thread;
        BlockArray<std::string_view> message;
        BlockArray<int64_t> lastContinuation;  // -1: no continuation line
        BlockArray<int64_t> owner;
        void resize(size_t size);
        void set(size_t at, const Classified& c, int64_t ownerValue);
    };
    // The newest occurrence, whose trace the lines after it may extend until the next
    // classified line, which may come in a later wave.
    struct Open {
        bool active = false;
        bool join = false;
        size_t at = 0;
        int64_t line = 0;
    };
    // What a Log takes of its record.
    struct Named {
        std::string_view process;
        std::string_view text;
        Log::Title title;
    };
    struct Laid;

    size_t shardOf(uint64_t hash) const {
        return shardBits_ == 0 ? 0 : static_cast<size_t>(hash >> (64 - shardBits_));
    }
    int64_t pack(size_t shard, int64_t local) const {
        return local << shardBits_ | static_cast<int64_t>(shard);
    }
    // The last continuation line of an occurrence at `line` whose next classified line is
    // `next`: the last line between them that is not folded, or -1.
    int64_t lastContinuation(int64_t line, int64_t next) const;
    void closeOpen(int64_t next);
    // Numbers what the shards made and writes the occurrences, for one chunk.
    void assign(const MergeChunk& chunk, const Counts& base, int64_t nextLine, int64_t progressLine,
                int64_t& before, std::vector<uint32_t>& unknownTitles);
    // Makes the records of each template one: their occurrences go to the first of them.
    std::vector<LogTemplate> groupRecords(const BlockArray<Named, true>& named,
                                          std::vector<int64_t>& order,
                                          std::vector<MissingMember>& members);

    Laid layOut(Occurrences& from, size_t owners, ParseStorage& storage, bool joins) const;
    std::string_view trace(int64_t line, std::string_view message, int64_t lastContinuation,
                           TextArena& arena) const;

    const Lines& lines_;
    const bool exact_;
    const std::vector<int64_t>* folded_ = nullptr;
    size_t shardBits_ = 0;
    std::vector<Shard> shards_;
    int64_t recordCount_ = 0;
    Occurrences occurrences_;
    Occurrences joins_;
    Open open_;
    int64_t discardedCount_ = 0;
    // The trace heads of the entry lines, in line order.
    std::vector<std::pair<int64_t, std::string_view>> traceHeads_;
};
