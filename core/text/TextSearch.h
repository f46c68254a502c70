#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/text/Text.h"

// A search text matched against texts as they are shown: bytes decoded as decodeToUtf8
// decodes them (valid UTF-8 as such, every other byte as its Latin-1 character), compared
// character by character, with Unicode simple case folding on both sides when ignoring
// case. Simple folding maps one character to one, so "ß" finds "ß" and "ẞ" but not "ss".
// The search text is decoded the same way, so any bytes make a search.
//
// Logs are mostly ASCII, and most texts are searched with a byte search alone: an ASCII
// search text ignoring case needs the careful pass only on texts with non-ASCII bytes when
// it holds a letter that a non-ASCII character folds to (K for the Kelvin sign, s for the
// long s); with case kept, only texts that are not valid UTF-8 need it, and only for a
// search text with a character of U+0080 to U+00FF, as an undecodable byte shows one. A
// text that lacks the search text's ASCII part, or holds it as it stands, needs no careful
// pass either.
class TextSearch {
  public:
    TextSearch(std::string_view searchText, bool ignoreCase);

    bool empty() const { return key_.empty(); }
    // Whether the shown text of bytes holds the search text; an empty search is found in
    // every text.
    bool foundIn(std::string_view bytes) const;
    // The non-overlapping hits, left to right, as ranges of the bytes: each covers the
    // whole bytes of the characters it matched. None for an empty search.
    std::vector<TextRange> rangesIn(std::string_view bytes) const;

  private:
    // The search text's characters as UTF-8, folded when ignoring case.
    std::string key_;
    bool ignoreCase_;
    bool asciiKey_ = true;
    // Ignoring case: an ASCII key with a letter that some non-ASCII character folds to.
    bool foldTargetInKey_ = false;
    // Keeping case: a key character that an undecodable byte can show.
    bool latin1InKey_ = false;
    // The longest run of key characters that only the same ASCII byte (or, ignoring case,
    // its other case) can show: every hit holds it, so a text without it needs no more.
    std::string anchor_;
    // Where the byte searches of key_ and anchor_ look first (rarestByte).
    size_t keyPivot_ = 0;
    size_t anchorPivot_ = 0;
};
