#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/document/Dispatch.h"
#include "core/document/LoadRequest.h"
#include "core/document/Services.h"
#include "core/base/WorkContext.h"
#include "core/input/File.h"
#include "core/layout/Dates.h"
#include "core/layout/Layout.h"
#include "core/records/Grouping.h"
#include "core/records/LogTitle.h"

class FollowController;
struct Filter;
struct ListChange;
struct Log;
struct ParseRequest;
struct RecordList;
struct SetFiles;
// A published list of records (core/document/RecordList.h, which the users of its records
// include).
using Records = std::shared_ptr<const RecordList>;

// The document model: the open file, its per-day index, the starting day, the parsed
// records, the loading status and its progress counters. Published properties are written
// only on the main queue and notify every observer on every write, also of an equal value.
class Data {
  public:
    enum class Status { waiting, loading_file, loading_dates, loading_logs, loaded, reloading };
    static std::string_view rawValue(Status status);

    enum class Property {
        status,
        percentDatesLoaded,
        percentLogsLoaded,
        numDatesLoaded,
        numLogsLoaded,
        fileStage,
        percentFileLoaded
    };
    using Observer = std::function<void(Property)>;

    explicit Data(Services services = {});
    ~Data();
    Data(const Data&) = delete;
    Data& operator=(const Data&) = delete;

    // Observers are called on the main queue.
    int addObserver(Observer observer);
    void removeObserver(int token);

    Status status() const { return status_; }
    double percentDatesLoaded() const { return percentDatesLoaded_; }
    double percentLogsLoaded() const { return percentLogsLoaded_; }
    int64_t numDatesLoaded() const { return numDatesLoaded_; }
    int64_t numLogsLoaded() const { return numLogsLoaded_; }
    // While the status is loading_file: whether the file is only read, or decompressed or
    // decoded first, and how far that has come (0 to 100, of the bytes the stage takes in).
    FileStage fileStage() const { return fileStage_; }
    double percentFileLoaded() const { return percentFileLoaded_; }

    // The list on view, as published (RecordList.h): an empty list before the first load.
    // Hold it to keep its records, and all they refer to, past the next announcement.
    const Records& records() const { return records_; }
    // Its records, valid until the next announcement.
    const std::vector<Log>& logArray() const;
    // Grows by one with every list published, replaced or grown. For tests and benchmarks
    // that wait for a list: views are told (addListObserver).
    uint64_t logArrayVersion() const { return logArrayVersion_; }
    // Called on the main queue with every announcement of the list (RecordList.h gives the
    // order); the tokens are those of addObserver, and removeObserver takes either.
    using ListObserver = std::function<void(const ListChange&)>;
    int addListObserver(ListObserver observer);
    EquatableDate startingDate() const { return startingDate_; }
    // A day set here counts as chosen by the user: a reload keeps it (see reload()).
    void setStartingDate(EquatableDate day) {
        startingDate_ = day;
        startingDateChosen_ = true;
    }
    const LoadingDatesData& loadingDatesData() const { return *loadingDatesData_; }

    // The numbers of the newest "Load logs result" line.
    struct LoadResult {
        int64_t lines = 0;
        int64_t logs = 0;
        int64_t discarded = 0;
    };
    LoadResult loadResult() const { return loadResult_; }

    // Starts a load; only while the status is waiting. With firstDay set, the entries are
    // parsed from that day without stepping back, as if it were chosen in the day picker.
    void loadFile(const std::string& filePath,
                  std::optional<EquatableDate> firstDay = std::nullopt);
    // Parses the entries again from startingDate.
    void loadLogs(bool stepBack = false);

    // Opens another file whatever the status, on the main queue: every run in flight is
    // superseded (it stops early and publishes nothing), the model goes back to waiting with
    // an empty list, an empty index and its counters at zero, and a load of `filePath`
    // starts as loadFile would. With keepDay set and inside the new file's range of days,
    // the entries are parsed from that day, as if it were chosen in the day picker.
    void reopen(const std::string& filePath, std::optional<EquatableDate> keepDay = std::nullopt);
    // reopen() of the open file, keeping a starting day the user chose. Only while the list
    // is on view (loaded or reloading), and never for standard input, which cannot be read
    // twice; returns whether a load started.
    bool reload();

