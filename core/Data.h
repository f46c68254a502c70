#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Dates.h"
#include "File.h"
#include "Filter.h"
#include "Log.h"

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
        numLogsLoaded
    };
    using Observer = std::function<void(Property)>;

    Data();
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

    const std::vector<Log>& logArray() const { return logArray_; }
    // Grows by one each time logArray is replaced, so views can tell a new list.
    uint64_t logArrayVersion() const { return logArrayVersion_; }
    EquatableDate startingDate() const { return startingDate_; }
    void setStartingDate(EquatableDate day) { startingDate_ = day; }
    const LoadingDatesData& loadingDatesData() const { return loadingDatesData_; }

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

    std::vector<int64_t> filterLogs(const Filter& filter) const;
    std::vector<Log> getFilteredLogs(const Filter& filter) const;
    int64_t getNumFilteredLogs(const Filter& filter) const;

    // Flips the details flag of every record with the same text and level.
    void toggleShowDetails(const Log& log);
    std::string getFilePath() const;

    static Log::Title stringToTitle(std::string_view text);
    static std::string getFormattedNumber(int64_t value);

    // Shows a message to the user through UIS; called from background work only.
    using AlertHandler = std::function<void(const std::string& message)>;
    static void setAlertHandler(AlertHandler handler);
    static void alertMessage(const std::string& message);
    // Whether an alert is on screen: its load has not ended until it is dismissed.
    static bool alertShowing();

    // For tests: runs at the start of every entry-parser run's parse, on the run's thread.
    // What it throws is the run's own failure (std::bad_alloc: memory ran out).
    static void setParseHookForTesting(std::function<void()> hook);

    // The status text of a status for this document model.
    std::string toString(Status status) const;

  private:
    void onMain(std::function<void()> step);
    bool spawn(std::function<void()> task);
    void setStatus(Status status);
    void setPercentDatesLoaded(double value);
    void setPercentLogsLoaded(double value);
    void setNumDatesLoaded(int64_t value);
    void setNumLogsLoaded(int64_t value);
    void notify(Property property);

    void openTask(const std::string& filePath, std::optional<EquatableDate> firstDay);
    void loadDates(std::optional<EquatableDate> firstDay);
    void dayScanTask(std::optional<EquatableDate> firstDay);
    // knownEmptyFrom: a line from which an earlier run of the same step back found no entry.
    void startRun(bool stepBack, int64_t knownEmptyFrom);
    void runEntryParser(EquatableDate startingDay, bool stepBack, int64_t knownEmptyFrom,
                        uint64_t generation);
    void failLoad(const std::string& description, std::function<bool()> current = {});
    // alertMessage for a load that may be replaced meanwhile: shown only while still wanted.
    static void alertUnlessSuperseded(const std::string& message,
                                      const std::function<bool()>& current);

    std::shared_ptr<File> file_;
    std::vector<Log> logArray_;
    uint64_t logArrayVersion_ = 0;
    LoadResult loadResult_;
    EquatableDate startingDate_;
    LoadingDatesData loadingDatesData_;
    Status status_ = Status::waiting;
    double percentDatesLoaded_ = 0;
    double percentLogsLoaded_ = 0;
    int64_t numDatesLoaded_ = 0;
    int64_t numLogsLoaded_ = 0;

    std::vector<std::pair<int, Observer>> observers_;
    int nextObserverToken_ = 1;

    // The newest entry-parser run; older runs stop early and publish nothing.
    std::atomic<uint64_t> runGeneration_{0};
    // Background tasks in flight, so destruction waits for them instead of pulling the
    // document model from under them.
    std::atomic<int> activeTasks_{0};
    std::atomic<bool> shuttingDown_{false};
    // Main-queue steps that outlive the document model find this false and do nothing.
    std::shared_ptr<std::atomic<bool>> alive_;
};
