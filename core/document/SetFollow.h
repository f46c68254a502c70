#pragma once

// The follow of several files loaded as one list: every plain file of the set is looked at,
// lines added to any of them are merged into that file's own records (AppendMerge), and the
// set's list is made again from the files' records as a set load of the grown files makes it
// (mergeAcrossFiles). A rotation of a file (renamed away and made anew, or copied and cut)
// leaves its text in the list under the name it has now and follows the file made in its
// place from its start, beside it, without reading the others again.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/document/LoadRequest.h"
#include "core/document/RecordList.h"
#include "core/document/SetLoad.h"
#include "core/records/AppendMerge.h"

// One file of a followed set, as the looks keep it.
struct FollowedMember {
    SetMember member;
    // Where its text is now, and the file there it is read from: the path it was named by
    // until a rotation renames it, or its copy after a copytruncate.
    std::string path;
    File::Identity identity;
    SetMemberParse parse;
    // What made its records one: an append under another grouping parses it whole.
    Grouping grouping = Grouping::digits;
    // Made at the first append to it.
    std::shared_ptr<AppendMerge> merge;
    // A plain file read from a path: looked at.
    bool followed = false;
    // Its text was found where it is looked for at the newest look: a file gone leaves its
    // identity free for another file (its inode used again).
    bool present = true;
    // The path a rotation left behind it: the file made there is loaded, beside it, once it
    // holds a dated line.
    std::optional<std::string> successor;
};

struct SetAppendIndex;

// What the looks at a set keep between them; one look at a time reads and writes it.
struct SetFollowState {
    std::vector<FollowedMember> members;
    // What new files of the set are read with: the layout chosen, the levels, the grouping.
    LoadRequest request;
    EquatableDate day;
    // Set by the first look when the load kept no parses of its members (following turned
    // on later): they are dated and parsed then.
    bool prepared = false;
    // The list on view, which the next one is told against; written on the main queue as a
    // look's list is put on view, between looks.
    Records shown;
    // Where the records of the list made by the last look come from, for merging lines added
    // after all of its occurrences without merging the whole set again; none: the next look
    // merges the whole set.
    std::shared_ptr<SetAppendIndex> appendIndex;
};

// What the set load kept for following it: the members and their parses. Any thread.
std::shared_ptr<SetFollowState> keepSetForFollow(SetLoadResult& loaded, const LoadRequest& request);
// The state of a set on view whose load kept nothing: its members are dated and parsed again
// by the first look.
std::shared_ptr<SetFollowState> setStateOf(const Records& shown, const LoadRequest& request,
                                           EquatableDate day);

// The paths the follow of a set looks at: its followed members' and the paths rotations left.
std::vector<std::string> watchedPaths(const SetFollowState& state);

// What one look at a set found.
struct SetFollowUpdate {
    // Nothing to publish.
    bool unchanged = true;
    std::shared_ptr<RecordList> list;
    // The positions of the records of the list on view that changed, when the new list only
    // grew it (the others kept their ids and places); none: a replacement.
    std::optional<std::vector<size_t>> changed;
    std::shared_ptr<const LoadingDatesData> index;
    // The newest file (the last of the set), which names the list where one file is asked for.
    std::shared_ptr<File> newest;
    std::shared_ptr<const Layout> newestLayout;
    std::vector<std::string> paths;
    std::vector<std::string> watched;
    int64_t lines = 0;
    int64_t discarded = 0;
    bool allLevels = false;
    bool withoutLevels = false;
    // A file took in more than one look takes: look again at once.
    bool more = false;
    // What to say in the diagnostics, one line each (rotations found).
    std::vector<std::string> notes;
    bool cancelled = false;
};

// Looks at every followed file of the set and merges what was added. Background. Throws
// std::bad_alloc when memory runs out.
SetFollowUpdate lookAtSet(SetFollowState& state, Grouping grouping,
                          const std::function<bool()>& cancelled);
