#include "core/query/RegexSearch.h"

#include <re2/filtered_re2.h>
#include <re2/re2.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <utility>

#include "core/text/TextSearch.h"
#include "core/text/Utf8.h"

struct RegexSearch::Compiled {
    std::string pattern;  // as RE2 reads it: UTF-8
    RE2::Options options;
    std::unique_ptr<RE2> re;
    std::string error;
    uint64_t serial = 0;
    // Words that every match holds, found far faster than the pattern is run: a text holding
    // none of the ones the pattern needs cannot match, and is passed over.
    std::unique_ptr<re2::FilteredRE2> prefilter;
    std::vector<TextSearch> atoms;
};

namespace {

// Enough for any pattern a person types; RE2's default (8 MB) refuses some long
// alternations of words that users paste.
constexpr int64_t MAX_PATTERN_MEMORY = int64_t{64} << 20;
constexpr size_t CACHED_PATTERNS = 8;

// The shown text of bytes that are not valid UTF-8, and for each of its bytes where its
// character starts in `bytes`.
void decodeShown(std::string_view bytes, std::string& shown, std::vector<size_t>* origin) {
    shown.clear();
    if (origin != nullptr) {
        origin->clear();
    }
    for (size_t i = 0; i < bytes.size();) {
        const utf8::Decoded d = utf8::decodeAt(bytes, i);
        const size_t before = shown.size();
        utf8::append(shown, d.codePoint);
        if (origin != nullptr) {
            origin->insert(origin->end(), shown.size() - before, i);
        }
        i += d.length;
    }
}

re2::StringPiece piece(std::string_view text) {
    return re2::StringPiece(text.data(), text.size());
}

// RE2 gives its required words lowercased, to be found in the lowercased text. The texts are
// searched here with Unicode simple case folding instead (TextSearch), which finds every
// spelling that the pattern's case rule accepts, as long as lowercasing and folding agree on
// the pattern's letters: they disagree only for the capital dotted I (U+0130), which may also
// be written as \x{130}. Such patterns are run on every text.
bool prefilterSafe(std::string_view pattern) {
    return pattern.find("\xc4\xb0") == std::string_view::npos &&
           pattern.find("\\x") == std::string_view::npos;
}

void addPrefilter(RegexSearch::Compiled& compiled) {
    if (!prefilterSafe(compiled.pattern)) {
        return;
    }
    constexpr int MIN_ATOM_LENGTH = 3;
    auto prefilter = std::make_unique<re2::FilteredRE2>(MIN_ATOM_LENGTH);
    int id = 0;
    if (prefilter->Add(piece(compiled.pattern), compiled.options, &id) != RE2::NoError) {
        return;
    }
    std::vector<std::string> atoms;
    prefilter->Compile(&atoms);
    std::vector<int> none;
    std::vector<int> potentials;
    prefilter->AllPotentials(none, &potentials);
    // A pattern that can match without any word passes every text: nothing to gain.
    if (atoms.empty() || !potentials.empty()) {
        return;
    }
    for (const std::string& atom : atoms) {
        compiled.atoms.emplace_back(atom, true);
    }
    compiled.prefilter = std::move(prefilter);
}

// Whether the words found in `bytes` let the pattern match at all.
bool mayMatch(const RegexSearch::Compiled& compiled, std::string_view bytes) {
    if (!compiled.prefilter) {
        return true;
    }
    thread_local std::vector<int> found;
    thread_local std::vector<int> potentials;
    found.clear();
    for (size_t k = 0; k < compiled.atoms.size(); ++k) {
        if (compiled.atoms[k].foundIn(bytes)) {
            found.push_back(static_cast<int>(k));
        }
    }
    if (found.empty()) {
        return false;
    }
    compiled.prefilter->AllPotentials(found, &potentials);
    return !potentials.empty();
}

std::shared_ptr<const RegexSearch::Compiled> compile(std::string_view pattern, bool ignoreCase) {
    auto compiled = std::make_shared<RegexSearch::Compiled>();
    RE2::Options options;
    options.set_log_errors(false);
    options.set_case_sensitive(!ignoreCase);
    options.set_never_capture(true);
    options.set_max_mem(MAX_PATTERN_MEMORY);
    // The pattern is bytes typed by a user: a byte that is not UTF-8 stands for its Latin-1
    // character, as it does in the texts.
    std::string text;
    if (utf8::valid(pattern)) {
        text.assign(pattern);
    } else {
        decodeShown(pattern, text, nullptr);
    }
    static std::atomic<uint64_t> serials{0};
    compiled->serial = ++serials;
    compiled->pattern = std::move(text);
    compiled->options = options;
    compiled->re = std::make_unique<RE2>(piece(compiled->pattern), options);
    if (!compiled->re->ok()) {
        compiled->error = compiled->re->error();
        if (compiled->error.empty()) {
            compiled->error = "invalid pattern";
        }
    } else {
        addPrefilter(*compiled);
    }
    return compiled;
}

// The pattern compiled for the calling thread alone. Every search of a shared RE2 takes a
// lock on its cache of states, and threads filtering side by side would queue on it; each
// thread compiles the pattern once instead.
const RE2& ownCopy(const RegexSearch::Compiled& compiled) {
    struct Copy {
        uint64_t serial = 0;
        std::unique_ptr<RE2> re;
    };
    thread_local Copy copy;
    if (copy.serial != compiled.serial) {
        copy.re = std::make_unique<RE2>(piece(compiled.pattern), compiled.options);
        copy.serial = compiled.serial;
    }
    return *copy.re;
}

}  // namespace

