#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/Text.h"

// A search text read as a regular expression (RE2 syntax), matched against texts as they are
// shown: valid UTF-8 as such, every other byte as its Latin-1 character (Text.h), with
// Unicode simple case folding when ignoring case. RE2 runs in time linear in the text, so no
// pattern, however written, can keep the window waiting on a match; a pattern that would need
// too much memory to compile is refused with an error, like a malformed one.
class RegexSearch {
  public:
    RegexSearch(std::string_view pattern, bool ignoreCase);

    // Whether the pattern compiled; if not, error() says why (RE2's words) and nothing is
    // ever found.
    bool ok() const;
    const std::string& error() const;

    bool foundIn(std::string_view bytes) const;
    // The non-overlapping matches, left to right, as byte ranges covering whole characters.
    // A match of no characters marks nothing.
    std::vector<TextRange> rangesIn(std::string_view bytes) const;

    // RE2's compiled form, kept out of this header.
    struct Compiled;

  private:
    // Shared: a compiled pattern is read by every thread that filters, and the most recent
    // ones are kept, so drawing rows does not compile the same pattern again for each.
    std::shared_ptr<const Compiled> compiled_;
};
