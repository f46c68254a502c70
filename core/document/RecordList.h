#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "core/document/ListChange.h"
#include "core/records/Log.h"

class File;

// One published list of records, whole, together with what its records view into: the
// text of the file they were parsed from (each record's `storage` keeps its own arenas).
// Nobody changes a list once it is published; whoever holds the shared_ptr may read every
// record, and every text and column a record refers to, for as long as it holds it, on
// any thread, whatever the document model has published since.
struct RecordList {
    std::vector<Log> logs;
    std::shared_ptr<const File> file;
};
using Records = std::shared_ptr<const RecordList>;  // also declared in Data.h
