#include "core/document/SetFollow.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <queue>
#include <unordered_map>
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

// What an append merged into a member's records changed: the records before `records` are
// those from before, each of those named in `changed` with occurrences added after its first
// `counts` and the trace of its last one from before perhaps continued.
struct MemberGrowth {
    size_t records = 0;
    std::vector<size_t> changed;
    std::vector<size_t> counts;
    std::vector<std::string> lastTraces;
};

// Merges the lines `file` adds to the member's text into its records; `growth` says what
// changed when the lines were merged into the records (rather than the file parsed again).
Grown grow(const SetFollowState& state, FollowedMember& m, const std::shared_ptr<File>& file,
           Grouping grouping, const std::function<bool()>& cancelled,
           std::optional<MemberGrowth>& merged) {
    merged.reset();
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
        case AppendMerge::Outcome::merged: {
            MemberGrowth what;
            what.records = m.parse.logs.size();
            what.changed = growth.changed;
            for (const size_t p : growth.changed) {
                const Log& old = m.parse.logs[p];
                what.counts.push_back(old.occurrenceCount());
                what.lastTraces.emplace_back(old.traceAtLine.empty() ? std::string_view()
                                                                     : old.traceAtLine.back());
            }
            merged = std::move(what);
            m.merge->copyRecords(m.parse.logs, m.merge->records().size());
            m.parse.startLine = startLine;
            m.parse.lines = growth.lines;
            m.parse.discarded = growth.discarded;
            m.member.file = file;
            m.member.index = std::move(index);
            return Grown::merged;
        }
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

// An occurrence's place in the merge by time: its time (that of the one before it in its
// file when it has none) and its file.
struct MergeKey {
    double time;
    uint32_t file;
    bool operator<(const MergeKey& o) const {
        return time != o.time ? time < o.time : file < o.file;
    }
};

// The values of a list's records' columns in one holder they view into, with what their
// texts view into: a list of such records is copied without copying their occurrences.
struct ColumnHolder {
    std::vector<std::shared_ptr<const void>> keep;
    std::vector<int64_t> line;
    std::vector<double> date;
    std::vector<std::string_view> thread;
    std::vector<std::string_view> trace;
};

void viewColumns(std::vector<Log>& logs) {
    auto holder = std::make_shared<ColumnHolder>();
    size_t total = 0;
    for (const Log& log : logs) {
        total += log.occurrenceCount();
        if (log.storage && (holder->keep.empty() || holder->keep.back() != log.storage)) {
            holder->keep.push_back(log.storage);
        }
    }
    holder->line.reserve(total);
    holder->date.reserve(total);
    holder->thread.reserve(total);
    holder->trace.reserve(total);
    for (const Log& log : logs) {
        holder->line.insert(holder->line.end(), log.lineNum.begin(), log.lineNum.end());
        holder->date.insert(holder->date.end(), log.dateAtLine.begin(), log.dateAtLine.end());
        holder->thread.insert(holder->thread.end(), log.threadAtLine.begin(),
                              log.threadAtLine.end());
        holder->trace.insert(holder->trace.end(), log.traceAtLine.begin(), log.traceAtLine.end());
    }
    size_t at = 0;
    for (Log& log : logs) {
        const size_t n = log.occurrenceCount();
        log.lineNum = Column<int64_t>::view(holder->line.data() + at, n);
        log.dateAtLine = Column<double>::view(holder->date.data() + at, n);
        log.threadAtLine = Column<std::string_view>::view(holder->thread.data() + at, n);
        log.traceAtLine = Column<std::string_view>::view(holder->trace.data() + at, n);
        log.storage = holder;
        at += n;
    }
}

}  // namespace