    // Opens several files as one list, whatever the status, as reopen() does one: each file
    // is read and dated on its own, the days are those of all of them, and a kind seen in two
    // files is one record (SetLoad.h). A file that cannot be loaded is left out and named in
    // one alert after the others are on view. Following a set follows each of its plain
    // files (SetFollow.h); the day picker, a layout, "All levels" and reload() read the whole
    // set again.
    void loadSet(std::vector<std::string> paths);
    // The files of the set on view or being loaded, as named; empty for one file.
    const std::vector<std::string>& setPaths() const { return setPaths_; }
    // Adds files to the list on view: one file becomes a set of it and `paths` after it, a
    // set gains them at its end (a log and its rotated files in the rotation's order). The
    // new set is read with the list on view until it is replaced, from the starting day on
    // view where the new set holds it. A file already among them (by any of its names) adds
    // nothing; a file that cannot be loaded is named in one alert, and when none of the added
    // ones can, the list on view stays as it was. Only while a list is on view, never to
    // standard input alone; returns whether a load started.
    bool addFiles(const std::vector<std::string>& paths);

    // The layout every later load reads its file with; nothing detects it from the file.
    void setLayoutChoice(std::optional<Layout> choice) { layoutChoice_ = std::move(choice); }
    const std::optional<Layout>& layoutChoice() const { return layoutChoice_; }
    // Asked when a load starts, on its caller's queue, for the layout of a file when no
    // choice is set (the window remembers one per file); nothing detects it.
    using LayoutForFile = std::function<std::optional<Layout>(const std::string& path)>;
    void setLayoutForFile(LayoutForFile find) { layoutForFile_ = std::move(find); }
    // The layout of the file on view (the default until a file is indexed). Read on the main
    // queue from loading_logs on.
    const Layout& layout() const { return *layout_; }
    // Reads the loaded file again with another layout, as a reload: the newest load is
    // superseded, the days are scanned anew in the background and the entries parsed from
    // the last day, with the list on view until the new one replaces it. Main queue, while
    // the file is indexed or its list on view; reload() afterwards keeps this choice.
    void reloadWithLayout(std::optional<Layout> choice);
    // What makes lines one record in every later parse (Templates.h): digits at first. Read
    // by the runs on their own threads; loadLogs() afterwards parses the list on view again.
    void setGrouping(Grouping grouping) { context_->grouping.store(grouping); }
    Grouping grouping() const { return context_->grouping.load(); }
    // The first line the layout dates, or when there is none the first line with text: what
    // the lines of a file look like when no line matched.
    std::string firstDatedLine() const;
    // Its index; -1 when the file has no line with text.
    int64_t firstDatedLineIndex() const;

    // For the window: a file with text but no line the layout dates ends its load with an
    // empty list on view instead of the "Unrecognized file contents" alert, so that another
    // layout can be chosen for it. Off at first (the report keeps the alert and its exit
    // code). Set before the first load.
    void setListsUnrecognizedFiles(bool on) { context_->listsUnrecognized.store(on); }
    // The list on view is such a file's. Main queue.
    bool listIsUnrecognized() const { return listUnrecognized_; }

    // "All levels": every entry is listed, INFO, DEBUG, TRACE and those without a level too,
    // not only ERROR, WARN and FATAL. Off at first. Runs started from then on parse with it;
    // set while a list is on view (or being parsed), the entries are parsed again as a reload,
    // from the starting day the user chose, else from the last day as a load does. Main queue.
    void setAllLevels(bool on);
    bool allLevels() const { return context_->allLevels.load(); }
    // How the list on view was parsed: with every level, because of the setting or because its
    // layout has no level field, which lists every entry by itself. Main queue.
    bool listsAllLevels() const { return listAllLevels_; }
    bool listHasNoLevels() const { return listWithoutLevels_; }

    std::vector<int64_t> filterLogs(const Filter& filter) const;
    std::vector<Log> getFilteredLogs(const Filter& filter) const;
    int64_t getNumFilteredLogs(const Filter& filter) const;

    std::string getFilePath() const;
    // The open file as it was read; none before a load has read one.
    std::shared_ptr<const File> file() const { return file_; }
    // The text on view (decoded, for an archive) in bytes and lines, of every file of a set;
    // zero before a file.
    int64_t fileTextBytes() const;
    int64_t fileLineCount() const;

    static LogTitle stringToTitle(std::string_view text);
    static std::string getFormattedNumber(int64_t value);

    // Shows a message to the user with the alert of the model's services, on the main queue
    // of its dispatcher, and returns when it is dismissed; called from background work only.
    void alertMessage(const std::string& message) const;
    // Whether an alert of this model is on screen: its load has not ended until it is
    // dismissed.
    bool alertShowing() const;

