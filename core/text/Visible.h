#pragma once

#include <string>
#include <string_view>

// Bytes as a terminal can print them without being driven by them, for diagnostics and
// messages that carry outside text such as file names: controls (but tab) become "\x1b",
// C1 controls and the invisible format characters that reorder or hide text
// (utf8::isInvisibleFormat) "\u009b" and "\u202e" ("\U000e0001" beyond U+FFFF), and bytes
// that are not UTF-8 "\xff". A name can then neither retitle or clear the terminal nor split
// the line it is printed on, and it reads the same on every screen.
std::string visibleText(std::string_view bytes);
