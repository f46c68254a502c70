#include "core/records/Templates.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstring>
#include <numeric>
#include <unordered_map>

#include "core/base/Parallel.h"
#include "core/records/FlatTable.h"

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isHexLetter(char c) {
    return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
bool isQuote(char c) {
    return c == '\'' || c == '"' || c == '`';
}
bool isOpener(char c) {
    return c == '(' || c == '[' || c == '{' || c == '<' || isQuote(c);
}
bool isCloser(char c) {
    return c == ')' || c == ']' || c == '}' || c == '>' || c == ',' || c == ';' || c == ':' ||
           c == '.' || c == '!' || c == '?' || isQuote(c);
}
bool isKeyChar(char c) {
    return isAlpha(c) || isDigit(c) || c == '_' || c == '-' || c == '.';
}

bool hasDigit(std::string_view s) {
    return std::any_of(s.begin(), s.end(), isDigit);
}

bool equalsLower(std::string_view word, std::string_view lowerCase) {
    if (word.size() != lowerCase.size()) {
        return false;
    }
    for (size_t i = 0; i < word.size(); ++i) {
        if (lower(word[i]) != lowerCase[i]) {
            return false;
        }
    }
    return true;
}

template <size_t N>
bool inList(std::string_view word, const std::string_view (&list)[N]) {
    return std::any_of(std::begin(list), std::end(list),
                       [&](std::string_view w) { return equalsLower(word, w); });
}

// Words that stand beside a number in a date or a time ("Dec 10 06:55:46", "10:00 PM").
constexpr std::string_view DATE_WORDS[] = {
    "jan",      "feb",     "mar",       "apr",      "may",     "jun",     "jul",     "aug",
    "sep",      "sept",    "oct",       "nov",      "dec",     "january", "february", "march",
    "april",    "june",    "july",      "august",   "september", "october", "november",
    "december", "mon",     "tue",       "wed",      "thu",     "fri",     "sat",     "sun",
    "monday",   "tuesday", "wednesday", "thursday", "friday",  "saturday", "sunday", "am",
    "pm",       "utc",     "gmt",       "cst",      "pst",     "est",     "cet",     "cest"};

// Units that follow a number as one quantity ("3 sec", "1.5 MB").
constexpr std::string_view UNITS[] = {
    "ns",   "us",    "ms",     "s",       "sec",  "secs", "second", "seconds", "min",
    "mins", "minute", "minutes", "h",     "hr",   "hrs",  "hour",   "hours",   "d",
    "day",  "days",  "b",      "kb",      "mb",   "gb",   "tb",     "kib",     "mib",
    "gib",  "tib",   "byte",   "bytes",   "%"};

// Nouns that name what follows them: the word after one of them is a name, however plain
// it looks ("user alice", "host db").
constexpr std::string_view NAMING_WORDS[] = {
    "user",    "users",     "username",  "account",  "login",     "host",     "hostname",
    "server",  "client",    "node",      "file",     "filename",  "path",     "dir",
    "directory", "folder",  "table",     "database", "db",        "schema",   "queue",
    "topic",   "service",   "app",       "application", "package", "pkg",     "process",
    "program", "module",    "plugin",    "job",      "task",      "container", "pod",
    "image",   "volume",    "device",    "interface", "iface",    "session",  "instance",
    "domain",  "group",     "role",      "tenant",   "bucket",    "channel",  "peer",
    "worker",  "project",   "branch",    "repository", "repo",    "name",     "named",
    "uid",     "gid",       "owner",     "customer", "member",    "thread"};

// A number, maybe signed or with separators, and nothing else: what a unit can follow.
bool isNumber(std::string_view s) {
    bool digit = false;
    for (char c : s) {
        if (isDigit(c)) {
            digit = true;
        } else if (c != '.' && c != ',' && c != '+' && c != '-' && c != '<' && c != '>' &&
                   c != '~') {
            return false;
        }
    }
    return digit;
}

// Hex pairs joined by ':' or '-' six times: a MAC address, with or without digits.
bool isMac(std::string_view s) {
    if (s.size() != 17) {
        return false;
    }
    for (size_t i = 0; i < 17; ++i) {
        const char c = s[i];
        if (i % 3 == 2) {
            if (c != ':' && c != '-') {
                return false;
            }
        } else if (!isDigit(c) && !isHexLetter(c)) {
            return false;
        }
    }
    return true;
}

bool isPathOrUrl(std::string_view s) {
    if (s.find("://") != std::string_view::npos) {
        return true;
    }
    if (s.size() >= 2 && (s[0] == '/' || s[0] == '\\') && s[1] != '/' && !isBlank(s[1])) {
        return std::any_of(s.begin() + 1, s.end(), isAlpha);
    }
    if (s.size() >= 3 && ((s[0] == '~' && s[1] == '/') || (s[0] == '.' && s[1] == '/') ||
                          (isAlpha(s[0]) && s[1] == ':' && s[2] == '\\'))) {
        return true;
    }
    if (s.find('\\') != std::string_view::npos) {
        return true;
    }
    return std::count(s.begin(), s.end(), '/') >= 2;
}

bool isEmail(std::string_view s) {
    const size_t at = s.find('@');
    return at != std::string_view::npos && at > 0 && s.find('.', at) != std::string_view::npos &&
           s.find('.', at) + 1 < s.size();
}

// A word that looks like a name or an id rather than a word of the language: when it is what
// differs between messages that are otherwise one, it is taken for a value at once.
bool isShaped(std::string_view core) {
    // A constant's name (CONTAINER_REMOTE_LAUNCH) is a word of the program's own language.
    if (std::all_of(core.begin(), core.end(), [](char c) {
            return (c >= 'A' && c <= 'Z') || isDigit(c) || c == '_';
        })) {
        return false;
    }
    for (size_t i = 1; i < core.size(); ++i) {
        // An identifier in camel case: a class, a method.
        if (core[i] >= 'A' && core[i] <= 'Z' && core[i - 1] >= 'a' && core[i - 1] <= 'z') {
            return true;
        }
    }
    for (char c : core) {
        if (c == '.' || c == '_' || c == '/' || c == '\\' || c == '@' || c == ':' || c == '#' ||
            c == '$' || c == '%' || c == '&' || c == '+' || c == '=' || c == '~' || c == '*' ||
            static_cast<unsigned char>(c) >= 0x80) {
            return true;
        }
    }
    return false;
}

// The bytes of a word inside its brackets and punctuation.
std::pair<size_t, size_t> coreOf(std::string_view word) {
    size_t a = 0;
    size_t b = word.size();
    while (a < b && isOpener(word[a])) {
        ++a;
    }
    while (b > a && isCloser(word[b - 1])) {
        --b;
    }
    return {a, b};
}

void markHole(MaskedWord& w, size_t a, size_t b) {
    w.hole = true;
    w.prefix = static_cast<uint32_t>(a);
    w.suffix = static_cast<uint32_t>(w.text.size() - b);
}

// Whether the word is variable by its form alone.
void classify(MaskedWord& w) {
    const auto [a, b] = coreOf(w.text);
    if (a >= b) {
        return;
    }
    const std::string_view core = w.text.substr(a, b - a);
    // key=value: the value, whatever it is; "key=" alone is fixed text.
    const size_t eq = core.find('=');
    if (eq != std::string_view::npos && eq > 0 &&
        std::all_of(core.begin(), core.begin() + static_cast<ptrdiff_t>(eq), isKeyChar)) {
        size_t v = eq + 1;
        while (v < core.size() && (core[v] == '=' || isQuote(core[v]))) {
            ++v;
        }
        if (v < core.size()) {
            markHole(w, a + v, b);
        }
        return;
    }
    // A name with a number at its end (SOCKS5, ssh2, eth0) keeps its letters: they tell
    // "SOCKS5" from "HTTPS", while the number varies as digits do.
    size_t letters = 0;
    while (letters < core.size() && isAlpha(core[letters])) {
        ++letters;
    }
    if (letters >= 2 && core.size() - letters <= 3 && letters < core.size() &&
        std::all_of(core.begin() + static_cast<ptrdiff_t>(letters), core.end(), isDigit)) {
        markHole(w, a + letters, b);
        w.named = true;
        return;
    }
    if (hasDigit(core) || isMac(core) || isPathOrUrl(core) || isEmail(core)) {
        markHole(w, a, b);
    }
}

// A quoted text that starts at `q` (a quote after the word's opening brackets or "key="):
// its end, just past the closing quote, when one follows within reach and closes a word.
constexpr size_t MAX_QUOTED = 256;
size_t quotedEnd(std::string_view m, size_t q) {
    const char quote = m[q];
    const size_t limit = std::min(m.size(), q + 1 + MAX_QUOTED);
    for (size_t c = q + 1; c < limit; ++c) {
        if (m[c] == quote && (c + 1 == m.size() || isBlank(m[c + 1]) || isCloser(m[c + 1]))) {
            return c + 1;
        }
    }
    return std::string_view::npos;
}

constexpr std::string_view HTTP_METHODS[] = {"GET ",    "POST ",  "PUT ",  "DELETE ",
                                             "HEAD ",   "PATCH ", "OPTIONS ", "CONNECT "};

bool isHttpRequest(std::string_view s) {
    return std::any_of(std::begin(HTTP_METHODS), std::end(HTTP_METHODS),
                       [&](std::string_view m) { return s.substr(0, m.size()) == m; });
}

}  // namespace

