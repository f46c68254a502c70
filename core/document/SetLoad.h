#pragma once

// Several files loaded as one timeline: each file is opened, decoded and day-scanned on its
// own (its layout found on its own, so a set may mix layouts), the days are the union of the
// files' days, and the entries of every file from the starting day on are parsed and merged
// into one list, in which a kind seen in two files is one record.
//
// A record of a set numbers its occurrences in the set's own order instead of by a file's
// lines: lineNum holds ordinals, ascending in time order across the files (ties: file order,
// then line), and `origins` tells for each ordinal the file and the line it stands for. So
// every reader of records (filters, ranges, sorting, the writers) works on a set as on one
// file, and ids stay unique across the files.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/document/Load.h"

// The file and the line an occurrence of a set's record stands for.
// Eight bytes, as there is one per occurrence: the file in the top bits, the line below.
class SetOrigin {
  public:
    static constexpr int LINE_BITS = 40;
    SetOrigin(uint32_t file, int64_t line)
        : packed_(static_cast<uint64_t>(file) << LINE_BITS | static_cast<uint64_t>(line)) {}
    uint32_t file() const { return static_cast<uint32_t>(packed_ >> LINE_BITS); }
    int64_t line() const {
        return static_cast<int64_t>(packed_ & ((uint64_t{1} << LINE_BITS) - 1));
    }
    bool operator==(const SetOrigin&) const = default;

  private:
    uint64_t packed_;
};

// One file of a set that was read and dated.
struct SetMember {
    // As it was named; "-" is standard input.
    std::string path;
    std::shared_ptr<File> file;
    std::shared_ptr<const Layout> layout;
    std::shared_ptr<const LoadingDatesData> index;
};

// A file of a set that was left out, and why, in a few words ("No such file or directory").
struct SkippedFile {
    std::string path;
    std::string reason;
};

// A member's own records from the set's starting day, as the set load parsed them.
struct SetMemberParse {
    std::vector<Log> logs;
    int64_t startLine = 0;
    int64_t lines = 0;
    int64_t discarded = 0;
    // Whether it was parsed with every level (the setting, or a layout without levels).
    bool everyLevel = false;
};

struct SetLoadResult {
    LoadResult::Outcome outcome = LoadResult::Outcome::cancelled;
    // Why nothing loaded; or, when some files loaded and others did not, the one alert that
    // names those left out (setSkippedAlert).
    std::string alert;
    // The files that were read and dated, in the order they were named (the set's order).
    std::vector<SetMember> members;
    std::vector<SkippedFile> skipped;
    // The union of the members' days, ascending, with their counts added. firstIndexList
    // holds, for each day, how many dated lines of the set come before it.
    std::shared_ptr<const LoadingDatesData> index;
    EquatableDate startingDay;
    bool dayChosen = false;
    // lineNum of each record: ordinals into `origins`.
    std::vector<Log> logs;
    std::vector<SetOrigin> origins;
    bool allLevels = false;
    // With request.keepsParses: parses[f] is members[f]'s own.
    std::vector<SetMemberParse> parses;
    // The numbers of "Load logs result", over all the members.
    int64_t lines = 0;
    int64_t discarded = 0;
};

// A set has at most this many files, each at most 2^40 lines (a file of that many lines
// would not fit in memory).
constexpr size_t MAX_SET_FILES = size_t{1} << 24;

// Opens every path of `paths` (two names of one file count once) and loads them as one set
// with what `request` asks for (its path and `opened` are not read; its day and layout apply
// to every file). Files are opened and parsed a few at a time, so a set of any number of
// files holds only a few descriptors open.
SetLoadResult runSetLoad(const std::vector<std::string>& paths, const LoadRequest& request,
                         const LoadCancelled& cancelled = {});

// One file read and dated as a set load reads each of its files (`opened`: already read);
// none when it cannot be read or dates no line.
std::optional<SetMember> openSetMember(const std::string& path, const LoadRequest& request,
                                       std::shared_ptr<File> opened = nullptr);
// A member's records from `day` on, as a set load parses them; nothing when cancelled. Throws
// std::bad_alloc when memory runs out.
std::optional<SetMemberParse> parseSetMember(const SetMember& member, EquatableDate day,
                                             bool allLevels, Grouping grouping,
                                             const LoadCancelled& cancelled = {});
// The union of the members' days, ascending, with the counts of a day added up.
std::shared_ptr<const LoadingDatesData> unionOfDays(const std::vector<SetMember>& members);

// The paths that name distinct files, in their order: a second name of a file already among
// them (a symlink, a hard link, the same path twice, "-" twice) is left out. Paths that cannot
// be looked at stay, so that opening them says why.
std::vector<std::string> distinctFiles(const std::vector<std::string>& paths);

// "2 of 5 files were not loaded:" and a line per file: its path and why.
std::string setSkippedAlert(const std::vector<SkippedFile>& skipped, size_t named);

// The records of several files' parses as one list (the merge of a set): records of one kind
// (title, process, and the message without its digits, or the template) become one, their
// occurrences in time order across the files (ties: file order, then line). Two records of
// one kind within one file stay two, as the file's own parse made them. `files[f]` keeps
// the texts of perFile[f] alive.
struct SetMerge {
    std::vector<Log> logs;
    std::vector<SetOrigin> origins;
};
SetMerge mergeAcrossFiles(std::vector<std::vector<Log>> perFile,
                          const std::vector<std::shared_ptr<File>>& files);
// The kind of a record across the files, by which mergeAcrossFiles makes records of several
// files one: a file's j-th record of a kind goes to the set's j-th record of it.
std::string setKindKey(const Log& log);
