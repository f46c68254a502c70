#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/base/Diagnostics.h"
#include "core/base/Tuning.h"
#include "core/input/File.h"
#include "core/layout/Dates.h"
#include "core/layout/Layout.h"
#include "core/records/Grouping.h"

// What one load is asked for.
struct LoadRequest {
    std::string path;
    // Parse from this day without stepping back, as if it were chosen in the day picker.
    std::optional<EquatableDate> firstDay;
    // Parse from this day when it lies within the file's days (a reload keeping a day the
    // user chose); otherwise from the last day, stepping back.
    std::optional<EquatableDate> keepDay;
    // The layout to read with; none detects it from the file's lines.
    std::optional<Layout> layout;
    // A layout reload of the file on view: its list stays on screen until the new one
    // replaces it, and no day found empties it instead of alerting.
    bool listOnView = false;
    // Already read (a followed file's replacement): the load takes it instead of opening the
    // path again, which may name no file by now.
    std::shared_ptr<File> opened{};
    // "All levels": every entry is listed, not only ERROR, WARN and FATAL.
    bool allLevels = false;
    // What makes lines one record.
    Grouping grouping = Grouping::digits;
    // A file with text but no line the layout dates ends loaded, with an empty list, instead
    // of unrecognized, so that the window can offer another layout for it.
    bool keepsUnrecognized = false;
    // A load of several files keeps each file's own records beside the merged list, for a
    // follow of the set to merge lines added to one of them into.
    bool keepsParses = false;
    // Where runLoad says the load's diagnostic lines, and the sizes that cut its work; none
    // (an empty one): those of the caller's thread, else the process's (WorkContext.h). The
    // document model runs every stage in its own services' instead.
    Diagnostics diagnostics;
    std::optional<Tuning> tuning;
};
