/*
 * Generates synthetic service logs in memory and passes them to a sink block by block. One
 * generator fills a requested size with a mix in which some warnings and errors recur as the same
 * record and others turn up new as the log grows; the other writes a given number of records, each
 * with its own name. Both supply an entry object with `more`, `at` and `write` to one timed loop,
 * which owns the clock and the count of bytes handed over. Random choices start from the seed in
 * the options, so the order of the draws is part of the output.
 */
#include "ManyKindsLog.h"

#include <algorithm>
#include <vector>

#include "GeneratorSupport.h"
#include "ManyKindsText.h"

namespace {

const char* const LEVEL_NAMES[5] = {"FATAL", "ERROR", "WARN", "INFO", "DEBUG"};
// These index LEVEL_NAMES and the catalogue's `levels`. FATAL, ERROR and WARN must stay 0 to 2,
// because `kinds_` has just three tables.
constexpr int FATAL = 0, ERROR = 1, WARN = 2, INFO = 3, DEBUG = 4;

// Shares per million. Of the entry lines: WARN, ERROR and FATAL together, then INFO; the
// rest is DEBUG.
constexpr uint32_t NOTABLE = 140000;
constexpr uint32_t INFO_SHARE = 550000;
// Of the notable lines, the hot records' shares, in the order of the hot texts, with their
// level and trace depth (0: none).
struct HotRecord {
    uint32_t share;
    int level;
    int depth;
};
// The shares add up to 540000, so 46% of the notable lines fall through to the other records. An
// entry's position is also its index into the catalogue's hot texts, so the two lists must keep
// the same order.
constexpr HotRecord HOT[] = {
    {300000, WARN, 0}, {150000, ERROR, 6}, {60000, ERROR, 12}, {30000, WARN, 0}};
// Of the other notable lines: FATAL, then ERROR; the rest WARN.
constexpr uint32_t OTHER_FATAL = 2000;
constexpr uint32_t OTHER_ERROR = 413000;

// One record of the log. Its service, ids and trace all come from the seed.
struct Kind {
    // Reseeding a generator with this replays the same draws, so a record's service, names and
    // trace need no storage of their own.
    uint64_t seed;
    uint32_t text;  // in the level's texts, or the hot texts
    int8_t level;
    int8_t depth;  // for a hot kind; others draw theirs
    bool hot;
};

// Frames of a Java trace: most are short, some are as deep as a framework stack gets.
int drawDepth(Rng& id) {
    // One draw picks the band (35%, 35%, 22% and 8%), a second the depth within it.
    const uint64_t r = id.below(100);
    return static_cast<int>(r < 35   ? id.between(2, 8)
                            : r < 70 ? id.between(8, 20)
                            : r < 92 ? id.between(20, 40)
                                     : id.between(40, 70));
}

// Two random streams run through the methods: `num_` moves on through the whole log and supplies
// what differs from line to line, while an `id` restarted from a kind's seed supplies what must be
// the same at each occurrence. A draw from `id` must therefore not depend on a value from `num_`,
// or later parts of the record would change between occurrences.
class ManyKindsWriter {
  public:
    ManyKindsWriter(const LogGeneratorOptions& options, Out& out)
        : c_(compiledCatalogue()), out_(out), fill_(out, c_), num_(options.seed) {
        // The constant keeps this stream apart from `num_`, which starts from the plain seed;
        // otherwise the hot seeds would equal the first numbers `num_` yields.
        Rng seeds(options.seed ^ 0x6b696e6473ull);
        for (size_t i = 0; i < std::size(HOT); ++i) {
            hot_.push_back({seeds.next(), static_cast<uint32_t>(i),
                            static_cast<int8_t>(HOT[i].level), static_cast<int8_t>(HOT[i].depth),
                            true});
        }
    }

    // One entry line with its continuation lines. `written` is the size of the log so far,
    // which sets how many records it should hold by now.
    void entry(std::string_view dayText, int64_t msInDay, uint64_t written) {
        out_.timestamp(dayText, msInDay);
        const uint64_t roll = num_.below(1000000);
        // A roll below 140000 is notable, one from there up to 690000 is INFO, and the remaining
        // 31% is DEBUG.
        if (roll < NOTABLE) {
            notable(written);
        } else {
            chatter(roll < NOTABLE + INFO_SHARE ? INFO : DEBUG);
        }
        if (num_.chance(200)) {
            out_.put('\n');
        }
    }

