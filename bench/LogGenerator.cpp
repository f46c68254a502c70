/*
 * Generates a repeatable log of a wanted size, spread over a number of days, and converts between
 * day numbers and calendar dates. The template texts are compiled once into a catalogue of literal
 * pieces and slots, which later calls share and only read. For each entry generateLog works out
 * the time from the bytes written so far, draws a level, a template, a process and a thread, and
 * renders them into a block that goes to the sink when full. All random choices come from one Rng
 * in a fixed order, so adding or moving a draw changes everything after it.
 */
#include "LogGenerator.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "GeneratorSupport.h"
#include "LogTemplates.h"

namespace {

enum class Slot {
    literal,
    small,
    large,
    ms,
    ip,
    port,
    user,
    hex,
    rhex,
    order,
    pct,
    size,
    queue,
    region,
    host
};

// A piece of text and the slot that follows it. "took {ms} ms" becomes "took " with ms, then " ms"
// with literal, which means that nothing is drawn.
struct Segment {
    std::string literal;
    Slot slot = Slot::literal;
};

struct Template {
    std::vector<Segment> segments;
    // Indexes stay valid while the process list grows during building; pointers into it would not.
    std::vector<size_t> processes;  // indexes into Catalogue::processes
};

struct Frame {
    std::string name;  // package.Class.method
    std::string file;  // Class.java
};

struct Catalogue {
    std::vector<std::string> processes;
    std::vector<std::string> threads;
    std::vector<Template> levels[5];  // FATAL, ERROR, WARN, INFO, DEBUG
    std::vector<Template> exceptions;
    std::vector<Template> causes;
    std::vector<Frame> frames;
    std::vector<std::string> queues;
    std::vector<std::string> regions;
    std::vector<std::string> hosts;
};

// The order is shared with Catalogue::levels, the roll in generateLog and its TRACE_CHANCE table,
// so a level has to move in all of them together.
const char* const LEVEL_NAMES[5] = {"FATAL", "ERROR", "WARN", "INFO", "DEBUG"};

Slot slotNamed(std::string_view name) {
    static const std::pair<const char*, Slot> NAMES[] = {
        {"n", Slot::small},       {"N", Slot::large},   {"ms", Slot::ms},
        {"ip", Slot::ip},         {"port", Slot::port}, {"user", Slot::user},
        {"hex", Slot::hex},       {"rhex", Slot::rhex}, {"order", Slot::order},
        {"pct", Slot::pct},       {"size", Slot::size}, {"queue", Slot::queue},
        {"region", Slot::region}, {"host", Slot::host},
    };
    for (const auto& [n, slot] : NAMES) {
        if (name == n) {
            return slot;
        }
    }
    // literal also stands for an unknown name, which makes compile keep the placeholder as text.
    // {C} is not in the table because addTemplates replaces it before compiling.
    return Slot::literal;
}

std::vector<Segment> compile(std::string_view text) {
    // Starts with one empty segment and opens another after each slot, so out.back() exists
    // throughout and the last segment has no slot.
    std::vector<Segment> out(1);
    while (!text.empty()) {
        const size_t open = text.find('{');
        const size_t close = open == std::string_view::npos ? open : text.find('}', open);
        if (close == std::string_view::npos) {
            out.back().literal.append(text);
            break;
        }
        out.back().literal.append(text.substr(0, open));
        const Slot slot = slotNamed(text.substr(open + 1, close - open - 1));
        if (slot == Slot::literal) {
            out.back().literal.append(text.substr(open, close - open + 1));
        } else {
            out.back().slot = slot;
            out.emplace_back();
        }
        text.remove_prefix(close + 1);
    }
    return out;
}

// Equal names share one index. The linear search runs only while the catalogue is built.
size_t processIndex(Catalogue& catalogue, std::string_view name) {
    for (size_t i = 0; i < catalogue.processes.size(); ++i) {
        if (catalogue.processes[i] == name) {
            return i;
        }
    }
    catalogue.processes.emplace_back(name);
    return catalogue.processes.size() - 1;
}

void addTemplates(Catalogue& catalogue, std::vector<Template>& into, TemplateList list) {
    const TemplateList entities = entityNames();
    for (size_t i = 0; i < list.count; ++i) {
        std::string_view item = list.items[i];
        Template base;
        const size_t bar = item.find('|');
        if (bar != std::string_view::npos) {
            std::string_view names = item.substr(0, bar);
            while (!names.empty()) {
                const size_t comma = std::min(names.find(','), names.size());
                base.processes.push_back(processIndex(catalogue, names.substr(0, comma)));
                // The last name has no comma, so comma equals the size and comma + 1 would pass
                // the end. "web,api" loses 4 characters, then "api" loses 3 and the loop stops.
                names.remove_prefix(std::min(comma + 1, names.size()));
            }
            item.remove_prefix(bar + 1);
        }
        // Each entity gets a template of its own, since its name survives digit stripping.
        const std::string text(item);
        const size_t at = text.find("{C}");
        if (at == std::string::npos) {
            base.segments = compile(text);
            into.push_back(base);
            continue;
        }
        for (size_t e = 0; e < entities.count; ++e) {
            std::string expanded = text;
            // All {C} in a text get the same entity. The search resumes at the start of the
            // inserted name, so a name must not contain "{C}" itself.
            for (size_t p = expanded.find("{C}"); p != std::string::npos;
                 p = expanded.find("{C}", p)) {
                std::string name = entities.items[e];
                if (p == 0) {
                    // At the start of a message the name gets a capital, "order" becoming "Order".
                    // The arithmetic holds only for a lower-case ASCII letter.
                    name[0] = static_cast<char>(name[0] - 'a' + 'A');
                }
                expanded.replace(p, 3, name);
            }
            Template t = base;
            t.segments = compile(expanded);
            into.push_back(std::move(t));
        }
    }
}

// The order within the lists matters: generateLog and trace choose with skewed, which squares a
// fraction between 0 and 1, so the first quarter of a level's templates gets about half of its
// entries.
Catalogue buildCatalogue() {
    Catalogue c;
    addTemplates(c, c.levels[0], fatalTemplates());
    addTemplates(c, c.levels[1], errorTemplates());
    addTemplates(c, c.levels[2], warnTemplates());
    addTemplates(c, c.levels[3], infoTemplates());
    addTemplates(c, c.levels[4], debugTemplates());
    addTemplates(c, c.exceptions, exceptionTemplates());
    addTemplates(c, c.causes, causeTemplates());
    const TemplateList frames = frameTemplates();
    for (size_t i = 0; i < frames.count; ++i) {
        const std::string name = frames.items[i];
        const size_t method = name.rfind('.');
        // The class starts after the nearest dot or slash before the method, and an inner class
        // belongs to the file of its outer one: "app/Cart$Item.add" gives "Cart$Item", which is
        // cut at the dollar sign to "Cart.java".
        const size_t cls = name.find_last_of("./", method - 1);
        std::string file = name.substr(cls + 1, method - cls - 1);
        file = file.substr(0, file.find('$')) + ".java";
        c.frames.push_back({name, file});
    }
    const TemplateList queues = queueNames();
    c.queues.assign(queues.items, queues.items + queues.count);
    const TemplateList regions = regionNames();
    c.regions.assign(regions.items, regions.items + regions.count);
    const TemplateList hosts = hostNames();
    c.hosts.assign(hosts.items, hosts.items + hosts.count);
    c.threads = {"main", "scheduler", "io-1", "io-2", "io-3", "io-4"};
    for (int i = 1; i <= 16; ++i) {
        c.threads.push_back("worker-" + std::to_string(i));
    }
    for (int i = 1; i <= 10; ++i) {
        c.threads.push_back("http-nio-8080-exec-" + std::to_string(i));
    }
    return c;
}

const Catalogue& catalogue() {
    // Built on the first call and kept until the program ends; the language runs the
    // initialisation once even when several threads arrive together.
    static const Catalogue instance = buildCatalogue();
    return instance;
}

void fill(Out& out, Slot slot, Rng& rng, const Catalogue& c) {
    static const char HEX[] = "0123456789abcdef";
    switch (slot) {
        case Slot::literal:
            break;
        case Slot::small:
            smallNumber(out, rng);
            break;
        case Slot::large:
            largeNumber(out, rng);
            break;
        case Slot::ms:
            milliseconds(out, rng);
            break;
        case Slot::ip:
            ipAddress(out, rng);
            break;
        case Slot::port:
            port(out, rng);
            break;
        case Slot::user:
            out.put('u');
            // padded writes exactly the width it is given and drops higher digits, so the bound of
            // the draw has to match it: below 1,000,000 for 6 digits, below 100,000,000 for 8.
            out.padded(rng.below(1000000), 6);
            break;
        case Slot::hex:
            // The letters stay fixed so that ids still merge once digits are stripped.
            out.put("0x7f3a");
            out.padded(rng.below(100000000), 8);
            break;
        case Slot::rhex: {
            out.put("0x");
            // One draw supplies all 12 digits, 4 bits each from the low end. Unlike hex, the
            // letters vary here, so these ids still differ after the digits are stripped.
            uint64_t v = rng.next();
            for (int i = 0; i < 12; ++i, v >>= 4) {
                out.put(HEX[v & 15]);
            }
            break;
        }
        case Slot::order:
            out.put("ORD-");
            out.padded(rng.below(100000000), 8);
            break;
        case Slot::pct:
            out.number(rng.below(101));
            break;
        case Slot::size:
            out.number(rng.between(64, 8000000));
            break;
        case Slot::queue:
            out.put(c.queues[rng.below(c.queues.size())]);
            break;
        case Slot::region:
            out.put(c.regions[rng.below(c.regions.size())]);
            break;
        case Slot::host:
            out.put(c.hosts[rng.below(c.hosts.size())]);
            break;
    }
}

void render(Out& out, const Template& t, Rng& rng, const Catalogue& c) {
    for (const Segment& s : t.segments) {
        out.put(s.literal);
        fill(out, s.slot, rng, c);
    }
}

// The frames are listed from the application down to the thread's entry, so a run of
// neighbours reads like a real call chain.
void frames(Out& out, Rng& rng, const Catalogue& c, int count) {
    size_t at = rng.below(c.frames.size());
    // Moves on by one or two places and wraps at the end: with 40 frames, place 39 is followed by
    // 0 or 1.
    for (int i = 0; i < count; ++i, at = (at + 1 + rng.below(2)) % c.frames.size()) {
        const Frame& f = c.frames[at];
        out.put("\tat ");
        out.put(f.name);
        out.put('(');
        out.put(f.file);
        out.put(':');
        out.number(rng.between(20, 1800));
        out.put(")\n");
    }
}

// An exception with 3 to 18 frames, and in 40 % of cases a cause with 2 to 6 more. The number in
// the "more" line is drawn and says nothing about the frames above it.
void trace(Out& out, Rng& rng, const Catalogue& c) {
    render(out, c.exceptions[rng.skewed(c.exceptions.size())], rng, c);
    out.put('\n');
    frames(out, rng, c, static_cast<int>(rng.between(3, 18)));
    if (rng.chance(400000)) {
        render(out, c.causes[rng.below(c.causes.size())], rng, c);
        out.put('\n');
        frames(out, rng, c, static_cast<int>(rng.between(2, 6)));
        out.put("\t... ");
        out.number(rng.between(5, 60));
        out.put(" more\n");
    }
}

// Days since 1970-01-01 to year, month, day (proleptic Gregorian).
void civilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
    // Counts from 1 March of year 0, so that the leap day comes last in a year and month lengths
    // follow one formula. Day 0 becomes 719468: era 4, day 135080 of the era, year 369 of it, day
    // 306 of that year, which is 1 January, and 1600 + 369 + 1 gives 1970.
    z += 719468;
    // 400 years have 146097 days. Division rounds towards zero, so a negative value is moved down
    // first: -1 gives era -1 and not 0.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    // January and February close the year that began in March, so they belong to the next calendar
    // year.
    y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
}

