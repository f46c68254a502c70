/*
 * Turns message texts with {name} placeholders into segments once, then writes them many times
 * over with random values filled in. The first call of compiledCatalogue compiles the texts and
 * gathers the word lists. Filler::render walks the segments of a text and hands their slots to
 * fill, which calls the small writers and, for pyerror, render again. Two random sources run
 * through it: id for words and letters, num for digits that may change between occurrences. The
 * order of the draws shapes the output, so swapping two of them changes the bytes a seed gives.
 */
#include "ManyKindsText.h"

#include <iterator>
#include <utility>

namespace {

// Slot::literal doubles as the answer for a name that is not in the table; compile then tries the
// name as a word list.
Slot slotNamed(std::string_view name) {
    static const std::pair<const char*, Slot> NAMES[] = {
        {"n", Slot::n},
        {"N", Slot::bigN},
        {"ms", Slot::ms},
        {"ip", Slot::ip},
        {"port", Slot::port},
        {"pct", Slot::pct},
        {"size", Slot::size},
        {"status", Slot::status},
        {"route", Slot::route},
        {"uuid", Slot::uuid},
        {"hex", Slot::hex},
        {"sha", Slot::sha},
        {"pod", Slot::pod},
        {"user", Slot::user},
        {"email", Slot::email},
        {"tenant", Slot::tenant},
        {"path", Slot::path},
        {"url", Slot::url},
        {"object", Slot::object},
        {"topic", Slot::topic},
        {"class", Slot::cls},
        {"method", Slot::method},
        {"sku", Slot::sku},
        {"token", Slot::token},
        {"host", Slot::host},
        {"service", Slot::service},
        {"domain", Slot::domain},
        {"weburl", Slot::weburl},
        {"webhook", Slot::webhook},
        {"apikey", Slot::apikey},
        {"lock", Slot::lock},
        {"account", Slot::account},
        {"module", Slot::module},
        {"feature", Slot::feature},
        {"migration", Slot::migration},
        {"pyerror", Slot::pyerror},
    };
    for (const auto& [n, slot] : NAMES) {
        if (name == n) {
            return slot;
        }
    }
    return Slot::literal;
}

// Each segment is a literal followed by one slot, so a placeholder closes the current segment and
// opens a new one. The last segment has no slot and holds the tail, which may be empty: "took {ms}
// ms" becomes {"took ", ms} and {" ms", literal}. Even an empty text gives one segment.
Text compile(std::string_view text) {
    Text out(1);
    while (!text.empty()) {
        const size_t open = text.find('{');
        // With no '{' left, close is npos as well, so one test covers both a text without further
        // placeholders and a brace that is never closed; the rest is kept as it stands.
        const size_t close = open == std::string_view::npos ? open : text.find('}', open);
        if (close == std::string_view::npos) {
            out.back().literal.append(text);
            break;
        }
        out.back().literal.append(text.substr(0, open));
        const std::string_view name = text.substr(open + 1, close - open - 1);
        const Slot slot = slotNamed(name);
        const Words list = wordList(name.data(), name.size());
        if (slot != Slot::literal) {
            out.back().slot = slot;
            out.emplace_back();
        } else if (list.count > 0) {
            out.back().slot = Slot::list;
            out.back().list = list;
            out.emplace_back();
        } else {
            // A name that is neither slot nor list stays in the text with its braces, in the same
            // segment.
            out.back().literal.append(text.substr(open, close - open + 1));
        }
        text.remove_prefix(close + 1);
    }
    return out;
}

std::vector<Text> compileAll(Words words) {
    std::vector<Text> out;
    for (size_t i = 0; i < words.count; ++i) {
        out.push_back(compile(words.items[i]));
    }
    return out;
}

std::vector<MessageText> compileAll(KindTexts texts) {
    std::vector<MessageText> out;
    for (size_t i = 0; i < texts.count; ++i) {
        out.push_back(
            {texts.items[i].family, texts.items[i].tracePercent, compile(texts.items[i].text)});
    }
    return out;
}

Words named(const char* name) {
    return wordList(name, std::char_traits<char>::length(name));
}

CompiledCatalogue buildCatalogue() {
    CompiledCatalogue c;
    for (int level = 0; level < 5; ++level) {
        c.levels[level] = compileAll(kindTexts(level));
    }
    c.hot = compileAll(hotKindTexts());
    c.javaThreads = compileAll(javaThreads());
    c.pythonThreads = compileAll(pythonThreads());
    c.javaExceptions = compileAll(javaExceptions());
    c.pythonExceptions = compileAll(pythonExceptions());
    c.pythonCode = compileAll(pythonCode());
    c.javaServices = javaServices();
    c.pythonServices = pythonServices();
    c.first = firstNames();
    c.last = lastNames();
    c.adjectives = adjectives();
    c.nouns = nouns();
    c.prefixes = classPrefixes();
    c.suffixes = classSuffixes();
    c.methods = methods();
    c.pyPackages = pythonPackages();
    c.pyStems = pythonStems();
    c.framework = javaFrameworkFrames();
    c.pyLibrary = pythonLibraryFrames();
    // These lists are looked up under the names that placeholders use, so {resource} in a text and
    // a url built in fill draw from the same words.
    c.resources = named("resource");
    c.entities = named("entity");
    c.events = named("verb");
    c.regions = named("region");
    c.words = named("word");
    c.dirs = named("dir");
    c.stems = named("stem");
    c.exts = named("ext");
    c.orgs = named("org");
    c.pkgs = named("pkg");
    c.tables = named("table");
    c.fields = named("field");
    c.mailDomains = named("maildomain");
    c.pyVerbs = named("pyverb");
    c.pyNouns = named("pynoun");
    return c;
}

const char HEX[] = "0123456789abcdef";
// The characters of Kubernetes' generated name suffixes: no vowels, no look-alikes.
const char POD_CHARS[] = "bcdfghjklmnpqrstvwxz2456789";
// The order matters: lower case at 0, capitals at 26, digits at 52. The sku slot relies on it to
// get capitals only.
const char ALNUM[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
const char BASE64URL[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
// A status is drawn by position, so repeats are weights: 200 fills 4 of the 18 places, about 22%
// of the draws.
const uint16_t STATUSES[] = {200, 200, 200, 200, 201, 204, 301, 304, 400,
                             401, 403, 404, 409, 429, 500, 502, 503, 504};

// Makes one draw per character. setSize leaves out the array's closing NUL, which would otherwise
// turn up in the text.
void chars(Out& out, Rng& rng, const char* set, size_t setSize, int count) {
    for (int i = 0; i < count; ++i) {
        out.put(set[rng.below(setSize)]);
    }
}

}  // namespace

const CompiledCatalogue& compiledCatalogue() {
    static const CompiledCatalogue instance = buildCatalogue();
    return instance;
}

// The list must hold at least one word, as there is no answer for an empty one.
std::string_view pick(Words words, Rng& rng) {
    return words.items[rng.below(words.count)];
}

// One 64-bit draw serves 16 digits, four bits each from the low end: a value ending in hex 2af
// starts "fa2". The 17th digit takes a second draw and there is no third, so count must not exceed
// 32.
void hexChars(Out& out, Rng& rng, int count) {
    uint64_t v = rng.next();
    for (int i = 0; i < count; ++i, v >>= 4) {
        if (i == 16) {
            v = rng.next();
        }
        out.put(HEX[v & 15]);
    }
}

// The literal goes out before the slot of the same segment. List words are drawn from id, so they
// repeat wherever the other ids do.
void Filler::render(const Text& text, Rng& id, Rng& num) {
    for (const Segment& s : text) {
        out_.put(s.literal);
        if (s.slot == Slot::list) {
            out_.put(pick(s.list, id));
        } else if (s.slot != Slot::literal) {
            fill(s.slot, id, num);
        }
    }
}

// Both names are drawn before the form. For ada and stone the forms are ada.stone, astone and
// ada_stone42. The number, 0 to 99, comes from id and not from num because it is part of a name
// that has to repeat with its kind.
void Filler::user(Rng& id) {
    const std::string_view first = pick(c_.first, id);
    const std::string_view last = pick(c_.last, id);
    switch (id.below(3)) {
        case 0:
            out_.put(first);
            out_.put('.');
            out_.put(last);
            break;
        case 1:
            out_.put(first[0]);
            out_.put(last);
            break;
        default:
            out_.put(first);
            out_.put('_');
            out_.put(last);
            out_.number(id.below(100));
    }
}

void Filler::tenant(Rng& id) {
    out_.put(pick(c_.adjectives, id));
    out_.put('-');
    out_.put(pick(c_.nouns, id));
}

// Follows the layout of a random (version 4) UUID: the third group starts with the version digit 4
// and the fourth with the variant, 8, 9, a or b. That is why those two groups draw only three hex
// digits each.
void Filler::uuid(Rng& id) {
    hexChars(out_, id, 8);
    out_.put('-');
    hexChars(out_, id, 4);
    out_.put("-4");
    hexChars(out_, id, 3);
    out_.put('-');
    out_.put("89ab"[id.below(4)]);
    hexChars(out_, id, 3);
    out_.put('-');
    hexChars(out_, id, 12);
}

void Filler::service(Rng& id) {
    const size_t all = c_.javaServices.count + c_.pythonServices.count;
    // One draw covers both lists laid end to end: with 3 Java and 2 Python services, 4 means the
    // second Python one. Choosing a list first would favour the services of the shorter list.
    const size_t i = id.below(all);
    out_.put(i < c_.javaServices.count ? c_.javaServices.items[i]
                                       : c_.pythonServices.items[i - c_.javaServices.count]);
}

std::string_view Filler::javaClass(Rng& id) {
    out_.put("com.");
    out_.put(pick(c_.orgs, id));
    out_.put('.');
    out_.put(pick(c_.pkgs, id));
    out_.put('.');
    // Marks where the simple class name begins, after the package. The view handed back is a slice
    // of out_'s text and no copy, so use it before that text changes.
    const size_t start = out_.size();
    out_.put(pick(c_.prefixes, id));
    out_.put(pick(c_.suffixes, id));
    return out_.view().substr(start);
}

void Filler::fill(Slot slot, Rng& id, Rng& num) {
    switch (slot) {
        case Slot::literal:
        case Slot::list:
            break;
        case Slot::n:
            smallNumber(out_, num);
            break;
        case Slot::bigN:
            largeNumber(out_, num);
            break;
        case Slot::ms:
            milliseconds(out_, num);
            break;
        case Slot::ip:
            ipAddress(out_, num);
            break;
        case Slot::port:
            port(out_, num);
            break;
        case Slot::pct:
            out_.number(num.below(101));
            break;
        case Slot::size:
            out_.number(num.between(64, 8000000));
            break;
        case Slot::status:
            out_.number(STATUSES[num.below(std::size(STATUSES))]);
            break;
        case Slot::route:
            // Only the resource comes from id. Version and number are digits from num, so the
            // routes of one kind differ in nothing but digits.
            out_.put("/api/v");
            out_.number(num.between(1, 3));
            out_.put('/');
            out_.put(pick(c_.resources, id));
            out_.put('/');
            out_.number(num.between(1, 99999999));
            break;
        case Slot::uuid:
            uuid(id);
            break;
        case Slot::hex:
            hexChars(out_, id, 16);
            break;
        case Slot::sha:
            hexChars(out_, id, 7);
            break;
        case Slot::pod:
            service(id);
            out_.put('-');
            // The shape of a Kubernetes deployment's pod name: 9 characters for the replica set,
            // then 5 for the pod. sizeof counts the closing NUL, hence the - 1.
            chars(out_, id, POD_CHARS, sizeof POD_CHARS - 1, 9);
            out_.put('-');
            chars(out_, id, POD_CHARS, sizeof POD_CHARS - 1, 5);
            break;
        case Slot::user:
            user(id);
            break;
        case Slot::email:
            user(id);
            out_.put('@');
            out_.put(pick(c_.mailDomains, id));
            break;
        case Slot::tenant:
            tenant(id);
            break;
        case Slot::path:
            // The three forms differ in the directory only; a file name of the form
            // report-3fa9c1.csv is added after the switch for all of them. The year is from num,
            // so it may change while the rest repeats.
            switch (id.below(3)) {
                case 0:
                    out_.put("/var/lib/");
                    service(id);
                    out_.put('/');
                    tenant(id);
                    out_.put('/');
                    out_.put(pick(c_.dirs, id));
                    break;
                case 1:
                    out_.put("/data/");
                    out_.put(pick(c_.dirs, id));
                    out_.put('/');
                    tenant(id);
                    out_.put('/');
                    out_.number(num.between(2019, 2026));
                    break;
                default:
                    out_.put("/srv/uploads/");
                    user(id);
            }
            out_.put('/');
            out_.put(pick(c_.stems, id));
            out_.put('-');
            hexChars(out_, id, 6);
            out_.put('.');
            out_.put(pick(c_.exts, id));
            break;
        case Slot::url:
            out_.put("/api/v");
            out_.number(num.between(1, 3));
            out_.put('/');
            out_.put(pick(c_.resources, id));
            out_.put('/');
            // Unlike a route, a url carries an id with letters. Which sort of id it is, and
            // whether a second resource follows, is drawn from id too, so the shape repeats along
            // with the words.
            if (id.chance(500000)) {
                uuid(id);
            } else {
                tenant(id);
            }
            if (id.chance(400000)) {
                out_.put('/');
                out_.put(pick(c_.resources, id));
            }
            break;
        case Slot::object:
            out_.put("s3://");
            tenant(id);
            out_.put('-');
            out_.put(pick(c_.dirs, id));
            out_.put('/');
            out_.put(pick(c_.stems, id));
            out_.put('/');
            uuid(id);
            out_.put('.');
            out_.put(pick(c_.exts, id));
            break;
        case Slot::topic:
            out_.put(pick(c_.entities, id));
            out_.put('.');
            out_.put(pick(c_.events, id));
            out_.put(".v");
            out_.number(num.between(1, 4));
            break;
        case Slot::cls:
            javaClass(id);
            break;
        case Slot::method:
            out_.put(pick(c_.methods, id));
            break;
        case Slot::sku:
            out_.put("SKU-");
            // The three letters are from id and still tell one sku from another when digits are
            // ignored; the four digits come from num.
            chars(out_, id, ALNUM + 26, 26, 3);
            out_.number(num.between(1000, 9999));
            break;
        case Slot::token:
            chars(out_, id, BASE64URL, 64, 22);
            break;
        case Slot::host:
            // In the first form the address numbers are from num and just the region is from id,
            // so hosts of two kinds may differ in digits alone. The other forms carry a tenant or
            // a noun from id.
            switch (id.below(3)) {
                case 0:
                    out_.put("ip-10-");
                    out_.number(num.below(256));
                    out_.put('-');
                    out_.number(num.below(256));
                    out_.put('-');
                    out_.number(num.below(256));
                    out_.put('.');
                    out_.put(pick(c_.regions, id));
                    out_.put(".compute.internal");
                    break;
                case 1:
                    tenant(id);
                    out_.put("-db-");
                    out_.number(num.between(1, 3));
                    out_.put('.');
                    out_.put(pick(c_.regions, id));
                    out_.put(".rds.amazonaws.com");
                    break;
                default:
                    out_.put("cache-");
                    out_.put(pick(c_.nouns, id));
                    out_.put('-');
                    out_.number(num.between(1, 12));
                    out_.put(".internal");
            }
            break;
        case Slot::service:
            service(id);
            break;
        case Slot::domain:
            out_.put(id.chance(500000) ? "api." : "www.");
            tenant(id);
            out_.put(id.chance(500000) ? ".com" : ".io");
            break;
        case Slot::weburl:
            out_.put("https://");
            // The domain slot draws from id alone, as do the parts below, so the whole address
            // repeats.
            fill(Slot::domain, id, num);
            out_.put('/');
            out_.put(pick(c_.resources, id));
            out_.put('/');
            out_.put(pick(c_.stems, id));
            out_.put('-');
            out_.put(pick(c_.nouns, id));
            break;
        case Slot::webhook:
            out_.put("https://hooks.");
            tenant(id);
            out_.put(".com/");
            out_.put(pick(c_.resources, id));
            out_.put('/');
            chars(out_, id, ALNUM, 62, 10);
            break;
        case Slot::apikey:
            out_.put("ak_live_");
            chars(out_, id, ALNUM, 62, 16);
            break;
        case Slot::lock:
            out_.put("lock:");
            out_.put(pick(c_.resources, id));
            out_.put(':');
            tenant(id);
            break;
        case Slot::account:
            out_.put("acct_");
            chars(out_, id, ALNUM, 62, 14);
            break;
        case Slot::module:
            out_.put(pick(c_.pyPackages, id));
            out_.put('.');
            out_.put(pick(c_.pyStems, id));
            break;
        case Slot::feature:
            out_.put(pick(c_.words, id));
            out_.put('-');
            out_.put(pick(c_.nouns, id));
            out_.put('-');
            out_.put(pick(c_.dirs, id));
            break;
        case Slot::migration:
            out_.put('V');
            out_.number(num.between(100, 400));
            out_.put("__add_");
            out_.put(pick(c_.fields, id));
            out_.put("_to_");
            out_.put(pick(c_.tables, id));
            break;
        case Slot::pyerror:
            // The exception text has placeholders of its own, filled from the same two sources.
            // One that held {pyerror} would nest another exception inside itself, so the list must
            // be free of it, and it must not be empty.
            render(c_.pythonExceptions[id.below(c_.pythonExceptions.size())], id, num);
            break;
    }
}