std::optional<Grouping> groupingFromName(std::string_view name) {
    if (name == "digits") {
        return Grouping::digits;
    }
    if (name == "templates") {
        return Grouping::templates;
    }
    return std::nullopt;
}

std::string_view groupingName(Grouping grouping) {
    return grouping == Grouping::templates ? "templates" : "digits";
}

std::vector<MaskedWord> maskMessage(std::string_view m, size_t maxWords) {
    std::vector<MaskedWord> words;
    size_t i = 0;
    const size_t n = m.size();
    // A number and its unit become one word, so twice the words are read: a message that
    // has more is longer than maxWords whatever the merging, and every message read whole is
    // masked the same whatever maxWords was asked.
    const size_t rawLimit = 2 * maxWords + 2;
    while (i < n && words.size() < rawLimit) {
        while (i < n && isBlank(m[i])) {
            ++i;
        }
        if (i >= n) {
            break;
        }
        const size_t s = i;
        while (i < n && !isBlank(m[i])) {
            ++i;
        }
        MaskedWord w;
        // A quote that opens the word, or its value after "key=" or "key:", may close
        // several words on.
        size_t q = s;
        while (q < i && (m[q] == '(' || m[q] == '[' || m[q] == '{' || m[q] == '<')) {
            ++q;
        }
        if (q < i && !isQuote(m[q])) {
            size_t k = q;
            while (k < i && isKeyChar(m[k])) {
                ++k;
            }
            if (k > q && k + 1 < i && (m[k] == '=' || m[k] == ':') && isQuote(m[k + 1])) {
                q = k + 1;
            }
        }
        // A quoted HTTP request line is read word by word: its method and path tell the
        // kinds of requests apart.
        if (q < i && isQuote(m[q]) && !isHttpRequest(m.substr(q + 1))) {
            const size_t close = quotedEnd(m, q);
            if (close != std::string_view::npos) {
                size_t end = close;
                while (end < n && !isBlank(m[end])) {
                    ++end;
                }
                i = end;
                w.text = m.substr(s, end - s);
                markHole(w, q + 1 - s, close - 1 - s);
                words.push_back(w);
                continue;
            }
        }
        w.text = m.substr(s, i - s);
        classify(w);
        words.push_back(w);
    }
    const size_t count = words.size();
    // "key: value" - the value, when it stands alone: last, or before a comma or the next key.
    // Words are never empty, so their last bytes can be read.
    for (size_t k = 0; k + 1 < count; ++k) {
        const MaskedWord& key = words[k];
        MaskedWord& value = words[k + 1];
        if (key.hole || value.hole || key.text.size() < 3 || key.text.back() != ':') {
            continue;
        }
        const std::string_view name = key.text.substr(0, key.text.size() - 1);
        if (!std::all_of(name.begin(), name.end(), isKeyChar) || !std::any_of(name.begin(), name.end(), isAlpha)) {
            continue;
        }
        // A key opens the message or follows a comma, as in a list of settings: "on host:
        // killed" has none.
        const bool listed = k == 0 || words[k - 1].text.back() == ',' ||
                            words[k - 1].text.back() == ';';
        const bool alone = listed && (k + 2 == words.size() || value.text.back() == ',' ||
                           value.text.back() == ';' ||
                           (k + 2 < words.size() && !words[k + 2].text.empty() &&
                            (words[k + 2].text.back() == ':' ||
                             words[k + 2].text.find('=') != std::string_view::npos)));
        if (alone) {
            const auto [a, b] = coreOf(value.text);
            if (a < b) {
                markHole(value, a, b);
            }
        }
    }
    // Month, weekday and clock words beside a number are part of a date or a time, as are
    // those beside such a word ("Mon Dec 10"): a pass each way.
    const auto dateWord = [&](size_t k) {
        const auto [a, b] = coreOf(words[k].text);
        return a < b && inList(words[k].text.substr(a, b - a), DATE_WORDS);
    };
    const auto partOfDate = [&](size_t j) {
        return j < count && words[j].hole &&
               (hasDigit(words[j].value()) || inList(words[j].value(), DATE_WORDS));
    };
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t step = 0; step < count; ++step) {
            const size_t k = pass == 0 ? step : count - 1 - step;
            MaskedWord& w = words[k];
            if (!w.hole && (partOfDate(k + 1) || (k > 0 && partOfDate(k - 1))) && dateWord(k)) {
                const auto [a, b] = coreOf(w.text);
                markHole(w, a, b);
            }
        }
    }
    // A number and its unit are one quantity: "3 sec" and "00:02" fill one placeholder.
    std::vector<MaskedWord> merged;
    merged.reserve(words.size());
    for (size_t k = 0; k < words.size(); ++k) {
        MaskedWord w = words[k];
        if (k + 1 < count && w.hole && w.suffix == 0 && isNumber(w.value()) && !words[k + 1].hole) {
            const MaskedWord& unit = words[k + 1];
            const auto [a, b] = coreOf(unit.text);
            if (a == 0 && b > 0 && inList(unit.text.substr(0, b), UNITS)) {
                const char* begin = w.text.data();
                const size_t size = static_cast<size_t>(unit.text.data() + unit.text.size() - begin);
                w.text = std::string_view(begin, size);
                w.suffix = static_cast<uint32_t>(unit.text.size() - b);
                ++k;
            }
        }
        merged.push_back(w);
    }
    if (merged.size() > maxWords + 1) {
        merged.resize(maxWords + 1);
    }
    return merged;
}

