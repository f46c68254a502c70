#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/query/Filter.h"
#include "core/records/Log.h"
#include "core/text/Text.h"
#include "views/style/TextStyle.h"

// What a row shows, computed from a record and the filter: shared by the header, the
// details panel and their tests.
namespace RowText {

// Bytes of the file shown verbatim: valid UTF-8 as such, other bytes as Latin-1, with the
// characters that draw nothing or reorder what follows marked (markInvisible).
QString decode(std::string_view bytes);
// Replaces, one character for one, what would be invisible or would change the drawn order
// of the text around it: control characters other than tab, line feed and carriage return
// become their control pictures ("\x1b" shows as U+241B), DEL U+2421, the C1 controls
// U+FFFD, and the bidirectional controls (U+202A to U+202E, U+2066 to U+2069, U+200E,
// U+200F, U+061C) U+21C4, so "evil" reversed by an override can never display as "live".
void markInvisible(QString& text);
// The part of a message that a one-line header can show: a long message is cut (at a
// character boundary) well past any screen's width, so drawing a row never decodes
// megabytes.
std::string_view headerPart(std::string_view bytes);

// The byte ranges of the filter's search text in `bytes`, left to right: the one place where
// a row finds what to highlight, matched against the shown text (TextSearch.h), or with the
// regex setting the pattern's matches (RegexSearch.h). None for an empty search text or an
// invalid pattern.
std::vector<TextRange> hits(std::string_view bytes, const Filter& filter);
// `bytes` decoded, with every hit of the filter's search text highlighted, drawn at the
// UTF-16 positions of those bytes, so the text keeps its own capitals.
StyledText highlighted(std::string_view bytes, const Filter& filter);
// The same with the hits given as byte ranges into `bytes` (clamped to it).
StyledText highlighted(std::string_view bytes, const std::vector<TextRange>& byteRanges);

// What a row's header shows of a record: its message, or with the grouping by template its
// template, each placeholder drawn as a chip; search hits highlighted as above.
std::string_view shownBytes(const Log& log);
StyledText shownMessage(const Log& log, const Filter& filter);

// A term for the exclude field that hides a record like this one: its text up to the first
// digit when `atDigit` (so the records it merges with are hidden too) and the first comma
// (which would split the term), at most its headerPart(), decoded as shown, blanks trimmed.
// Empty when nothing is left.
std::string excludeTermLike(std::string_view bytes, bool atDigit = true);
// What "Hide entries like this" adds for a record: with the grouping by template its
// template as a "template:" term (commas escaped), which hides that template's records
// only; otherwise, or for a template too long to show whole, excludeTermLike of its text.
std::string hideLikeTerm(const Log& log);

// "3x": the number of occurrences.
QString countText(const Log& log);
// The first occurrence's date, or first and last joined by " - ", as long date, short time.
QString dateRangeText(const Log& log);
// The same range in few characters, for a narrow row: "12/20/26 3:08 AM - 4:24 PM", the
// second day written only when it differs.
QString shortDateRangeText(const Log& log);
// "line 42:", the long date of that line, "[thread]".
QString lineLabel(int64_t line);
QString longDateText(const Log& log, int64_t line);
QString threadText(const Log& log, int64_t line);
// "Trace at line 42:"
QString traceTitle(int64_t line);

// The process column's width at most: a longer name is cut in the header (its tooltip and
// the details panel show it whole).
inline constexpr int MAX_PROCESS_WIDTH = 240;
// Whether the record's process name is wider than the header ever shows it, in `font`.
bool processIsLong(const Log& log, const QFont& font);

// The least height of the details panel: 25 a line for up to 35 lines, plus 50.
int detailsMinHeight(const Log& log);

// The colour of less important text.
QColor secondaryColor();

}  // namespace RowText
