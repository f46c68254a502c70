#include "core/document/SetLoad.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <map>
#include <mutex>
#include <new>
#include <queue>
#include <set>
#include <thread>
#include <unordered_map>
#include <utility>

#include <sys/stat.h>

#include "core/base/Diagnostics.h"
#include "core/base/Parallel.h"
#include "core/base/Tuning.h"
#include "core/base/WorkContext.h"
#include "core/text/Visible.h"

namespace {

// Runs fn(0) … fn(count - 1) on at most `threads` threads of its own, each index once. Each
// file's own work spreads over the shared pool as it does for one file; these threads only
// keep several small files going at once, and bound how many are open at a time.
void forEachFile(size_t count, size_t threads, const std::function<void(size_t)>& fn) {
    threads = std::max<size_t>(1, std::min(threads, count));
    std::atomic<size_t> next{0};
    std::exception_ptr error;
    std::mutex errorLock;
    const auto work = [&] {
        for (size_t i = next++; i < count; i = next++) {
            try {
                fn(i);
            } catch (...) {
                const std::lock_guard<std::mutex> lock(errorLock);
                if (!error) {
                    error = std::current_exception();
                }
            }
        }
    };
    std::vector<std::thread> pool;
    pool.reserve(threads - 1);
    for (size_t t = 1; t < threads; ++t) {
        pool.emplace_back([&work, context = WorkContext::current()] {
            const ScopedWorkContext scope(context);
            work();
        });
    }
    work();
    for (std::thread& thread : pool) {
        thread.join();
    }
    if (error) {
        std::rethrow_exception(error);
    }
}

// A file whose own reading and parsing spread over the whole pool (a big plain file) goes
// alone: such files run side by side only contend for the same cores and for the kernel's page
// allocation, which measured slower than one after another. The rest, whose work is mostly
// serial (small files, archives, which are decompressed on one thread), go side by side on
// threads of their own meanwhile.
struct Weight {
    uint64_t bytes = 0;
    bool archive = false;
    bool spreads() const { return !archive && bytes >= tuning().parallelSplitBytes; }
};

void forEachFileByWeight(const std::vector<Weight>& weights,
                         const std::function<void(size_t)>& fn) {
    std::vector<size_t> serial;
    std::vector<size_t> spread;
    for (size_t i = 0; i < weights.size(); ++i) {
        (weights[i].spreads() ? spread : serial).push_back(i);
    }
    std::exception_ptr error;
    std::thread side;
    if (!serial.empty()) {
        side = std::thread([&, context = WorkContext::current()] {
            const ScopedWorkContext scope(context);
            try {
                forEachFile(serial.size(), workerCount(), [&](size_t k) { fn(serial[k]); });
            } catch (...) {
                error = std::current_exception();
            }
        });
    }
    try {
        for (const size_t i : spread) {
            fn(i);
        }
    } catch (...) {
        if (side.joinable()) {
            side.join();
        }
        throw;
    }
    if (side.joinable()) {
        side.join();
    }
    if (error) {
        std::rethrow_exception(error);
    }
}

bool archiveName(const std::string& path) {
    for (const std::string_view suffix : {".gz", ".zst", ".xz", ".bz2"}) {
        if (path.ends_with(suffix)) {
            return true;
        }
    }
    return false;
}

// What each file's opening weighs, from its size on disk and its name: 0 bytes for what
// cannot be looked at and for standard input.
std::vector<Weight> weightsOf(const std::vector<std::string>& paths) {
    std::vector<Weight> weights;
    weights.reserve(paths.size());
    for (const std::string& path : paths) {
        struct stat info {};
        const bool known = path != "-" && ::stat(path.c_str(), &info) == 0;
        weights.push_back({known ? static_cast<uint64_t>(info.st_size) : 0, archiveName(path)});
    }
    return weights;
}

std::string openReason(const OpenFailure& failure, const std::string& path) {
    if (failure.outOfMemory) {
        // The alert's second line says how much it needs.
        const std::string alert = openFailureAlert(path, failure);
        return alert.substr(alert.rfind('\n') + 1);
    }
    return failure.description.empty() ? std::string("cannot be read") : failure.description;
}

// What one file of the set came to after its opening and day scan.
struct Opened {
    SetMember member;
    std::optional<SkippedFile> skipped;
    int64_t lines = 0;
    bool cancelled = false;
    bool unrecognized = false;
};

Opened openMember(const std::string& path, const LoadRequest& base,
                  const LoadCancelled& cancelled) {
    Opened opened;
    opened.member.path = path;
    LoadRequest request = base;
    request.path = path;
    request.opened = nullptr;
    FileOrFailure read = openStage(request, cancelled, {});
    if (read.failure.cancelled || (cancelled && cancelled())) {
        opened.cancelled = true;
        return opened;
    }
    if (!read.file) {
        opened.skipped = SkippedFile{path, openReason(read.failure, path)};
        return opened;
    }
    ScanResult scan;
    try {
        scan = scanStage(*read.file, request, {});
    } catch (const std::bad_alloc&) {
        const std::string alert = scanMemoryAlert(*read.file);
        opened.skipped = SkippedFile{path, alert};
        return opened;
    }
    if (scan.days() == 0) {
        opened.unrecognized = true;
        opened.skipped = SkippedFile{path, "unrecognized file contents (no dated line)"};
        return opened;
    }
    opened.lines = scan.lines;
    opened.member.file = std::move(read.file);
    opened.member.layout = scan.layout;
    opened.member.index = scan.index;
    return opened;
}

bool withinDays(const LoadingDatesData& index, EquatableDate day) {
    return !index.shortDatesList.empty() && !(day < index.shortDatesList.front()) &&
           !(index.shortDatesList.back() < day);
}

}  // namespace