// Lines added after every occurrence of the list come after them in a merge of the whole set
// too, so they are merged into its records alone: what it takes to know where they go.
struct SetAppendIndex {
    static constexpr size_t TAIL = 4096;
    static constexpr uint32_t NONE = std::numeric_limits<uint32_t>::max();
    // Each member's records: the set record each went to.
    std::vector<std::vector<uint32_t>> target;
    // Per kind, its set records in order; per kind and member, how many of the member's went.
    std::unordered_map<std::string, std::vector<uint32_t>> kinds;
    std::map<std::pair<std::string, uint32_t>, uint32_t> taken;
    int64_t total = 0;
    // The keys of the ordinals from tailStart on; each member's last ordinal (below
    // tailStart: not known here) and the time the merge went on with after it.
    int64_t tailStart = 0;
    std::vector<MergeKey> tail;
    std::vector<int64_t> lastOrdinal;
    std::vector<double> lastTime;
};

namespace {

// The index of a list merged from the members' records; none when its end cannot be told.
std::shared_ptr<SetAppendIndex> indexOf(const SetFollowState& state, const RecordList& list) {
    auto index = std::make_shared<SetAppendIndex>();
    const size_t n = state.members.size();
    for (uint32_t s = 0; s < list.logs.size(); ++s) {
        index->kinds[setKindKey(list.logs[s])].push_back(s);
    }
    index->target.resize(n);
    for (uint32_t f = 0; f < n; ++f) {
        const std::vector<Log>& logs = state.members[f].parse.logs;
        index->target[f].reserve(logs.size());
        for (const Log& log : logs) {
            std::string key = setKindKey(log);
            const auto it = index->kinds.find(key);
            uint32_t& j = index->taken[{std::move(key), f}];
            if (it == index->kinds.end() || j >= it->second.size()) {
                return nullptr;
            }
            index->target[f].push_back(it->second[j++]);
        }
    }
    const std::vector<SetOrigin>& origins = list.set->origins;
    index->total = static_cast<int64_t>(origins.size());
    index->tailStart = std::max<int64_t>(0, index->total - SetAppendIndex::TAIL);
    std::vector<double> times(static_cast<size_t>(index->total - index->tailStart),
                              std::numeric_limits<double>::quiet_NaN());
    for (const Log& log : list.logs) {
        auto line = log.lineNum.begin();
        auto date = log.dateAtLine.begin();
        for (; line != log.lineNum.end(); ++line, ++date) {
            if (*line >= index->tailStart) {
                times[static_cast<size_t>(*line - index->tailStart)] = *date;
            }
        }
    }
    index->lastOrdinal.assign(n, -1);
    index->lastTime.assign(n, -std::numeric_limits<double>::infinity());
    for (size_t o = 0; o < times.size(); ++o) {
        const uint32_t f = origins[static_cast<size_t>(index->tailStart) + o].file();
        double t = times[o];
        if (std::isnan(t)) {
            if (index->lastOrdinal[f] < 0) {
                // Its time is that of an occurrence before the tail.
                return nullptr;
            }
            t = index->lastTime[f];
        }
        index->tail.push_back({t, f});
        index->lastOrdinal[f] = index->tailStart + static_cast<int64_t>(o);
        index->lastTime[f] = t;
    }
    return index;
}

// One added occurrence of a member's record.
struct Added {
    int64_t line;
    double date;
    uint32_t rec;
    uint32_t k;
};

// The list on view with the lines the members in `grown` added after all of its occurrences,
// as a merge of the whole set makes it; none when they do not all come after them.
std::shared_ptr<RecordList> appendToList(SetFollowState& state,
                                         const std::vector<std::pair<size_t, MemberGrowth>>& grown,
                                         std::vector<size_t>& changedPositions) {
    SetAppendIndex& index = *state.appendIndex;
    const RecordList& shown = *state.shown;
    const size_t n = state.members.size();
    if (index.target.size() != n || shown.set == nullptr ||
        static_cast<int64_t>(shown.set->origins.size()) != index.total) {
        return nullptr;
    }
    // Each grown member's added occurrences in line order (a line several records share is
    // one occurrence), and the check that each comes after every occurrence of the list.
    std::vector<std::vector<Added>> added(n);
    for (const auto& [f, growth] : grown) {
        const std::vector<Log>& logs = state.members[f].parse.logs;
        std::vector<Added>& out = added[f];
        for (size_t c = 0; c < growth.changed.size(); ++c) {
            const Log& log = logs[growth.changed[c]];
            for (size_t k = growth.counts[c]; k < log.occurrenceCount(); ++k) {
                out.push_back({log.lineNum[k], log.dateAtLine[k],
                               static_cast<uint32_t>(growth.changed[c]), static_cast<uint32_t>(k)});
            }
        }
        for (size_t r = growth.records; r < logs.size(); ++r) {
            const Log& log = logs[r];
            for (size_t k = 0; k < log.occurrenceCount(); ++k) {
                out.push_back({log.lineNum[k], log.dateAtLine[k], static_cast<uint32_t>(r),
                               static_cast<uint32_t>(k)});
            }
        }
        std::sort(out.begin(), out.end(), [](const Added& a, const Added& b) {
            return a.line != b.line ? a.line < b.line : a.rec < b.rec;
        });
        if (out.empty()) {
            continue;
        }
        const int64_t last = index.lastOrdinal[f];
        if (last < index.tailStart) {
            return nullptr;
        }
        const double t0 = std::isnan(out.front().date) ? index.lastTime[f] : out.front().date;
        const MergeKey first{t0, static_cast<uint32_t>(f)};
        for (int64_t o = last + 1; o < index.total; ++o) {
            if (!(index.tail[static_cast<size_t>(o - index.tailStart)] < first)) {
                return nullptr;
            }
        }
    }

    // The added occurrences merged by time after the list's, as the whole merge goes on.
    struct Appended {
        int64_t ordinal;
        double date;
        std::string_view thread;
        std::string_view trace;
    };
    std::unordered_map<uint32_t, std::vector<Appended>> into;
    std::vector<std::pair<uint32_t, uint32_t>> fresh;  // new set records: (member, record)
    std::vector<SetOrigin> origins;
    std::vector<MergeKey> keys;
    std::vector<size_t> at(n, 0);
    std::vector<double> lastTime = index.lastTime;
    const auto timeOf = [&](size_t f) {
        const double t = added[f][at[f]].date;
        return std::isnan(t) ? lastTime[f] : t;
    };
    using Head = std::pair<double, size_t>;
    std::priority_queue<Head, std::vector<Head>, std::greater<>> heads;
    for (size_t f = 0; f < n; ++f) {
        if (!added[f].empty()) {
            index.target[f].resize(state.members[f].parse.logs.size(), SetAppendIndex::NONE);
            heads.emplace(timeOf(f), f);
        }
    }
    const auto setCount = static_cast<uint32_t>(shown.logs.size());
    while (!heads.empty()) {
        const auto [time, f] = heads.top();
        heads.pop();
        const std::vector<Log>& logs = state.members[f].parse.logs;
        lastTime[f] = time;
        const int64_t ordinal = index.total + static_cast<int64_t>(origins.size());
        const int64_t line = added[f][at[f]].line;
        origins.emplace_back(static_cast<uint32_t>(f), line);
        keys.push_back({time, static_cast<uint32_t>(f)});
        index.lastOrdinal[f] = ordinal;
        for (; at[f] < added[f].size() && added[f][at[f]].line == line; ++at[f]) {
            const Added& a = added[f][at[f]];
            uint32_t& to = index.target[f][a.rec];
            if (to == SetAppendIndex::NONE) {
                std::string key = setKindKey(logs[a.rec]);
                std::vector<uint32_t>& ofKind = index.kinds[key];
                uint32_t& j = index.taken[{std::move(key), static_cast<uint32_t>(f)}];
                if (j < ofKind.size()) {
                    to = ofKind[j];
                } else {
                    to = setCount + static_cast<uint32_t>(fresh.size());
                    ofKind.push_back(to);
                    fresh.emplace_back(static_cast<uint32_t>(f), a.rec);
                }
                ++j;
            }
            const Log& log = logs[a.rec];
            into[to].push_back({ordinal, a.date, log.threadAtLine[a.k], log.traceAtLine[a.k]});
        }
        if (at[f] < added[f].size()) {
            heads.emplace(timeOf(f), f);
        }
    }
    for (size_t f = 0; f < n; ++f) {
        index.lastTime[f] = lastTime[f];
    }

    auto list = std::make_shared<RecordList>();
    list->logs.reserve(shown.logs.size() + fresh.size());
    list->logs = shown.logs;
    list->logs.resize(shown.logs.size() + fresh.size());
    auto set = std::make_shared<SetFiles>();
    set->paths = shown.set->paths;
    for (const FollowedMember& m : state.members) {
        set->files.push_back(m.member.file);
        set->layouts.push_back(m.member.layout);
        set->indexes.push_back(m.member.index);
    }
    set->origins.reserve(shown.set->origins.size() + origins.size());
    set->origins = shown.set->origins;
    set->origins.insert(set->origins.end(), origins.begin(), origins.end());

    // A trace continued by the added lines: its occurrence is the member's last from before.
    std::unordered_map<uint32_t, std::vector<std::pair<int64_t, std::string_view>>> seams;
    for (const auto& [f, growth] : grown) {
        const std::vector<Log>& logs = state.members[f].parse.logs;
        for (size_t c = 0; c < growth.changed.size(); ++c) {
            const size_t count = growth.counts[c];
            const Log& log = logs[growth.changed[c]];
            if (count == 0 || log.traceAtLine[count - 1] == growth.lastTraces[c]) {
                continue;
            }
            const uint32_t s = index.target[f][growth.changed[c]];
            const Log& shownLog = shown.logs[s];
            const SetOrigin origin(static_cast<uint32_t>(f), log.lineNum[count - 1]);
            int64_t found = -1;
            for (size_t k = shownLog.occurrenceCount(); k-- > 0;) {
                if (shown.set->origins[static_cast<size_t>(shownLog.lineNum[k])] == origin) {
                    found = static_cast<int64_t>(k);
                    break;
                }
            }
            if (found < 0) {
                return nullptr;
            }
            seams[s].emplace_back(found, log.traceAtLine[count - 1]);
        }
    }
    std::vector<uint32_t> touched;
    for (const auto& [s, values] : into) {
        touched.push_back(s);
    }
    for (const auto& [s, values] : seams) {
        if (!into.contains(s)) {
            touched.push_back(s);
        }
    }
    std::sort(touched.begin(), touched.end());
    // What the texts of the added occurrences view into: the grown members' records.
    std::vector<std::shared_ptr<const void>> addedTexts;
    for (const auto& [f, growth] : grown) {
        for (const Log& log : state.members[f].parse.logs) {
            if (log.storage && (addedTexts.empty() || addedTexts.back() != log.storage)) {
                addedTexts.push_back(log.storage);
            }
        }
    }
    auto keepAdded = std::make_shared<ColumnHolder>();
    keepAdded->keep = std::move(addedTexts);
    for (const uint32_t s : touched) {
        auto holder = std::make_shared<ColumnHolder>();
        holder->keep.push_back(keepAdded);
        Log& log = list->logs[s];
        if (s < setCount) {
            holder->keep.push_back(log.storage);
            holder->line.assign(log.lineNum.begin(), log.lineNum.end());
            holder->date.assign(log.dateAtLine.begin(), log.dateAtLine.end());
            holder->thread.assign(log.threadAtLine.begin(), log.threadAtLine.end());
            holder->trace.assign(log.traceAtLine.begin(), log.traceAtLine.end());
            changedPositions.push_back(s);
        } else {
            const auto [f, r] = fresh[s - setCount];
            const Log& from = state.members[f].parse.logs[r];
            log.title = from.title;
            log.process = from.process;
            log.text = from.text;
            log.logTemplate = from.logTemplate;
        }
        if (const auto it = seams.find(s); it != seams.end()) {
            for (const auto& [k, trace] : it->second) {
                holder->trace[static_cast<size_t>(k)] = trace;
            }
        }
        if (const auto it = into.find(s); it != into.end()) {
            for (const Appended& a : it->second) {
                holder->line.push_back(a.ordinal);
                holder->date.push_back(a.date);
                holder->thread.push_back(a.thread);
                holder->trace.push_back(a.trace);
            }
        }
        const size_t count = holder->line.size();
        log.lineNum = Column<int64_t>::view(holder->line.data(), count);
        log.dateAtLine = Column<double>::view(holder->date.data(), count);
        log.threadAtLine = Column<std::string_view>::view(holder->thread.data(), count);
        log.traceAtLine = Column<std::string_view>::view(holder->trace.data(), count);
        log.storage = holder;
    }
    index.total += static_cast<int64_t>(origins.size());
    index.tail.insert(index.tail.end(), keys.begin(), keys.end());
    if (index.tail.size() > 2 * SetAppendIndex::TAIL) {
        const size_t drop = index.tail.size() - SetAppendIndex::TAIL;
        index.tail.erase(index.tail.begin(), index.tail.begin() + static_cast<ptrdiff_t>(drop));
        index.tailStart += static_cast<int64_t>(drop);
    }
    list->file = set->files.back();
    list->set = std::move(set);
    return list;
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
    // What each append merged, when every one of them was merged into its member's records.
    std::vector<std::pair<size_t, MemberGrowth>> growths;
    bool allMerged = true;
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
            std::optional<MemberGrowth> growth;
            if (grow(state, m, look.file, grouping, cancelled, growth) == Grown::cancelled) {
                update.cancelled = true;
                return update;
            }
            if (growth) {
                growths.emplace_back(i, std::move(*growth));
            } else {
                allMerged = false;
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
    std::vector<SetMember> members(n);
    bool everyLevel = true;
    for (size_t f = 0; f < n; ++f) {
        const FollowedMember& m = state.members[f];
        members[f] = m.member;
        update.lines += m.parse.lines;
        update.discarded += m.parse.discarded;
        everyLevel = everyLevel && m.parse.everyLevel;
    }
    std::shared_ptr<RecordList> list;
    if (!regrouped && !renamed && allMerged && state.appendIndex && state.shown) {
        // Lines added after every occurrence on view: merged into the records they join.
        std::vector<size_t> changed;
        list = appendToList(state, growths, changed);
        if (list) {
            update.changed = std::move(changed);
        } else {
            state.appendIndex.reset();
        }
    }
    if (!list) {
        std::vector<std::vector<Log>> perFile(n);
        std::vector<std::shared_ptr<File>> files(n);
        for (size_t f = 0; f < n; ++f) {
            perFile[f] = state.members[f].parse.logs;
            files[f] = state.members[f].member.file;
        }
        SetMerge merged = mergeAcrossFiles(std::move(perFile), files);
        auto set = std::make_shared<SetFiles>();
        set->paths = update.paths;
        set->files.assign(files.begin(), files.end());
        // Each file's own layout and days, grown with it, for the readers of one file of it.
        for (const SetMember& member : members) {
            set->layouts.push_back(member.layout);
            set->indexes.push_back(member.index);
        }
        set->origins = std::move(merged.origins);
        list = std::make_shared<RecordList>();
        list->logs = std::move(merged.logs);
        // Copied by the next appends without their occurrences.
        viewColumns(list->logs);
        list->file = files.back();
        list->set = std::move(set);
        // A file more, or one renamed, names the occurrences anew: the views read it again.
        if (!regrouped && !renamed && state.shown) {
            update.changed = changesOfGrowth(state.shown->logs, list->logs);
        }
        state.appendIndex = indexOf(state, *list);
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
