/*
 * The checks run in layers, each resting on the one before: file content and line split, then the
 * day index, then the parses that start from the indexed days, then the filters over the parsed
 * records. The reference result of the day scan and of each parse is computed before the core
 * runs, because the progress callbacks compare against it while the core is still working. An
 * input without a dated line stops after the day index. openInMemory and compareRecords are also
 * used by the inference and layout checks.
 */
#pragma once

// The check of the grammar-and-merge fuzz target, also run by the regular tests on the saved
// inputs: the bytes become a file (in memory, opened by path like any log), then the day
// scan, the entry parser from the first and from the last day, and a few filters run on
// it. Each result is compared with the plain sequential version in ReferenceParser.h.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/layout/DayScan.h"
#include "core/base/Diagnostics.h"
#include "core/records/EntryParser.h"
#include "core/input/File.h"
#include "core/query/Filter.h"
#include "ReferenceParser.h"

namespace fuzzcheck {

using ref::check;
using ref::sameBits;

// Returns what File::open gives, null included, so the callers check the pointer before they use
// it. Empty input skips the loop and opens a file of length zero.
inline std::shared_ptr<File> openInMemory(std::string_view bytes) {
    const int fd = memfd_create("quorvane-fuzz", MFD_CLOEXEC);
    check(fd >= 0, "memfd_create");
    size_t done = 0;
    // A write may take fewer bytes than asked, so the loop goes on from done. A result of 0 has to
    // fail the check, or the loop would not end.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        check(n > 0, "write to the memfd");
        done += static_cast<size_t>(n);
    }
    // The bytes as they are: an input that happens to open like an archive is the
    // decompression target's business.
    OpenOptions raw;
    raw.decode = false;
    // The path names the descriptor by number, so fd must stay open until File::open has returned.
    auto file = File::open("/proc/self/fd/" + std::to_string(fd), raw);
    ::close(fd);
    return file;
}

// Compares position by position, so the order of the records counts as well as their content.
inline void compareRecords(const std::vector<Log>& logs, const ref::Parse& expected) {
    check(logs.size() == expected.records.size(), "number of records");
    for (size_t k = 0; k < logs.size(); ++k) {
        const Log& log = logs[k];
        const ref::Record& r = expected.records[k];
        check(log.lineNum == r.lines, "lineNum");
        check(log.id() == r.lines.front(), "id");
        check(Log::rawValue(log.title) == r.title, "title");
        check(log.process == r.process, "process");
        check(log.text == r.text, "text");
        // The sizes are settled first because the loop below indexes these vectors by the
        // occurrence number of r.lines.
        check(log.dateAtLine.size() == r.dates.size() &&
                  log.threadAtLine.size() == r.lines.size() &&
                  log.traceAtLine.size() == r.lines.size(),
              "occurrence vectors");
        for (size_t o = 0; o < r.lines.size(); ++o) {
            // No tolerance is given for times: the reference has to arrive at the same double as
            // the core, which is why its arithmetic follows the same steps.
            check(sameBits(log.dateAtLine[o], r.dates[o]), "dateAtLine");
            check(log.threadAtLine[o] == r.threads[o], "threadAtLine");
            check(log.traceAtLine[o] == r.traces[o], "traceAtLine");
        }
    }
}