std::shared_ptr<const LoadingDatesData> unionOfDays(const std::vector<SetMember>& members) {
    std::map<EquatableDate, int64_t> counts;
    for (const SetMember& member : members) {
        const LoadingDatesData& index = *member.index;
        const size_t n = std::min(index.shortDatesList.size(), index.occurancesList.size());
        for (size_t i = 0; i < n; ++i) {
            counts[index.shortDatesList[i]] += index.occurancesList[i];
        }
    }
    std::vector<EquatableDate> days;
    std::vector<int64_t> occurrences;
    std::vector<int64_t> firstIndexes;
    int64_t before = 0;
    for (const auto& [day, count] : counts) {
        days.push_back(day);
        occurrences.push_back(count);
        firstIndexes.push_back(before);
        before += count;
    }
    return std::make_shared<const LoadingDatesData>(std::move(days), std::move(occurrences),
                                                    std::move(firstIndexes));
}

std::optional<SetMember> openSetMember(const std::string& path, const LoadRequest& request,
                                       std::shared_ptr<File> opened) {
    LoadRequest asked = request;
    Opened member;
    if (opened) {
        // As openMember does, on the text already read.
        member.member.path = path;
        ScanResult scan = scanStage(*opened, asked, {});
        if (scan.days() == 0) {
            return std::nullopt;
        }
        member.member.file = std::move(opened);
        member.member.layout = scan.layout;
        member.member.index = scan.index;
    } else {
        member = openMember(path, asked, {});
        if (member.skipped || member.cancelled) {
            return std::nullopt;
        }
    }
    return std::move(member.member);
}

std::optional<SetMemberParse> parseSetMember(const SetMember& member, EquatableDate day,
                                             bool allLevels, Grouping grouping,
                                             const LoadCancelled& cancelled) {
    SetMemberParse parse;
    const ParseRequest run{day, false, std::numeric_limits<int64_t>::max(), allLevels, grouping};
    parse.everyLevel = run.everyLevel(*member.layout);
    const auto lineCount = static_cast<int64_t>(member.file->lines().size());
    parse.startLine = findStartLine(*member.index, day, lineCount);
    if (parse.startLine >= lineCount) {
        // Nothing of this file lies on or after the day.
        parse.startLine = lineCount;
        return parse;
    }
    ParseOutput output = parseEntries(member.file, *member.layout, parse.startLine, {}, cancelled,
                                      parse.everyLevel, grouping);
    if (output.cancelled) {
        return std::nullopt;
    }
    parse.logs = std::move(output.logs);
    parse.lines = output.lineCount - output.startLine;
    parse.discarded = output.discarded;
    return parse;
}