    // Counts the records made by kindOf; the hot ones are not included.
    size_t kinds() const { return created_; }

  private:
    void head(int level, char family, std::string_view service) {
        out_.put(" [");
        out_.put(LEVEL_NAMES[level]);
        out_.put("] [");
        // The thread comes from `num_`, so one record shows up on different threads, while the
        // caller chooses the service.
        const std::vector<Text>& threads = family == 'P' ? c_.pythonThreads : c_.javaThreads;
        fill_.render(threads[num_.below(threads.size())], num_, num_);
        out_.put("] [");
        out_.put(service);
        out_.put("] - ");
    }

    // INFO and DEBUG: every line draws afresh; the parser drops them anyway, but they make
    // up most of the bytes it reads.
    void chatter(int level) {
        const std::vector<MessageText>& texts = c_.levels[level];
        const MessageText& t = texts[num_.skewed(texts.size())];
        const char family = t.family != '*' ? t.family : num_.chance(250000) ? 'P' : 'J';
        head(level, family, pick(family == 'P' ? c_.pythonServices : c_.javaServices, num_));
        // Passing `num_` in both roles leaves nothing fixed, so even the names in the text are
        // drawn anew.
        fill_.render(t.text, num_, num_);
        out_.put('\n');
        if (level == DEBUG && num_.chance(3000)) {
            const int lines = static_cast<int>(num_.between(2, 5));
            for (int i = 0; i < lines; ++i) {
                out_.put(i == 0 ? "    SELECT o.id, o.state, o.total_minor FROM "
                                : "      AND o.updated_at > now() - interval '");
                if (i == 0) {
                    out_.put(pick(c_.tables, num_));
                    out_.put(" o\n");
                } else {
                    out_.number(num_.between(1, 90));
                    out_.put(" minutes'\n");
                }
            }
        } else if (level == INFO && num_.chance(1000)) {
            out_.put("    continued: {\"items\": ");
            out_.number(num_.between(1, 40));
            out_.put(", \"note\": \"split by the sender\"}\n");
        }
    }

    void notable(uint64_t written) {
        // Subtracting each share that was passed over lets the next one be compared from zero. A
        // roll of 470000 becomes 170000, then 20000, which is below 60000 and selects the third
        // hot record, an ERROR with 12 frames.
        uint64_t roll = num_.below(1000000);
        for (size_t i = 0; i < std::size(HOT); ++i) {
            if (roll < HOT[i].share) {
                occurrence(hot_[i]);
                return;
            }
            roll -= HOT[i].share;
        }
        const uint64_t level = num_.below(1000000);
        occurrence(kindOf(level < OTHER_FATAL                 ? FATAL
                          : level < OTHER_FATAL + OTHER_ERROR ? ERROR
                                                              : WARN,
                          written));
    }

    // A new record while the log holds fewer than its size asks for, else one seen before:
    // often one of the latest (errors come in bursts), otherwise mostly an old one.
    const Kind& kindOf(int level, uint64_t written) {
        std::vector<Kind>& table = kinds_[level];
        // `created_` counts all three levels together, so the target applies to the log as a
        // whole. A level whose table is still empty gets a record even when none is due, since the
        // code below needs at least one to choose from.
        const double due = static_cast<double>(written) * 1e-9 * MANY_KINDS_RECORDS_PER_GB;
        if (table.empty() || static_cast<double>(created_) < due) {
            ++created_;
            const uint64_t seed = num_.next();
            table.push_back({seed, static_cast<uint32_t>(num_.below(c_.levels[level].size())),
                             static_cast<int8_t>(level), 0, false});
            // The reference points into the vector and is good only until the next push_back on
            // that table; notable uses it up at once.
            return table.back();
        }
        const size_t n = table.size();
        if (num_.chance(450000)) {
            // Counts back from the newest among the last 300, or among all of them while the table
            // is shorter.
            return table[n - 1 - num_.below(std::min<size_t>(n, 300))];
        }
        // Keeps the top 53 bits, as many as a double holds exactly, which gives a value from 0 up
        // to but not including 1. Cubing it favours low indexes, the oldest records: with n =
        // 1000, u = 0.5 gives index 125. The min guards against rounding up to n.
        const double u = static_cast<double>(num_.next() >> 11) * 0x1.0p-53;
        return table[std::min(n - 1, static_cast<size_t>(static_cast<double>(n) * u * u * u))];
    }

