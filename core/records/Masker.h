#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// What the grouping by template (Templates.h) sees of a message: its words, each variable or
// fixed by its form alone.

// One word of a message as the masker sees it: its bytes, and for a variable one the fixed
// text around the variable part ("user=" and "," of "user=alice,").
struct MaskedWord {
    std::string_view text;
    bool hole = false;
    // A name ending in a number ("eth0"): its letters are fixed text, and they are what
    // tells it from other words.
    bool named = false;
    uint32_t prefix = 0;  // bytes of `text` before the variable part
    uint32_t suffix = 0;  // bytes of `text` after it
    std::string_view value() const { return text.substr(prefix, text.size() - prefix - suffix); }
};

// Words past this many are not looked at: a message longer than that is a template of its
// own, shown as it stands, so a message of any length costs bounded work and memory.
inline constexpr size_t MAX_TEMPLATE_WORDS = 512;

// The words of a message, blank-separated, with quoted texts and a number with its unit
// ("3 sec") taken as one word, each marked variable or fixed by its form. Gives at most
// `maxWords` + 1 words: one more than that many means the message is longer.
std::vector<MaskedWord> maskMessage(std::string_view message, size_t maxWords = MAX_TEMPLATE_WORDS);

// A fixed word that names what follows it ("user", "host"): the word after it is a name,
// however plain it looks.
bool isNamingWord(const MaskedWord& w);
// A word that may be a name: not a verb's form ("started", "closing") nor a state ("up").
bool couldBeName(const MaskedWord& w);
// A word that is a value by its form, and not a name with a number.
bool isValue(const MaskedWord& w);
// A value, or a word that looks like a name or an id rather than a word of the language
// (dots, slashes, underscores, camel case...).
bool isShapedWord(const MaskedWord& w);
