#pragma once

// The check of the whole-pipeline fuzz target, also run by the regular tests on the saved
// inputs. The bytes become a file that the document model loads as the report does, through
// the loop dispatcher: the opening task, the day scan, the entry parser with its step back,
// then reloads from days in, around and between those of the file, two of them overlapping.
// After each load the statuses it published, the index, the records, the result numbers, the
// filters and the day picker's counts are compared with the sequential reference.

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/document/Data.h"
#include "core/document/RecordList.h"
#include "core/input/Unwrap.h"
#include "core/input/Decompress.h"
#include "core/base/Diagnostics.h"
#include "core/document/Dispatch.h"
#include "GrammarCheck.h"
#include "ReferenceParser.h"

namespace fuzzcheck {

// One phase of a load: a loop dispatcher of its own that runs until the status reaches
// `loaded` (or an alert ends the load), then waits for every background task, so no task of
// one phase runs into the next.
class Phase {
  public:
    // The document's alerts go to the phase under way.
    using AlertTo = std::function<void(const std::string& message)>;
    static Services services(AlertTo& alertTo) {
        Services given;
        given.alert = [&alertTo](const std::string& message) {
            if (alertTo) {
                alertTo(message);
            }
        };
        return given;
    }

    Phase(Data& data, AlertTo& alertTo) : data_(data), alertTo_(alertTo) {
        installDispatcher(&loop_);
        token_ = data_.addObserver([this](Data::Property p) {
            if (p == Data::Property::status) {
                statuses.push_back(data_.status());
                if (data_.status() == Data::Status::loaded) {
                    loop_.stop();
                }
            }
        });
        alertTo_ = [this](const std::string& message) {
            alerts.push_back(message);
            loop_.stop();
        };
    }
    ~Phase() {
        alertTo_ = nullptr;
        data_.removeObserver(token_);
        installDispatcher(nullptr);
    }
    void run() {
        loop_.run();
        loop_.joinBackground();
    }

    std::vector<Data::Status> statuses;
    std::vector<std::string> alerts;

  private:
    Data& data_;
    AlertTo& alertTo_;
    LoopDispatcher loop_;
    int token_ = 0;
};

// Diagnostic lines of the check, from any thread.
struct DiagnosticLines {
    std::mutex mutex;
    std::vector<std::string> lines;
    int count(std::string_view prefix) {
        std::lock_guard lock(mutex);
        int n = 0;
        for (const std::string& line : lines) {
            n += line.rfind(prefix, 0) == 0;
        }
        return n;
    }
    std::string last(std::string_view prefix) {
        std::lock_guard lock(mutex);
        for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
            if (it->rfind(prefix, 0) == 0) {
                return *it;
            }
        }
        return "";
    }
    void clear() {
        std::lock_guard lock(mutex);
        lines.clear();
    }
};

struct Expected {
    const std::vector<std::string_view>& lines;
    const ref::DayIndex& index;
};

// The records on view, the result line and the numbers against a parse from `day`.
inline void checkLoaded(Data& data, const Expected& e, double day, DiagnosticLines& diagnostics) {
    const auto n = static_cast<int64_t>(e.lines.size());
    const int64_t start = ref::startLine(e.index, day, n);
    const ref::Parse parse = ref::parse(e.lines, start);
    compareRecords(data.logArray(), parse);
    const Data::LoadResult result = data.loadResult();
    check(result.lines == n - start && result.discarded == parse.discarded &&
              result.logs == static_cast<int64_t>(parse.records.size()),
          "load result numbers");
    check(diagnostics.last("Load logs result") ==
              "Load logs result, lines: " + std::to_string(n - start) +
                  ", logs: " + std::to_string(parse.records.size()) +
                  ", discarded: " + std::to_string(parse.discarded),
          "load result line");
    check(diagnostics.count("Called loadLogs()") ==
              diagnostics.count("End of BG task for loadLogs()"),
          "every run of the parser ends");

    const ref::FilterCase filters[] = {
        {true, true, "", false, true},
        {false, true, "a", true, true},
        {true, false, "1", false, false},
    };
    for (const ref::FilterCase& f : filters) {
        const Filter filter{f.showErrors, f.showWarns, f.searchText, f.includeTrace, f.ignoreCase};
        const std::vector<int64_t> positions = data.filterLogs(filter);
        check(positions == ref::filter(parse.records, f), "filterLogs through the model");
        check(data.getNumFilteredLogs(filter) == static_cast<int64_t>(positions.size()),
              "getNumFilteredLogs");
        const std::vector<Log> logs = data.getFilteredLogs(filter);
        check(logs.size() == positions.size(), "getFilteredLogs");
        for (size_t k = 0; k < logs.size(); ++k) {
            check(logs[k] == data.logArray()[static_cast<size_t>(positions[k])],
                  "getFilteredLogs record");
        }
    }
}