std::optional<std::vector<std::string_view>> LogTemplate::valuesOf(std::string_view message) const {
    if (whole) {
        return std::vector<std::string_view>();
    }
    const std::vector<MaskedWord> found = maskMessage(message, words.size());
    if (found.size() != words.size()) {
        return std::nullopt;
    }
    std::vector<std::string_view> values(holes.size());
    for (size_t k = 0; k < words.size(); ++k) {
        const Word& w = words[k];
        if (w.hole < 0) {
            continue;
        }
        std::string_view v = found[k].text;
        const std::string_view shown(text.data() + w.begin, w.end - w.begin);
        const std::string_view prefix = shown.substr(0, w.prefix);
        const std::string_view suffix = shown.substr(shown.size() - w.suffix);
        if (v.size() >= prefix.size() + suffix.size() && v.substr(0, prefix.size()) == prefix &&
            v.substr(v.size() - suffix.size()) == suffix) {
            v = v.substr(prefix.size(), v.size() - prefix.size() - suffix.size());
        }
        values[static_cast<size_t>(w.hole)] = v;
    }
    return values;
}

std::string_view shownText(const Log& log) {
    if (log.logTemplate == nullptr || log.logTemplate->whole) {
        return log.text;
    }
    return log.logTemplate->text;
}

std::string_view occurrenceMessage(const Log& log, std::string_view trace) {
    // A trace is the message and then its continuation lines; a message holds a line break
    // only when a layout decoded one into it, and then the record's text shows it.
    if (log.text.find('\n') != std::string_view::npos) {
        return trace;
    }
    return trace.substr(0, trace.find('\n'));
}