// The reverse of civilFromDays, with the same year from March. The day is not checked against the
// month: one past the end runs on into the next month, which parseDay relies on.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

}  // namespace

std::optional<int64_t> parseDay(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') {
        return std::nullopt;
    }
    int64_t parts[3] = {0, 0, 0};
    const int starts[3] = {0, 5, 8};
    const int lengths[3] = {4, 2, 2};
    for (int p = 0; p < 3; ++p) {
        for (int i = 0; i < lengths[p]; ++i) {
            const char ch = text[starts[p] + i];
            if (ch < '0' || ch > '9') {
                return std::nullopt;
            }
            parts[p] = parts[p] * 10 + (ch - '0');
        }
    }
    const unsigned m = static_cast<unsigned>(parts[1]);
    const unsigned d = static_cast<unsigned>(parts[2]);
    if (m < 1 || m > 12 || d < 1 || d > 31) {
        return std::nullopt;
    }
    const int64_t day = daysFromCivil(parts[0], m, d);
    int64_t y2;
    unsigned m2, d2;
    // Converting back exposes a day the month does not have: 31 April and 1 May both give day 61
    // of the year from March, so 31 April comes back as 1 May and is refused.
    civilFromDays(day, y2, m2, d2);
    if (y2 != parts[0] || m2 != m || d2 != d) {
        return std::nullopt;  // 31 April and the like
    }
    return day;
}

