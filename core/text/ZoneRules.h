#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The offsets of one zone of the tz database through time, read once from ICU into a table,
// so that the parser's threads can turn a wall-clock time into UTC without calling ICU for
// every line.
class ZoneRules {
  public:
    // None for a name the tz database does not know.
    static std::shared_ptr<const ZoneRules> named(const std::string& name);

    const std::string& name() const { return name_; }
    // Seconds east of UTC at an instant.
    int64_t offsetAt(int64_t utcSeconds) const;
    // The instant at which the zone's clocks show `wallSeconds` (the wall clock counted as
    // if it were UTC). In the hour that summer time skips, the instant after the change;
    // in the hour that repeats, the earlier of the two.
    int64_t toUtc(int64_t wallSeconds) const;

  private:
    std::string name_;
    // From each change on (ascending), the offset in force; before the first, `first_`.
    std::vector<int64_t> changes_;
    std::vector<int64_t> offsets_;
    int64_t first_ = 0;
};
