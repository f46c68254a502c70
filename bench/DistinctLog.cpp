/*
 * Builds a log of one UTC day in which each entry carries a name worked out from its own index.
 * generateDistinctLog seeds a fresh Numbers for each entry, picks a catalogue text, fills its
 * placeholders, and for some entries adds a long payload or a stack trace. The helpers share that
 * one Numbers by reference, so the order of their draws shapes the rest of the entry but not the
 * next one. Text gathers in a single block, which goes to the sink between entries and is then
 * emptied.
 */
#include "DistinctLog.h"

#include <cstdio>
#include <string>
#include <vector>

#include "LogGenerator.h"
#include "LogTemplates.h"

namespace {

// The 32 syllables must all differ and have two letters: distinctName picks each one by 5 bits of
// the index, and a repeat would give two entries the same name.
const char* const SYLLABLES[32] = {"ka", "lo", "mi", "re", "su", "ta", "ne", "vo", "ri", "pa", "do",
                                   "ge", "bu", "fi", "sa", "ho", "ze", "ly", "qu", "wa", "xe", "jo",
                                   "ku", "ma", "ti", "ro", "ve", "ny", "ce", "bo", "di", "fu"};

const char* const THREADS[] = {"http-nio-8080-exec-", "worker-", "scheduler-", "kafka-consumer-",
                               "ForkJoinPool.commonPool-worker-"};

// splitmix64: the same numbers for the same entry on every machine.
uint64_t mix(uint64_t x) {
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

// Each result becomes the next state, so the whole sequence follows from the seed, and an extra
// draw changes what the same entry gets after it.
class Numbers {
  public:
    explicit Numbers(uint64_t seed) : state_(seed) {}
    uint64_t next() { return state_ = mix(state_); }
    uint64_t below(uint64_t n) { return next() % n; }
    // The upper end is left out: number(1, 64) gives 1 to 63. high must be greater than low, as
    // below divides by their difference.
    std::string number(uint64_t low, uint64_t high) {
        return std::to_string(low + below(high - low));
    }

  private:
    uint64_t state_;
};

std::string hex(Numbers& numbers, int digits) {
    static const char DIGITS[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < digits; ++i) {
        out += DIGITS[numbers.below(16)];
    }
    return out;
}

std::string pick(TemplateList list, uint64_t n) {
    return list.items[n % list.count];
}

// The placeholders of the catalogue filled in; {user} takes the entry's own name.
std::string fill(std::string_view text, Numbers& numbers, const std::string& name) {
    std::string out;
    out.reserve(text.size() + 64);
    size_t i = 0;
    while (i < text.size()) {
        const size_t open = text.find('{', i);
        const size_t close = open == std::string_view::npos ? open : text.find('}', open);
        // Without an opening or a closing brace there is nothing more to fill in, and the rest is
        // copied as it stands.
        if (close == std::string_view::npos) {
            out.append(text.substr(i));
            break;
        }
        out.append(text.substr(i, open - i));
        const std::string_view key = text.substr(open + 1, close - open - 1);
        if (key == "n") {
            out += numbers.number(1, 64);
        } else if (key == "N") {
            out += numbers.number(1000, 9'999'999);
        } else if (key == "ms") {
            out += numbers.number(5, 30000);
        } else if (key == "ip") {
            out += "10." + numbers.number(0, 255) + "." + numbers.number(0, 255) + "." +
                   numbers.number(1, 255);
        } else if (key == "port") {
            out += numbers.number(1024, 65535);
        } else if (key == "user") {
            out += name;
        } else if (key == "hex" || key == "rhex") {
            out += hex(numbers, 12);
        } else if (key == "order") {
            out += "ORD-" + numbers.number(100000, 999999);
        } else if (key == "pct") {
            out += numbers.number(50, 100);
        } else if (key == "size") {
            out += numbers.number(512, 8'000'000);
        } else if (key == "queue") {
            out += pick(queueNames(), numbers.next());
        } else if (key == "region") {
            out += pick(regionNames(), numbers.next());
        } else if (key == "host") {
            out += pick(hostNames(), numbers.next());
        } else if (key == "C") {
            out += pick(entityNames(), numbers.next());
        } else {
            // An unknown placeholder goes out with its braces, so a new one in the catalogue stays
            // visible in the log until a branch handles it.
            out.append(text.substr(open, close - open + 1));
        }
        i = close + 1;
    }
    return out;
}

// One draw settles the shape: a JSON request body of 6 to 15 items, or one long SQL statement.
// Both work in the name of the entry.
std::string longPayload(Numbers& numbers, const std::string& name) {
    if (numbers.below(2) == 0) {
        std::string body = "; request body: {\"tenant\":\"" + name + "\",\"items\":[";
        const uint64_t items = 6 + numbers.below(10);
        for (uint64_t i = 0; i < items; ++i) {
            body += std::string(i == 0 ? "" : ",") + "{\"sku\":\"SKU-" +
                    numbers.number(10000, 99999) + "\",\"qty\":" + numbers.number(1, 20) +
                    ",\"price\":" + numbers.number(100, 99999) + ",\"warehouse\":\"" +
                    pick(regionNames(), numbers.next()) + "\"}";
        }
        return body + "],\"note\":\"deliver after " + numbers.number(8, 18) + ":00, ring twice\"}";
    }
    const std::string entity = pick(entityNames(), numbers.next());
    return "; statement: SELECT o.id, o.state, o.created_at, o.updated_at, c.email, c.country, "
           "p.amount, p.currency FROM " +
           entity + "s o JOIN customers c ON c.id = o.customer_id LEFT JOIN payments p ON " +
           "p.order_id = o.id WHERE o.tenant = '" + name + "' AND o.state IN ('PENDING', " +
           "'RESERVED', 'RETRY') AND o.updated_at < now() - interval '" + numbers.number(1, 90) +
           " minutes' ORDER BY o.updated_at LIMIT " + numbers.number(100, 5000) +
           " FOR UPDATE SKIP LOCKED";
}

// Frames are drawn independently, 3 to 8 of them, so one may come twice. About one trace in three
// goes on with a cause, and the count in its "more" line is drawn, not derived from the frames.
void appendTrace(std::string& out, Numbers& numbers, const std::string& name) {
    out += fill(pick(exceptionTemplates(), numbers.next()), numbers, name) + "\n";
    const uint64_t frames = 3 + numbers.below(6);
    for (uint64_t f = 0; f < frames; ++f) {
        const std::string frame = pick(frameTemplates(), numbers.next());
        // The class lies between the last two dots: "a.b.Cart.add" has them at 3 and 8, which
        // leaves "Cart" for "Cart.java". With a single dot, start is npos, start + 1 wraps to 0
        // and the class is taken from the beginning.
        const size_t dot = frame.rfind('.');
        const size_t start = frame.rfind('.', dot - 1);
        out += "\tat " + frame + "(" + frame.substr(start + 1, dot - start - 1) +
               ".java:" + numbers.number(20, 900) + ")\n";
    }
    if (numbers.below(3) == 0) {
        out += fill(pick(causeTemplates(), numbers.next()), numbers, name) + "\n";
        out += "\t... " + numbers.number(8, 40) + " more\n";
    }
}

std::string processOf(std::string_view templateText, uint64_t n) {
    const std::string_view processes = templateText.substr(0, templateText.find('|'));
    std::vector<std::string_view> names;
    size_t begin = 0;
    // Comparing with <= makes an empty list give one empty name, so the modulo below has a divisor
    // other than zero.
    while (begin <= processes.size()) {
        size_t end = processes.find(',', begin);
        if (end == std::string_view::npos) {
            end = processes.size();
        }
        names.push_back(processes.substr(begin, end - begin));
        begin = end + 1;
    }
    return std::string(names[n % names.size()]);
}

}  // namespace

std::string distinctName(int64_t n) {
    std::string name;
    // Takes the low 20 bits of n, 5 at a time from the top: 33 is 1 * 32 + 1, so its groups are 0,
    // 0, 1, 1 and the name is "kakalolo". Higher bits are dropped, so 2^20 gives the name of 0
    // again.
    for (int i = 0; i < 4; ++i) {
        name += SYLLABLES[(n >> (5 * (3 - i))) & 31];
    }
    return name;
}

bool generateDistinctLog(const DistinctLogOptions& options,
                         const std::function<bool(std::string_view)>& sink) {
    // The texts of every level, all logged as errors: more kinds of message.
    std::vector<std::string_view> templates;
    for (TemplateList list : {errorTemplates(), warnTemplates(), fatalTemplates()}) {
        for (size_t i = 0; i < list.count; ++i) {
            templates.emplace_back(list.items[i]);
        }
    }
    const std::string day = formatDay(options.day);
    const int64_t millisPerDay = 86'400'000;
    std::string block;
    block.reserve(1 << 22);
    for (int64_t i = 0; i < options.entries; ++i) {
        // The seed depends on i alone, so an entry keeps its message however many entries are
        // asked for; only its time moves.
        Numbers numbers(static_cast<uint64_t>(i) * 7919 + 17);
        const std::string name = distinctName(i);
        const std::string_view chosen = templates[numbers.below(templates.size())];
        const std::string_view text = chosen.substr(chosen.find('|') + 1);
        std::string message = fill(text, numbers, name);
        // fill has put the name in only where the text has {user}; elsewhere it is added here, or
        // two messages could differ in digits alone.
        if (text.find("{user}") == std::string_view::npos) {
            message += " (tenant " + name + ")";
        }
        if (i % 9 == 4) {
            message += longPayload(numbers, name);
        }
        // With 1,000,000 entries the step is 86.4 ms: entry 1 falls at 86 ms and entry 500,000 at
        // noon. i stays below entries, so the time stays within the day.
        const int64_t at = i * millisPerDay / options.entries;
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, " %02d:%02d:%02d,%03d", static_cast<int>(at / 3'600'000),
                      static_cast<int>(at / 60'000 % 60), static_cast<int>(at / 1000 % 60),
                      static_cast<int>(at % 1000));
        block += day;
        block += stamp;
        block += " [ERROR] [";
        block += THREADS[numbers.below(std::size(THREADS))];
        block += numbers.number(1, 48);
        block += "] [";
        block += processOf(chosen, numbers.next());
        block += "] - ";
        block += message;
        block += '\n';
        if (i % 20 == 7) {
            appendTrace(block, numbers, name);
        }
        // Tested after the trace, so a block ends with a whole entry. The 4096 bytes kept back let
        // an entry of that length finish in the reserved space; a longer one makes the string
        // grow.
        if (block.size() >= (1 << 22) - 4096) {
            if (!sink(block)) {
                return false;
            }
            block.clear();
        }
    }
    // With no entries the sink is not called and the result is true.
    return block.empty() || sink(block);
}