RegexSearch::RegexSearch(std::string_view pattern, bool ignoreCase) {
    static std::mutex mutex;
    static std::vector<std::pair<std::string, std::shared_ptr<const Compiled>>> recent;
    std::string key(1, ignoreCase ? 'i' : 'c');
    key.append(pattern);
    {
        std::lock_guard lock(mutex);
        for (size_t k = 0; k < recent.size(); ++k) {
            if (recent[k].first == key) {
                compiled_ = recent[k].second;
                std::rotate(recent.begin(), recent.begin() + static_cast<std::ptrdiff_t>(k),
                            recent.begin() + static_cast<std::ptrdiff_t>(k) + 1);
                return;
            }
        }
    }
    compiled_ = compile(pattern, ignoreCase);
    std::lock_guard lock(mutex);
    recent.insert(recent.begin(), {std::move(key), compiled_});
    if (recent.size() > CACHED_PATTERNS) {
        recent.pop_back();
    }
}

bool RegexSearch::ok() const {
    return compiled_->error.empty();
}

const std::string& RegexSearch::error() const {
    return compiled_->error;
}

bool RegexSearch::foundIn(std::string_view bytes) const {
    if (!ok()) {
        return false;
    }
    if (!mayMatch(*compiled_, bytes)) {
        return false;
    }
    const RE2& re = ownCopy(*compiled_);
    if (utf8::valid(bytes)) {
        return RE2::PartialMatch(piece(bytes), re);
    }
    thread_local std::string shown;
    decodeShown(bytes, shown, nullptr);
    return RE2::PartialMatch(piece(shown), re);
}

std::vector<TextRange> RegexSearch::rangesIn(std::string_view bytes) const {
    std::vector<TextRange> hits;
    if (!ok()) {
        return hits;
    }
    std::string decoded;
    std::vector<size_t> origin;
    const bool valid = utf8::valid(bytes);
    if (!valid) {
        decodeShown(bytes, decoded, &origin);
    }
    const std::string_view shown = valid ? bytes : std::string_view(decoded);
    const auto toBytes = [&](size_t at) {
        return static_cast<int64_t>(valid ? at : at < origin.size() ? origin[at] : bytes.size());
    };
    const re2::StringPiece text = piece(shown);
    size_t from = 0;
    while (from <= shown.size()) {
        re2::StringPiece match;
        if (!ownCopy(*compiled_).Match(text, from, shown.size(), RE2::UNANCHORED, &match, 1)) {
            break;
        }
        const auto begin = static_cast<size_t>(match.data() - shown.data());
        const size_t end = begin + match.size();
        if (end > begin) {
            hits.push_back({toBytes(begin), toBytes(end)});
            from = end;
        } else if (begin < shown.size()) {
            // An empty match: go on after the character it stands before.
            from = begin + utf8::decodeAt(shown, begin).length;
        } else {
            break;
        }
    }
    return hits;
}
