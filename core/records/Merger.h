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
};

// The merge: one ordered pass over the classified lines, a lookup per entry line. Lines of
// one hash are taken to be of one digit-free message and process unless a collision is
// reported, after which the parse is made again with `exact` set, comparing texts.
//
// Records, their occurrences and the joins of "MISSING" lines are kept in flat arrays while
// the merge runs; `finish` lays the occurrences out record by record in one set of shared
// columns, and each Log views its stretch of them.
class Merger {
  public:
    Merger(const Lines& lines, bool exact) : lines_(lines), exact_(exact) {}

    // traceHead: where the occurrence's trace starts when that is not its message (a
    // layout's text of its own, such as a JSON message with its stack trace).
    void entry(const Classified& c, std::string_view traceHead = {});
    void discarded(int64_t line);
    // A line left empty because its text was joined to a line before it (File::foldedLines):
    // it neither ends the trace before it nor becomes part of it.
    void folded(int64_t line);
    // The file's folded lines, ascending, which traces leave out.
    void setFolded(const std::vector<int64_t>* folded) { folded_ = folded; }
    void addDiscards(int64_t count) { discardedCount_ += count; }

    int64_t recordCount() const { return static_cast<int64_t>(records_.size()); }
    int64_t discardedCount() const { return discardedCount_; }
    // A line that is the first of its hash in its chunk and the newest record or missing key
    // of that hash from earlier lines: their digit-free messages and processes must be the
    // same. The merge only notes them; the texts, mostly out of the cache by now, are
    // compared on other threads (differ below), so that the merge's one thread does not wait
    // for them.
    struct Check {
        std::string_view process, text;  // of the record or key
        std::string_view lineProcess, lineMessage;
    };
    // The checks noted since the last call.
    std::vector<Check> takeChecks() { return std::exchange(checks_, {}); }
    static bool differ(const Check& check) {
        return check.process != check.lineProcess ||
               !equalWithoutDigits(check.text, check.lineMessage);
    }
    // Two different texts were seen under one hash, among the checks not yet taken: the
    // records may be wrong.
    bool collision() const { return std::any_of(checks_.begin(), checks_.end(), differ); }

    // The records, in order of creation. The merger is spent afterwards. `arenas` hold texts
    // the classifier built (the fields and trace heads seen here); the records keep them.
    // With Grouping::templates the records of one template become one (Templates.h), laid
    // out as the digit merge's records would be: nothing is copied for it.
    std::vector<Log> finish(int64_t lineCount, const std::shared_ptr<const File>& file,
                            std::vector<TextArena> arenas = {},
                            Grouping grouping = Grouping::digits);

  private:
    // A record or a missing key, as kept in the table and in the chains below it: 0 is no
    // node; otherwise (index << 1 | isMissingKey) + 1.
    using Node = int64_t;

    struct Record {
        std::string_view process;
        std::string_view text;
        Node next;  // the next older node of the same hash
        Log::Title title;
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
    // The values of occurrences while the merge runs, one array each.
    struct Occurrences {
        BlockArray<int64_t> line;
        BlockArray<double> date;
        BlockArray<std::string_view> thread;
        BlockArray<std::string_view> message;
        BlockArray<int64_t> lastContinuation;  // -1: no continuation line
        BlockArray<int64_t> owner;             // record, or missing key for joins
        void add(const Classified& c, int64_t ownerIndex);
    };
    struct Laid;

    void closeContinuations(int64_t next);
    // Makes the records of each template one: their occurrences go to the first of them.
    std::vector<LogTemplate> groupRecords();
    bool sameKey(std::string_view process, std::string_view text, const Classified& c) const {
        return process == c.fields.process && equalWithoutDigits(text, c.fields.message);
    }
    void noteCheck(Node head, const Classified& c);
    Node findRecord(Node head, const Classified& c) const;
    int64_t findMissingKey(Node head, const Classified& c) const;
    void create(const Classified& c, Node head);
    Node nextOf(Node node) const;

    Laid layOut(Occurrences& from, size_t owners, ParseStorage& storage, bool joins) const;
    std::string_view trace(int64_t line, std::string_view message, int64_t lastContinuation,
                           TextArena& arena) const;

    const Lines& lines_;
    const bool exact_;
    const std::vector<int64_t>* folded_ = nullptr;
    // Given back block by block while the Logs are built, so pages of their own.
    BlockArray<Record, true> records_;
    std::vector<MissingKey> missingKeys_;
    std::vector<MissingMember> missingMembers_;
    Occurrences occurrences_;
    Occurrences joins_;
    FlatTable table_;  // hash -> newest node
    std::vector<Check> checks_;
    bool openIsJoin_ = false;
    int64_t lastEntryLine_ = -1;
    bool attachOpen_ = false;
    int64_t discardedCount_ = 0;
    // The trace heads handed to `entry`, in line order.
    std::vector<std::pair<int64_t, std::string_view>> traceHeads_;
};