namespace {

uint64_t mix(uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

uint64_t hashBytes(std::string_view s, uint64_t seed) {
    uint64_t h = 0xcbf29ce484222325ULL ^ seed;
    for (unsigned char c : s) {
        h = (h ^ c) * 0x100000001b3ULL;
    }
    return mix(h);
}

// A word as the grouping compares it: a fixed word by its bytes, a variable one by the
// fixed text around its value.
uint64_t wordHash(const MaskedWord& w) {
    if (!w.hole) {
        return hashBytes(w.text, 1);
    }
    return mix(hashBytes(w.text.substr(0, w.prefix), 2) ^
               hashBytes(w.text.substr(w.text.size() - w.suffix), 3) * 31);
}

bool sameWord(const MaskedWord& a, const MaskedWord& b) {
    if (a.hole != b.hole) {
        return false;
    }
    if (!a.hole) {
        return a.text == b.text;
    }
    return a.text.substr(0, a.prefix) == b.text.substr(0, b.prefix) &&
           a.text.substr(a.text.size() - a.suffix) == b.text.substr(b.text.size() - b.suffix);
}

bool sameWords(const std::vector<MaskedWord>& a, const std::vector<MaskedWord>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), sameWord);
}

constexpr uint64_t WILD = 0x5bd1e9955bd1e995ULL;
constexpr uint64_t BASE = 0x100000001b3ULL;

// Messages longer than this are only grouped with messages of the same masked words.
constexpr size_t MAX_GENERALIZED_WORDS = 128;
// A plain word is a value only when at least this many differ in one place of messages
// otherwise the same: two or three ("opened", "closed") are kinds of events of their own.
constexpr size_t PLAIN_VALUES = 5;
// Families a template is compared with, the newest ones.
constexpr size_t MAX_FAMILIES = 256;
// Templates of one title, process and length compared pairwise, up to this many.
constexpr size_t MAX_PAIRED = 2048;

struct KeyInfo {
    uint64_t hash = 0;      // of title, process and masked words
    uint64_t bucket = 0;    // of title, process and word count
    uint32_t words = 0;
    bool solo = false;      // never grouped: of title MISSING, or too long
};

KeyInfo infoOf(const TemplateKey& key) {
    KeyInfo info;
    if (key.title == Log::Title::MISSING) {
        info.solo = true;
        return info;
    }
    const std::vector<MaskedWord> words = maskMessage(key.text);
    if (words.size() > MAX_TEMPLATE_WORDS) {
        info.solo = true;
        return info;
    }
    info.words = static_cast<uint32_t>(words.size());
    info.bucket = mix(hashBytes(key.process, 7) ^ (static_cast<uint64_t>(key.title) << 40) ^
                      info.words);
    uint64_t h = info.bucket;
    for (const MaskedWord& w : words) {
        h = mix(h * BASE + wordHash(w));
    }
    info.hash = h;
    return info;
}

bool sameKey(const TemplateKey& a, const TemplateKey& b) {
    return a.title == b.title && a.process == b.process &&
           sameWords(maskMessage(a.text), maskMessage(b.text));
}

// The classes of keys with the same masked words, numbered in order of their first key.
struct Classes {
    std::vector<uint32_t> classOf;
    std::vector<uint32_t> first;  // the first key of each class
};

