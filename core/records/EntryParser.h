#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/layout/Dates.h"
#include "core/input/File.h"
#include "core/records/LineKind.h"
#include "core/records/Log.h"
#include "core/records/Templates.h"

class Layout;

// The first line to parse for a starting day: the first line of that day; for a day that
// is not in the index, the first line of the first indexed day (in index order) that lies
// after it; lineCount when there is none, which makes the range empty.
int64_t findStartLine(const LoadingDatesData& index, EquatableDate startingDay, int64_t lineCount);

struct ParseProgress {
    int64_t line = 0;  // a multiple of 99 within the parsed range
    int64_t startLine = 0;
    int64_t lineCount = 0;
    int64_t numRecords = 0;  // records before `line` is examined
};

struct ParseOutput {
    std::vector<Log> logs;
    int64_t discarded = 0;
    // Lines of a layout other than the default that are dated but do not read as entries.
    int64_t unread = 0;
    int64_t startLine = 0;
    int64_t lineCount = 0;
    bool cancelled = false;
    bool collision = false;  // internal: the hashed merge met two texts with one hash
};

// Parses the lines from startLine to the end into merged records, in order of their first
// occurrence. Lines are classified in parallel chunks and merged on every worker (Merger.h),
// and the records are those of a single sequential scan. `cancelled` is polled between chunks; a
// cancelled parse returns early with `cancelled` set and no records.
//
// allLevels ("All levels"): INFO, DEBUG and TRACE lines become records of their own titles
// instead of being dropped, and so do lines without a level text (NONE); a layout's other
// quiet level words count as one of these three. The merge is the same for every title.
ParseOutput parseEntries(const std::shared_ptr<const File>& file, int64_t startLine,
                         const std::function<void(const ParseProgress&)>& progress = {},
                         const std::function<bool()>& cancelled = {}, bool allLevels = false,
                         Grouping grouping = Grouping::digits);
// The same for a line layout: the lines are read as `layout` says, and the rest (the merge,
// the traces, the progress) is as above. Texts that a layout decodes are kept alive by the
// records.
ParseOutput parseEntries(const std::shared_ptr<const File>& file, const Layout& layout,
                         int64_t startLine,
                         const std::function<void(const ParseProgress&)>& progress = {},
                         const std::function<bool()>& cancelled = {}, bool allLevels = false,
                         Grouping grouping = Grouping::digits);
// A parse of the default layout from `startLine` over the lines of an archive while it is
// decompressed (LinesSoFar), wave by wave as they come, so that little of it is left once
// the text is all there. Its records are those parseEntries gives for the file the lines
// became, when that file holds them as they were seen (the text in the same place, the same
// lines, none folded) and the parse is from the same line.
class StreamedParse {
  public:
    StreamedParse(int64_t startLine, bool allLevels);
    ~StreamedParse();
    StreamedParse(const StreamedParse&) = delete;
    StreamedParse& operator=(const StreamedParse&) = delete;

    int64_t startLine() const { return startLine_; }
    // Parses the lines until the text ends: true then. False when `stop` said so, the text
    // moved or stopped coming, memory ran out, or two texts met that share a hash (which
    // parseEntries settles by comparing texts): then nothing of it is to be used.
    bool run(LinesSoFar& lines, const std::function<bool()>& stop);
    // After a run that gave true, once: the records, for the file the lines became.
    std::optional<ParseOutput> finish(const std::shared_ptr<const File>& file, Grouping grouping);

  private:
    struct State;
    int64_t startLine_;
    std::unique_ptr<State> state_;
};

// The merge that compares the texts of every line as it goes: what parseEntries falls back
// to when two texts share a hash.
ParseOutput parseEntriesComparingTexts(const std::shared_ptr<const File>& file, int64_t startLine,
                                       const Layout* layout = nullptr, bool allLevels = false,
                         Grouping grouping = Grouping::digits);
