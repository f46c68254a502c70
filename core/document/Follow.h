#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/layout/Dates.h"
#include "core/input/File.h"
#include "core/layout/Layout.h"
#include "core/records/AppendMerge.h"
#include "core/records/Log.h"
#include "core/records/Templates.h"

// Whether a loaded file can be followed: a file read from a path as plain text. Standard
// input cannot be read again, and an archive or UTF-16 text is decoded whole by the load,
// so bytes added to it are no text to append.
bool canFollow(const File& file);

// What one look at a followed file found.
struct FollowLook {
    enum class Kind {
        // Nothing new, a partial last line, the file gone for now, or a file made anew by a
        // rotation that holds nothing to load yet.
        unchanged,
        // Complete lines were added: `file` is the text read before with them.
        appended,
        // The path names another file, or this one was cut or written anew: load it again.
        rotated,
    };
    Kind kind = Kind::unchanged;
    std::shared_ptr<File> file;
    // More was written than one look takes in: look again at once.
    bool more = false;
    // The path names no file, another file, or this one cut or written anew (whether or not
    // that is worth loading yet): the text read is no longer there.
    bool moved = false;
};

// Bytes taken in at most per look; a longer burst takes several.
inline constexpr size_t FOLLOW_STEP = size_t{256} << 20;

// Compares the file at `base`'s path with the text read from it: its identity, its size,
// its first bytes and the bytes before the end of what was read. Reads only what was added.
// Throws std::bad_alloc when memory runs out.
// A file that replaced it is worth loading once `layout` dates one of its complete lines.
FollowLook lookAtFollowedFile(const File& base, const Layout& layout, size_t step = FOLLOW_STEP);
// The same for the text of `base` found at `path` as the file of `identity` (a file of a set
// renamed by a rotation, or copied before it was cut).
FollowLook lookAtFollowedFile(const File& base, const std::string& path, File::Identity identity,
                              const Layout& layout, size_t step = FOLLOW_STEP);

// The identity of the regular file at `path` when it begins with `text` (its first bytes and
// those before the end of `text` are the same): where a followed file's text went when the
// file was copied and cut.
std::optional<File::Identity> holdsText(const std::string& path, std::string_view text);

// Whether a file that replaced the followed one is worth loading in its place: it holds a
// complete dated line, or so much text that it is no log in the making.
bool worthLoading(const File& file, const Layout& layout);

// The records of a followed file from its starting day, as a fresh load of the file from
// that day gives them: the day index of the whole text, the records and the numbers of
// "Load logs result".
struct FollowParse {
    std::shared_ptr<const LoadingDatesData> index;
    std::vector<Log> logs;
    // Set instead of `logs` when the added lines were merged into the records on view:
    // what changed in them.
    std::optional<RecordGrowth> growth;
    int64_t lines = 0;
    int64_t discarded = 0;
    bool cancelled = false;
};
// `before` and `beforeIndex`: the text the file extends and its day index, so that only the
// lines from its last one on are day-scanned (that last line, partial or empty then, may
// have become a dated line). `cancelled` is polled as the parse goes; a cancelled parse
// gives nothing. Throws std::bad_alloc when memory runs out.
FollowParse parseFollowed(const std::shared_ptr<const File>& file, const File& before,
                          const LoadingDatesData& beforeIndex, const Layout& layout,
                          EquatableDate startingDay, const std::function<bool()>& cancelled = {},
                          bool allLevels = false, Grouping grouping = Grouping::digits);

// The day index of `lines`, which begin with the lines of `before` (its last line aside),
// from `beforeIndex`, the index of `before`: what scanDays gives for all of `lines` with
// `layout`.
LoadingDatesData extendDays(const LoadingDatesData& beforeIndex, const Lines& before,
                            const Lines& lines, const Layout& layout);

// A followed file only grows, so its new list is mostly the old one with more occurrences and
// more records at the end: then the positions of the old records that differ, else none (the
// list is told as replaced). Records that gained no occurrence are compared whole, since the
// trace of the last entry grows with the lines after it.
std::optional<std::vector<size_t>> changesOfGrowth(const std::vector<Log>& from,
                                                   const std::vector<Log>& to);
