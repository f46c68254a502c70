#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/input/File.h"

// Infers the layout of a text log from a sample of its lines: where the timestamp stands and
// its form, where the level is, which bracketed or separated fields are the thread and the
// logger, and where the message starts. The result is a conversion pattern that LinePattern
// compiles, so the file is read at the speed of a preset:
//   "2026/12/20 14:03:59 [error] 812#812: *3 open() failed" gives
//   "%d{yyyy/MM/dd HH:mm:ss} [%p] %X: %m".
// Nothing when no timestamp form dates enough of the sample.

// Lines from the start, several places in the middle and the end of the file, so that a
// banner, a thread dump or a wrapper script's lines at the start do not decide the layout.
std::vector<std::string_view> inferenceSample(const Lines& lines);

struct InferredPattern {
    std::string pattern;
    bool hasLevel = false;
    size_t dated = 0;  // sample lines whose timestamp the pattern's form reads
};
// `referenceTime` (seconds since 1970, the file's last change) dates year-less times.
std::optional<InferredPattern> inferPattern(const std::vector<std::string_view>& sample,
                                            double referenceTime);
