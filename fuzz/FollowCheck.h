#pragma once

// The check of the follow fuzz target, also run by the regular tests on the saved inputs.
// The bytes are a script of appends, cuts and rotations (rename and create, copytruncate,
// rewritten in place, replaced by a rename) applied to a real file in a private folder that
// the document model follows. After each step the file watcher must have said "look again",
// the model looks, and its records, day index and numbers must be those of a fresh load of
// the text it should hold now, from the same day. What it should hold is worked out here from
// the follow's rules, on the bytes of the file: the text read so far, grown by the complete
// lines added to the same file, or the file that replaced it once that holds a complete
// dated line.
//
// Script: the first byte picks the watcher's mode (bit 0: polling alone), how many of the
// steps that follow make the file before it is loaded (bits 1-3) and whether the default
// layout is chosen rather than found in the file (bit 4); then steps, each an
// operation byte (low three bits the kind, the next four a parameter, the high bit: no look
// after it) and the bytes it reads. Kind 7 with a parameter below 8 is the user's: a day
// picked, or a record's details opened or closed.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Reference.h"
#include "core/base/Diagnostics.h"
#include "core/document/Data.h"
#include "core/document/RecordList.h"
#include "core/document/Dispatch.h"
#include "core/document/Follow.h"
#include "core/input/Decompress.h"
#include "core/input/FileWatcher.h"

namespace followcheck {

using ref::check;

// Main-queue steps and background tasks run on the check's thread when it drains them, main
// steps first; the document model's own watcher may post main steps from its thread.
class InlineDispatcher : public Dispatcher {
  public:
    InlineDispatcher() { installDispatcher(this); }
    ~InlineDispatcher() override {
        drain();
        installDispatcher(nullptr);
    }
    void postMain(Task task) override {
        std::lock_guard lock(mutex_);
        main_.push_back(std::move(task));
    }
    void postBackground(Task task) override {
        std::lock_guard lock(mutex_);
        background_.push_back(std::move(task));
    }
    // Only background tasks call it, and they run on the check's thread.
    void runMainAndWait(Task task) override { task(); }

    void drain() {
        for (;;) {
            Task task;
            {
                std::lock_guard lock(mutex_);
                std::deque<Task>& from = !main_.empty() ? main_ : background_;
                if (from.empty()) {
                    return;
                }
                task = std::move(from.front());
                from.pop_front();
            }
            task();
        }
    }

  private:
    std::mutex mutex_;
    std::deque<Task> main_;
    std::deque<Task> background_;
};

// A private folder, removed with everything in it when the check ends, also by a
// disagreement (the fuzz target's handler removes it before the run aborts).
class Folder {
  public:
    Folder() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") +
                              "/quorvane-fuzz-follow-XXXXXX";
        check(::mkdtemp(pattern.data()) != nullptr, "mkdtemp");
        path_ = pattern;
        current() = path_;
    }
    ~Folder() {
        removeCurrent();
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    const std::string& path() const { return path_; }

    // The folder of the check under way, if any.
    static std::string& current() {
        static std::string path;
        return path;
    }
    static void removeCurrent() {
        if (!current().empty()) {
            std::error_code ec;
            std::filesystem::remove_all(current(), ec);
            current().clear();
        }
    }

  private:
    std::string path_;
};

struct Reader {
    std::string_view in;
    size_t at = 0;
    bool done() const { return at >= in.size(); }
    uint8_t byte() { return at < in.size() ? static_cast<uint8_t>(in[at++]) : 0; }
    std::string_view take(size_t n) {
        n = std::min(n, in.size() - at);
        const std::string_view s = in.substr(at, n);
        at += n;
        return s;
    }
};

// One line in the default layout, from two bytes and a message read from the script: a day
// of four, an hour, a level (ERROR, WARN, INFO, FATAL, DEBUG or one the grammar does not
// know), a process of two and a few message bytes.
inline std::string datedLine(Reader& in) {
    static const char* const LEVELS[] = {"ERROR", "WARN", "INFO", "FATAL", "DEBUG", "odd"};
    const uint8_t a = in.byte();
    const uint8_t b = in.byte();
    const std::string_view message = in.take(in.byte() % 12);
    std::string line = "2021-03-0" + std::to_string(4 + (a & 3)) + " " +
                       std::to_string(10 + b % 14) + ":0" + std::to_string(b % 10) + ":00,000 [" +
                       LEVELS[(a >> 2) % 6] + "] [main] [" + ((a & 0x80) ? "Gate" : "Worker") +
                       "] - ";
    line.append(message);
    line.push_back('\n');
    return line;
}

struct Identity {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const Identity&) const = default;
};

