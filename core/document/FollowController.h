#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/document/Data.h"

class AppendMerge;
class FileWatcher;
struct FollowParse;
struct RecordGrowth;
struct SetFollowState;
struct SetFollowUpdate;

// The document model's follow of the open file: a watcher says when to look, a look and the
// parse of what it found run in the background, and a main-queue step swaps the result into
// the model. One per document model, which it belongs to; main queue, except where said.
class FollowController {
  public:
    explicit FollowController(Data& model) : model_(model) {}
    ~FollowController() { stop(); }
    FollowController(const FollowController&) = delete;
    FollowController& operator=(const FollowController&) = delete;

    // A copy of a run's records, made on the run's thread, for a follow of its list to merge
    // added lines into; none when memory ran out. Any thread.
    static std::shared_ptr<AppendMerge> keep(const std::vector<Log>& records,
                                             std::shared_ptr<const File> file, int64_t startLine,
                                             int64_t discarded,
                                             std::shared_ptr<const Layout> layout, bool allLevels,
                                             Grouping grouping);
    // The copy of the list about to be put on view, which start() takes when it follows it.
    void handOver(std::shared_ptr<AppendMerge> kept) { handed_ = std::move(kept); }
    // The same for a set: its files and their own records, kept by its load.
    void handOverSet(std::shared_ptr<SetFollowState> kept) { handedSet_ = std::move(kept); }

    void setOn(bool on);
    bool on() const { return on_; }
    // Whether the open file is being watched right now.
    bool watching() const { return session_ != nullptr; }
    // The paths being watched: the open file's, or those of the files of a set (and the paths
    // rotations left, where the next files are awaited).
    std::vector<std::string> watchedPaths() const;
    // Starts following the list on view, when following is on and the file can be followed.
    void start();
    void stop();
    // Looks at the followed file now, as a change the watcher saw does.
    void check();

  private:
    struct Session;
    using SessionPtr = std::shared_ptr<Session>;
    // The look in the background: holds the load context and the session, never the model.
    static void look(const Data::Context& context, const SessionPtr& session,
                     std::shared_ptr<const LoadingDatesData> index,
                     std::shared_ptr<const Layout> layout, EquatableDate day,
                     std::chrono::steady_clock::time_point notBefore, bool allLevels);
    // In the background: the records of `file`, the followed text with lines added, merged
    // into the records kept, or parsed whole when they cannot be.
    static FollowParse parseAdded(const SessionPtr& session, const std::shared_ptr<File>& file,
                                  const LoadingDatesData& index,
                                  const std::shared_ptr<const Layout>& layout, EquatableDate day,
                                  bool allLevels, Grouping grouping);
    void publish(const SessionPtr& session, std::shared_ptr<File> file, FollowParse parsed);
    // A set's look in the background, and its result put on view.
    static void lookSet(const Data::Context& context, const SessionPtr& session,
                        std::chrono::steady_clock::time_point notBefore);
    void publishSet(const SessionPtr& session, SetFollowUpdate update);
    void watch(const SessionPtr& session, std::vector<std::string> paths);
    void lookDone(const SessionPtr& session, bool again);

    Data& model_;
    bool on_ = false;
    std::shared_ptr<AppendMerge> handed_;
    std::shared_ptr<SetFollowState> handedSet_;
    SessionPtr session_;
};
