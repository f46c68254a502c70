/*
 * Builds clipboard text by cutting the bytes to a limit first, then decoding and escaping only
 * what is left, so a copy's cost follows the limit and not the message's length.
 */
#include "views/list/RowCopy.h"

#include "core/records/Log.h"
#include "core/text/Text.h"
#include "views/list/RowText.h"

namespace RowCopy {

namespace {

// The same characters that RowText::markInvisible marks on screen; the two sets must change
// together.
bool bidiControl(char16_t u) {
    return (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069) || u == 0x200E ||
           u == 0x200F || u == 0x061C;
}

}  // namespace

QString escapedText(std::string_view bytes, size_t limit) {
    size_t cut = std::min(bytes.size(), limit);
    // bytes[cut] is the first byte left out. While it continues a character the cut moves back:
    // with a limit of 4 and a two-byte character at bytes 3 and 4, it ends at 3.
    while (cut > 0 && cut < bytes.size() &&
           (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    const QString decoded = QString::fromStdU16String(decodeToUtf16(bytes.substr(0, cut)));
    QString text;
    text.reserve(decoded.size());
    for (const QChar c : decoded) {
        const char16_t u = c.unicode();
        // Line feeds and carriage returns are escaped too, so the result stays on one line.
        if ((u < 0x20 && u != u'\t') || u == 0x7F) {
            text += QStringLiteral("\\x%1").arg(static_cast<int>(u), 2, 16, QLatin1Char('0'));
        } else if ((u >= 0x80 && u <= 0x9F) || bidiControl(u)) {
            text += QStringLiteral("\\u%1").arg(static_cast<int>(u), 4, 16, QLatin1Char('0'));
        } else {
            text += c;
        }
    }
    if (cut < bytes.size()) {
        text += QStringLiteral(" [cut: %1 bytes more]")
                    .arg(static_cast<qulonglong>(bytes.size() - cut));
    }
    return text;
}

QString rowLine(const Log& log) {
    const std::string_view level = Log::rawValue(log.title);
    // The process and the message each get the full limit.
    QString line = QString::number(log.lineNum.size()) + "x " +
                   QString::fromLatin1(level.data(), static_cast<qsizetype>(level.size())) + ' ' +
                   escapedText(log.process) + ' ' + escapedText(log.text);
    const QString range = RowText::dateRangeText(log);
    if (!range.isEmpty()) {
        line += " | " + range;
    }
    return line;
}

QString messageText(const Log& log) {
    return escapedText(log.text);
}

}  // namespace RowCopy
