#include "core/document/SetFollow.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "core/document/Follow.h"
#include "core/records/EntryParser.h"

namespace {

std::optional<File::Identity> identityAt(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    return File::Identity{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
}

bool heldByAnother(const SetFollowState& state, const FollowedMember* self,
                   File::Identity identity) {
    return std::any_of(state.members.begin(), state.members.end(), [&](const FollowedMember& m) {
        return &m != self && m.present && m.identity == identity;
    });
}

struct Found {
    std::string path;
    File::Identity identity;
};

// Where the text of `m` went when its path no longer holds it: the file of its identity in
// its folder (renamed by a rotation), else a file there that begins with its text and is no
// other member's (copied before a copytruncate cut it), the one whose name is nearest to its.
std::optional<Found> findMoved(const SetFollowState& state, const FollowedMember& m) {
    const std::filesystem::path named(m.path);
    const std::filesystem::path folder =
        named.has_parent_path() ? named.parent_path() : std::filesystem::path(".");
    const std::string name = named.filename().string();
    std::error_code error;
    std::filesystem::directory_iterator it(folder, error);
    if (error) {
        return std::nullopt;
    }
    std::vector<std::string> others;
    for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (error) {
            break;
        }
        const std::string path = (folder / it->path().filename()).string();
        if (it->path().filename() == named.filename()) {
            continue;
        }
        const auto identity = identityAt(path);
        if (!identity) {
            continue;
        }
        // Renamed, or a file that took its inode after it was deleted.
        if (*identity == m.identity && holdsText(path, m.member.file->fileContent())) {
            return Found{path, *identity};
        }
        if (!heldByAnother(state, &m, *identity)) {
            others.push_back(path);
        }
    }
    // Its rotated names begin with its own ("app.log.1"), the nearest the shortest.
    std::sort(others.begin(), others.end(), [&](const std::string& a, const std::string& b) {
        const bool sa = std::filesystem::path(a).filename().string().starts_with(name);
        const bool sb = std::filesystem::path(b).filename().string().starts_with(name);
        if (sa != sb) {
            return sa;
        }
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    const std::string_view text = m.member.file->fileContent();
    for (const std::string& path : others) {
        if (const auto identity = holdsText(path, text)) {
            return Found{path, *identity};
        }
    }
    return std::nullopt;
}

// Reads the file at `path` as a new member of the set, when it holds a dated line.
std::optional<FollowedMember> newMember(const SetFollowState& state, const std::string& path,
                                        const Layout& like, Grouping grouping,
                                        const std::function<bool()>& cancelled) {
    std::shared_ptr<File> file = File::open(path);
    if (!file || !worthLoading(*file, like)) {
        return std::nullopt;
    }
    std::optional<SetMember> member = openSetMember(path, state.request, file);
    if (!member) {
        return std::nullopt;
    }
    std::optional<SetMemberParse> parse =
        parseSetMember(*member, state.day, state.request.allLevels, grouping, cancelled);
    if (!parse) {
        return std::nullopt;
    }
    FollowedMember made;
    made.member = std::move(*member);
    made.path = path;
    made.identity = made.member.file->identity();
    made.parse = std::move(*parse);
    made.grouping = grouping;
    made.followed = canFollow(*made.member.file);
    return made;
}

enum class Grown { merged, cancelled };

// Merges the lines `file` adds to the member's text into its records.
Grown grow(const SetFollowState& state, FollowedMember& m, const std::shared_ptr<File>& file,
           Grouping grouping, const std::function<bool()>& cancelled) {
    const Layout& layout = *m.member.layout;
    auto index = std::make_shared<const LoadingDatesData>(
        extendDays(*m.member.index, m.member.file->lines(), file->lines(), layout));
    const int64_t startLine =
        findStartLine(*index, state.day, static_cast<int64_t>(file->lines().size()));
    if (!m.merge) {
        m.merge = std::make_shared<AppendMerge>(m.parse.logs, m.member.file, m.parse.startLine,
                                                m.parse.discarded, m.member.layout,
                                                m.parse.everyLevel, m.grouping);
    }
    RecordGrowth growth;
    switch (m.merge->append(file, startLine, grouping, growth, cancelled)) {
        case AppendMerge::Outcome::cancelled:
            return Grown::cancelled;
        case AppendMerge::Outcome::merged:
            m.merge->copyRecords(m.parse.logs, m.merge->records().size());
            m.parse.startLine = startLine;
            m.parse.lines = growth.lines;
            m.parse.discarded = growth.discarded;
            m.member.file = file;
            m.member.index = std::move(index);
            return Grown::merged;
        case AppendMerge::Outcome::reparse:
            break;
    }
    m.merge.reset();
    SetMember grown = m.member;
    grown.file = file;
    grown.index = index;
    std::optional<SetMemberParse> parse =
        parseSetMember(grown, state.day, state.request.allLevels, grouping, cancelled);
    if (!parse) {
        return Grown::cancelled;
    }
    m.member = std::move(grown);
    m.parse = std::move(*parse);
    m.grouping = grouping;
    return Grown::merged;
}

}  // namespace

std::shared_ptr<SetFollowState> keepSetForFollow(SetLoadResult& loaded,
                                                 const LoadRequest& request) {
    if (loaded.parses.size() != loaded.members.size()) {
        return nullptr;
    }
    auto state = std::make_shared<SetFollowState>();
    state->request = request;
    state->request.firstDay.reset();
    state->request.keepDay.reset();
    state->request.opened = nullptr;
    state->day = loaded.startingDay;
    state->prepared = true;
    for (size_t f = 0; f < loaded.members.size(); ++f) {
        FollowedMember m;
        m.member = loaded.members[f];
        m.path = m.member.path;
        m.identity = m.member.file->identity();
        m.parse = loaded.parses[f];
        m.grouping = request.grouping;
        m.followed = canFollow(*m.member.file);
        state->members.push_back(std::move(m));
    }
    return state;
}

std::shared_ptr<SetFollowState> setStateOf(const Records& shown, const LoadRequest& request,
                                           EquatableDate day) {
    if (!shown || !shown->set) {
        return nullptr;
    }
    auto state = std::make_shared<SetFollowState>();
    state->request = request;
    state->day = day;
    state->shown = shown;
    const SetFiles& set = *shown->set;
    for (size_t f = 0; f < set.files.size(); ++f) {
        FollowedMember m;
        m.member.path = set.paths[f];
        // Read only, as every holder of a file reads it; the set's list holds it as const.
        m.member.file = std::const_pointer_cast<File>(set.files[f]);
        m.path = m.member.path;
        m.identity = m.member.file->identity();
        m.followed = canFollow(*m.member.file);
        state->members.push_back(std::move(m));
    }
    return state;
}

std::vector<std::string> watchedPaths(const SetFollowState& state) {
    std::vector<std::string> paths;
    for (const FollowedMember& m : state.members) {
        if (m.followed) {
            paths.push_back(m.path);
        }
        if (m.successor) {
            paths.push_back(*m.successor);
        }
    }
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    return paths;
}

SetFollowUpdate lookAtSet(SetFollowState& state, Grouping grouping,
                          const std::function<bool()>& cancelled) {
    SetFollowUpdate update;
    if (!state.prepared) {
        // Each file is dated and parsed as the set load did, from the same text.
        for (FollowedMember& m : state.members) {
            std::optional<SetMember> dated = openSetMember(m.path, state.request, m.member.file);
            if (!dated) {
                // It was loaded: it dates a line. A text that no longer does is not followed.
                m.followed = false;
                continue;
            }
            m.member.layout = dated->layout;
            m.member.index = dated->index;
            std::optional<SetMemberParse> parse =
                parseSetMember(m.member, state.day, state.request.allLevels, grouping, cancelled);
            if (!parse) {
                update.cancelled = true;
                return update;
            }
            m.parse = std::move(*parse);
            m.grouping = grouping;
        }
        state.prepared = true;
    }
    bool grew = false;
    bool regrouped = false;
    const std::vector<std::string> pathsBefore = [&] {
        std::vector<std::string> paths;
        for (const FollowedMember& m : state.members) {
            paths.push_back(m.path);
        }
        return paths;
    }();
    std::vector<size_t> lost;
    for (size_t i = 0; i < state.members.size(); ++i) {
        FollowedMember& m = state.members[i];
        if (!m.followed || !m.member.layout) {
            continue;
        }
        FollowLook look = lookAtFollowedFile(*m.member.file, m.path, m.identity, *m.member.layout);
        if (look.moved) {
            std::optional<Found> found = findMoved(state, m);
            if (!found) {
                m.present = false;
                lost.push_back(i);
                continue;
            }
            update.notes.push_back("Followed file moved: " + m.path + " -> " + found->path);
            if (!m.successor) {
                m.successor = m.path;
            }
            m.path = found->path;
            m.identity = found->identity;
            look = lookAtFollowedFile(*m.member.file, m.path, m.identity, *m.member.layout);
            if (look.moved) {
                // Gone again at once; the next look finds it.
                m.present = false;
                continue;
            }
        }
        m.present = true;
        if (look.kind == FollowLook::Kind::appended) {
            if (grow(state, m, look.file, grouping, cancelled) == Grown::cancelled) {
                update.cancelled = true;
                return update;
            }
            grew = true;
            update.more = update.more || look.more;
        }
    }
    // A path that no longer holds the text read from it, where the text went nowhere: the
    // file was deleted, cut or written anew. What was read stays until a file there holds a
    // dated line, which is read in its place; a path that another member's file took (a
    // rotation that compressed this one away) leaves its lines on view, no longer followed.
    for (const size_t i : lost) {
        FollowedMember& m = state.members[i];
        const auto identity = identityAt(m.path);
        if (!identity) {
            continue;
        }
        if (heldByAnother(state, &m, *identity)) {
            update.notes.push_back("Followed file gone: " + m.path);
            m.followed = false;
            continue;
        }
        std::optional<FollowedMember> next =
            newMember(state, m.path, *m.member.layout, grouping, cancelled);
        if (!next) {
            if (cancelled && cancelled()) {
                update.cancelled = true;
                return update;
            }
            continue;
        }
        update.notes.push_back("Followed file replaced: " + m.path);
        next->successor = std::move(m.successor);
        m = std::move(*next);
        regrouped = true;
    }
    // The files rotations made in the paths they left, each beside the file it follows on.
    for (size_t i = 0; i < state.members.size(); ++i) {
        if (!state.members[i].successor) {
            continue;
        }
        const std::string path = *state.members[i].successor;
        const bool taken = std::any_of(state.members.begin(), state.members.end(),
                                       [&](const FollowedMember& m) { return m.path == path; });
        if (taken) {
            state.members[i].successor.reset();
            continue;
        }
        const auto identity = identityAt(path);
        if (!identity || heldByAnother(state, nullptr, *identity)) {
            continue;
        }
        std::optional<FollowedMember> next =
            newMember(state, path, *state.members[i].member.layout, grouping, cancelled);
        if (!next) {
            if (cancelled && cancelled()) {
                update.cancelled = true;
                return update;
            }
            continue;
        }
        update.notes.push_back("Followed file made anew: " + path);
        state.members[i].successor.reset();
        state.members.insert(state.members.begin() + static_cast<ptrdiff_t>(i) + 1,
                             std::move(*next));
        regrouped = true;
    }
    update.watched = watchedPaths(state);
    for (const FollowedMember& m : state.members) {
        update.paths.push_back(m.path);
    }
    const bool renamed = update.paths != pathsBefore;
    if (!grew && !regrouped && !renamed) {
        return update;
    }

    const size_t n = state.members.size();
    std::vector<std::vector<Log>> perFile(n);
    std::vector<std::shared_ptr<File>> files(n);
    std::vector<SetMember> members(n);
    bool everyLevel = true;
    for (size_t f = 0; f < n; ++f) {
        const FollowedMember& m = state.members[f];
        perFile[f] = m.parse.logs;
        files[f] = m.member.file;
        members[f] = m.member;
        update.lines += m.parse.lines;
        update.discarded += m.parse.discarded;
        everyLevel = everyLevel && m.parse.everyLevel;
    }
    SetMerge merged = mergeAcrossFiles(std::move(perFile), files);
    auto set = std::make_shared<SetFiles>();
    set->paths = update.paths;
    set->files.assign(files.begin(), files.end());
    set->origins = std::move(merged.origins);
    auto list = std::make_shared<RecordList>();
    list->logs = std::move(merged.logs);
    list->file = files.back();
    list->set = std::move(set);
    // A file more, or one renamed, names the occurrences anew: the views read the list again.
    if (!regrouped && !renamed && state.shown) {
        update.changed = changesOfGrowth(state.shown->logs, list->logs);
    }
    update.index = unionOfDays(members);
    update.newest = state.members.back().member.file;
    update.newestLayout = state.members.back().member.layout;
    update.allLevels = everyLevel;
    update.withoutLevels = !update.newestLayout->hasLevel();
    update.list = list;
    update.unchanged = false;
    return update;
}