std::vector<std::string> distinctFiles(const std::vector<std::string>& paths) {
    std::set<std::pair<uint64_t, uint64_t>> seen;
    bool standardInput = false;
    std::vector<std::string> distinct;
    for (const std::string& path : paths) {
        if (path == "-") {
            if (!std::exchange(standardInput, true)) {
                distinct.push_back(path);
            }
            continue;
        }
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0 &&
            !seen.insert({static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)})
                 .second) {
            continue;
        }
        distinct.push_back(path);
    }
    return distinct;
}

std::string setSkippedAlert(const std::vector<SkippedFile>& skipped, size_t named) {
    std::string alert = std::to_string(skipped.size()) + " of " + std::to_string(named) +
                        (named == 1 ? " file was" : " files were") + " not loaded:";
    for (const SkippedFile& file : skipped) {
        alert += "\n" + visibleText(file.path) + ": " + file.reason;
    }
    return alert;
}

SetLoadResult runSetLoad(const std::vector<std::string>& paths, const LoadRequest& request,
                         const LoadCancelled& cancelled) {
    const auto isCancelled = [&] { return cancelled && cancelled(); };
    SetLoadResult result;
    std::vector<std::string> files = distinctFiles(paths);
    for (size_t i = MAX_SET_FILES; i < files.size(); ++i) {
        result.skipped.push_back({files[i], "too many files in one set"});
    }
    const size_t named = files.size();
    files.resize(std::min(files.size(), MAX_SET_FILES));
    diag("Begin loading " + std::to_string(files.size()) + " files as one set");

    std::vector<Opened> opened(files.size());
    forEachFileByWeight(weightsOf(files),
                        [&](size_t i) { opened[i] = openMember(files[i], request, cancelled); });
    if (isCancelled() ||
        std::any_of(opened.begin(), opened.end(), [](const Opened& o) { return o.cancelled; })) {
        return result;
    }
    bool allUnrecognized = true;
    std::vector<SkippedFile> tooMany = std::move(result.skipped);
    result.skipped.clear();
    for (Opened& o : opened) {
        if (o.skipped) {
            allUnrecognized = allUnrecognized && o.unrecognized;
            result.skipped.push_back(std::move(*o.skipped));
        } else {
            result.members.push_back(std::move(o.member));
        }
    }
    opened.clear();
    result.skipped.insert(result.skipped.end(), tooMany.begin(), tooMany.end());
    if (!result.skipped.empty()) {
        result.alert = setSkippedAlert(result.skipped, named);
        diag("Files left out of the set: " + std::to_string(result.skipped.size()));
    }
    if (result.members.empty()) {
        result.outcome =
            allUnrecognized ? LoadResult::Outcome::unrecognized : LoadResult::Outcome::failed;
        return result;
    }
    result.index = unionOfDays(result.members);
    diag("Set dates result, files: " + std::to_string(result.members.size()) +
         ", dates: " + std::to_string(result.index->shortDatesList.size()));

    // The most recent day of the set, unless the request names one: the last day of the file
    // whose last day is latest.
    EquatableDate day = result.members.front().index->shortDatesList.back();
    for (const SetMember& member : result.members) {
        day = std::max(day, member.index->shortDatesList.back());
    }
    bool stepBack = true;
    if (request.firstDay) {
        day = *request.firstDay;
        stepBack = false;
    } else if (request.keepDay && withinDays(*result.index, *request.keepDay)) {
        day = *request.keepDay;
        stepBack = false;
    }
    result.dayChosen = !stepBack;

    const size_t n = result.members.size();
    // The parse of a decoded archive spreads over the pool as any other text does.
    std::vector<Weight> memberWeights;
    for (const SetMember& member : result.members) {
        memberWeights.push_back({member.file->fileContent().size(), false});
    }
    std::vector<int64_t> knownEmptyFrom(n, std::numeric_limits<int64_t>::max());
    for (;;) {
        result.startingDay = day;
        std::vector<ParseResult> parsed(n);
        std::vector<int64_t> startLines(n);
        forEachFileByWeight(memberWeights, [&](size_t f) {
            const SetMember& member = result.members[f];
            const auto lineCount = static_cast<int64_t>(member.file->lines().size());
            startLines[f] = findStartLine(*member.index, day, lineCount);
            if (startLines[f] >= lineCount) {
                // Nothing of this file lies on or after the day.
                parsed[f].output.startLine = parsed[f].output.lineCount = lineCount;
                return;
            }
            const ParseRequest run{day, false, knownEmptyFrom[f], request.allLevels,
                                   request.grouping};
            parsed[f] = parseStage(member.file, *member.index, *member.layout, run, cancelled, {});
        });
        if (isCancelled()) {
            return result;
        }
        bool any = false;
        result.lines = 0;
        result.discarded = 0;
        for (size_t f = 0; f < n; ++f) {
            if (parsed[f].outOfMemory) {
                printLoadFailure(result.members[f].path, std::strerror(ENOMEM));
                result.outcome = LoadResult::Outcome::failed;
                result.alert = *parsed[f].outOfMemory;
                return result;
            }
            if (parsed[f].output.cancelled) {
                return result;
            }
            any = any || !parsed[f].output.logs.empty();
            result.lines += parsed[f].lines();
            result.discarded += parsed[f].output.discarded;
        }
        std::optional<EquatableDate> back;
        if (!any && stepBack) {
            // Each file steps back as it would alone; the set goes to the latest of their days.
            for (size_t f = 0; f < n; ++f) {
                knownEmptyFrom[f] = std::min(knownEmptyFrom[f], startLines[f]);
                const auto dayBack = nextDayBack(*result.members[f].index, day, knownEmptyFrom[f]);
                if (dayBack && (!back || *back < *dayBack)) {
                    back = dayBack;
                }
            }
        }
        if (!back) {
            std::vector<std::vector<Log>> perFile(n);
            std::vector<std::shared_ptr<File>> memberFiles(n);
            bool everyLevel = true;
            int64_t unread = 0;
            if (request.keepsParses) {
                result.parses.resize(n);
            }
            for (size_t f = 0; f < n; ++f) {
                if (request.keepsParses) {
                    const ParseRequest run{day, false, 0, request.allLevels, request.grouping};
                    SetMemberParse& kept = result.parses[f];
                    kept.logs = parsed[f].output.logs;
                    kept.startLine = startLines[f];
                    kept.lines = parsed[f].lines();
                    kept.discarded = parsed[f].output.discarded;
                    kept.everyLevel = run.everyLevel(*result.members[f].layout);
                }
                perFile[f] = std::move(parsed[f].output.logs);
                memberFiles[f] = result.members[f].file;
                unread += parsed[f].output.unread;
                const ParseRequest run{day, false, 0, request.allLevels, request.grouping};
                everyLevel = everyLevel && run.everyLevel(*result.members[f].layout);
            }
            parsed.clear();
            SetMerge merged = mergeAcrossFiles(std::move(perFile), memberFiles);
            result.logs = std::move(merged.logs);
            result.origins = std::move(merged.origins);
            result.allLevels = everyLevel;
            result.outcome = LoadResult::Outcome::loaded;
            printLogsResult(result.lines, static_cast<int64_t>(result.logs.size()),
                            result.discarded, unread);
            return result;
        }
        assert(*back < day);
        day = *back;
        diag("Called loadLogs()");
    }
}