    void occurrence(const Kind& kind) {
        // From here the order and number of `id` draws define the record. Adding, removing or
        // moving one changes the content of the records that follow from a given seed.
        Rng id(kind.seed);
        const MessageText& t = kind.hot ? c_.hot[kind.text] : c_.levels[kind.level][kind.text];
        const char family = t.family != '*' ? t.family : id.chance(250000) ? 'P' : 'J';
        const std::string_view service =
            pick(family == 'P' ? c_.pythonServices : c_.javaServices, id);
        const bool traced = kind.hot ? kind.depth > 0 : id.below(100) < uint64_t(t.tracePercent);
        // Drawn before it is known to be needed, so hot and untraced records use up these draws as
        // well.
        const int drawn = drawDepth(id);
        const int depth = kind.hot ? kind.depth : drawn;
        const bool payload = !traced && id.chance(40000);
        head(kind.level, family, service);
        fill_.render(t.text, id, num_);
        out_.put('\n');
        if (traced && family == 'P') {
            pythonTrace(id, depth);
        } else if (traced) {
            javaTrace(id, depth);
        } else if (payload) {
            // The tenant belongs to the record, the attempt number to this occurrence.
            out_.put("    payload: {\"tenant\": \"");
            fill_.tenant(id);
            out_.put("\", \"attempt\": ");
            out_.number(num_.between(1, 5));
            out_.put(", \"dry_run\": false}\n");
        }
    }

    void javaFrame(Rng& id) {
        out_.put("\tat ");
        // javaClass puts the class into the log itself and returns the part that the file name
        // repeats before ".java".
        const std::string_view simple = fill_.javaClass(id);
        out_.put('.');
        out_.put(pick(c_.methods, id));
        out_.put('(');
        out_.put(simple);
        out_.put(".java:");
        out_.number(id.between(20, 900));
        out_.put(")\n");
    }

    void javaTrace(Rng& id, int depth) {
        fill_.render(c_.javaExceptions[id.below(c_.javaExceptions.size())], id, num_);
        out_.put('\n');
        // The framework takes up to half of the frames, limited by its list, and application
        // frames make up the rest, so the total equals `depth`. A depth of 12 gives six of each if
        // the list has at least six. The limit also keeps the subtraction in the second loop from
        // going below zero.
        const int tail = std::min<int>(depth / 2, static_cast<int>(c_.framework.count));
        for (int i = tail; i < depth; ++i) {
            javaFrame(id);
        }
        // Takes the last entries of the list, so a shorter trace still ends in the same outermost
        // frames.
        for (size_t i = c_.framework.count - tail; i < c_.framework.count; ++i) {
            out_.put("\tat ");
            out_.put(c_.framework.items[i]);
            out_.put('\n');
        }
        if (id.chance(350000)) {
            out_.put("Caused by: ");
            fill_.render(c_.javaExceptions[id.below(c_.javaExceptions.size())], id, num_);
            out_.put('\n');
            const int frames = static_cast<int>(id.between(1, 6));
            for (int i = 0; i < frames; ++i) {
                javaFrame(id);
            }
            out_.put("\t... ");
            out_.number(id.between(5, 80));
            out_.put(" more\n");
        }
    }

