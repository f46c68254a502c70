#pragma once

// The files a log rotation left beside a log, found by their names in the log's folder:
//   app.log.N, app.log.N.gz (or .zst, .xz, .bz2)       logrotate's numbers, larger is older
//   app.log-YYYYMMDD, app.log-YYYYMMDD.gz              logrotate's dateext
//   app-YYYY-MM-DD.log, app-YYYY-MM-DD.log.gz          a logging library's daily files
// Only regular files count (a symlink to one counts as that file).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// How a name is a rotated file of `name` (a base name, "app.log"), or nothing when it is not
// one: dated files sort by their day, numbered ones after them by their number, larger first.
struct RotationKey {
    // YYYYMMDD, or 0 for a numbered file.
    int date = 0;
    long number = 0;
    // Oldest first.
    bool operator<(const RotationKey& other) const;
};
std::optional<RotationKey> rotationOf(std::string_view name, std::string_view candidate);

// The rotated files of the log at `path`, oldest first, as paths in its folder; empty when
// the folder cannot be listed.
std::vector<std::string> rotatedSiblings(const std::string& path);

// The file the others of `paths` are all rotated files of, in its folder: the log a rotated
// set is of. Nothing for one path, or for files that are not one log's rotation.
std::optional<std::string> rotationLiveFile(const std::vector<std::string>& paths);

// When `paths` are one log and its rotated files (rotationLiveFile), puts them in the order of
// the rotation, oldest first and the log last; else leaves them as they are.
void orderAsRotation(std::vector<std::string>& paths);

// What a set of files is called: "app.log and 4 rotated files" when the others are all
// rotated files of one of them in its folder, the base name of a lone file, else "N files".
std::string setName(const std::vector<std::string>& paths);

// A short name for each file of a set that tells it from the others: its base name, or, where
// two share one, as many of its last path components as it takes (the whole path at most).
std::vector<std::string> shortFileNames(const std::vector<std::string>& paths);
