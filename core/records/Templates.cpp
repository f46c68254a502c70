#include "core/records/Templates.h"

#include <algorithm>
#include <atomic>
#include <numeric>
#include <unordered_map>

#include "core/base/Parallel.h"
#include "core/records/FlatTable.h"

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
    uint64_t hash = 0;    // of title, process and masked words
    uint64_t bucket = 0;  // of title, process and word count
    uint32_t words = 0;
    bool solo = false;  // never grouped: of title MISSING, or too long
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
    info.bucket =
        mix(hashBytes(key.process, 7) ^ (static_cast<uint64_t>(key.title) << 40) ^ info.words);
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
    FlatTable table;                  // hash -> newest class of it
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
            bool nameLike = true;
            std::vector<size_t> distinct;
            for (const uint32_t c : members) {
                if (variable(c, q)) {
                    anyVariable = true;
                    continue;
                }
                allShaped = allShaped && isShapedWord(words[c][q]);
                nameLike = nameLike && couldBeName(words[c][q]);
                if (distinct.size() <= PLAIN_VALUES &&
                    std::none_of(distinct.begin(), distinct.end(),
                                 [&](size_t d) { return sameWord(words[d][q], words[c][q]); })) {
                    distinct.push_back(c);
                }
            }
            const bool named =
                nameLike && q > 0 && !variable(lead, q - 1) && isNamingWord(words[lead][q - 1]);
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
                bool nameLike = true;
                for (const uint32_t c : members) {
                    anyWild = anyWild || wild[c][p] != 0 || isValue(words[c][p]);
                    allShaped = allShaped && isShapedWord(words[c][p]);
                    nameLike = nameLike && couldBeName(words[c][p]);
                }
                if (restFixed < 1) {
                    continue;
                }
                if (!anyWild) {
                    const bool named =
                        nameLike && p > 0 && !wild[lead][p - 1] && isNamingWord(words[lead][p - 1]);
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
    // The values of a stretch of occurrences, in order of first sight.
    struct Tally {
        std::vector<std::unordered_map<std::string_view, size_t>> index;
        std::vector<std::vector<Counted>> counted;
    };
    // Stretches are counted side by side and added up in their order, so the values first
    // seen, and those past maxCounted, are the ones a single pass would find.
    // A wave of stretches at a time, so that what is held stays bounded however many
    // occurrences and values there are.
    constexpr size_t STRETCH = size_t{1} << 14;
    const size_t wave = std::max<size_t>(2 * workerCount(), 2);
    const size_t n = log.traceAtLine.size();
    const size_t stretches = (n + STRETCH - 1) / STRETCH;
    std::vector<std::unordered_map<std::string_view, size_t>> index(holes);
    std::vector<std::vector<Counted>> counted(holes);
    std::vector<HoleValues> out(holes);
    std::vector<Tally> tallies;
    for (size_t from = 0; from < stretches; from += wave) {
        tallies.assign(std::min(wave, stretches - from), Tally());
        parallelFor(tallies.size(), [&](size_t c) {
            Tally& tally = tallies[c];
            tally.index.resize(holes);
            tally.counted.resize(holes);
            const size_t begin = (from + c) * STRETCH;
            for (size_t k = begin; k < std::min(n, begin + STRETCH); ++k) {
                const auto values = t->valuesOf(occurrenceMessage(log, log.traceAtLine[k]));
                if (!values) {
                    continue;
                }
                for (size_t h = 0; h < holes; ++h) {
                    const std::string_view v = (*values)[h];
                    auto [it, inserted] = tally.index[h].try_emplace(v, tally.counted[h].size());
                    if (inserted) {
                        tally.counted[h].push_back({v, 1, k});
                    } else {
                        ++tally.counted[h][it->second].count;
                    }
                }
            }
            tally.index = {};
        });
        for (const Tally& tally : tallies) {
            for (size_t h = 0; h < holes; ++h) {
                for (const Counted& seen : tally.counted[h]) {
                    auto it = index[h].find(seen.value);
                    if (it != index[h].end()) {
                        counted[h][it->second].count += seen.count;
                    } else if (counted[h].size() < maxCounted) {
                        index[h].emplace(seen.value, counted[h].size());
                        counted[h].push_back(seen);
                    } else {
                        out[h].others += seen.count;
                        out[h].capped = true;
                    }
                }
            }
        }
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