Classes exactClasses(size_t count, const std::vector<KeyInfo>& info,
                     const std::function<TemplateKey(size_t)>& keyAt, bool verify) {
    Classes out;
    out.classOf.assign(count, 0);
    FlatTable table;  // hash -> newest class of it
    std::vector<int64_t> nextOfHash;  // class -> older class of the same hash, or -1
    for (size_t k = 0; k < count; ++k) {
        const auto fresh = static_cast<uint32_t>(out.first.size());
        if (info[k].solo) {
            out.first.push_back(static_cast<uint32_t>(k));
            nextOfHash.push_back(-1);
            out.classOf[k] = fresh;
            continue;
        }
        bool inserted = false;
        int64_t& head = table.findOrInsert(info[k].hash, fresh, inserted);
        if (!inserted) {
            int64_t c = head;
            if (verify) {
                const TemplateKey key = keyAt(k);
                while (c >= 0 && !sameKey(keyAt(out.first[static_cast<size_t>(c)]), key)) {
                    c = nextOfHash[static_cast<size_t>(c)];
                }
            }
            if (c >= 0) {
                out.classOf[k] = static_cast<uint32_t>(c);
                continue;
            }
            nextOfHash.push_back(head);
            head = fresh;
        } else {
            nextOfHash.push_back(-1);
        }
        out.first.push_back(static_cast<uint32_t>(k));
        out.classOf[k] = fresh;
    }
    return out;
}

bool isNamingWord(const MaskedWord& w) {
    if (w.hole) {
        return false;
    }
    const auto [a, b] = coreOf(w.text);
    return a < b && inList(w.text.substr(a, b - a), NAMING_WORDS);
}

// A word that is a value by its form, and not a name with a number.
bool isValue(const MaskedWord& w) {
    return w.hole && !w.named;
}

bool isShapedWord(const MaskedWord& w) {
    if (w.hole) {
        return true;
    }
    const auto [a, b] = coreOf(w.text);
    return a < b && isShaped(w.text.substr(a, b - a));
}