// The picker's counts for instants inside, at the edges of and around each day of the file.
inline void checkDayCounts(const LoadingDatesData& index, const ref::DayIndex& e) {
    for (size_t k = 0; k < e.days.size() && k < 8; ++k) {
        for (double offset : {0.0, 1.0, 43200.5, 86399.0, -1.0, 86400.0}) {
            const double t = e.days[k] + offset;
            const double day = std::floor(t / 86400) * 86400;
            int64_t at = 0, after = 0;
            bool indexed = false;
            for (size_t j = 0; j < e.days.size(); ++j) {
                if (e.days[j] == day) {
                    at = e.counts[j];
                    indexed = true;
                }
                after += e.days[j] >= day ? e.counts[j] : 0;
            }
            check(index.occurancesAt(t) == at, "occurancesAt");
            check(index.occurancesAfterAndIncluding(t) == (indexed ? after : 0),
                  "occurancesAfterAndIncluding");
        }
    }
}

// A memfd the document model opens by path, as any file.
class MemoryFile {
  public:
    explicit MemoryFile(std::string_view bytes) {
        fd_ = memfd_create("quorvane-pipeline", MFD_CLOEXEC);
        check(fd_ >= 0, "memfd_create");
        for (size_t done = 0; done < bytes.size();) {
            const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            check(n > 0, "write to the memfd");
            done += static_cast<size_t>(n);
        }
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    ~MemoryFile() { ::close(fd_); }
    const std::string& path() const { return path_; }

  private:
    int fd_ = -1;
    std::string path_;
};

}  // namespace fuzzcheck

