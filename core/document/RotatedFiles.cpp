/*
 * Tells from file names which files are rotations of a log, and orders and names sets of them.
 * rotationOf turns a candidate name into a sortable key; rotatedSiblings applies it to a folder
 * listing, and rotationLiveFile to a given set of paths. orderAsRotation and setName first ask
 * rotationLiveFile whether the set is a rotation at all. Only rotatedSiblings reads the disk; the
 * rest compares strings, so two spellings of one folder count as different folders.
 */
#include "core/document/RotatedFiles.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

namespace {

constexpr std::string_view ARCHIVES[] = {".gz", ".zst", ".xz", ".bz2"};

// Takes one archive suffix off the end, when there is one.
std::string_view withoutArchive(std::string_view name) {
    // At most one suffix goes: "app.log.1.gz.xz" becomes "app.log.1.gz", which rotationOf then
    // refuses. The result views into the name passed in.
    for (const std::string_view suffix : ARCHIVES) {
        if (name.size() > suffix.size() && name.ends_with(suffix)) {
            return name.substr(0, name.size() - suffix.size());
        }
    }
    return name;
}

bool allDigits(std::string_view s) {
    // all_of is true for an empty range, so emptiness is refused separately.
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "20240131" or "2024-01-31" as 20240131, for a plausible month and day.
std::optional<int> dayOf(std::string_view s) {
    std::string digits;
    if (s.size() == 10 && s[4] == '-' && s[7] == '-') {
        digits =
            std::string(s.substr(0, 4)) + std::string(s.substr(5, 2)) + std::string(s.substr(8, 2));
    } else if (s.size() == 8) {
        digits = std::string(s);
    } else {
        return std::nullopt;
    }
    // Must come before stoi, which would read "2024x131" as 2024 without complaint. Eight digits
    // fit an int.
    if (!allDigits(digits)) {
        return std::nullopt;
    }
    const int value = std::stoi(digits);
    // 20240131 / 100 is 202401, whose last two digits are the month, 1; the day is 31.
    const int month = value / 100 % 100;
    const int day = value % 100;
    if (month < 1 || month > 12 || day < 1 || day > 31) {
        return std::nullopt;
    }
    // At least 101 after the check on the month and day, so a day never equals the 0 that marks a
    // numbered file.
    return value;
}

}  // namespace

bool RotationKey::operator<(const RotationKey& other) const {
    if ((date == 0) != (other.date == 0)) {
        return date != 0;
    }
    if (date != other.date) {
        return date < other.date;
    }
    // Reversed, so that number 3 comes before number 1. Two files of the same day both hold 0 here
    // and compare as equal; callers settle such ties.
    return number > other.number;
}

std::optional<RotationKey> rotationOf(std::string_view name, std::string_view candidate) {
    if (name.empty() || candidate == name) {
        return std::nullopt;
    }
    // "app.log.2.gz" gets the same key as "app.log.2". A bare "app.log.gz" becomes the log's own
    // name and matches none of the forms below.
    const std::string_view plain = withoutArchive(candidate);
    // app.log.N and app.log-YYYYMMDD
    if (plain.size() > name.size() + 1 && plain.starts_with(name)) {
        const std::string_view rest = plain.substr(name.size() + 1);
        const char separator = plain[name.size()];
        // Nine digits at most keep stol within a 32-bit long, so it cannot throw.
        if (separator == '.' && allDigits(rest) && rest.size() <= 9) {
            return RotationKey{0, std::stol(std::string(rest))};
        }
        if (separator == '-') {
            if (const auto day = dayOf(rest)) {
                return RotationKey{*day, 0};
            }
        }
    }
    // app-YYYY-MM-DD.log
    const size_t dot = name.rfind('.');
    // A name without a dot, or with its only dot in front, has no stem to put a day after.
    if (dot != std::string_view::npos && dot > 0) {
        const std::string_view stem = name.substr(0, dot);
        const std::string_view extension = name.substr(dot);
        // The length is checked first: it makes the index below valid and keeps stem and extension
        // from overlapping. "app-2024-01-31.log" has 18 characters, which leaves 18 - 3 - 1 - 4 =
        // 10 for the day.
        if (plain.size() > stem.size() + 1 + extension.size() && plain.starts_with(stem) &&
            plain[stem.size()] == '-' && plain.ends_with(extension)) {
            const std::string_view middle =
                plain.substr(stem.size() + 1, plain.size() - stem.size() - 1 - extension.size());
            if (const auto day = dayOf(middle)) {
                return RotationKey{*day, 0};
            }
        }
    }
    return std::nullopt;
}

std::vector<std::string> rotatedSiblings(const std::string& path) {
    namespace fs = std::filesystem;
    const fs::path log(path);
    const std::string name = log.filename().string();
    // A bare file name has no parent, and an empty path cannot be listed.
    const fs::path folder = log.has_parent_path() ? log.parent_path() : fs::path(".");
    std::vector<std::pair<RotationKey, std::string>> found;
    std::error_code error;
    // A folder that cannot be opened gives no entries; an error midway ends the listing and keeps
    // what was found.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string candidate = it->path().filename().string();
        const auto key = rotationOf(name, candidate);
        // Kept apart from the loop's error, so that a file vanishing during the listing is skipped
        // without ending it.
        std::error_code statError;
        if (!key || !fs::is_regular_file(it->path(), statError)) {
            continue;
        }
        // The results are spelled like the input: "app.log" gives "app.log.1", not "./app.log.1".
        found.emplace_back(
            *key, (log.has_parent_path() ? folder / candidate : fs::path(candidate)).string());
    }
    // Directory order is unspecified, so equal keys, as of "app.log.2" and "app.log.2.gz", are
    // ordered by path.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return a.first < b.first || (!(b.first < a.first) && a.second < b.second);
    });
    std::vector<std::string> paths;
    paths.reserve(found.size());
    for (auto& entry : found) {
        paths.push_back(std::move(entry.second));
    }
    return paths;
}

