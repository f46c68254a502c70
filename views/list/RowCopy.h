#pragma once

#include <QString>
#include <cstddef>
#include <string_view>

struct Log;

// The texts the list copies to the clipboard. A message can be megabytes long: each copy
// reads at most COPY_LIMIT bytes of it and says so at its end when it was cut.
namespace RowCopy {

inline constexpr size_t COPY_LIMIT = size_t{1} << 20;

// `bytes` decoded as shown, with every control character but tab written as an escape, as the
// report writes it ("\x1b", "\u009b"), and the bidirectional controls as "\u202e": pasted
// into a terminal or a ticket it can neither move the cursor nor reverse the text after it.
// Past `limit` bytes the text is cut at a character and " [cut: N bytes more]" is added.
QString escapedText(std::string_view bytes, size_t limit = COPY_LIMIT);

// "COUNTx LEVEL PROCESS MESSAGE | RANGE": the record's line as the report prints it.
QString rowLine(const Log& log);
// The record's message alone.
QString messageText(const Log& log);

}  // namespace RowCopy
