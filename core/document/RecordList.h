#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "core/document/ListChange.h"
#include "core/document/SetLoad.h"
#include "core/records/Log.h"

class File;
class Layout;
struct LoadingDatesData;

// One published list of records, whole, together with what its records view into: the
// text of the file they were parsed from (each record's `storage` keeps its own arenas).
// Nobody changes a list once it is published; whoever holds the shared_ptr may read every
// record, and every text and column a record refers to, for as long as it holds it, on
// any thread, whatever the document model has published since.
// The files of a list of several files (SetLoad.h): each record's lineNum holds ordinals
// into `origins`, whose file numbers index `paths` and `files`; `files` keeps the texts of
// every file the records view into.
struct SetFiles {
    std::vector<std::string> paths;
    std::vector<std::shared_ptr<const File>> files;
    std::vector<SetOrigin> origins;
    // Each file's own layout and days, as the set load read it (parallel to `paths`).
    std::vector<std::shared_ptr<const Layout>> layouts;
    std::vector<std::shared_ptr<const LoadingDatesData>> indexes;
};

struct RecordList {
    std::vector<Log> logs;
    std::shared_ptr<const File> file;
    // None for one file's list, whose lineNum are that file's lines.
    std::shared_ptr<const SetFiles> set;
};
using Records = std::shared_ptr<const RecordList>;  // also declared in Data.h
