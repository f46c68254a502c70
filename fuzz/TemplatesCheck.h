#pragma once

// The check of the template fuzz target: the masker and the grouping by template over any
// bytes. Input: lines, each a message; a line's first byte picks its level and process. The
// words the masker gives lie inside their message in order; the grouping numbers its groups
// in order of their first message, keeps levels and processes apart, gives every message of
// a group its template's words, and counts the values of a group's placeholders within
// bounds, every occurrence that fits counted once.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Reference.h"
#include "core/records/Templates.h"

namespace fuzzcheck {

inline void checkTemplates(std::string_view input) {
    struct Key {
        Log::Title title;
        std::string process;
        std::string text;
    };
    std::vector<Key> keys;
    for (size_t begin = 0; begin <= input.size() && keys.size() < 64;) {
        size_t end = input.find('\n', begin);
        if (end == std::string_view::npos) {
            end = input.size();
        }
        const std::string_view line = input.substr(begin, end - begin);
        const auto pick = line.empty() ? 0u : static_cast<unsigned char>(line[0]);
        keys.push_back({static_cast<Log::Title>(pick % 5),
                        std::string(1, static_cast<char>('P' + pick / 5 % 2)),
                        std::string(line.substr(line.empty() ? 0 : 1))});
        begin = end + 1;
    }
    for (const Key& key : keys) {
        const std::vector<MaskedWord> words = maskMessage(key.text, 16);
        ref::check(words.size() <= 17, "at most one word past the limit");
        const char* at = key.text.data();
        for (const MaskedWord& w : words) {
            ref::check(w.text.data() >= at &&
                           w.text.data() + w.text.size() <= key.text.data() + key.text.size(),
                       "words in order inside the message");
            ref::check(!w.text.empty() && w.prefix + w.suffix <= w.text.size(), "word bounds");
            at = w.text.data() + w.text.size();
        }
    }
    const TemplateGroups groups = groupByTemplate(keys.size(), [&](size_t k) {
        return TemplateKey{keys[k].title, keys[k].process, keys[k].text};
    });
    ref::check(groups.groupOf.size() == keys.size(), "a group for every key");
    uint32_t next = 0;
    std::vector<size_t> first(groups.templates.size(), SIZE_MAX);
    for (size_t k = 0; k < keys.size(); ++k) {
        const uint32_t g = groups.groupOf[k];
        ref::check(g <= next && g < groups.templates.size(), "groups in order of first key");
        if (g == next) {
            ++next;
            first[g] = k;
        }
        const Key& lead = keys[first[g]];
        ref::check(lead.title == keys[k].title && lead.process == keys[k].process,
                   "one level and process per group");
        ref::check(keys[k].title != Log::Title::MISSING || first[g] == k,
                   "MISSING records stand alone");
        const LogTemplate& t = groups.templates[g];
        if (!t.whole) {
            ref::check(t.valuesOf(keys[k].text).has_value(), "every message fits its template");
        }
    }
    ref::check(next == groups.templates.size(), "no empty group");

    // The values of the first group, with each message an occurrence.
    if (!keys.empty() && !groups.templates[0].whole) {
        Log log;
        log.text = keys[0].text;
        log.logTemplate = &groups.templates[0];
        for (size_t k = 0; k < keys.size(); ++k) {
            log.lineNum.push_back(static_cast<int64_t>(k));
            log.traceAtLine.push_back(keys[k].text);
        }
        const std::vector<HoleValues> values = holeValues(log, 3, 4);
        ref::check(values.size() == groups.templates[0].holes.size(), "values per placeholder");
        size_t fitting = 0;
        for (const Key& key : keys) {
            fitting += groups.templates[0].valuesOf(occurrenceMessage(log, key.text)).has_value();
        }
        for (const HoleValues& v : values) {
            ref::check(v.top.size() <= 3, "at most the top values");
            int64_t counted = v.others;
            for (size_t j = 0; j < v.top.size(); ++j) {
                counted += v.top[j].count;
                ref::check(j == 0 || v.top[j - 1].count >= v.top[j].count, "most frequent first");
            }
            ref::check(counted == static_cast<int64_t>(fitting), "every fitting occurrence once");
        }
    }
}

}  // namespace fuzzcheck
