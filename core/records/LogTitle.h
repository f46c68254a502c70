#pragma once

#include <cstdint>

// The level of an entry. Its own header, so that what only colours or names a level (the
// palette, the level toggles) does not depend on the record; the record calls it Log::Title.
enum class LogTitle : uint8_t { ERROR, WARN, INFO, FATAL, MISSING };