// What the watcher compares when it polls.
struct Stat {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    int64_t mtime = 0, ctime = 0;
    bool operator==(const Stat&) const = default;
};

inline Stat statOf(const std::string& path) {
    struct stat s {};
    if (::stat(path.c_str(), &s) != 0) {
        return {};
    }
    return {true,
            s.st_dev,
            s.st_ino,
            s.st_size,
            s.st_mtim.tv_sec * 1'000'000'000LL + s.st_mtim.tv_nsec,
            s.st_ctim.tv_sec * 1'000'000'000LL + s.st_ctim.tv_nsec};
}

// The clock that stamps the times of files, in nanoseconds: it moves a tick of a few
// milliseconds at a time.
inline int64_t coarseNow() {
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &t);
    return t.tv_sec * 1'000'000'000LL + t.tv_nsec;
}

// Polling tells a change by the file's identity, size and times, so a file cut back to the
// size it had within the same tick looks as it did. Each step waits until the clock has
// passed the last write of the step before and the file's own times (which may be finer
// than the tick and a little ahead of it), so whatever it writes is stamped later than
// anything the watcher saw.
inline void waitForTheNextTick(int64_t last) {
    while (coarseNow() <= last) {
        ::usleep(200);
    }
}

inline std::optional<std::string> readWhole(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string out;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        check(n >= 0, "read the followed file");
        if (n == 0) {
            break;
        }
        out.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

inline void writeAll(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        check(n > 0, "write the followed file");
        done += static_cast<size_t>(n);
    }
}

// Opens with `flags` (and O_CREAT), writes, closes: a writer's whole visit to the file.
inline void writeFile(const std::string& path, int flags, std::string_view bytes) {
    const int fd = ::open(path.c_str(), flags | O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    check(fd >= 0, "open the followed file for writing");
    writeAll(fd, bytes);
    ::close(fd);
}

// Whether a file that replaced the followed one is loaded in its place: a complete line that
// the layout dates, or a megabyte of text.
inline bool worthLoading(std::string_view text, const Layout& layout) {
    if (text.size() >= (size_t{1} << 20)) {
        return true;
    }
    for (size_t begin = 0;;) {
        const size_t end = text.find('\n', begin);
        if (end == std::string_view::npos) {
            return false;
        }
        if (layout.dayOf(text.substr(begin, end - begin))) {
            return true;
        }
        begin = end + 1;
    }
}

// What the followed list must have been parsed from, and what it expects next.
struct Model {
    std::string text;
    Identity identity;

    enum class Change { none, appended, replaced };
    // The follow's rules for the file as it is now: the same file (identity, at least as
    // long, the same first 4,096 bytes and the same 256 before the end of the text) grows by
    // its complete lines; another file, or one cut or rewritten, replaces the text once it is
    // worth loading; a file that is gone changes nothing.
    Change apply(const std::optional<std::string>& now, const Identity& id, const Layout& layout) {
        if (!now) {
            return Change::none;
        }
        const size_t head = std::min<size_t>(4096, text.size());
        const size_t tail = std::min<size_t>(256, text.size());
        const bool same = id == identity && now->size() >= text.size() &&
                          now->compare(0, head, text, 0, head) == 0 &&
                          now->compare(text.size() - tail, tail, text, text.size() - tail, tail) == 0;
        if (!same) {
            if (!worthLoading(*now, layout)) {
                return Change::none;
            }
            text = *now;
            identity = id;
            return Change::replaced;
        }
        const size_t end = now->rfind('\n');
        if (end == std::string::npos || end < text.size()) {
            return Change::none;
        }
        // Only what was added is read: a change in the middle of a long text stays unseen.
        text += now->substr(text.size(), end + 1 - text.size());
        return Change::appended;
    }
};

// Diagnostic lines, from any thread.
struct DiagnosticLines {
    std::mutex mutex;
    std::vector<std::string> lines;
    size_t count(std::string_view prefix) {
        std::lock_guard lock(mutex);
        return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](auto& l) {
            return l.rfind(prefix, 0) == 0;
        }));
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
};

// Follows the document model's announcements of its list as a view does, and checks that they
// keep their contract: the list a view builds from them is the model's, a grown list keeps the
// old records at their positions by id, and the records said to have changed are exactly those
// that differ.
class ListShadow {
  public:
    explicit ListShadow(Data& data) : data_(data), list_(data.records()) {
        data.addListObserver([this](const ListChange& change) { told(change); });
    }
    // At the end of a step: what the announcements gave is the model's list.
    void settle() {
        if (grownFrom_) {
            checkGrowth({});
        }
        check(list_ == data_.records(), "the announcements give the list on view");
    }