// Templates that agree in most places but differ in several words at once ("Feature flag X
// evaluation failed for user Y: missing segment Z"): taken together as a family, a place is a
// value where the family has a value by its form there, or many different words, or a few
// names; templates of the family that agree in every other place are one. A place where the
// family has only a few plain words keeps them apart ("VM Started", "VM Stopped").
void families(const std::vector<std::vector<MaskedWord>>& words, std::vector<uint32_t>& root,
              std::vector<std::vector<uint8_t>>& wild) {
    const size_t length = words.front().size();
    const auto rootOf = [&](size_t c) {
        while (root[c] != c) {
            c = root[c];
        }
        return c;
    };
    const auto variable = [&](size_t c, size_t q) {
        return wild[c][q] != 0 || isValue(words[c][q]);
    };
    std::vector<uint32_t> roots;
    for (size_t c = 0; c < words.size(); ++c) {
        if (rootOf(c) == c) {
            roots.push_back(static_cast<uint32_t>(c));
        }
    }
    if (roots.size() < 2) {
        return;
    }
    // Each template joins the first family whose first template it is close to.
    std::vector<std::vector<uint32_t>> family;
    for (const uint32_t r : roots) {
        bool placed = false;
        const size_t from = family.size() > MAX_FAMILIES ? family.size() - MAX_FAMILIES : 0;
        for (size_t f = from; f < family.size() && !placed; ++f) {
            const uint32_t lead = family[f].front();
            size_t agree = 0;
            size_t fixedAgree = 0;
            for (size_t q = 0; q < length; ++q) {
                if (variable(lead, q) || variable(r, q)) {
                    ++agree;
                } else if (sameWord(words[lead][q], words[r][q])) {
                    ++agree;
                    ++fixedAgree;
                } else if (q == 0 && !(isShapedWord(words[lead][0]) && isShapedWord(words[r][0]))) {
                    agree = 0;
                    break;
                }
            }
            if (fixedAgree >= 2 && agree * 10 >= length * 6) {
                family[f].push_back(r);
                placed = true;
            }
        }
        if (!placed) {
            family.push_back({r});
        }
    }
    for (const std::vector<uint32_t>& members : family) {
        if (members.size() < 2) {
            continue;
        }
        const uint32_t lead = members.front();
        std::vector<uint8_t> valued(length, 0);
        for (size_t q = 0; q < length; ++q) {
            bool anyVariable = false;
            bool allShaped = true;
            std::vector<size_t> distinct;
            for (const uint32_t c : members) {
                if (variable(c, q)) {
                    anyVariable = true;
                    continue;
                }
                allShaped = allShaped && isShapedWord(words[c][q]);
                if (distinct.size() <= PLAIN_VALUES &&
                    std::none_of(distinct.begin(), distinct.end(),
                                 [&](size_t d) { return sameWord(words[d][q], words[c][q]); })) {
                    distinct.push_back(c);
                }
            }
            const bool named = q > 0 && !variable(lead, q - 1) && isNamingWord(words[lead][q - 1]);
            if (q == 0 && !anyVariable && !allShaped) {
                continue;
            }
            valued[q] = anyVariable || distinct.size() >= PLAIN_VALUES ||
                        (distinct.size() >= 2 && (allShaped || named));
        }
        // The family falls apart into the templates that agree in every other place.
        std::vector<std::pair<uint64_t, uint32_t>> keyed;
        for (const uint32_t c : members) {
            uint64_t h = 0;
            for (size_t q = 0; q < length; ++q) {
                h = mix(h * BASE + (valued[q] ? WILD : wordHash(words[c][q])));
            }
            keyed.emplace_back(h, c);
        }
        std::stable_sort(keyed.begin(), keyed.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (size_t run = 0; run < keyed.size();) {
            size_t end = run + 1;
            while (end < keyed.size() && keyed[end].first == keyed[run].first) {
                ++end;
            }
            uint32_t into = keyed[run].second;
            for (size_t j = run; j < end; ++j) {
                into = std::min(into, keyed[j].second);
            }
            size_t fixedLeft = 0;
            for (size_t q = 0; q < length; ++q) {
                fixedLeft += !valued[q] && !variable(into, q);
            }
            for (size_t j = run; j < end && fixedLeft > 0; ++j) {
                const uint32_t c = keyed[j].second;
                if (c == into) {
                    continue;
                }
                bool same = true;
                // No template has a placeholder where the family has none: the hash said so,
                // and the words say it again.
                for (size_t q = 0; q < length && same; ++q) {
                    same = valued[q] || sameWord(words[c][q], words[into][q]);
                }
                if (!same) {
                    continue;
                }
                for (size_t q = 0; q < length; ++q) {
                    if (wild[c][q] || (!wild[into][q] && !sameWord(words[c][q], words[into][q]))) {
                        wild[into][q] = 1;
                    }
                }
                root[c] = into;
            }
            run = end;
        }
    }
}

// Messages of one title, process and word count, each class once: the words that differ in
// one place where the rest is the same become placeholders, as long as they look like
// values. `root` gives each class the class it joined (itself if none), `wild` the places
// of the root that became placeholders.
void generalize(const std::vector<std::vector<MaskedWord>>& words, std::vector<uint32_t>& root,
                std::vector<std::vector<uint8_t>>& wild) {
    const size_t m = words.size();
    const size_t length = words.front().size();
    std::vector<std::vector<uint64_t>> tokens(m, std::vector<uint64_t>(length));
    std::vector<uint64_t> powers(length);
    uint64_t power = 1;
    for (size_t p = 0; p < length; ++p) {
        powers[p] = power;
        power *= BASE;
    }
    std::vector<uint64_t> full(m, 0);
    for (size_t c = 0; c < m; ++c) {
        for (size_t p = 0; p < length; ++p) {
            tokens[c][p] = wordHash(words[c][p]);
            full[c] += tokens[c][p] * powers[p];
        }
    }
    root.resize(m);
    std::iota(root.begin(), root.end(), 0u);
    wild.assign(m, std::vector<uint8_t>(length, 0));
    auto same = [&](size_t x, size_t y, size_t except) {
        for (size_t q = 0; q < length; ++q) {
            if (q == except) {
                continue;
            }
            if (wild[x][q] != wild[y][q]) {
                return false;
            }
            if (!wild[x][q] && !sameWord(words[x][q], words[y][q])) {
                return false;
            }
        }
        return true;
    };
    std::vector<std::pair<uint64_t, uint32_t>> order;
    for (bool changed = true; changed;) {
        changed = false;
        for (size_t p = 0; p < length; ++p) {
            order.clear();
            for (size_t c = 0; c < m; ++c) {
                if (root[c] == c) {
                    const uint64_t own = wild[c][p] ? WILD : tokens[c][p];
                    order.emplace_back(full[c] - own * powers[p] + WILD * powers[p],
                                       static_cast<uint32_t>(c));
                }
            }
            if (order.size() < 2) {
                break;
            }
            std::sort(order.begin(), order.end());
            for (size_t run = 0; run < order.size();) {
                size_t end = run + 1;
                while (end < order.size() && order[end].first == order[run].first) {
                    ++end;
                }
                if (end - run < 2) {
                    run = end;
                    continue;
                }
                const size_t lead = order[run].second;
                std::vector<uint32_t> members{static_cast<uint32_t>(lead)};
                for (size_t j = run + 1; j < end; ++j) {
                    if (same(lead, order[j].second, p)) {
                        members.push_back(order[j].second);
                    }
                }
                run = end;
                if (members.size() < 2) {
                    continue;
                }
                size_t restFixed = 0;
                for (size_t q = 0; q < length; ++q) {
                    if (q != p && !wild[lead][q] && !words[lead][q].hole) {
                        ++restFixed;
                    }
                }
                // A place where one message has a value by its form holds values.
                bool anyWild = false;
                bool allShaped = true;
                for (const uint32_t c : members) {
                    anyWild = anyWild || wild[c][p] != 0 || isValue(words[c][p]);
                    allShaped = allShaped && isShapedWord(words[c][p]);
                }
                if (restFixed < 1) {
                    continue;
                }
                if (!anyWild) {
                    const bool named = p > 0 && !wild[lead][p - 1] && isNamingWord(words[lead][p - 1]);
                    const bool likely = allShaped || named;
                    if (p == 0 && !allShaped) {
                        continue;
                    }
                    if (!likely && (members.size() < PLAIN_VALUES || restFixed < 2)) {
                        continue;
                    }
                }
                const uint32_t into = *std::min_element(members.begin(), members.end());
                for (const uint32_t c : members) {
                    root[c] = into;
                }
                if (p == 0 && !allShaped && restFixed < 2) {
                    continue;
                }
                if (!wild[into][p]) {
                    wild[into][p] = 1;
                    full[into] += (WILD - tokens[into][p]) * powers[p];
                }
                changed = true;
            }
        }
    }
    // Messages that differ in several places, each of them a value in one of the two (a
    // placeholder, or a value by its form), are one template too: "FROM (<*>) FOR <*>" and
    // "FROM (localhost) FOR git". Where both have a fixed word they must agree.
    std::vector<uint32_t> roots;
    for (size_t c = 0; c < m; ++c) {
        if (root[c] == c) {
            roots.push_back(static_cast<uint32_t>(c));
        }
    }
    const auto variable = [&](size_t c, size_t q) {
        return wild[c][q] != 0 || isValue(words[c][q]);
    };
    if (roots.size() <= MAX_PAIRED) {
        for (size_t i = 0; i < roots.size(); ++i) {
            const uint32_t a = roots[i];
            if (root[a] != a) {
                continue;
            }
            for (size_t j = i + 1; j < roots.size(); ++j) {
                const uint32_t b = roots[j];
                if (root[b] != b) {
                    continue;
                }
                size_t agreed = 0;
                bool fits = true;
                for (size_t q = 0; q < length && fits; ++q) {
                    if (variable(a, q) || variable(b, q)) {
                        continue;
                    }
                    if (sameWord(words[a][q], words[b][q])) {
                        ++agreed;
                    } else {
                        fits = false;
                    }
                }
                if (!fits || agreed == 0) {
                    continue;
                }
                for (size_t q = 0; q < length; ++q) {
                    if (wild[b][q] || (wild[a][q] == 0 && !sameWord(words[a][q], words[b][q]))) {
                        wild[a][q] = 1;
                    }
                }
                root[b] = a;
            }
        }
    }
    families(words, root, wild);
    // Roots joined roots of their own: each class to the class that stands for it at last.
    for (size_t c = 0; c < m; ++c) {
        size_t r = c;
        while (root[r] != r) {
            r = root[r];
        }
        root[c] = static_cast<uint32_t>(r);
    }
}

LogTemplate render(const std::vector<MaskedWord>& words, const std::vector<uint8_t>* wild) {
    LogTemplate t;
    for (size_t k = 0; k < words.size(); ++k) {
        if (k > 0) {
            t.text += ' ';
        }
        LogTemplate::Word w;
        w.begin = t.text.size();
        const MaskedWord& mw = words[k];
        if (wild != nullptr && (*wild)[k]) {
            w.hole = static_cast<int32_t>(t.holes.size());
            t.holes.push_back(t.text.size());
            t.text += "<*>";
        } else if (mw.hole) {
            w.hole = static_cast<int32_t>(t.holes.size());
            w.prefix = mw.prefix;
            w.suffix = mw.suffix;
            t.text += mw.text.substr(0, mw.prefix);
            t.holes.push_back(t.text.size());
            t.text += "<*>";
            t.text += mw.text.substr(mw.text.size() - mw.suffix);
        } else {
            t.text += mw.text;
        }
        w.end = t.text.size();
        t.words.push_back(w);
    }
    return t;
}

}  // namespace