    void pythonFrames(Rng& id, int frames) {
        out_.put("Traceback (most recent call last):\n");
        for (int i = 0; i < frames; ++i) {
            out_.put("  File \"");
            if (id.chance(250000)) {
                // A library entry has to bring its own closing quote, line number and function,
                // since only the other branch writes them.
                out_.put(pick(c_.pyLibrary, id));
            } else {
                out_.put("/srv/app/");
                out_.put(pick(c_.pyPackages, id));
                out_.put('/');
                out_.put(pick(c_.pyStems, id));
                out_.put(".py\", line ");
                out_.number(id.between(12, 640));
                out_.put(", in ");
                out_.put(pick(c_.pyVerbs, id));
                out_.put('_');
                out_.put(pick(c_.pyNouns, id));
            }
            out_.put("\n    ");
            fill_.render(c_.pythonCode[id.below(c_.pythonCode.size())], id, num_);
            out_.put('\n');
        }
        fill_.render(c_.pythonExceptions[id.below(c_.pythonExceptions.size())], id, num_);
        out_.put('\n');
    }

    void pythonTrace(Rng& id, int depth) {
        // Python traces are much shallower than the Java depth they are derived from: 6 becomes 2
        // frames, 40 becomes 9, and from 55 on the cap of 12 holds.
        pythonFrames(id, std::min(12, 1 + depth / 5));
        if (id.chance(200000)) {
            out_.put("\nDuring handling of the above exception, another exception occurred:\n\n");
            pythonFrames(id, static_cast<int>(id.between(1, 3)));
        }
    }

    // Members are initialised in this order, and `fill_` is built from the two references, so they
    // must stay ahead of it.
    const CompiledCatalogue& c_;
    Out& out_;
    Filler fill_;
    Rng num_;
    std::vector<Kind> hot_;
    // Indexed by level, FATAL to WARN. Records are only appended, so position means age, which
    // kindOf relies on.
    std::vector<Kind> kinds_[3];
    size_t created_ = 0;
};

constexpr size_t BLOCK = 8u << 20;
// An entry with its longest trace stays well below this.
constexpr size_t ENTRY_ROOM = 64u << 10;

// Writes entries for as long as `entry` asks for more, handing out a block whenever it is
// full. The clock runs with what `entry.at` makes of the entry's index and the share of
// targetBytes written, and never goes back.
template <typename Entry>
uint64_t writeTimed(const LogGeneratorOptions& options, uint64_t targetBytes, Out& out,
                    const std::function<bool(std::string_view)>& sink, Entry&& entry) {
    const int days = std::max(options.days, 1);
    // The span covers `days` whole days including endDay: with endDay 100 and 3 days it starts at
    // day 98.
    const int64_t firstMs = (options.endDay - days + 1) * 86400000ll;
    const int64_t spanMs = days * 86400000ll;
    // At least 1, so that the division below also holds for a target of zero.
    const double target = static_cast<double>(std::max<uint64_t>(targetBytes, 1));
    uint64_t flushed = 0;
    int64_t lastMs = firstMs;
    int64_t cachedDay = INT64_MIN;
    std::string dayText;
    uint64_t index = 0;
    while (entry.more(index, flushed + out.size())) {
        const double done = static_cast<double>(flushed + out.size()) / target;
        int64_t ms = entry.at(index, firstMs, spanMs, done);
        // The lower bound keeps timestamps from going back, the upper one keeps a rounded result
        // inside the last day. `lastMs` starts at firstMs and cannot pass the upper bound, so the
        // range stays valid for clamp.
        ms = std::clamp(ms, lastMs, firstMs + spanMs - 1);
        lastMs = ms;
        const int64_t day = ms / 86400000;
        // The day is formatted once per change rather than per entry; the INT64_MIN start forces
        // it for the first one.
        if (day != cachedDay) {
            cachedDay = day;
            dayText = formatDay(day) + ' ';
        }
        entry.write(out, dayText, ms - day * 86400000, index, flushed + out.size());
        ++index;
        // A false result ends the run at once, skipping the final hand-over, and the return value
        // is the count reached so far.
        if (!handOver(out, ENTRY_ROOM, flushed, sink)) {
            return flushed;
        }
    }
    handOver(out, SIZE_MAX, flushed, sink);
    return flushed;
}

}  // namespace

