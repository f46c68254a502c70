/*
 * Walks the bytes once, copying printable ASCII, tabs and other displayable characters as they
 * stand and writing the rest as escapes through putEscape.
 */
#include "core/text/Visible.h"

#include <cstdio>

#include "core/text/Utf8.h"

namespace {

void putEscape(std::string& out, const char* format, unsigned value) {
    // The longest escape, such as "\U000e0001", takes 10 characters and a terminator, so n is the
    // length really written.
    char escape[16];
    const int n = std::snprintf(escape, sizeof escape, format, value);
    out.append(escape, static_cast<size_t>(n));
}

}  // namespace

std::string visibleText(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b >= 0x20 && b < 0x7F) {
            out.push_back(static_cast<char>(b));
            ++i;
            continue;
        }
        if (b < 0x80) {
            if (b == '\t') {
                out.push_back('\t');
            } else {
                putEscape(out, "\\x%02x", b);
            }
            ++i;
            continue;
        }
        const utf8::Decoded d = utf8::decodeAt(bytes, i);
        if (d.length == 1) {
            putEscape(out, "\\x%02x", b);
        } else if (d.codePoint <= 0x9F || utf8::isInvisibleFormat(d.codePoint)) {
            putEscape(out, d.codePoint > 0xFFFF ? "\\U%08x" : "\\u%04x",
                      static_cast<unsigned>(d.codePoint));
        } else {
            out.append(bytes.substr(i, d.length));
        }
        i += d.length;
    }
    return out;
}