// allLevels: the parse that lists every level, INFO, DEBUG, TRACE and level-less lines too.
inline void checkParse(const std::shared_ptr<File>& file,
                       const std::vector<std::string_view>& lines, int64_t startLine,
                       std::string_view searchText, bool allLevels = false) {
    const ref::Parse expected = ref::parse(lines, startLine, allLevels);
    const auto n = static_cast<int64_t>(lines.size());

    int64_t lastProgress = -1;
    ParseOutput out = parseEntries(
        file, startLine,
        [&](const ParseProgress& p) {
            check(p.line % 99 == 0 && p.line > lastProgress, "parse progress line");
            check(p.line >= startLine && p.line < n, "parse progress inside the range");
            check(p.startLine == startLine && p.lineCount == n, "parse progress range");
            check(p.numRecords ==
                      static_cast<int64_t>(
                          expected.recordsBefore[static_cast<size_t>(p.line - startLine)]),
                  "parse progress record count");
            lastProgress = p.line;
        },
        {}, allLevels);
    check(!out.cancelled, "cancelled without a request");
    check(out.startLine == startLine && out.lineCount == n, "parse range");
    check(out.discarded == expected.discarded, "discarded count");
    compareRecords(out.logs, expected);

    // The second way of parsing must meet the same expectation, so a difference between the two
    // shows up even where both give plausible records.
    const ParseOutput exact = parseEntriesComparingTexts(file, startLine, nullptr, allLevels);
    check(exact.discarded == expected.discarded, "discarded count, comparing texts");
    compareRecords(exact.logs, expected);

    const std::string key(searchText);
    // The last case leaves out allLevels and so runs with the default of FilterCase, also when the
    // records come from a parse of all levels.
    const ref::FilterCase filters[] = {
        {true, true, "", false, true, allLevels},   {false, false, "", false, true, allLevels},
        {true, false, key, false, true, allLevels}, {false, true, key, true, false, allLevels},
        {true, true, key, true, true, allLevels},   {true, true, key, false, false},
    };
    for (const ref::FilterCase& f : filters) {
        Filter filter{f.showErrors, f.showWarns, f.searchText, f.includeTrace, f.ignoreCase};
        filter.allLevels = f.allLevels;
        // compareRecords has already shown both lists equal and in the same order, so a mismatch
        // here comes from the filtering and not from the parse.
        check(filterLogs(out.logs, filter) == ref::filter(expected.records, f), "filterLogs");
    }
}

}  // namespace fuzzcheck

inline void checkGrammar(std::string_view bytes) {
    using namespace fuzzcheck;
    const size_t size = bytes.size();
    const std::shared_ptr<File> file = openInMemory(bytes);
    check(file != nullptr, "a regular file in memory could not be opened");
    check(file->fileContent() == bytes, "file content");

    const std::vector<std::string_view> lines = ref::splitLines(bytes);
    // Counts are compared before the loop, which indexes both lists by the same i.
    check(file->lines().size() == lines.size(), "number of lines");
    for (size_t i = 0; i < lines.size(); ++i) {
        check(file->lines()[i] == lines[i], "line text");
    }

    const ref::DayIndex expected = ref::scanDays(lines);
    const auto n = static_cast<int64_t>(lines.size());
    int64_t lastProgress = -1;
    const LoadingDatesData index = scanDays(file->lines(), [&](const DayScanProgress& p) {
        check(p.line % 99 == 0 && p.line > lastProgress && p.line < n, "day scan progress line");
        check(p.lineCount == n, "day scan progress line count");
        int64_t before = 0;
        for (int64_t first : expected.firstLines) {
            before += first < p.line;
        }
        check(p.numDays == before, "day scan progress day count");
        lastProgress = p.line;
    });
    check(index.shortDatesList.size() == expected.days.size(), "number of days");
    for (size_t k = 0; k < expected.days.size(); ++k) {
        check(sameBits(index.shortDatesList[k].d, expected.days[k]), "day");
    }
    check(index.occurancesList == expected.counts, "lines per day");
    check(index.firstIndexList == expected.firstLines, "first line of each day");
    // Without a day, front() and back() below would read an empty vector.
    if (expected.days.empty()) {
        return;
    }

    // Days in, between and around the index, as the day picker may ask for them.
    const double first = expected.days.front(), last = expected.days.back();
    // Besides the two indexed days this asks for a day before the first, a day after the last, and
    // a value one second off a day's start.
    for (double day : {first, last, first - 86400, last + 86400, first + 1}) {
        check(findStartLine(index, EquatableDate{day}, n) == ref::startLine(expected, day, n),
              "start line");
    }
    // size / 2 never exceeds size, so substr cannot throw, and a text taken from the input has a
    // chance to match: 20 bytes give bytes 10 to 12.
    const std::string_view searchText = bytes.substr(size / 2, 3);
    checkParse(file, lines, ref::startLine(expected, first, n), searchText);
    checkParse(file, lines, ref::startLine(expected, first, n), searchText, true);
    // With a single day this parse would repeat the first one.
    if (last != first) {
        checkParse(file, lines, ref::startLine(expected, last, n), searchText);
    }
}