    // Follows the open file while its list is on view: complete lines appended to it are
    // taken into the records, which are then those a fresh load of the file from the
    // starting day gives ("Follow result, lines: N, logs: R, discarded: D" is printed, and
    // the new list is announced as appended and changed records where it only grew, else as
    // a replacement, with the status loaded again after); a file rotated,
    // cut or written anew is loaded again as reload() does. Updates come at most ten times a
    // second, each parsed in the background. Off at first; standard input and decoded files
    // (archives, UTF-16, container logs and text with colour codes, Unwrap.h) are never
    // followed. A set follows each of its plain files so, its list being what a fresh load
    // of the set from the starting day gives; a rotated file of it stays on view under its new
    // name and the file made in its place is read beside it (SetFollow.h). Main queue.
    void setFollowing(bool on);
    bool following() const;
    // Whether the open file is being watched right now.
    bool isFollowingFile() const;
    // The paths being watched: the open file's, or a set's plain files' (the names they have
    // now, after a rotation) and the paths where rotations left the next file to come.
    std::vector<std::string> followedPaths() const;
    // Looks at the followed file now, as a change the watcher saw does.
    void followCheck();

    // The status text of a status for this document model.
    std::string toString(Status status) const;
    // The status text of a stage of loading_file.
    static std::string toString(FileStage stage);

  private:
    void setStatus(Status status);
    void setPercentDatesLoaded(double value);
    void setPercentLogsLoaded(double value);
    void setNumDatesLoaded(int64_t value);
    void setNumLogsLoaded(int64_t value);
    void setFileProgress(FileStage stage, double percent);
    void notify(Property property);
    // The two ways a list is published, each announced to the list observers before the
    // status that goes with it (RecordList.h). The old list is let go in the background, so
    // that freeing millions of records never holds up the main queue.
    void replaceList(std::vector<Log> logs, std::shared_ptr<const File> file,
                     std::shared_ptr<const SetFiles> set = nullptr);
    // `next` holds the first `first` records of the list on view, by id, at their positions;
    // `changed` (ascending, each below `first`) those of them that differ.
    void growList(Records next, size_t first, std::vector<size_t> changed);
    void announce(const ListChange& change);

    // What one load was asked for, and which load it is; its tasks hand it on, and never
    // read another load's.
    struct LoadJob {
        LoadRequest request;
        uint64_t load = 0;
        // For files added to a list on view: the files of that list, whose list stays when
        // the set loads only them.
        std::vector<std::string> onView;
    };
    using Dates = std::shared_ptr<const LoadingDatesData>;
    using LayoutPtr = std::shared_ptr<const Layout>;
    // What a model holds before any file is indexed.
    static const Dates& noDates();
    static const LayoutPtr& noLayout();

    uint64_t beginLoad();
    bool loadIsCurrent(uint64_t load) const { return context_->loadIsCurrent(load); }
    void startLoad(LoadJob job);
    // The layout a load of `path` reads with: the choice, else the one remembered for it.
    std::optional<Layout> layoutFor(const std::string& path) const;
    // `opened`: the file already read, which the load takes instead of opening the path.
    // Supersedes every run in flight and empties the model, as a new file's load begins;
    // returns the new load. Also drops the set, which loadSet() names afterwards.
    uint64_t resetForLoad();
    // Reads the set on view again with `request` (its day and layout), its list staying on
    // view while the status is loaded; `paths` (with `onView`, the files of that list) reads
    // another set in its place.
    void rerunSet(LoadRequest request);
    void rerunSet(LoadRequest request, std::vector<std::string> paths,
                  std::vector<std::string> onView);
    void reopenWith(const std::string& filePath, std::optional<EquatableDate> keepDay,
                    std::optional<Layout> layout, std::shared_ptr<File> opened = nullptr);

    struct LoadContext;
    using Context = std::shared_ptr<LoadContext>;
    template <typename Numbers>
    class ProgressPump;
    // The background tasks of a load, each a stage of the pipeline (core/document/Load.h).
    // They hold the context, never the model: what they publish goes through main-queue
    // steps that the context hands the model to while it lives.
    static void openTask(const Context& context, const LoadJob& job);
    static void setLoadTask(const Context& context, const std::vector<std::string>& paths,
                            const LoadJob& job);
    static void loadDates(const Context& context, std::shared_ptr<File> file, const LoadJob& job);
    static void dayScanTask(const Context& context, const std::shared_ptr<File>& file,
                            const LoadJob& job);
    // The run reads the index and the layout it was started with: a layout reload replaces
    // both on the main queue while older runs may still be reading them.
    static void startRun(const Context& context, std::shared_ptr<File> file, Dates dates,
                         LayoutPtr layout, ParseRequest run, uint64_t load);
    static void runEntryParser(const Context& context, const std::shared_ptr<File>& file,
                               const Dates& dates, const LayoutPtr& layout, const ParseRequest& run,
                               uint64_t generation);
    // `alert`: what the user is told, when it is more than "Failed to open file:" and the path.
    static void failLoad(const Context& context, const std::string& path,
                         const std::string& description, std::function<bool()> current,
                         const std::string& alert = {});
    // Starts following the list on view, when following is on and the file can be followed.
    void startFollowing();
    void stopFollowing();