  private:
    void told(const ListChange& change) {
        switch (change.kind) {
            case ListChange::Kind::aboutToBeReplaced:
                check(!grownFrom_ && data_.records() == list_,
                      "about to be replaced: the old list");
                break;
            case ListChange::Kind::replaced:
                check(!grownFrom_ && data_.records() != list_, "replaced: a new list");
                list_ = data_.records();
                break;
            case ListChange::Kind::appended:
                check(!grownFrom_ && change.count > 0 && change.first == list_->logs.size() &&
                          change.first + change.count == data_.records()->logs.size(),
                      "appended: the records after the old ones");
                grownFrom_ = std::exchange(list_, data_.records());
                break;
            case ListChange::Kind::changed:
                // With no position only when nothing was appended either.
                check(!change.positions.empty() || !grownFrom_, "changed: some record");
                if (!grownFrom_) {
                    grownFrom_ = std::exchange(list_, data_.records());
                }
                checkGrowth(change.positions);
                break;
        }
    }
    void checkGrowth(const std::vector<size_t>& positions) {
        const std::vector<Log>& before = grownFrom_->logs;
        const std::vector<Log>& after = list_->logs;
        check(after.size() >= before.size(), "a grown list is no shorter");
        check(std::is_sorted(positions.begin(), positions.end()), "changed positions ascend");
        for (size_t i = 0; i < before.size(); ++i) {
            check(before[i].id() == after[i].id(), "a grown list keeps its records in place");
            const bool named = std::binary_search(positions.begin(), positions.end(), i);
            check(named == !(before[i] == after[i]), "changed names the records that differ");
        }
        grownFrom_.reset();
    }

    Data& data_;
    Records list_;
    Records grownFrom_;
};

// The followed model against a fresh load of `text` (in memory, as the file holds it) read
// in the layout on view, from the day on view.
inline void compareWithFreshLoad(const Data& followed, const std::string& text,
                                 InlineDispatcher& dispatcher, DiagnosticLines& diagnostics,
                                 bool printedFollow) {
    const int fd = memfd_create("quorvane-fuzz-follow", MFD_CLOEXEC);
    check(fd >= 0, "memfd_create");
    writeAll(fd, text);
    Data fresh;
    fresh.setLayoutChoice(followed.layout());
    fresh.loadFile("/proc/self/fd/" + std::to_string(fd), followed.startingDate());
    dispatcher.drain();
    ::close(fd);
    check(fresh.status() == Data::Status::loaded, "a fresh load of the followed text");
    // Colour codes written after the load stay in the followed lines until a reload takes
    // them out, as a fresh load does: such a text is not compared.
    if (const auto file = fresh.file(); file && file->unwrapped()) {
        return;
    }
    check(followed.logArray() == fresh.logArray(), "followed records");
    check(followed.loadingDatesData() == fresh.loadingDatesData(), "followed day index");
    const Data::LoadResult a = followed.loadResult(), b = fresh.loadResult();
    check(a.lines == b.lines && a.logs == b.logs && a.discarded == b.discarded,
          "followed load numbers");
    if (printedFollow) {
        check(diagnostics.last("Follow result") ==
                  "Follow result, lines: " + std::to_string(b.lines) +
                      ", logs: " + std::to_string(b.logs) +
                      ", discarded: " + std::to_string(b.discarded),
              "follow result line");
    }
}

// Every global the check sets, set back when it ends.
struct Settings {
    explicit Settings(DiagnosticLines& diagnostics) {
        setDiagnosticSink([&diagnostics](std::string_view line) {
            std::lock_guard lock(diagnostics.mutex);
            diagnostics.lines.emplace_back(line);
        });
    }
    ~Settings() {
        setDiagnosticSink([](std::string_view) {});
    }
};

// The watcher on, as the window has it, no wait between two looks, and the alerts kept.
inline Services followServices(std::vector<std::string>& alerts) {
    Services given;
    given.alert = [&alerts](const std::string& message) { alerts.push_back(message); };
    given.followWatcher = true;
    given.followInterval = std::chrono::milliseconds(0);
    return given;
}

constexpr size_t MAX_STEPS = 24;
constexpr size_t MAX_FILE = 12 * 1024;
// A watcher that misses a change never calls: this long is a fault, not a slow machine.
constexpr auto WATCHER_PATIENCE = std::chrono::seconds(10);

}  // namespace followcheck