TemplateGroups groupByTemplate(size_t count, const std::function<TemplateKey(size_t)>& keyAt) {
    TemplateGroups out;
    if (count == 0) {
        return out;
    }
    constexpr size_t BLOCK = 4096;
    const size_t blocks = (count + BLOCK - 1) / BLOCK;
    std::vector<KeyInfo> info(count);
    parallelFor(blocks, [&](size_t b) {
        for (size_t k = b * BLOCK; k < std::min(count, (b + 1) * BLOCK); ++k) {
            info[k] = infoOf(keyAt(k));
        }
    });

    // Keys of one hash are taken to have the same masked words, and that is checked beside;
    // only when two differ are the classes made again comparing every key.
    Classes classes = exactClasses(count, info, keyAt, false);
    std::atomic<bool> collision{false};
    parallelFor(blocks, [&](size_t b) {
        for (size_t k = b * BLOCK; k < std::min(count, (b + 1) * BLOCK); ++k) {
            const uint32_t first = classes.first[classes.classOf[k]];
            if (first != k && !collision.load(std::memory_order_relaxed) &&
                !sameKey(keyAt(first), keyAt(k))) {
                collision.store(true);
            }
        }
    });
    if (collision.load()) {
        classes = exactClasses(count, info, keyAt, true);
    }

    // The classes of each title, process and word count, in order of their first key.
    const size_t classCount = classes.first.size();
    std::vector<std::vector<uint32_t>> buckets;
    {
        std::unordered_map<uint64_t, std::vector<size_t>> byBucket;
        for (size_t c = 0; c < classCount; ++c) {
            const KeyInfo& ki = info[classes.first[c]];
            if (ki.solo || ki.words == 0 || ki.words > MAX_GENERALIZED_WORDS) {
                continue;
            }
            std::vector<size_t>& in = byBucket[ki.bucket];
            // Buckets of one hash but another title, process or length stay apart.
            bool placed = false;
            for (size_t at : in) {
                const TemplateKey a = keyAt(classes.first[buckets[at].front()]);
                const TemplateKey b = keyAt(classes.first[c]);
                if (a.title == b.title && a.process == b.process &&
                    info[classes.first[buckets[at].front()]].words == ki.words) {
                    buckets[at].push_back(static_cast<uint32_t>(c));
                    placed = true;
                    break;
                }
            }
            if (!placed) {
                in.push_back(buckets.size());
                buckets.push_back({static_cast<uint32_t>(c)});
            }
        }
    }
    std::vector<uint32_t> rootOf(classCount);
    std::iota(rootOf.begin(), rootOf.end(), 0u);
    std::vector<std::vector<uint8_t>> wildOf(classCount);
    parallelFor(buckets.size(), [&](size_t b) {
        const std::vector<uint32_t>& bucket = buckets[b];
        if (bucket.size() < 2) {
            return;
        }
        std::vector<std::vector<MaskedWord>> words;
        words.reserve(bucket.size());
        for (const uint32_t c : bucket) {
            words.push_back(maskMessage(keyAt(classes.first[c]).text));
        }
        std::vector<uint32_t> root;
        std::vector<std::vector<uint8_t>> wild;
        generalize(words, root, wild);
        for (size_t j = 0; j < bucket.size(); ++j) {
            rootOf[bucket[j]] = bucket[root[j]];
            if (root[j] == j && std::find(wild[j].begin(), wild[j].end(), 1) != wild[j].end()) {
                wildOf[bucket[j]] = std::move(wild[j]);
            }
        }
    });

    // Groups in order of their first key; a root class is the first of its group, as
    // classes join the earliest of them.
    std::vector<uint32_t> groupOfClass(classCount, UINT32_MAX);
    std::vector<uint32_t> groupRoot;
    out.groupOf.resize(count);
    for (size_t k = 0; k < count; ++k) {
        const uint32_t r = rootOf[classes.classOf[k]];
        uint32_t& g = groupOfClass[r];
        if (g == UINT32_MAX) {
            g = static_cast<uint32_t>(groupRoot.size());
            groupRoot.push_back(r);
        }
        out.groupOf[k] = g;
    }
    out.templates.resize(groupRoot.size());
    parallelFor((groupRoot.size() + BLOCK - 1) / BLOCK, [&](size_t b) {
        for (size_t g = b * BLOCK; g < std::min(groupRoot.size(), (b + 1) * BLOCK); ++g) {
            const uint32_t r = groupRoot[g];
            const uint32_t first = classes.first[r];
            const TemplateKey key = keyAt(first);
            const std::vector<MaskedWord> words = maskMessage(key.text);
            if (words.size() > MAX_TEMPLATE_WORDS) {
                out.templates[g].whole = true;
                continue;
            }
            out.templates[g] = render(words, wildOf[r].empty() ? nullptr : &wildOf[r]);
        }
    });
    return out;
}

