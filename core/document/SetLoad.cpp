#include "core/document/SetLoad.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cassert>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <limits>
#include <map>
#include <mutex>
#include <new>
#include <numeric>
#include <queue>
#include <set>
#include <thread>
#include <utility>

#include <sys/stat.h>

#include "core/base/Diagnostics.h"
#include "core/base/Parallel.h"
#include "core/base/Tuning.h"
#include "core/base/WorkContext.h"
#include "core/records/Merger.h"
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

//
// `then`, when given, is the next step of a file, run once `fn` is done with it: for the
// serial files on the same thread, for the spread ones on threads of their own, in their
// order, so that a big file's next step (its parse) runs while the next one is read. Two
// such steps go side by side: one parse alone leaves the pool idle while it merges a wave.
void forEachFileByWeight(const std::vector<Weight>& weights, const std::function<void(size_t)>& fn,
                         const std::function<void(size_t)>& then = {}) {
    std::vector<size_t> serial;
    std::vector<size_t> spread;
    for (size_t i = 0; i < weights.size(); ++i) {
        (weights[i].spreads() ? spread : serial).push_back(i);
    }
    std::exception_ptr error;
    std::exception_ptr thenError;
    std::thread side;
    if (!serial.empty()) {
        side = std::thread([&, context = WorkContext::current()] {
            const ScopedWorkContext scope(context);
            try {
                forEachFile(serial.size(), workerCount(), [&](size_t k) {
                    fn(serial[k]);
                    if (then) {
                        then(serial[k]);
                    }
                });
            } catch (...) {
                error = std::current_exception();
            }
        });
    }
    // The spread files whose first step is done, for the thread of their next steps.
    std::mutex readyLock;
    std::condition_variable readyChanged;
    size_t ready = 0;
    bool stopped = false;
    constexpr size_t NEXT_STEPS = 2;
    size_t taken = 0;
    std::vector<std::thread> next;
    for (size_t t = 0; then && t < std::min(NEXT_STEPS, spread.size()); ++t) {
        next.emplace_back([&, context = WorkContext::current()] {
            const ScopedWorkContext scope(context);
            try {
                for (;;) {
                    std::unique_lock<std::mutex> lock(readyLock);
                    readyChanged.wait(lock, [&] { return ready > taken || stopped; });
                    if (ready <= taken) {
                        return;
                    }
                    const size_t k = taken++;
                    lock.unlock();
                    then(spread[k]);
                }
            } catch (...) {
                const std::lock_guard<std::mutex> lock(readyLock);
                if (!thenError) {
                    thenError = std::current_exception();
                }
            }
        });
    }
    const auto joinAll = [&] {
        {
            const std::lock_guard<std::mutex> lock(readyLock);
            stopped = true;
        }
        readyChanged.notify_all();
        for (std::thread& thread : next) {
            thread.join();
        }
        if (side.joinable()) {
            side.join();
        }
    };
    try {
        for (const size_t i : spread) {
            fn(i);
            {
                const std::lock_guard<std::mutex> lock(readyLock);
                ++ready;
            }
            readyChanged.notify_all();
        }
    } catch (...) {
        joinAll();
        throw;
    }
    joinAll();
    for (const std::exception_ptr& e : {error, thenError}) {
        if (e) {
            std::rethrow_exception(e);
        }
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

namespace {

// A member's parse from `day`; nothing when none of its lines lies on or after it. `startLine`
// is where it starts.
ParseResult parseMember(const SetMember& member, EquatableDate day, int64_t knownEmptyFrom,
                        const LoadRequest& request, const LoadCancelled& cancelled,
                        int64_t& startLine) {
    const auto lineCount = static_cast<int64_t>(member.file->lines().size());
    startLine = findStartLine(*member.index, day, lineCount);
    if (startLine >= lineCount) {
        ParseResult none;
        none.output.startLine = none.output.lineCount = lineCount;
        return none;
    }
    const ParseRequest run{day, false, knownEmptyFrom, request.allLevels, request.grouping};
    return parseStage(member.file, *member.index, *member.layout, run, cancelled, {});
}

}  // namespace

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
    // A day asked for is every file's starting day whatever the others hold, so each file is
    // parsed as soon as it is read, while the others are still read and decompressed.
    std::vector<ParseResult> parsedEarly;
    if (request.firstDay) {
        parsedEarly.resize(files.size());
    }
    forEachFileByWeight(
        weightsOf(files), [&](size_t i) { opened[i] = openMember(files[i], request, cancelled); },
        [&](size_t i) {
            if (request.firstDay && !opened[i].skipped && !opened[i].cancelled && !isCancelled()) {
                int64_t startLine = 0;
                parsedEarly[i] =
                    parseMember(opened[i].member, *request.firstDay,
                                std::numeric_limits<int64_t>::max(), request, cancelled, startLine);
            }
        });
    if (isCancelled() ||
        std::any_of(opened.begin(), opened.end(), [](const Opened& o) { return o.cancelled; })) {
        return result;
    }
    bool allUnrecognized = true;
    std::vector<SkippedFile> tooMany = std::move(result.skipped);
    result.skipped.clear();
    std::vector<ParseResult> parsedFirst;
    for (size_t i = 0; i < opened.size(); ++i) {
        Opened& o = opened[i];
        if (o.skipped) {
            allUnrecognized = allUnrecognized && o.unrecognized;
            result.skipped.push_back(std::move(*o.skipped));
        } else {
            result.members.push_back(std::move(o.member));
            if (!parsedEarly.empty()) {
                parsedFirst.push_back(std::move(parsedEarly[i]));
            }
        }
    }
    parsedEarly.clear();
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
        if (!parsedFirst.empty()) {
            parsed = std::move(parsedFirst);
            parsedFirst.clear();
        } else {
            forEachFileByWeight(memberWeights, [&](size_t f) {
                parsed[f] = parseMember(result.members[f], day, knownEmptyFrom[f], request,
                                        cancelled, startLines[f]);
            });
        }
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

// The kind a record is of across files, as bytes: its title, its process, then its template or
// its message without digits. Only a record whose kind's parts differ from another's while
// these bytes agree (a process with a NUL byte in it) needs them built.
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

// The hash of kindKey's bytes, without building them.
uint64_t kindHash(const Log& log) {
    constexpr uint64_t PRIME = 0x100000001b3;
    uint64_t h = 0xcbf29ce484222325;
    const auto add = [&](char c) { h = (h ^ static_cast<unsigned char>(c)) * PRIME; };
    add(static_cast<char>(log.title));
    for (const char c : log.process) {
        add(c);
    }
    add('\0');
    if (log.logTemplate != nullptr) {
        add('t');
        for (const char c : log.logTemplate->text) {
            add(c);
        }
    } else {
        add('d');
        for (const char c : log.text) {
            if (c < '0' || c > '9') {
                add(c);
            }
        }
    }
    // The top bits pick the shard: mixed, so that they depend on every byte.
    h ^= h >> 29;
    h *= 0xbf58476d1ce4e5b9;
    return h ^ (h >> 32);
}

bool sameKind(const Log& a, const Log& b) {
    if (a.title == b.title && a.process == b.process &&
        (a.logTemplate != nullptr) == (b.logTemplate != nullptr) &&
        (a.logTemplate != nullptr ? a.logTemplate->text == b.logTemplate->text
                                  : equalWithoutDigits(a.text, b.text))) {
        return true;
    }
    return kindKey(a) == kindKey(b);
}

// The distinct lines of one file's records (a line that several records share, a join, is
// one), and the set's ordinal of each: a bit per line between the first and the last, and the
// set bits before each word, give a line's place among them.
struct FileLines {
    int64_t first = 0;
    std::vector<uint64_t> bits;
    std::vector<uint64_t> before;
    std::vector<int64_t> lines;
    // The time the merge by time reads for each: of the line's first record, or of the line
    // before it when that has none.
    std::vector<double> times;
    std::vector<int64_t> ordinals;
    // Stretches of the set's ordinals the file took, in order: [from, to) of its lines from
    // `ordinal` on.
    struct Run {
        size_t from, to;
        int64_t ordinal;
    };
    std::vector<Run> runs;

    size_t rank(int64_t line) const {
        const auto at = static_cast<uint64_t>(line - first);
        const uint64_t word = bits[at >> 6];
        return before[at >> 6] +
               static_cast<size_t>(std::popcount(word & ((uint64_t{1} << (at & 63)) - 1)));
    }
    int64_t ordinalOf(int64_t line) const { return ordinals[rank(line)]; }
};

void indexLines(const std::vector<Log>& logs, FileLines& out) {
    if (logs.empty()) {
        return;
    }
    int64_t first = std::numeric_limits<int64_t>::max();
    int64_t last = std::numeric_limits<int64_t>::min();
    for (const Log& log : logs) {
        first = std::min(first, log.lineNum.front());
        last = std::max(last, log.lineNum.back());
    }
    out.first = first;
    out.bits.assign(static_cast<size_t>(last - first) / 64 + 1, 0);
    for (const Log& log : logs) {
        log.lineNum.forEachSpan([&](const int64_t* lines, size_t count) {
            for (size_t k = 0; k < count; ++k) {
                const auto at = static_cast<uint64_t>(lines[k] - first);
                out.bits[at >> 6] |= uint64_t{1} << (at & 63);
            }
        });
    }
    out.before.resize(out.bits.size());
    size_t total = 0;
    for (size_t w = 0; w < out.bits.size(); ++w) {
        out.before[w] = total;
        total += static_cast<size_t>(std::popcount(out.bits[w]));
    }
    out.lines.resize(total);
    size_t k = 0;
    for (size_t w = 0; w < out.bits.size(); ++w) {
        for (uint64_t word = out.bits[w]; word != 0; word &= word - 1) {
            out.lines[k++] = first + static_cast<int64_t>(w * 64) + std::countr_zero(word);
        }
    }
    // The records from the last to the first, so that a shared line keeps the time of the
    // first record that has it.
    out.times.resize(total);
    for (size_t r = logs.size(); r-- > 0;) {
        const Log& log = logs[r];
        auto date = log.dateAtLine.begin();
        for (const int64_t line : log.lineNum) {
            out.times[out.rank(line)] = *date;
            ++date;
        }
    }
    double before = -std::numeric_limits<double>::infinity();
    for (double& time : out.times) {
        if (std::isnan(time)) {
            time = before;
        }
        before = time;
    }
}

// A set record: a file's j-th record of a kind, for every file that has one, `first` the one
// met first.
struct SetRecord {
    size_t from, count;  // in the sources
    uint32_t firstFile;
    uint32_t firstRec;
};

struct KindEntry {
    uint64_t hash;
    uint32_t file;
    // The record's place in its file's order of first lines.
    uint32_t met;
};

// What a set's records keep alive: every file's parse storage, the files, and the columns of
// the set's records.
struct SetStorage {
    std::vector<std::shared_ptr<const void>> parses;
    std::vector<std::shared_ptr<File>> files;
    // The ordinals, the dates, the threads and the traces, one after another.
    std::unique_ptr<std::byte[]> columns;
};

// A pair of indexes: a file's record (file, record) or a shard's set record (shard, index).
using IndexPair = std::pair<uint32_t, uint32_t>;

// Each file's records in order of their first lines (ties: record order), as the merge meets
// them: a file's j-th record of a kind is the j-th so met. A file whose records are in that
// order already keeps no list.
struct MetOrder {
    std::vector<std::vector<uint32_t>> byFile;
    uint32_t recAt(size_t f, size_t met) const {
        return byFile[f].empty() ? static_cast<uint32_t>(met) : byFile[f][met];
    }
};

// Every file on its own worker: the index of its lines, its records' kinds hashed, and the
// order it meets them, which each later step reads.
void indexFiles(const std::vector<std::vector<Log>>& perFile, std::vector<FileLines>& at,
                MetOrder& met, std::vector<std::vector<uint64_t>>& hashes) {
    parallelFor(perFile.size(), [&](size_t f) {
        const std::vector<Log>& logs = perFile[f];
        indexLines(logs, at[f]);
        hashes[f].resize(logs.size());
        bool ordered = true;
        for (size_t r = 0; r < logs.size(); ++r) {
            hashes[f][r] = kindHash(logs[r]);
            ordered = ordered && (r == 0 || logs[r - 1].lineNum.front() <= logs[r].lineNum.front());
        }
        if (!ordered) {
            met.byFile[f].resize(logs.size());
            std::iota(met.byFile[f].begin(), met.byFile[f].end(), uint32_t{0});
            std::stable_sort(met.byFile[f].begin(), met.byFile[f].end(),
                             [&](uint32_t a, uint32_t b) {
                                 return logs[a].lineNum.front() < logs[b].lineNum.front();
                             });
        }
    });
}

// The stretches in the set's order: the file and which of its stretches.
using Stretches = std::vector<std::pair<uint32_t, size_t>>;

// The files' lines merged by time, each file's in its own order: a file takes its lines one
// after another for as long as they come before every other file's next line (ties: file
// order), so a rotated set's files go whole, in one step each. Gives the count of the set's
// lines.
size_t mergeByTime(std::vector<FileLines>& at, Stretches& stretches) {
    const size_t n = at.size();
    size_t total = 0;
    using Head = std::pair<double, size_t>;
    std::priority_queue<Head, std::vector<Head>, std::greater<>> heads;
    std::vector<size_t> next(n, 0);
    for (size_t f = 0; f < n; ++f) {
        if (!at[f].times.empty()) {
            heads.emplace(at[f].times[0], f);
        }
    }
    while (!heads.empty()) {
        const size_t f = heads.top().second;
        heads.pop();
        const std::vector<double>& times = at[f].times;
        const size_t from = next[f];
        size_t to = from + 1;
        if (heads.empty()) {
            to = times.size();
        } else {
            const Head top = heads.top();
            while (to < times.size() && Head{times[to], f} < top) {
                ++to;
            }
        }
        stretches.emplace_back(static_cast<uint32_t>(f), at[f].runs.size());
        at[f].runs.push_back({from, to, static_cast<int64_t>(total)});
        total += to - from;
        next[f] = to;
        if (to < times.size()) {
            heads.emplace(times[to], f);
        }
    }
    return total;
}

// Every file on its own worker: the ordinal of each of its lines, and the file and line of
// each ordinal; the times and lines, read no more, are given back.
void numberLines(std::vector<FileLines>& at, std::vector<SetOrigin>& origins) {
    parallelFor(at.size(), [&](size_t f) {
        FileLines& lines = at[f];
        lines.times = {};
        lines.ordinals.resize(lines.lines.size());
        for (const FileLines::Run& run : lines.runs) {
            for (size_t k = run.from; k < run.to; ++k) {
                const int64_t ordinal = run.ordinal + static_cast<int64_t>(k - run.from);
                lines.ordinals[k] = ordinal;
                origins[static_cast<size_t>(ordinal)] =
                    SetOrigin(static_cast<uint32_t>(f), lines.lines[k]);
            }
        }
        lines.lines = {};
    });
}

constexpr int SHARD_BITS = 8;
constexpr size_t SHARDS = size_t{1} << SHARD_BITS;

size_t shardOf(uint64_t hash) {
    return static_cast<size_t>(hash >> (64 - SHARD_BITS));
}

// The records cut into shards by their kind's hash, so that each shard finds its kinds on a
// worker of its own: the entries of shard s lie in [start[s], start[s + 1]), file by file,
// each file's as met.
struct KindShards {
    std::vector<size_t> start;
    std::vector<KindEntry> entries;
};

// Counted per file and shard first, so that every file writes its entries in place side by
// side; the hashes are given back once written.
KindShards shardByKind(std::vector<std::vector<uint64_t>>& hashes, const MetOrder& met) {
    const size_t n = hashes.size();
    KindShards shards;
    shards.start.assign(SHARDS + 1, 0);
    std::vector<std::vector<size_t>> fileShardAt(n, std::vector<size_t>(SHARDS, 0));
    parallelFor(n, [&](size_t f) {
        for (const uint64_t hash : hashes[f]) {
            ++fileShardAt[f][shardOf(hash)];
        }
    });
    size_t sum = 0;
    for (size_t s = 0; s < SHARDS; ++s) {
        shards.start[s] = sum;
        for (size_t f = 0; f < n; ++f) {
            const size_t count = fileShardAt[f][s];
            fileShardAt[f][s] = sum;
            sum += count;
        }
    }
    shards.start[SHARDS] = sum;
    shards.entries.resize(shards.start[SHARDS]);
    parallelFor(n, [&](size_t f) {
        std::vector<size_t>& place = fileShardAt[f];
        for (size_t m = 0; m < hashes[f].size(); ++m) {
            const uint32_t rec = met.recAt(f, m);
            const uint64_t hash = hashes[f][rec];
            shards.entries[place[shardOf(hash)]++] = {hash, static_cast<uint32_t>(f),
                                                      static_cast<uint32_t>(m)};
        }
    });
    hashes.clear();
    fileShardAt.clear();
    return shards;
}

// The set records of every shard, and the sources (file, record) they take their
// occurrences from.
struct ShardRecords {
    std::vector<std::vector<SetRecord>> records;
    std::vector<std::vector<IndexPair>> sources;
};

// The entries of one hash cut by kind (two kinds of one hash are rare), each kind's entries
// in order; `kinds` is the caller's, to be used again for the next hash.
void splitKinds(const KindEntry* group, const KindEntry* groupEnd,
                const std::vector<std::vector<Log>>& perFile, const MetOrder& met,
                std::vector<std::vector<const KindEntry*>>& kinds) {
    kinds.clear();
    for (const KindEntry* e = group; e != groupEnd; ++e) {
        const Log& log = perFile[e->file][met.recAt(e->file, e->met)];
        auto kind = std::find_if(kinds.begin(), kinds.end(), [&](const auto& k) {
            const KindEntry& rep = *k.front();
            return sameKind(perFile[rep.file][met.recAt(rep.file, rep.met)], log);
        });
        if (kind == kinds.end()) {
            kinds.emplace_back();
            kind = kinds.end() - 1;
        }
        kind->push_back(e);
    }
}

// One kind's entries (by file, then as met) as set records: the j-th of each file's run goes
// to set record j, whose first is the source met first in the set.
void addKindRecords(const std::vector<const KindEntry*>& kind,
                    const std::vector<std::vector<Log>>& perFile, const MetOrder& met,
                    const std::vector<FileLines>& at, std::vector<SetRecord>& records,
                    std::vector<IndexPair>& sources) {
    uint32_t file = std::numeric_limits<uint32_t>::max();
    size_t j = 0;
    std::vector<std::vector<IndexPair>> perJ;
    for (const KindEntry* e : kind) {
        j = e->file == file ? j + 1 : 0;
        file = e->file;
        if (j == perJ.size()) {
            perJ.emplace_back();
        }
        perJ[j].emplace_back(e->file, met.recAt(e->file, e->met));
    }
    for (const auto& from : perJ) {
        SetRecord record{sources.size(), from.size(), 0, 0};
        int64_t firstOrdinal = std::numeric_limits<int64_t>::max();
        for (const auto& [f, rec] : from) {
            const int64_t ordinal = at[f].ordinalOf(perFile[f][rec].lineNum.front());
            if (ordinal < firstOrdinal) {
                firstOrdinal = ordinal;
                record.firstFile = f;
                record.firstRec = rec;
            }
            sources.emplace_back(f, rec);
        }
        records.push_back(record);
    }
}

// Every shard on its own worker: its entries sorted by hash, and each kind among them made
// into set records.
ShardRecords makeSetRecords(KindShards& shards, const std::vector<std::vector<Log>>& perFile,
                            const MetOrder& met, const std::vector<FileLines>& at) {
    ShardRecords out;
    out.records.resize(SHARDS);
    out.sources.resize(SHARDS);
    parallelFor(SHARDS, [&](size_t s) {
        // Entries of one file stay in their order (as met), having been written so.
        KindEntry* begin = shards.entries.data() + shards.start[s];
        KindEntry* end = shards.entries.data() + shards.start[s + 1];
        std::sort(begin, end, [](const KindEntry& a, const KindEntry& b) {
            return a.hash != b.hash ? a.hash < b.hash
                                    : (a.file != b.file ? a.file < b.file : a.met < b.met);
        });
        std::vector<std::vector<const KindEntry*>> kinds;
        for (KindEntry* group = begin; group != end;) {
            KindEntry* groupEnd = group;
            while (groupEnd != end && groupEnd->hash == group->hash) {
                ++groupEnd;
            }
            splitKinds(group, groupEnd, perFile, met, kinds);
            for (const auto& kind : kinds) {
                addKindRecords(kind, perFile, met, at, out.records[s], out.sources[s]);
            }
            group = groupEnd;
        }
    });
    return out;
}

// Each file's set records (shard, index) of which it has the first, in the order the file
// meets them.
std::vector<std::vector<IndexPair>> firstInFiles(const ShardRecords& shards,
                                                 const std::vector<std::vector<Log>>& perFile,
                                                 const MetOrder& met) {
    const size_t n = perFile.size();
    std::vector<std::vector<IndexPair>> firstIn(n);
    std::vector<std::vector<IndexPair>> byRec(n);
    for (size_t f = 0; f < n; ++f) {
        byRec[f].assign(perFile[f].size(), {0, std::numeric_limits<uint32_t>::max()});
    }
    parallelFor(SHARDS, [&](size_t s) {
        for (size_t i = 0; i < shards.records[s].size(); ++i) {
            const SetRecord& r = shards.records[s][i];
            byRec[r.firstFile][r.firstRec] = {static_cast<uint32_t>(s), static_cast<uint32_t>(i)};
        }
    });
    parallelFor(n, [&](size_t f) {
        for (size_t m = 0; m < perFile[f].size(); ++m) {
            const auto& id = byRec[f][met.recAt(f, m)];
            if (id.second != std::numeric_limits<uint32_t>::max()) {
                firstIn[f].push_back(id);
            }
        }
    });
    return firstIn;
}

// The set records in the order the merge by time meets their first lines: each file's in its
// own order, taken along the stretches the files took.
std::vector<IndexPair> orderSetRecords(const ShardRecords& shards,
                                       const std::vector<std::vector<Log>>& perFile,
                                       const MetOrder& met, const std::vector<FileLines>& at,
                                       const Stretches& stretches) {
    const std::vector<std::vector<IndexPair>> firstIn = firstInFiles(shards, perFile, met);
    std::vector<IndexPair> order;
    size_t count = 0;
    for (const auto& records : shards.records) {
        count += records.size();
    }
    order.reserve(count);
    // Walking the stretches in the set's order, a file's set records whose first lines lie in
    // a stretch come next.
    std::vector<size_t> taken(perFile.size(), 0);
    for (const auto& [f, r] : stretches) {
        const FileLines::Run& run = at[f].runs[r];
        const int64_t until = run.ordinal + static_cast<int64_t>(run.to - run.from);
        const std::vector<IndexPair>& list = firstIn[f];
        for (size_t& k = taken[f]; k < list.size(); ++k) {
            const SetRecord& record = shards.records[list[k].first][list[k].second];
            if (at[f].ordinalOf(perFile[f][record.firstRec].lineNum.front()) >= until) {
                break;
            }
            order.push_back(list[k]);
        }
    }
    return order;
}

// The storage that keeps the set's records alive: the files and every parse the files'
// records view into.
std::shared_ptr<SetStorage> keepSources(const std::vector<std::vector<Log>>& perFile,
                                        const std::vector<std::shared_ptr<File>>& files) {
    auto storage = std::make_shared<SetStorage>();
    storage->files = files;
    for (const std::vector<Log>& logs : perFile) {
        for (const Log& log : logs) {
            if (log.storage && (storage->parses.empty() || storage->parses.back() != log.storage)) {
                storage->parses.push_back(log.storage);
            }
        }
    }
    return storage;
}

constexpr size_t PIECE = 4096;

// Each set record's place in the shared columns: its occurrences counted in pieces side by
// side, then added up; the last is the count of all.
std::vector<size_t> columnOffsets(const std::vector<IndexPair>& order, const ShardRecords& shards,
                                  const std::vector<std::vector<Log>>& perFile) {
    std::vector<size_t> offset(order.size() + 1, 0);
    parallelFor((order.size() + PIECE - 1) / PIECE, [&](size_t piece) {
        for (size_t m = piece * PIECE; m < std::min(order.size(), (piece + 1) * PIECE); ++m) {
            const SetRecord& record = shards.records[order[m].first][order[m].second];
            size_t count = 0;
            for (size_t k = 0; k < record.count; ++k) {
                const auto [f, rec] = shards.sources[order[m].first][record.from + k];
                count += perFile[f][rec].lineNum.size();
            }
            offset[m + 1] = count;
        }
    });
    for (size_t m = 0; m < order.size(); ++m) {
        offset[m + 1] += offset[m];
    }
    return offset;
}

// The records of many occurrences go first, so that none of them is left to the end of the
// work alone.
std::vector<uint32_t> heavyFirst(const std::vector<size_t>& offset) {
    const size_t records = offset.size() - 1;
    std::vector<uint32_t> byWeight;
    byWeight.reserve(records);
    const size_t heavy = offset.back() / (4 * workerCount()) + 1;
    for (const bool first : {true, false}) {
        for (size_t m = 0; m < records; ++m) {
            if ((offset[m + 1] - offset[m] >= heavy) == first) {
                byWeight.push_back(static_cast<uint32_t>(m));
            }
        }
    }
    return byWeight;
}

// The set's columns in the storage's one block, one after another.
struct SetColumns {
    int64_t* ordinals;
    double* dates;
    std::string_view* threads;
    std::string_view* traces;
};

// Written side by side, the pages of fresh memory would be faulted in by every thread under
// the lock of their page table: each thread takes a piece of its own first.
SetColumns allocateColumns(SetStorage& storage, size_t occurrences) {
    constexpr size_t BYTES_PER_OCCURRENCE =
        sizeof(int64_t) + sizeof(double) + 2 * sizeof(std::string_view);
    const size_t bytes = occurrences * BYTES_PER_OCCURRENCE;
    storage.columns = std::make_unique_for_overwrite<std::byte[]>(bytes);
    {
        constexpr size_t FAULT_PIECE = size_t{2} << 20;
        constexpr size_t PAGE = 4096;
        std::byte* columns = storage.columns.get();
        parallelFor((bytes + FAULT_PIECE - 1) / FAULT_PIECE, [&](size_t k) {
            const size_t end = std::min(bytes, (k + 1) * FAULT_PIECE);
            for (size_t at = k * FAULT_PIECE; at < end; at += PAGE) {
                columns[at] = std::byte{0};
            }
        });
    }
    std::byte* column = storage.columns.get();
    auto* threads = reinterpret_cast<std::string_view*>(
        column + occurrences * (sizeof(int64_t) + sizeof(double)));
    return {reinterpret_cast<int64_t*>(column),
            reinterpret_cast<double*>(column + occurrences * sizeof(int64_t)), threads,
            threads + occurrences};
}

// A source of a set record being read: its next occurrence, by ordinal.
struct Cursor {
    const FileLines* lines;
    int64_t ordinal;
    size_t k;
    size_t size;
    Column<int64_t>::const_iterator line;
    Column<double>::const_iterator date;
    Column<std::string_view>::const_iterator thread, trace;
};

// A set record takes its sources' occurrences by ordinal into the columns from `base` on,
// reading every source's columns in order.
void buildSetRecord(const SetRecord& record, const IndexPair* from,
                    const std::vector<std::vector<Log>>& perFile, const std::vector<FileLines>& at,
                    const std::shared_ptr<SetStorage>& storage, const SetColumns& columns,
                    size_t base, Log& log) {
    const Log& first = perFile[record.firstFile][record.firstRec];
    log.title = first.title;
    log.process = first.process;
    log.text = first.text;
    log.logTemplate = first.logTemplate;
    log.storage = storage;
    std::vector<Cursor> cursors;
    cursors.reserve(record.count);
    for (size_t s = 0; s < record.count; ++s) {
        const auto [f, rec] = from[s];
        const Log& source = perFile[f][rec];
        cursors.push_back({&at[f], at[f].ordinalOf(source.lineNum.front()), 0,
                           source.lineNum.size(), source.lineNum.begin(), source.dateAtLine.begin(),
                           source.threadAtLine.begin(), source.traceAtLine.begin()});
    }
    int64_t* const ordinals = columns.ordinals;
    double* const dates = columns.dates;
    std::string_view* const threads = columns.threads;
    std::string_view* const traces = columns.traces;
    size_t out = base;
    // The source with the smallest next ordinal gives its occurrences up to the next ordinal of
    // any other: the sources of a rotated set give theirs whole.
    const auto before = [](const Cursor& a, const Cursor& b) { return a.ordinal > b.ordinal; };
    std::make_heap(cursors.begin(), cursors.end(), before);
    while (!cursors.empty()) {
        std::pop_heap(cursors.begin(), cursors.end(), before);
        Cursor& c = cursors.back();
        const int64_t until =
            cursors.size() > 1 ? cursors.front().ordinal : std::numeric_limits<int64_t>::max();
        while (c.ordinal < until) {
            ordinals[out] = c.ordinal;
            dates[out] = *c.date;
            new (threads + out) std::string_view(*c.thread);
            new (traces + out) std::string_view(*c.trace);
            ++out;
            if (++c.k == c.size) {
                break;
            }
            ++c.line, ++c.date, ++c.thread, ++c.trace;
            c.ordinal = c.lines->ordinalOf(*c.line);
        }
        if (c.k < c.size) {
            std::push_heap(cursors.begin(), cursors.end(), before);
        } else {
            cursors.pop_back();
        }
    }
    const size_t count = out - base;
    log.lineNum = Column<int64_t>::view(ordinals + base, count);
    log.dateAtLine = Column<double>::view(dates + base, count);
    log.threadAtLine = Column<std::string_view>::view(threads + base, count);
    log.traceAtLine = Column<std::string_view>::view(traces + base, count);
}

}  // namespace

std::string setKindKey(const Log& log) {
    return kindKey(log);
}

SetMerge mergeAcrossFiles(std::vector<std::vector<Log>> perFile,
                          const std::vector<std::shared_ptr<File>>& files) {
    const size_t n = perFile.size();
    std::vector<FileLines> at(n);
    MetOrder met;
    met.byFile.resize(n);
    std::vector<std::vector<uint64_t>> hashes(n);
    indexFiles(perFile, at, met, hashes);

    Stretches stretches;
    const size_t total = mergeByTime(at, stretches);
    SetMerge merged;
    merged.origins.assign(total, SetOrigin(0, 0));
    numberLines(at, merged.origins);

    // The kinds: in each shard a kind's records (by file, then as met) make its set records,
    // the j-th of each file the j-th of the kind.
    ShardRecords shardRecords;
    {
        KindShards shards = shardByKind(hashes, met);
        shardRecords = makeSetRecords(shards, perFile, met, at);
    }
    const std::vector<IndexPair> order = orderSetRecords(shardRecords, perFile, met, at, stretches);

    const std::shared_ptr<SetStorage> storage = keepSources(perFile, files);
    const std::vector<size_t> offset = columnOffsets(order, shardRecords, perFile);
    const std::vector<uint32_t> byWeight = heavyFirst(offset);
    const SetColumns columns = allocateColumns(*storage, offset.back());

    merged.logs.resize(order.size());
    parallelFor(order.size(), [&](size_t w) {
        const size_t m = byWeight[w];
        const SetRecord& record = shardRecords.records[order[m].first][order[m].second];
        buildSetRecord(record, shardRecords.sources[order[m].first].data() + record.from, perFile,
                       at, storage, columns, offset[m], merged.logs[m]);
    });
    return merged;
}