// For years 0 to 9999 the result has the ten characters that parseDay accepts.
std::string formatDay(int64_t day) {
    int64_t y;
    unsigned m, d;
    civilFromDays(day, y, m, d);
    char text[16];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02u", static_cast<long long>(y), m, d);
    return text;
}

int64_t todayUtc() {
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    // Rounds down before 1970 too: one second before the epoch is day -1, where plain division
    // would give 0.
    return now >= 0 ? now / 86400 : (now - 86399) / 86400;
}

uint64_t generateLog(const LogGeneratorOptions& options,
                     const std::function<bool(std::string_view)>& sink) {
    const Catalogue& c = catalogue();
    Rng rng(options.seed);
    constexpr size_t BLOCK = 8u << 20;
    // An entry with its longest trace stays well below this.
    constexpr size_t ENTRY_ROOM = 64u << 10;
    // Out does not check its bounds. handOver empties it after an entry once less than ENTRY_ROOM
    // is left, so each entry starts with at least 64 KiB free, and a longer template or trace must
    // still fit in that.
    Out out(BLOCK + ENTRY_ROOM);

    const int days = std::max(options.days, 1);
    // endDay is the last day covered: with endDay 10 and 3 days the log runs over days 8, 9 and
    // 10.
    const int64_t firstMs = (options.endDay - days + 1) * 86400000ll;
    const int64_t spanMs = days * 86400000ll;
    const double target = static_cast<double>(std::max<uint64_t>(options.sizeBytes, 1));
    uint64_t flushed = 0;
    int64_t lastMs = firstMs;
    int64_t cachedDay = INT64_MIN;
    std::string dayText;

    // The size is tested between entries, so the log ends with a whole entry and may exceed
    // sizeBytes by part of one. A size of 0 gives no entry and no call of sink.
    while (flushed + out.size() < options.sizeBytes) {
        // The clock runs with the bytes written, so the days fill evenly and end on the last.
        const double done = static_cast<double>(flushed + out.size()) / target;
        int64_t ms = firstMs + static_cast<int64_t>(done * static_cast<double>(spanMs));
        // The lower bound keeps the times from running backwards; the upper one is the last
        // millisecond of endDay.
        ms = std::clamp(ms, lastMs, firstMs + spanMs - 1);
        lastMs = ms;
        const int64_t day = ms / 86400000;
        // Formats the day only when it changes. The INT64_MIN at the start makes the first entry
        // do so, and the added space is part of what timestamp expects.
        if (day != cachedDay) {
            cachedDay = day;
            dayText = formatDay(day) + ' ';
        }
        out.timestamp(dayText, ms - day * 86400000);

        // FATAL 0.1 %, ERROR 4 %, WARN 6 %, INFO 50 %, DEBUG the rest.
        const uint64_t roll = rng.below(1000000);
        const int level = roll < 1000     ? 0
                          : roll < 41000  ? 1
                          : roll < 101000 ? 2
                          : roll < 601000 ? 3
                                          : 4;
        const Template& t = c.levels[level][rng.skewed(c.levels[level].size())];
        // A template with several processes uses the second in 30 % of its entries and the first
        // otherwise; with only one, no number is drawn.
        const size_t process =
            t.processes.size() > 1 && rng.chance(300000) ? t.processes[1] : t.processes[0];
        out.put(" [");
        out.put(LEVEL_NAMES[level]);
        out.put("] [");
        out.put(c.threads[rng.below(c.threads.size())]);
        out.put("] [");
        out.put(c.processes[process]);
        out.put("] - ");
        render(out, t, rng, c);
        out.put('\n');

        // The wrapped line starts with spaces, not a date, so relayoutBlock takes it as
        // continuation of the entry.
        if (level != 4 && rng.chance(3000)) {
            // A message too long for one line, wrapped by whoever wrote it.
            out.put("    continued: items=[{\"sku\": ");
            out.number(rng.between(1000, 99999));
            out.put(", \"qty\": ");
            out.number(rng.between(1, 9));
            out.put("}], note=\"customer asked for a call back before delivery\"\n");
        }
        static const uint32_t TRACE_CHANCE[5] = {900000, 350000, 80000, 5000, 0};
        // The draw is made for DEBUG too, although its chance of 0 cannot succeed.
        if (rng.chance(TRACE_CHANCE[level])) {
            trace(out, rng, c);
        }
        if (rng.chance(200)) {
            out.put('\n');
        }
        // The count returned includes the block that sink refused, as handOver adds its size
        // before the call.
        if (!handOver(out, ENTRY_ROOM, flushed, sink)) {
            return flushed;
        }
    }
    handOver(out, SIZE_MAX, flushed, sink);
    return flushed;
}

std::string generateLogText(const LogGeneratorOptions& options) {
    std::string text;
    // The extra 64 KiB covers the entry that may run past sizeBytes, so the text need not be moved
    // while it grows.
    text.reserve(options.sizeBytes + (64u << 10));
    generateLog(options, [&text](std::string_view block) {
        text.append(block);
        return true;
    });
    return text;
}