    // Written on the main queue only; background tasks work on the file and the index
    // they were handed, so a reopen can drop these while old tasks still run.
    std::shared_ptr<File> file_;
    std::vector<std::string> setPaths_;
    Records records_;
    uint64_t logArrayVersion_ = 0;
    LoadResult loadResult_;
    EquatableDate startingDate_;
    bool startingDateChosen_ = false;
    Dates loadingDatesData_;
    std::optional<Layout> layoutChoice_;
    LayoutForFile layoutForFile_;
    // The choice of the newest load, which reload() reads with again.
    std::optional<Layout> loadChoice_;
    LayoutPtr layout_;
    Status status_ = Status::waiting;
    double percentDatesLoaded_ = 0;
    double percentLogsLoaded_ = 0;
    int64_t numDatesLoaded_ = 0;
    int64_t numLogsLoaded_ = 0;
    FileStage fileStage_ = FileStage::opening;
    double percentFileLoaded_ = 0;

    // How the list on view was parsed (the settings themselves are the context's, which the
    // runs read as they start).
    bool listAllLevels_ = false;
    bool listWithoutLevels_ = false;
    bool listUnrecognized_ = false;

    // Follows the list on view; it reaches into the model's state, which it replaces as a
    // load's final step does.
    friend class FollowController;
    std::unique_ptr<FollowController> follow_;

    std::vector<std::pair<int, Observer>> observers_;
    std::vector<std::pair<int, ListObserver>> listObservers_;
    int nextObserverToken_ = 1;

    // What the background tasks and the main-queue steps of every load share with the
    // document model. They hold it by a shared_ptr, never the model by its address: a step
    // still queued when the model is destroyed finds `alive` false and touches nothing else.
    struct LoadContext : std::enable_shared_from_this<LoadContext> {
        LoadContext(Data* model, Services given) : owner(model), services(std::move(given)) {}
        // Queues a step that is handed the model, unless the model is gone by then.
        void onMain(std::function<void(Data&)> step);
        // The same, for a step that does nothing once its load has been superseded.
        void onLoad(uint64_t load, std::function<void(Data&)> step);
        // Runs a background task that the model's destruction waits for; false when the
        // system has no thread for it.
        bool spawn(Task task);
        // Counts a new entry-parser run, only while its load is the newest.
        std::optional<uint64_t> beginRun(uint64_t load);
        bool loadIsCurrent(uint64_t load) const { return loadGeneration.load() == load; }
        bool runIsCurrent(uint64_t run) const { return runGeneration.load() == run; }
        // The same as callables that keep the context, for work that outlives this call.
        std::function<bool()> loadCurrent(uint64_t load);
        std::function<bool()> runCurrent(uint64_t run);
        // Shows a load's failure with the services' alert, only while `current` (if any) says
        // the load is still wanted.
        void alert(const std::string& message, const std::function<bool()>& current) const;
        // Where the model's work says its lines and how it is cut: its tasks, its main-queue
        // steps and the calls that start work run in it.
        WorkContext work() const { return {services.diagnostics, services.tuning}; }

        // Read on the main queue only, and only while `alive`.
        Data* const owner;
        const Services services;
        // The model's alerts on screen.
        mutable std::atomic<int> alertsShowing{0};
        // The newest load and the newest entry-parser run; older ones stop early and publish
        // nothing. A run starts only while its load is the newest (checked and counted under
        // the mutex), so a superseded load can never start a run that outranks the new one's.
        std::mutex generationMutex;
        std::atomic<uint64_t> loadGeneration{0};
        std::atomic<uint64_t> runGeneration{0};
        // Background tasks in flight, so destruction waits for them instead of pulling the
        // document model from under them.
        std::atomic<int> activeTasks{0};
        std::atomic<bool> shuttingDown{false};
        // Cleared on the main queue as the model is destroyed.
        std::atomic<bool> alive{true};
        // The settings every run reads as it starts, on whichever queue starts it.
        std::atomic<bool> allLevels{false};
        std::atomic<Grouping> grouping{Grouping::digits};
        std::atomic<bool> listsUnrecognized{false};
        // Whether following is on: a run then keeps a copy of its records, made on its own
        // thread, for the follow to merge added lines into.
        std::atomic<bool> following{false};
    };
    Context context_;
};