inline void checkPipeline(std::string_view bytes) {
    using namespace fuzzcheck;
    using Status = Data::Status;
    // The model decodes what opens like an archive or UTF-16 text before it reads lines, and
    // the reference reads bytes as they are: such inputs are the decompression target's.
    if (detectEncoding(bytes.substr(0, ENCODING_MAGIC_SIZE)) != Encoding::plain) {
        return;
    }
    const std::vector<std::string_view> lines = ref::splitLines(bytes);
    // Lines a container runtime wrapped, and escape sequences, are taken off before the lines
    // are read: such inputs are the unwrap target's.
    {
        std::vector<int64_t> starts;
        for (std::string_view line : lines) {
            starts.push_back(line.data() - bytes.data());
        }
        if (unwrapLines(bytes, Lines(bytes, std::move(starts), 1))) {
            return;
        }
    }
    const ref::DayIndex index = ref::scanDays(lines);
    // The step back of the first load runs the parser at most once per day of the file; said
    // at once, since a step per calendar day over a gap of centuries takes hours.
    std::atomic<int64_t> firstLoadRuns{0};
    std::atomic<bool> firstLoad{true};
    DiagnosticLines diagnostics;
    setDiagnosticSink([&](std::string_view line) {
        if (firstLoad && line == "Called loadLogs()" &&
            ++firstLoadRuns > static_cast<int64_t>(index.days.size())) {
            ref::fail("the step back ran the parser more often than the file has days");
        }
        std::lock_guard lock(diagnostics.mutex);
        diagnostics.lines.emplace_back(line);
    });
    // However the check ends, no sink is left pointing at its locals.
    struct QuietAfter {
        ~QuietAfter() {
            setDiagnosticSink([](std::string_view) {});
        }
    } quietAfter;
    const MemoryFile file(bytes);
    const Expected expected{lines, index};
    {
        Phase::AlertTo alertTo;
        Data data(Phase::services(alertTo));
        // The reference reads the default layout; which layout a file is read with is the
        // layout check's to compare (LayoutCheck.h).
        data.setLayoutChoice(Layout());

        // The first load, with its step back from the last day.
        {
            Phase phase(data, alertTo);
            data.loadFile(file.path());
            phase.run();
            if (index.days.empty()) {
                check(phase.statuses == std::vector<Status>{Status::loading_file,
                                                            Status::loading_dates, Status::waiting},
                      "statuses of a file without days");
                check(phase.alerts ==
                          std::vector<std::string>{"Unrecognized file contents:\n" + file.path()},
                      "alert of a file without days");
                check(data.logArray().empty() && data.loadingDatesData().shortDatesList.empty(),
                      "nothing is loaded from a file without days");
                return;
            }
            check(phase.alerts.empty(), "an alert while loading a file with days");
            const size_t s = phase.statuses.size();
            check(s >= 4 && phase.statuses[0] == Status::loading_file &&
                      phase.statuses[1] == Status::loading_dates &&
                      phase.statuses[s - 1] == Status::loaded,
                  "statuses of the first load");
            for (size_t k = 2; k + 1 < s; ++k) {
                check(phase.statuses[k] == Status::loading_logs, "statuses of the first load");
            }
        }
        firstLoad = false;
        const LoadingDatesData& days = data.loadingDatesData();
        check(days.shortDatesList.size() == index.days.size(), "number of days");
        for (size_t k = 0; k < index.days.size(); ++k) {
            check(sameBits(days.shortDatesList[k].d, index.days[k]), "day");
        }
        check(days.occurancesList == index.counts && days.firstIndexList == index.firstLines,
              "day counts and first lines");
        check(data.numDatesLoaded() == static_cast<int64_t>(index.days.size()) &&
                  data.percentDatesLoaded() == 100,
              "day scan progress at its end");
        checkDayCounts(days, index);

        // Where the step back ended: the last day, or the newest earlier day it reached, and
        // every day of the file in between gave nothing.
        const double last = index.days.back();
        const double reached = data.startingDate().d;
        const auto n = static_cast<int64_t>(lines.size());
        check(reached <= last, "the step back went forward");
        for (double d : index.days) {
            if (d > reached && d <= last) {
                check(ref::parse(lines, ref::startLine(index, d, n)).records.empty(),
                      "the step back passed a day with entries");
            }
            if (data.logArray().empty()) {
                check(d >= reached, "the step back stopped before the earliest day");
            }
        }
        checkLoaded(data, expected, reached, diagnostics);

        // Reloads from days of the file, a day between two of them, and days before and after.
        std::vector<double> starts = {index.days.front(), last, index.days.front() - 86400,
                                      last + 86400};
        if (index.days.size() > 2) {
            starts.push_back(index.days[index.days.size() / 2]);
        }
        if (index.days.size() > 1 && std::fabs(index.days[1] - index.days[0]) > 86400) {
            starts.push_back(std::min(index.days[0], index.days[1]) + 86400);
        }
        for (double day : starts) {
            Phase phase(data, alertTo);
            data.setStartingDate(EquatableDate{day});
            data.loadLogs(false);
            phase.run();
            check(phase.statuses == std::vector<Status>{Status::reloading, Status::loaded},
                  "statuses of a reload");
            check(data.startingDate().d == day, "a reload moved its starting day");
            checkLoaded(data, expected, day, diagnostics);
        }

        // A day chosen while the list of another is still being parsed: the newer one shows.
        {
            Phase phase(data, alertTo);
            data.setStartingDate(EquatableDate{index.days.front()});
            data.loadLogs(false);
            data.setStartingDate(EquatableDate{last});
            data.loadLogs(false);
            phase.run();
            check(phase.statuses.back() == Status::loaded, "overlapping reloads end loaded");
            checkLoaded(data, expected, last, diagnostics);
        }
    }
}
