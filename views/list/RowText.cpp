/*
 * Turns a record's bytes into the strings, styled texts and sizes that a row draws. Message text
 * is bounded by headerPart, decoded to UTF-16 and then passed through markInvisible. That last
 * step swaps units one for one, so a byte-to-unit table made while decoding still places search
 * hits and template chips correctly. The exclude terms start from the same bounded bytes but end
 * as UTF-8. No state is kept between calls.
 */
#include "views/list/RowText.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QTimeZone>
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/records/DateSpan.h"
#include "core/text/Formatters.h"
#include "views/style/Palette.h"
#include "core/text/Text.h"
#include "core/text/TextSearch.h"
#include "core/records/Templates.h"

namespace RowText {

namespace {

const int MAX_DETAIL_LINES = 35;
const int DETAIL_LINE_HEIGHT = 25;
const int DETAIL_EXTRA_HEIGHT = 50;

// A missing date and a NaN both give an empty string, and format is never called for them.
QString dateText(std::optional<double> date, std::string (*format)(double)) {
    if (!date || std::isnan(*date)) {
        return QString();
    }
    return QString::fromStdString(format(*date));
}

}  // namespace

// Reading bytes[cut] is in range because shorter input has already returned. A three-byte
// character starting at byte 4095 moves the cut from 4096 to 4095. Other functions here compare
// the result's size with the input's to learn whether anything was cut.
std::string_view headerPart(std::string_view bytes) {
    constexpr size_t SHOWN = 4096;
    if (bytes.size() <= SHOWN) {
        return bytes;
    }
    size_t cut = SHOWN;
    while (cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    return bytes.substr(0, cut);
}

// The length must not change: highlighted() applies unit positions that were computed before this
// replacement.
void markInvisible(QString& text) {
    for (QChar& c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r') {
            c = QChar(static_cast<char16_t>(0x2400 + u));
        } else if (u == 0x7F) {
            c = QChar(0x2421);
        } else if (u >= 0x80 && u <= 0x9F) {
            c = QChar(0xFFFD);
        } else if ((u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069) || u == 0x200E ||
                   u == 0x200F || u == 0x061C) {
            c = QChar(0x21C4);
        }
    }
}

QString decode(std::string_view bytes) {
    QString text = QString::fromStdU16String(decodeToUtf16(bytes));
    markInvisible(text);
    return text;
}

std::vector<TextRange> hits(std::string_view bytes, const Filter& filter) {
    return SearchMatcher(filter).rangesIn(bytes);
}

StyledText highlighted(std::string_view bytes, const std::vector<TextRange>& byteRanges) {
    // Without hits no byte-to-unit table is needed, so the plain decode is enough.
    if (byteRanges.empty()) {
        return StyledText(decode(bytes));
    }
    std::vector<uint32_t> byteToUnit;
    QString text = QString::fromStdU16String(decodeToUtf16(bytes, &byteToUnit));
    markInvisible(text);
    // A hit may end at bytes.size(), so the table is read at that index too and needs an entry for
    // the end. With a two-byte character before "=", the hit on "=" is bytes 2 to 3 but units 1 to
    // 2.
    const auto unitAt = [&](int64_t byte) {
        return static_cast<int>(byteToUnit[static_cast<size_t>(
            std::clamp<int64_t>(byte, 0, static_cast<int64_t>(bytes.size())))]);
    };
    return StyledText(text).style(TextStyle::highlight(), [&](const QString&) {
        std::vector<StyledText::Range> result;
        result.reserve(byteRanges.size());
        for (const TextRange& hit : byteRanges) {
            result.emplace_back(unitAt(hit.lowerBound), unitAt(hit.upperBound));
        }
        return result;
    });
}

StyledText highlighted(std::string_view bytes, const Filter& filter) {
    return highlighted(bytes, hits(bytes, filter));
}

std::string_view shownBytes(const Log& log) {
    return headerPart(shownText(log));
}

StyledText shownMessage(const Log& log, const Filter& filter) {
    const std::string_view bytes = shownBytes(log);
    StyledText text = highlighted(bytes, filter);
    const LogTemplate* t = log.logTemplate;
    if (t == nullptr || t->whole || t->holes.empty()) {
        return text;
    }
    std::vector<uint32_t> byteToUnit;
    decodeToUtf16(bytes, &byteToUnit);
    // Chips are added on top of the search highlighting, from the same bytes, so both use the same
    // unit positions.
    return text.style(TextStyle::chip(), [&](const QString&) {
        std::vector<StyledText::Range> chips;
        for (const size_t hole : t->holes) {
            // A placeholder takes three bytes from its hole. One that the header's cut leaves
            // incomplete gets no chip: with 4096 bytes shown, a hole at 4094 would need 4097.
            if (hole + 3 <= bytes.size()) {
                chips.emplace_back(static_cast<int>(byteToUnit[hole]),
                                   static_cast<int>(byteToUnit[hole + 3]));
            }
        }
        return chips;
    });
}

std::string excludeTermLike(std::string_view bytes, bool atDigit) {
    // A prefix of the text still hides it, and the menu opens on a message of gigabytes.
    bytes = headerPart(bytes);
    // "Took 35 ms" gives "Took". When nothing is found, cut is npos and substr keeps the whole
    // text.
    const size_t cut = bytes.find_first_of(atDigit ? ",0123456789" : ",");
    std::string_view term = trimBlanksAndLineBreaks(bytes.substr(0, cut));
    if (term.empty() && atDigit) {
        // A message that starts with a number ("404 Not Found for /api"): its leading words
        // after the words that hold digits, up to the next digit or comma.
        size_t start = 0;
        // For "404 Not Found for /api" the word "404" is skipped, start becomes 4 and "Not" ends
        // the loop. Empty words from doubled blanks are skipped as well.
        while (start < bytes.size()) {
            const size_t wordEnd = std::min(bytes.find(' ', start), bytes.size());
            const std::string_view word = bytes.substr(start, wordEnd - start);
            if (!word.empty() && word.find_first_of(",0123456789") == std::string_view::npos) {
                break;
            }
            // After the last word this steps past the end, which is why start is tested again
            // before the substr below.
            start = wordEnd + 1;
        }
        if (start < bytes.size()) {
            const std::string_view rest = bytes.substr(start);
            term = trimBlanksAndLineBreaks(rest.substr(0, rest.find_first_of(",0123456789")));
        }
    }
    return decodeToUtf8(term);
}

std::string hideLikeTerm(const Log& log) {
    const LogTemplate* t = log.logTemplate;
    // A template longer than headerPart allows falls back to a term from the message text.
    if (t == nullptr || headerPart(t->text).size() < t->text.size()) {
        return excludeTermLike(log.text);
    }
    const std::string text = decodeToUtf8(trimBlanksAndLineBreaks(t->text));
    // A blank template returns an empty term, not the bare prefix.
    if (text.empty()) {
        return {};
    }
    // Only the template's text is escaped; the prefix has to stay as it is to be recognised.
    return std::string(TEMPLATE_TERM_PREFIX) + escapeTerm(text);
}

QString countText(const Log& log) {
    return QString::number(log.occurrenceCount()) + "x";
}

QString dateRangeText(const Log& log) {
    if (log.lineNum.empty()) {
        return QString();
    }
    // From the earliest to the latest stamp: in a file whose stamps go back, the first and
    // the last occurrence would show a range that ends before it starts.
    const auto span = dateSpan(log);
    // When no span is found, the date of the first occurrence stands in, and below that of the
    // last.
    const auto earliest = span ? std::optional<double>(span->first) : log.dateAt(log.lineNum.front());
    const QString first = dateText(earliest, formatShortText);
    if (log.lineNum.size() < 2) {
        return first;
    }
    const auto latest = span ? std::optional<double>(span->second) : log.dateAt(log.lineNum.back());
    return first + " - " + dateText(latest, formatShortText);
}

QString shortDateRangeText(const Log& log) {
    if (log.lineNum.empty()) {
        return QString();
    }
    const auto at = [](std::optional<double> date) -> std::optional<QDateTime> {
        // The bound keeps the conversion to qint64 defined: 1e14 seconds is 1e17 milliseconds,
        // well inside its range, while NaN and infinity have no integer value.
        if (!date || !std::isfinite(*date) || std::fabs(*date) > 1e14) {
            return std::nullopt;
        }
        // floor rounds towards the past also before 1970: -0.0005 seconds becomes -1 ms, where a
        // plain cast would give 0.
        return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::floor(*date * 1000)),
                                              QTimeZone::utc());
    };
    const std::optional<QDateTime> first = at(log.dateAt(log.lineNum.front()));
    const std::optional<QDateTime> last = at(log.dateAt(log.lineNum.back()));
    const QString dayAndTime = QStringLiteral("M/d/yy h:mm AP");
    if (!first) {
        return QString();
    }
    const QString start = first->toString(dayAndTime);
    // A last occurrence without a usable date leaves the start alone; a first one without it has
    // already returned an empty string.
    if (log.lineNum.size() < 2 || !last) {
        return start;
    }
    // Both dates are in UTC, so the day changes at midnight UTC and not at local midnight.
    if (last->date() == first->date()) {
        return start + " - " + last->toString(QStringLiteral("h:mm AP"));
    }
    return start + " - " + last->toString(dayAndTime);
}

