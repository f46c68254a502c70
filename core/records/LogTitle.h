#pragma once

#include <cstddef>
#include <cstdint>

// The level of an entry. Its own header, so that what only colours or names a level (the
// palette, the level toggles) does not depend on the record; the record calls it Log::Title.
// The first five are the levels a record can have when only ERROR, WARN and FATAL are listed.
// DEBUG, TRACE and NONE (a line with no level at all) come only from a parse that lists every
// level ("All levels"), as INFO records do.
enum class LogTitle : uint8_t { ERROR, WARN, INFO, FATAL, MISSING, DEBUG, TRACE, NONE };
inline constexpr size_t LOG_TITLE_COUNT = 8;
