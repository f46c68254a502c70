#include "core/records/Masker.h"

#include <algorithm>
#include <iterator>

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
    "jan",     "feb",       "mar",      "apr",    "may",       "jun",     "jul",      "aug",
    "sep",     "sept",      "oct",      "nov",    "dec",       "january", "february", "march",
    "april",   "june",      "july",     "august", "september", "october", "november", "december",
    "mon",     "tue",       "wed",      "thu",    "fri",       "sat",     "sun",      "monday",
    "tuesday", "wednesday", "thursday", "friday", "saturday",  "sunday",  "am",       "pm",
    "utc",     "gmt",       "cst",      "pst",    "est",       "cet",     "cest"};

// Units that follow a number as one quantity ("3 sec", "1.5 MB").
constexpr std::string_view UNITS[] = {
    "ns",      "us", "ms", "s",   "sec",  "secs",  "second", "seconds", "min",   "mins", "minute",
    "minutes", "h",  "hr", "hrs", "hour", "hours", "d",      "day",     "days",  "b",    "kb",
    "mb",      "gb", "tb", "kib", "mib",  "gib",   "tib",    "byte",    "bytes", "%"};

// Nouns that name what follows them: the word after one of them is a name, however plain
// it looks ("user alice", "host db").
constexpr std::string_view NAMING_WORDS[] = {
    "user",      "users",   "username", "account",     "login",    "host",      "hostname",
    "server",    "client",  "node",     "file",        "filename", "path",      "dir",
    "directory", "folder",  "table",    "database",    "db",       "schema",    "queue",
    "topic",     "service", "app",      "application", "package",  "pkg",       "process",
    "program",   "module",  "plugin",   "job",         "task",     "container", "pod",
    "image",     "volume",  "device",   "interface",   "iface",    "session",   "instance",
    "domain",    "group",   "role",     "tenant",      "bucket",   "channel",   "peer",
    "worker",    "project", "branch",   "repository",  "repo",     "name",      "named",
    "uid",       "gid",     "owner",    "customer",    "member",   "thread"};

// Words that tell what became of a thing rather than name it ("service up", "node down").
constexpr std::string_view STATE_WORDS[] = {
    "up",      "down",    "ok",       "on",      "off",     "is",       "was",
    "has",     "had",     "not",      "no",      "ready",   "busy",     "idle",
    "lost",    "gone",    "done",     "alive",   "dead",    "full",     "empty",
    "true",    "false",   "exists",   "missing", "unknown", "invalid",  "denied",
    "expired", "timeout", "error",    "failure", "success", "disabled", "enabled",
    "started", "stopped", "closed",   "open",    "opened",  "shutdown", "startup",
    "restart", "active",  "inactive", "blocked", "locked",  "unlocked", "unavailable"};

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
    if (std::all_of(core.begin(), core.end(),
                    [](char c) { return (c >= 'A' && c <= 'Z') || isDigit(c) || c == '_'; })) {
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

constexpr std::string_view HTTP_METHODS[] = {"GET ",  "POST ",  "PUT ",     "DELETE ",
                                             "HEAD ", "PATCH ", "OPTIONS ", "CONNECT "};

bool isHttpRequest(std::string_view s) {
    return std::any_of(std::begin(HTTP_METHODS), std::end(HTTP_METHODS),
                       [&](std::string_view m) { return s.substr(0, m.size()) == m; });
}

}  // namespace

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
        if (!std::all_of(name.begin(), name.end(), isKeyChar) ||
            !std::any_of(name.begin(), name.end(), isAlpha)) {
            continue;
        }
        // A key opens the message or follows a comma, as in a list of settings: "on host:
        // killed" has none.
        const bool listed =
            k == 0 || words[k - 1].text.back() == ',' || words[k - 1].text.back() == ';';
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
                const size_t size =
                    static_cast<size_t>(unit.text.data() + unit.text.size() - begin);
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

bool couldBeName(const MaskedWord& w) {
    const auto [a, b] = coreOf(w.text);
    const std::string_view core = w.text.substr(a, b - a);
    const auto endsWith = [&](std::string_view end) {
        return core.size() > end.size() + 1 &&
               equalsLower(core.substr(core.size() - end.size()), end);
    };
    return !endsWith("ed") && !endsWith("ing") && !inList(core, STATE_WORDS);
}

bool isNamingWord(const MaskedWord& w) {
    if (w.hole) {
        return false;
    }
    const auto [a, b] = coreOf(w.text);
    return a < b && inList(w.text.substr(a, b - a), NAMING_WORDS);
}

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