std::vector<HoleValues> holeValues(const Log& log, size_t top, size_t maxCounted) {
    const LogTemplate* t = log.logTemplate;
    if (t == nullptr || t->holes.empty()) {
        return {};
    }
    const size_t holes = t->holes.size();
    struct Counted {
        std::string_view value;
        int64_t count;
        size_t first;
    };
    std::vector<std::unordered_map<std::string_view, size_t>> index(holes);
    std::vector<std::vector<Counted>> counted(holes);
    std::vector<HoleValues> out(holes);
    size_t k = 0;
    for (const std::string_view trace : log.traceAtLine) {
        const auto values = t->valuesOf(occurrenceMessage(log, trace));
        if (values) {
            for (size_t h = 0; h < holes; ++h) {
                const std::string_view v = (*values)[h];
                auto it = index[h].find(v);
                if (it != index[h].end()) {
                    ++counted[h][it->second].count;
                } else if (counted[h].size() < maxCounted) {
                    index[h].emplace(v, counted[h].size());
                    counted[h].push_back({v, 1, k});
                } else {
                    ++out[h].others;
                    out[h].capped = true;
                }
            }
        }
        ++k;
    }
    for (size_t h = 0; h < holes; ++h) {
        std::vector<Counted>& c = counted[h];
        const size_t shown = std::min(top, c.size());
        std::partial_sort(c.begin(), c.begin() + static_cast<ptrdiff_t>(shown), c.end(),
                          [](const Counted& a, const Counted& b) {
                              return a.count != b.count ? a.count > b.count : a.first < b.first;
                          });
        for (size_t j = 0; j < c.size(); ++j) {
            if (j < shown) {
                out[h].top.push_back({c[j].value, c[j].count});
            } else {
                out[h].others += c[j].count;
                ++out[h].otherValues;
            }
        }
    }
    return out;
}