inline void checkFollow(std::string_view bytes) {
    using namespace followcheck;
    Reader in{bytes};
    const uint8_t mode = in.byte();
    const bool polling = (mode & 1) != 0;
    size_t beforeLoad = (mode >> 1) & 7;
    const bool chosenLayout = (mode & 0x10) != 0;

    Folder folder;
    const std::string path = folder.path() + "/app.log";
    const std::string rotated = path + ".1";
    const std::string replacement = path + ".new";

    DiagnosticLines diagnostics;
    std::vector<std::string> alerts;
    const Settings settings(diagnostics);
    InlineDispatcher dispatcher;

    std::mutex mutex;
    std::condition_variable called;
    uint64_t calls = 0;
    std::optional<FileWatcher> watcher;
    Model model;
    std::optional<Data> data;
    std::optional<ListShadow> shadow;
    bool loaded = false;
    size_t steps = 0;
    int64_t lastWrite = 0;

    // Applies one operation; false when it changed nothing on disk.
    const auto operate = [&](uint8_t op) {
        const uint8_t kind = op & 7;
        const uint8_t param = (op >> 3) & 15;
        std::optional<std::string> now = readWhole(path);
        const size_t size = now ? now->size() : 0;
        const auto keep = [&] { return now ? now->substr(0, size * param / 16) : std::string(); };
        switch (kind) {
            case 0: {  // append lines, one or a burst of them
                const std::string line = datedLine(in);
                // A burst of 80 lines passes the 4,096 bytes whose sameness the follow
                // checks; longer files would only make each load slower.
                const size_t repeat = param < 12 ? 1 : param < 15 ? size_t{4} << (param - 12) : 80;
                std::string text;
                for (size_t k = 0; k < repeat && size + text.size() + line.size() <= MAX_FILE;
                     ++k) {
                    text += line;
                }
                if (text.empty()) {
                    return false;
                }
                writeFile(path, O_APPEND, text);
                return true;
            }
            case 1: {  // append bytes: parts of lines, traces, anything
                const std::string_view text = in.take(1 + (param + in.byte()) % 24);
                if (text.empty() || size + text.size() > MAX_FILE) {
                    return false;
                }
                writeFile(path, O_APPEND, text);
                return true;
            }
            case 2:  // cut in place
                if (!now) {
                    return false;
                }
                check(::truncate(path.c_str(), static_cast<off_t>(size * param / 16)) == 0,
                      "truncate");
                return true;
            case 3:  // rename and create, or rename alone (the file is gone until a write)
                if (!now) {
                    return false;
                }
                check(::rename(path.c_str(), rotated.c_str()) == 0, "rename");
                if ((param & 1) == 0) {
                    writeFile(path, O_TRUNC, "");
                }
                return true;
            case 4:  // copytruncate
                if (!now) {
                    return false;
                }
                writeFile(rotated, O_TRUNC, *now);
                check(::truncate(path.c_str(), 0) == 0, "truncate");
                return true;
            case 5: {  // rewritten in place: a part kept, or one byte changed, then a line
                std::string text = keep();
                if ((param & 8) && now && !now->empty()) {
                    // The byte is counted from the end, in steps of (param & 7) + 1: the
                    // follow compares the first bytes and the last ones of what it read.
                    text = *now;
                    const size_t back = size_t{in.byte()} * ((param & 7) + 1);
                    char& c = text[text.size() - 1 - std::min(back, text.size() - 1)];
                    c = c == 'X' ? 'Y' : 'X';
                }
                text += datedLine(in);
                if (text.size() > MAX_FILE) {
                    return false;
                }
                writeFile(path, O_TRUNC, text);
                return true;
            }
            case 6: {  // replaced by a rename over it, as editors save
                const std::string text = keep() + datedLine(in);
                if (text.size() > MAX_FILE) {
                    return false;
                }
                writeFile(replacement, O_TRUNC, text);
                check(::rename(replacement.c_str(), path.c_str()) == 0, "rename over");
                return true;
            }
            default:  // deleted
                if (!now || param < 8) {
                    return false;
                }
                check(::unlink(path.c_str()) == 0, "unlink");
                return true;
        }
    };

    while (!in.done() && steps < MAX_STEPS) {
        if (beforeLoad > 0) {
            --beforeLoad;
            operate(in.byte());
            continue;
        }
        if (!loaded) {
            loaded = true;
            const std::optional<std::string> text = readWhole(path);
            if (!text || detectEncoding(text->substr(0, 16)) != Encoding::plain) {
                return;
            }
            data.emplace(followServices(alerts));
            shadow.emplace(*data);
            if (chosenLayout) {
                data->setLayoutChoice(Layout());
            }
            data->loadFile(path);
            dispatcher.drain();
            if (data->status() != Data::Status::loaded) {
                // No dated line: nothing is loaded, nothing followed.
                check(!alerts.empty(), "a load that ends without a list says why");
                dispatcher.drain();
                return;
            }
            if (const auto file = data->file(); file && file->unwrapped()) {
                return;
            }
            const Stat s = statOf(path);
            lastWrite = std::max({coarseNow(), s.mtime, s.ctime});
            model.text = *text;
            model.identity = {s.exists, s.dev, s.ino};
            FileWatcher::Timing timing;
            timing.minInterval = std::chrono::milliseconds(0);
            timing.events = !polling;
            timing.poll = polling ? std::chrono::milliseconds(1) : std::chrono::minutes(10);
            watcher.emplace(
                path,
                [&] {
                    std::lock_guard lock(mutex);
                    ++calls;
                    called.notify_all();
                },
                timing);
            data->setFollowing(true);
            dispatcher.drain();
            check(data->isFollowingFile(), "a plain file is followed");
            shadow->settle();
            compareWithFreshLoad(*data, model.text, dispatcher, diagnostics, false);
            continue;
        }

        // One step: operations up to the first that asks for a look.
        ++steps;
        if (polling) {
            waitForTheNextTick(lastWrite);
        }
        const Stat before = statOf(path);
        uint64_t callsBefore = 0;
        {
            std::lock_guard lock(mutex);
            callsBefore = calls;
        }
        bool touched = false;
        // What the user does (kind 7, parameter below 8) ends a step.
        bool userAction = false;
        uint8_t op = 0;
        do {
            op = in.byte();
            userAction = (op & 7) == 7 && ((op >> 3) & 15) < 8;
            if (!userAction) {
                touched = operate(op) || touched;
            }
        } while ((op & 0x80) && !userAction && !in.done());
        // The other user actions (the details of a record) are the views' own.
        const bool chooseDay = userAction && ((op >> 3) & 15) < 4;
        const Stat written = statOf(path);
        lastWrite = std::max({coarseNow(), written.mtime, written.ctime});
        const std::optional<std::string> now = readWhole(path);
        if (now && detectEncoding(now->substr(0, 16)) != Encoding::plain) {
            // Decoded files are not followed; the other targets fuzz their loads.
            break;
        }
        // Polling sees a change only where the file's identity, size or times differ from
        // what it saw last, and a file that is gone looks like any file gone before: it may
        // have looked in the middle of the step before, between a rename and a create.
        const bool mustCall = polling ? !(written == before) && written.exists : touched;
        if (mustCall) {
            std::unique_lock lock(mutex);
            check(called.wait_for(lock, WATCHER_PATIENCE, [&] { return calls > callsBefore; }),
                  "the file watcher said nothing of a change");
        }
        // A file that replaced the followed one is judged in the layout on view before it.
        const Layout layout = data->layout();
        const uint64_t version = data->logArrayVersion();
        const size_t followResults = diagnostics.count("Follow result");
        const size_t replacements = diagnostics.count("Followed file replaced");
        if (chooseDay) {
            // The user picks a day of the index: the list is parsed again from it, and the
            // follow goes on from the new list.
            const std::vector<EquatableDate>& days = data->loadingDatesData().shortDatesList;
            data->setStartingDate(days[((op >> 3) & 15) % days.size()]);
            data->loadLogs();
            dispatcher.drain();
        } else if (userAction && !data->logArray().empty()) {
            in.byte();
        }
        data->followCheck();
        dispatcher.drain();
        shadow->settle();

        // A file whose text had colour codes or a container's wrapping taken out is read once
        // and not followed: the rest of the script says nothing about following.
        if (const auto file = data->file(); file && file->unwrapped()) {
            return;
        }
        const Stat s = statOf(path);
        const Model::Change change = model.apply(now, {s.exists, s.dev, s.ino}, layout);
        check(alerts.empty(), "no alert while following");
        check(data->status() == Data::Status::loaded, "the followed list stays on view");
        check(data->isFollowingFile(), "the file is still followed");
        check((diagnostics.count("Followed file replaced") > replacements) ==
                  (change == Model::Change::replaced),
              "a replaced file is loaded again, and only then");
        if (!chooseDay) {
            check((diagnostics.count("Follow result") > followResults) ==
                      (change == Model::Change::appended),
                  "appended lines are followed, and only then");
            check((data->logArrayVersion() != version) == (change != Model::Change::none),
                  "the list changes when the file does, and only then");
        }
        compareWithFreshLoad(*data, model.text, dispatcher, diagnostics,
                             change == Model::Change::appended);
    }
    if (data) {
        // The model stops its watcher; what that posted meanwhile finds it gone.
        shadow.reset();
        data.reset();
        dispatcher.drain();
    }
    watcher.reset();
}
