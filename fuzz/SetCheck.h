/*
 * Cuts the input into memory-backed files, loads them together with runSetLoad, then loads each
 * member alone with runLoad and compares the two results. The single loads are indexed by member
 * and line number. Each occurrence of the set is led through its origin to a member and line and
 * looked up in that index. Totals are compared last, so that a lost occurrence shows as well as a
 * foreign one.
 */
#pragma once

// The check of the set fuzz target. The bytes, cut at NUL bytes, are up to four files that
// load as one set from their first day. Whatever they hold, every record's occurrences come
// in ascending ordinals that name lines of the files; each file's occurrences are those its
// own load gives, line for line with the same dates and traces; and a set of one file is that
// file's list.

#include <sys/mman.h>
#include <unistd.h>

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Reference.h"
#include "core/document/Load.h"
#include "core/document/SetLoad.h"

namespace fuzzcheck {

using ref::check;
using ref::sameBits;

// Offers bytes under a path, for loaders that open files by name. The path goes through this
// process's descriptor table, so it works only while the object lives.
class SetMemoryFile {
  public:
    explicit SetMemoryFile(std::string_view bytes) {
        fd_ = memfd_create("quorvane-set", MFD_CLOEXEC);
        check(fd_ >= 0, "memfd_create");
        // A write may take fewer bytes than asked, so the loop goes on from where it stopped. An
        // empty piece skips it and leaves an empty file.
        for (size_t done = 0; done < bytes.size();) {
            const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            check(n > 0, "write to the memfd");
            done += static_cast<size_t>(n);
        }
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    ~SetMemoryFile() { ::close(fd_); }
    // A copy would close the same descriptor twice.
    SetMemoryFile(const SetMemoryFile&) = delete;
    SetMemoryFile& operator=(const SetMemoryFile&) = delete;
    const std::string& path() const { return path_; }

  private:
    int fd_ = -1;
    std::string path_;
};

// One occurrence as a file's own load gives it.
struct Seen {
    double date;
    // A view only: the load result it was taken from must outlive it.
    std::string_view trace;
    std::string kind;
};

}  // namespace fuzzcheck

inline void checkSet(std::string_view bytes) {
    using namespace fuzzcheck;
    constexpr size_t MOST_FILES = 4;
    std::vector<std::unique_ptr<SetMemoryFile>> files;
    std::vector<std::string> paths;
    // At most three cuts, so the last file keeps any further NULs: "a\0b\0c\0d\0e" gives "a", "b",
    // "c" and "d\0e". Empty input still gives one empty file.
    while (files.size() + 1 < MOST_FILES) {
        const size_t cut = bytes.find('\0');
        if (cut == std::string_view::npos) {
            break;
        }
        files.push_back(std::make_unique<SetMemoryFile>(bytes.substr(0, cut)));
        bytes.remove_prefix(cut + 1);
    }
    files.push_back(std::make_unique<SetMemoryFile>(bytes));
    for (const auto& file : files) {
        paths.push_back(file->path());
    }
    LoadRequest request;
    request.firstDay = EquatableDate{-62135596800.0};
    const SetLoadResult set = runSetLoad(paths, request);
    check(set.members.size() + set.skipped.size() == paths.size(), "every file loads or is named");
    if (set.outcome != LoadResult::Outcome::loaded) {
        // Without a load, members may remain only when the outcome is failed.
        check(set.members.empty() || set.outcome == LoadResult::Outcome::failed,
              "a set with members loads");
        check(set.logs.empty(), "no records without a load");
        return;
    }

    // What each member's own load gives, by line.
    std::vector<std::map<int64_t, std::vector<Seen>>> own(set.members.size());
    // Kept to the end, since the index holds views of the traces and the last comparison reads the
    // records again.
    std::vector<LoadResult> alone;
    size_t ownOccurrences = 0;
    for (size_t f = 0; f < set.members.size(); ++f) {
        LoadRequest one = request;
        one.path = set.members[f].path;
        alone.push_back(runLoad(one));
        check(alone.back().outcome == LoadResult::Outcome::loaded, "a member loads alone");
        for (const Log& log : alone.back().logs) {
            // The line break keeps title and process apart, so one string comparison covers both.
            const std::string kind =
                std::string(Log::rawValue(log.title)) + "\n" + std::string(log.process);
            for (size_t k = 0; k < log.lineNum.size(); ++k) {
                own[f][log.lineNum[k]].push_back({log.dateAtLine[k], log.traceAtLine[k], kind});
                ++ownOccurrences;
            }
        }
    }

    size_t occurrences = 0;
    for (const Log& log : set.logs) {
        check(!log.lineNum.empty(), "a record has an occurrence");
        const std::string kind =
            std::string(Log::rawValue(log.title)) + "\n" + std::string(log.process);
        for (size_t k = 0; k < log.lineNum.size(); ++k) {
            const int64_t ordinal = log.lineNum[k];
            check(ordinal >= 0 && static_cast<size_t>(ordinal) < set.origins.size(),
                  "an ordinal names an origin");
            // Strictly ascending, so a repeated ordinal such as 4, 4 fails too.
            check(k == 0 || log.lineNum[k - 1] < ordinal, "ordinals ascend");
            const SetOrigin origin = set.origins[static_cast<size_t>(ordinal)];
            // Must hold before the origin's file number indexes the members' own occurrences.
            check(origin.file() < set.members.size(), "an origin names a member");
            const auto found = own[origin.file()].find(origin.line());
            check(found != own[origin.file()].end(), "an occurrence is one of its file's own");
            bool same = false;
            // Several occurrences can share a line, so one full match is enough.
            for (const Seen& seen : found->second) {
                same = same || (seen.kind == kind && sameBits(seen.date, log.dateAtLine[k]) &&
                                seen.trace == log.traceAtLine[k]);
            }
            check(same, "an occurrence has its file's date, trace and kind");
            ++occurrences;
        }
    }
    check(occurrences == ownOccurrences, "the set has every file's occurrences, once");

    // Also reached when several files were given and all but one were skipped. Records must match
    // in order, too.
    if (set.members.size() == 1) {
        const LoadResult& one = alone.front();
        check(one.logs.size() == set.logs.size(), "a set of one file has that file's records");
        for (size_t r = 0; r < one.logs.size(); ++r) {
            const Log& a = one.logs[r];
            const Log& b = set.logs[r];
            check(a.title == b.title && a.process == b.process && a.text == b.text &&
                      a.lineNum.size() == b.lineNum.size(),
                  "a set of one file has that file's records");
            for (size_t k = 0; k < a.lineNum.size(); ++k) {
                // The set's numbers are ordinals, so they become file lines through the origins;
                // the loop above has already checked their bounds.
                check(set.origins[static_cast<size_t>(b.lineNum[k])].line() == a.lineNum[k],
                      "a set of one file has that file's lines");
            }
        }
    }
}