uint64_t generateManyKindsLog(const LogGeneratorOptions& options,
                              const std::function<bool(std::string_view)>& sink) {
    Out out(BLOCK + ENTRY_ROOM);
    struct Entries {
        uint64_t size;
        ManyKindsWriter writer;
        // Checked before each entry, so the last one may carry the log past the size, and a size
        // of zero writes no entries.
        bool more(uint64_t, uint64_t written) const { return written < size; }
        // The clock runs with the bytes written, so the days fill evenly and end on the last.
        int64_t at(uint64_t, int64_t firstMs, int64_t spanMs, double done) const {
            return firstMs + static_cast<int64_t>(done * static_cast<double>(spanMs));
        }
        // The Out argument goes unused because the writer already holds a reference to the same
        // object.
        void write(Out&, std::string_view dayText, int64_t msInDay, uint64_t, uint64_t written) {
            writer.entry(dayText, msInDay, written);
        }
    } entries{options.sizeBytes, ManyKindsWriter(options, out)};
    return writeTimed(options, options.sizeBytes, out, sink, entries);
}

int recordNameWidth(int64_t records) {
    int width = 5;
    // Five letters cover 26^5 = 11881376 names; one record more makes the width 6. Zero records
    // still give 5.
    for (int64_t room = 26 * 26 * 26 * 26 * 26; room < records; room *= 26) {
        ++width;
    }
    return width;
}

std::string recordName(int64_t n, int width) {
    std::string name(static_cast<size_t>(width), 'a');
    // Writes n in base 26 from the right, with 'a' as zero: 27 at width 5 gives "aaabb". Digits
    // beyond the width are dropped, so names stay distinct only while n is below 26^width, hence
    // the width from recordNameWidth.
    for (int i = width - 1; i >= 0; --i, n /= 26) {
        name[static_cast<size_t>(i)] = static_cast<char>('a' + n % 26);
    }
    return name;
}

uint64_t generateDistinctRecordsLog(int64_t records, const LogGeneratorOptions& options,
                                    const std::function<bool(std::string_view)>& sink) {
    static const char* const TEXTS[] = {
        "Quota exceeded for tenant",
        "Unknown device",
        "No route to host",
        "Session expired for",
        "Stale cache entry",
        "Missing translation",
        "Unknown SKU",
        "Rejected webhook",
        "Invalid coupon",
        "Orphaned upload",
        "Lock kept by",
        "Duplicate event from",
    };
    static const char* const SERVICES[] = {"billing", "orders", "auth", "search",
                                           "ledger",  "media",  "cart", "users"};
    const int width = recordNameWidth(records);
    // A local struct cannot use the function's parameters or automatic variables, so the count and
    // width are copied in; the static tables are reachable directly.
    struct Entries {
        int64_t records;
        int width;
        Rng num;
        bool more(uint64_t index, uint64_t) const { return static_cast<int64_t>(index) < records; }
        int64_t at(uint64_t index, int64_t firstMs, int64_t spanMs, double) const {
            // Spaces the entries evenly by index: four records over one day fall at 0, 6, 12 and
            // 18 hours. The product is formed in 128 bits because index times milliseconds can
            // exceed 64. With zero records `more` refuses the first entry, so the division is not
            // reached.
            return firstMs + static_cast<int64_t>(static_cast<__int128>(index) * spanMs / records);
        }
        void write(Out& out, std::string_view dayText, int64_t msInDay, uint64_t index, uint64_t) {
            // The level follows from the index alone, whatever the seed: each hundred has 1 FATAL,
            // 29 WARN and 70 ERROR.
            const int level = index % 100 == 0 ? FATAL : index % 10 < 3 ? WARN : ERROR;
            out.timestamp(dayText, msInDay);
            out.put(" [");
            out.put(LEVEL_NAMES[level]);
            out.put("] [job-worker-");
            out.number(num.between(1, 32));
            out.put("] [");
            out.put(SERVICES[num.below(std::size(SERVICES))]);
            out.put("] - ");
            out.put(TEXTS[num.below(std::size(TEXTS))]);
            out.put(' ');
            // Texts and services repeat; this name is what sets one record apart from the others.
            out.put(recordName(static_cast<int64_t>(index), width));
            out.put('\n');
        }
    } entries{records, width, Rng(options.seed)};
    Out out(BLOCK + ENTRY_ROOM);
    // The target of 1 is a placeholder, as this `at` ignores the share of bytes written.
    return writeTimed(options, 1, out, sink, entries);
}
