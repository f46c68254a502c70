#pragma once

#include <optional>
#include <string_view>

#include "core/layout/JsonLine.h"
#include "core/records/TextArena.h"

// logfmt lines, as Go's slog text handler, logrus without a terminal, go-kit and Heroku write
// them: key=value pairs separated by blanks, a value bare or in double quotes with backslash
// escapes, the fields found by their names as in JSON lines (FieldNames.h):
//   time=2026-12-20T14:03:59.120Z level=ERROR msg="Disk 3 full" disk=3
// A line must begin with a pair; a word without "=" after that is a key without a value.
// Gives false for any other line, and for a quote that is not closed.
bool readLogfmtLine(std::string_view line, JsonLogFields& out, TextArena& arena);
// The time readLogfmtLine would give, decoding no other field; nothing for a line it refuses.
std::optional<double> readLogfmtTime(std::string_view line);

// Whether a line begins as a structured line does (a JSON object, or a logfmt pair), after
// blanks and a byte order mark: the lines layout detection looks at besides dated ones.
bool startsLikeStructuredLine(std::string_view line);