namespace {

// One occurrence of a file's parse: record `rec`, its k-th occurrence, at `line`.
struct Ref {
    int64_t line;
    double time;
    uint32_t rec;
    uint32_t k;
};

// The kind a record is of across files.
std::string kindKey(const Log& log) {
    std::string key;
    key.reserve(2 + log.process.size() + log.text.size());
    key.push_back(static_cast<char>(log.title));
    key.append(log.process);
    key.push_back('\0');
    if (log.logTemplate != nullptr) {
        key.push_back('t');
        key.append(log.logTemplate->text);
    } else {
        key.push_back('d');
        for (const char c : log.text) {
            if (c < '0' || c > '9') {
                key.push_back(c);
            }
        }
    }
    return key;
}

// What a set's records keep alive: every file's parse storage and the files.
struct SetStorage {
    std::vector<std::shared_ptr<const void>> parses;
    std::vector<std::shared_ptr<File>> files;
};

}  // namespace

std::string setKindKey(const Log& log) {
    return kindKey(log);
}

SetMerge mergeAcrossFiles(std::vector<std::vector<Log>> perFile,
                          const std::vector<std::shared_ptr<File>>& files) {
    const size_t n = perFile.size();
    // Each file's occurrences in line order: a line that several records of the file share
    // (a join) is one occurrence of the set. They carry their times, so that the merge by time
    // reads them in order instead of from each record's columns.
    std::vector<std::vector<Ref>> refs(n);
    // Where each record's occurrences start in its file's record-major numbering.
    std::vector<std::vector<size_t>> firstOf(n);
    parallelFor(n, [&](size_t f) {
        size_t total = 0;
        firstOf[f].reserve(perFile[f].size());
        for (const Log& log : perFile[f]) {
            firstOf[f].push_back(total);
            total += log.lineNum.size();
        }
        std::vector<Ref>& out = refs[f];
        out.reserve(total);
        for (size_t r = 0; r < perFile[f].size(); ++r) {
            const Log& log = perFile[f][r];
            auto date = log.dateAtLine.begin();
            uint32_t k = 0;
            for (const int64_t line : log.lineNum) {
                out.push_back({line, *date, static_cast<uint32_t>(r), k++});
                ++date;
            }
        }
        std::sort(out.begin(), out.end(), [](const Ref& a, const Ref& b) {
            return a.line != b.line ? a.line < b.line : a.rec < b.rec;
        });
    });

    // The files' occurrences merged by time, each file's in its own order: each line gets its
    // ordinal, and each file's record the set record it goes to, in the order of their first
    // occurrences. An occurrence without a date stands at the time of the one before it in
    // its file.
    constexpr uint32_t NONE = std::numeric_limits<uint32_t>::max();
    std::vector<std::vector<uint32_t>> target(n);
    std::vector<std::vector<int64_t>> ordinalOf(n);
    for (size_t f = 0; f < n; ++f) {
        target[f].assign(perFile[f].size(), NONE);
        ordinalOf[f].resize(refs[f].size());
    }
    // Per kind, its set records; a file's j-th record of a kind goes to the kind's j-th.
    std::unordered_map<std::string, std::vector<uint32_t>> kinds;
    std::map<std::pair<const std::vector<uint32_t>*, size_t>, size_t> taken;
    // Per set record, the file records it is made of, in the order they join it.
    std::vector<std::vector<std::pair<uint32_t, uint32_t>>> sources;
    SetMerge merged;
    {
        size_t total = 0;
        for (const std::vector<Ref>& r : refs) {
            total += r.size();
        }
        merged.origins.reserve(total);
    }
    std::vector<size_t> at(n, 0);
    std::vector<double> lastTime(n, -std::numeric_limits<double>::infinity());
    using Head = std::pair<double, size_t>;
    std::priority_queue<Head, std::vector<Head>, std::greater<>> heads;
    const auto timeOf = [&](size_t f) {
        const double t = refs[f][at[f]].time;
        return std::isnan(t) ? lastTime[f] : t;
    };
    for (size_t f = 0; f < n; ++f) {
        if (!refs[f].empty()) {
            heads.emplace(timeOf(f), f);
        }
    }
    while (!heads.empty()) {
        const auto [headTime, f] = heads.top();
        heads.pop();
        double time = headTime;
        // A file takes its lines one after another for as long as they come before every
        // other file's next line: a rotated set's files go whole, without a heap step a line.
        for (;;) {
            lastTime[f] = time;
            const auto ordinal = static_cast<int64_t>(merged.origins.size());
            const int64_t line = refs[f][at[f]].line;
            merged.origins.emplace_back(static_cast<uint32_t>(f), line);
            for (; at[f] < refs[f].size() && refs[f][at[f]].line == line; ++at[f]) {
                const Ref& ref = refs[f][at[f]];
                ordinalOf[f][firstOf[f][ref.rec] + ref.k] = ordinal;
                uint32_t& to = target[f][ref.rec];
                if (to != NONE) {
                    continue;
                }
                std::vector<uint32_t>& ofKind = kinds[kindKey(perFile[f][ref.rec])];
                const size_t j = taken[{&ofKind, f}]++;
                if (j < ofKind.size()) {
                    to = ofKind[j];
                } else {
                    to = static_cast<uint32_t>(sources.size());
                    ofKind.push_back(to);
                    sources.emplace_back();
                }
                sources[to].emplace_back(static_cast<uint32_t>(f), ref.rec);
            }
            if (at[f] >= refs[f].size()) {
                break;
            }
            time = timeOf(f);
            if (!heads.empty() && !(Head{time, f} < heads.top())) {
                heads.emplace(time, f);
                break;
            }
        }
    }
    refs.clear();
    kinds.clear();
    taken.clear();

    auto storage = std::make_shared<SetStorage>();
    storage->files = files;
    for (const std::vector<Log>& logs : perFile) {
        for (const Log& log : logs) {
            if (log.storage && (storage->parses.empty() || storage->parses.back() != log.storage)) {
                storage->parses.push_back(log.storage);
            }
        }
    }
    // Each set record takes its sources' occurrences by ordinal, reading every source's
    // columns in order.
    merged.logs.resize(sources.size());
    parallelFor(sources.size(), [&](size_t m) {
        const auto& from = sources[m];
        const Log& first = perFile[from.front().first][from.front().second];
        Log& log = merged.logs[m];
        log.title = first.title;
        log.process = first.process;
        log.text = first.text;
        log.logTemplate = first.logTemplate;
        log.storage = storage;
        struct Cursor {
            const int64_t* ordinals;
            size_t k;
            size_t size;
            Column<double>::const_iterator date;
            Column<std::string_view>::const_iterator thread, trace;
        };
        std::vector<Cursor> cursors;
        size_t count = 0;
        for (const auto& [f, rec] : from) {
            const Log& source = perFile[f][rec];
            cursors.push_back({ordinalOf[f].data() + firstOf[f][rec], 0, source.lineNum.size(),
                               source.dateAtLine.begin(), source.threadAtLine.begin(),
                               source.traceAtLine.begin()});
            count += source.lineNum.size();
        }
        log.lineNum.reserve(count);
        log.dateAtLine.reserve(count);
        log.threadAtLine.reserve(count);
        log.traceAtLine.reserve(count);
        // The source with the smallest next ordinal gives its occurrences up to the next
        // ordinal of any other: the sources of a rotated set give theirs whole.
        const auto before = [](const Cursor& a, const Cursor& b) {
            return a.ordinals[a.k] > b.ordinals[b.k];
        };
        std::make_heap(cursors.begin(), cursors.end(), before);
        while (!cursors.empty()) {
            std::pop_heap(cursors.begin(), cursors.end(), before);
            Cursor& c = cursors.back();
            const int64_t until = cursors.size() > 1 ? cursors.front().ordinals[cursors.front().k]
                                                     : std::numeric_limits<int64_t>::max();
            for (; c.k < c.size && c.ordinals[c.k] < until;
                 ++c.k, ++c.date, ++c.thread, ++c.trace) {
                log.lineNum.push_back(c.ordinals[c.k]);
                log.dateAtLine.push_back(*c.date);
                log.threadAtLine.push_back(*c.thread);
                log.traceAtLine.push_back(*c.trace);
            }
            if (c.k < c.size) {
                std::push_heap(cursors.begin(), cursors.end(), before);
            } else {
                cursors.pop_back();
            }
        }
    });
    return merged;
}