QString lineLabel(int64_t line) {
    return "line " + QString::number(line) + ":";
}

QString longDateText(const Log& log, int64_t line) {
    return dateText(log.dateAt(line), formatLongText);
}

QString threadText(const Log& log, int64_t line) {
    // A line without a thread shows as "[]".
    return "[" + decode(headerPart(log.threadAt(line).value_or(std::string_view()))) + "]";
}

QString traceTitle(int64_t line) {
    return "Trace at line " + QString::number(line) + ":";
}

bool processIsLong(const Log& log, const QFont& font) {
    if (log.process.empty()) {
        return false;
    }
    // The size test comes first, so a name beyond headerPart's bound counts as long without being
    // measured, and the font never measures more than that bound.
    return log.process.size() > headerPart(log.process).size() ||
           QFontMetrics(font).horizontalAdvance(decode(headerPart(log.process))) >
               MAX_PROCESS_WIDTH;
}

int detailsMinHeight(const Log& log) {
    // The minimum is taken in size_t before the cast, so a huge count cannot overflow int. Three
    // occurrences give 3 * 25 + 50 = 125, and 35 or more give 925.
    const int lines = static_cast<int>(
        std::min<size_t>(log.occurrenceCount(), static_cast<size_t>(MAX_DETAIL_LINES)));
    return lines * DETAIL_LINE_HEIGHT + DETAIL_EXTRA_HEIGHT;
}

QColor secondaryColor() {
    QColor color = Palette::uiWhite();
    color.setAlpha(Palette::dimmedTextAlpha());
    return color;
}

}  // namespace RowText
