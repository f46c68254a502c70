#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>

// Whether a file the report read was changed under it. The report reads a file once and
// prints what it read; a file cut, rewritten or replaced meanwhile gives a list of some
// prefix of it, which must not pass for the file's report.
namespace FileChange {

struct State {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
};
// Absent when the path names nothing that can be looked at.
std::optional<State> stateOf(const std::string& path);

enum class Change {
    none,
    // Only lines were added at its end: what was read is still the file's start.
    appended,
    // Cut, rewritten, replaced or removed.
    changed,
};

// How the file at `path` changed since `before`. `read`: the bytes the load took from it,
// when they are the file's own (not decompressed or decoded), by which a file that only
// grew is told from one rewritten larger; without them, any growth counts as a change.
Change since(const std::string& path, const State& before, std::optional<std::string_view> read);

}  // namespace FileChange