std::optional<std::string> rotationLiveFile(const std::vector<std::string>& paths) {
    const auto rotated = [&](const std::filesystem::path& live) {
        for (const std::string& other : paths) {
            const std::filesystem::path path(other);
            if (path == live) {
                continue;
            }
            if (path.parent_path() != live.parent_path() ||
                !rotationOf(live.filename().native(), path.filename().native())) {
                return false;
            }
        }
        return true;
    };
    // A lone path would pass the test with nothing to compare it to.
    if (paths.size() > 1) {
        for (const std::string& live : paths) {
            if (rotated(live)) {
                return live;
            }
        }
    }
    return std::nullopt;
}

void orderAsRotation(std::vector<std::string>& paths) {
    const std::optional<std::string> live = rotationLiveFile(paths);
    if (!live) {
        return;
    }
    const std::string name = std::filesystem::path(*live).filename().string();
    // The log has no key of its own: it sorts after every rotated file.
    const auto keyOf = [&](const std::string& path) {
        return path == *live ? std::nullopt
                             : rotationOf(name, std::filesystem::path(path).filename().native());
    };
    std::stable_sort(paths.begin(), paths.end(), [&](const std::string& a, const std::string& b) {
        const auto ka = keyOf(a);
        const auto kb = keyOf(b);
        // A path with a key goes before the log, which has none. Two without a key must give
        // false, or the order would not be valid for the sort.
        if (!ka || !kb) {
            return ka.has_value() && !kb.has_value();
        }
        return *ka < *kb;
    });
}

std::string setName(const std::vector<std::string>& paths) {
    if (const std::optional<std::string> live = rotationLiveFile(paths)) {
        const size_t others = paths.size() - 1;
        return std::filesystem::path(*live).filename().string() + " and " + std::to_string(others) +
               (others == 1 ? " rotated file" : " rotated files");
    }
    if (paths.size() == 1) {
        return std::filesystem::path(paths.front()).filename().string();
    }
    return std::to_string(paths.size()) + " files";
}

std::vector<std::string> shortFileNames(const std::vector<std::string>& paths) {
    // The last `parts` components of a path.
    const auto tail = [](const std::string& path, size_t parts) {
        // Walks back one slash per component: for "/a/x/app.log" and 2 parts it stops at the slash
        // before "x" and gives "x/app.log". A path with too few slashes comes back whole.
        size_t at = path.size();
        while (parts > 0 && at > 0) {
            const size_t slash = path.rfind('/', at - 1);
            if (slash == std::string::npos) {
                return path;
            }
            at = slash;
            --parts;
        }
        return parts == 0 ? path.substr(at + 1) : path;
    };
    std::vector<std::string> names(paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
        // Each name grows by itself: "/a/x/app.log", "/a/y/app.log" and "/a/y/db.log" become
        // "x/app.log", "y/app.log" and "db.log".
        for (size_t parts = 1;; ++parts) {
            names[i] = tail(paths[i], parts);
            const bool shared = std::any_of(paths.begin(), paths.end(), [&](const std::string& p) {
                // Compared by address, so a path listed twice still counts as shared with its
                // twin.
                return &p != &paths[i] && tail(p, parts) == names[i];
            });
            // Reaching the whole path ends the loop even when the name is still shared; without
            // that, a repeated path would never finish.
            if (!shared || names[i] == paths[i]) {
                break;
            }
        }
    }
    return names;
}
