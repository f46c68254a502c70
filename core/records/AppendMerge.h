#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/input/File.h"
#include "core/layout/Layout.h"
#include "core/records/FlatTable.h"
#include "core/records/Log.h"
#include "core/records/Templates.h"
#include "core/records/TextArena.h"

// What merging added lines did to a list of records: the records it changed, by position,
// and the records it started, which follow the others.
struct RecordGrowth {
    std::vector<size_t> changed;  // ascending
    std::vector<Log> changedLogs;
    std::vector<Log> appended;
    // The numbers of "Load logs result" for the whole grown list.
    int64_t lines = 0;
    int64_t discarded = 0;
};

// The records of one parse, kept with what it takes to merge lines added to the end of the
// file into them as a parse of the whole grown file would: only the added lines are
// parsed, their records joined to the kept ones by key, and the trace that was open at the
// old end continued. One thread at a time.
class AppendMerge {
  public:
    // `records`: what a parse of `file` from `startLine` to its end gave, with `discarded`
    // lines discarded, in `layout`, with `allLevels` and `grouping`.
    AppendMerge(const std::vector<Log>& records, std::shared_ptr<const File> file,
                int64_t startLine, int64_t discarded, std::shared_ptr<const Layout> layout,
                bool allLevels, Grouping grouping);

    enum class Outcome {
        merged,
        // The parse was cancelled; nothing changed.
        cancelled,
        // Only a parse of the whole range gives these records (the text merged so far ended
        // in a partial line, a start line that moves, "MISSING" lines that join records from
        // before, another grouping...); nothing changed.
        reparse,
    };
    // Merges the lines `file` has beyond the text merged so far; `file` is that text with
    // complete lines added. `startLine`: the first line of the starting day in the grown file.
    Outcome append(const std::shared_ptr<const File>& file, int64_t startLine, Grouping grouping,
                   RecordGrowth& growth, const std::function<bool()>& cancelled = {});

    // The kept records; those of the first list hold no `storage` of their own (the merge
    // keeps theirs), so they are read here and copied out with copyRecords only.
    const std::vector<Log>& records() const { return records_; }
    // The records, each keeping what it views alive, with room for `room` of them; what
    // `into` held is written over.
    void copyRecords(std::vector<Log>& into, size_t room) const;
    // The text merged so far.
    const std::shared_ptr<const File>& file() const { return file_; }
    // Builds the key table that the first append needs, ahead of it.
    void prepare() {
        if (!keyed_) {
            buildKeys();
        }
    }

  private:
    struct Grown;
    // The kept record of a line's key: the one it joins (the newest of its key for lines of
    // title MISSING), or -1.
    int64_t recordOf(const EntryFields& fields, int lineTitleKey) const;
    int64_t findKey(uint64_t hash, int recordKey, const Log& like) const;
    void addKey(size_t position);
    void buildKeys();
    LineKind classify(std::string_view line, EntryFields& fields, TextArena& scratch) const;

    std::vector<Log> records_;
    // What the records of the first list view into, which they are kept without.
    std::shared_ptr<const void> base_;
    std::shared_ptr<const File> file_;
    int64_t startLine_ = 0;
    int64_t discarded_ = 0;
    std::shared_ptr<const Layout> layout_;
    bool allLevels_ = false;
    Grouping grouping_ = Grouping::digits;
    // The hash of each record's key -> the newest record of it; older ones of that hash
    // follow in olderOfHash_. Built at the first append. Cut by the hash's top bits into
    // tables that are built side by side.
    static constexpr int SHARD_BITS = 6;
    static size_t shardOf(uint64_t hash) { return static_cast<size_t>(hash >> (64 - SHARD_BITS)); }
    bool keyed_ = false;
    std::vector<FlatTable> tables_;
    std::vector<int64_t> olderOfHash_;
    // What keeps the texts of records this merge has grown alive (not their columns).
    std::unordered_map<size_t, std::shared_ptr<const Grown>> grown_;
};
