#pragma once

#include <QAbstractScrollArea>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/query/Filter.h"
#include "views/list/LineView.h"
#include "core/records/Log.h"

class File;

// Where the list's records come from: the document model in the program, a hand-built
// vector in tests. The list never copies records; it holds positions into records().
class LogSource {
  public:
    virtual ~LogSource() = default;
    virtual const std::vector<Log>& records() const = 0;
    // The id by which the list keeps the record at `position` of records() open: the id of
    // the whole record it shows (a record trimmed to a range keeps its whole record's).
    virtual int64_t openIdAt(size_t position) const { return records()[position].id(); }
    // The open ids of every record with the text and level of `log`, which open and close
    // together; of the whole list, also where a range shows only part of it.
    virtual std::vector<int64_t> alikeIds(const Log& log) const;
    virtual std::string filePath() const = 0;
    // The files of a list of several (RecordList.h), whose lines are ordinals; none for one
    // file's.
    virtual std::shared_ptr<const SetFiles> setFiles() const { return nullptr; }
    // The text filePath() names, as it was read; none where it is not known.
    virtual std::shared_ptr<const File> file() const { return nullptr; }
    // The rows' charts; none draws none.
    virtual const RowTimeline* rowTimeline() const { return nullptr; }
};

// The scrolling list of entries. Virtualized: it knows the height of every row without
// building it (closed rows are all alike, open ones are few), and builds and positions row
// widgets only for the rows in view, reusing them as the list scrolls. Rows are keyed by the
// record's id, so a row that stays in the list keeps its widget, its open details and its
// selected line when the list is filtered anew, and when the records are replaced by others
// that hold it (a followed list that grew, a reload): that state is the view's own, by id,
// never a flag in the records. The view reads the records only through its source, which
// holds them; it lets go of every pointer into them before the source replaces them
// (recordsAboutToBeReplaced) and finds its rows anew after (recordsReplaced).
class QMenu;

class LogView : public QAbstractScrollArea {
    Q_OBJECT
  public:
    static constexpr int TOP_PADDING = 10;
    static constexpr int RIGHT_PADDING = 10;

    explicit LogView(LogSource& source, QWidget* parent = nullptr);
    ~LogView() override;

    // The records to show, as ascending positions into source.records().
    void setPositions(std::vector<int64_t> positions);
    // source.records() is about to be replaced: the built rows let go of its records.
    void recordsAboutToBeReplaced();
    // source.records() was replaced: positions, widths and built rows start afresh; the open
    // records, the selected lines and the current record are kept by id.
    void recordsReplaced(std::vector<int64_t> positions);
    // source.records() only grew: the records at `changed` (ascending) gained occurrences
    // and those from `first` on are new; the others are as they were, at the same positions
    // and ids. Only those are measured for the columns, which can only widen.
    void recordsGrew(std::vector<int64_t> positions, const std::vector<size_t>& changed,
                     size_t first);
    // Another file: nothing open, selected or current any more.
    void forgetRecords();
    // Highlighting follows the filter's search text and case mode.
    void setFilter(const Filter& filter);

    size_t rowCount() const { return positions_.size(); }
    const std::vector<int64_t>& positions() const { return positions_; }
    const Log& recordAt(size_t row) const;
    // The row widgets that exist right now; only the rows in view are built.
    std::vector<LineView*> builtRows() const;
    LineView* builtRowFor(int64_t id) const;
    std::optional<size_t> currentRow() const;
    void setCurrentRow(size_t row);
    // Whether the details of a row are open.
    bool rowIsOpen(size_t row) const;
    // The selected line of a record's details: the first line until one is chosen.
    int64_t selectedLineOf(const Log& log) const;

    // Go to: the row of the record with the first occurrence at or after `line` (a zero-based
    // line of the file), or at or after `instant` (seconds since 1970), becomes the current
    // row, opened with that occurrence selected and scrolled into view. False when no record
    // on view has one.
    bool goToLine(int64_t line);
    bool goToTime(double instant);

    // Opens or closes the details of a row, as a click on its header does.
    void toggleRow(size_t row);
    void scrollToRow(size_t row);
    // The top of a row in content coordinates.
    int64_t rowTop(size_t row) const;
    int64_t contentHeight() const;
    // The least width at which an open row's parts all fit side by side.
    int minimumRowWidth() const;
    // The rows' charts changed (another timeline or range): draw them anew.
    void chartsChanged();
    // The menu a row's header offers: "Hide entries like this" and "Hide process NAME", which
    // ask for an exclude term. The caller owns it.
    // `line`: the occurrence whose placeholder values the menu offers to exclude or search
    // (a record grouped by template); none takes the record's first.
    QMenu* rowMenu(const Log& log, QWidget* parent, std::optional<int64_t> line = std::nullopt);
    // What the menu a row's header opens adds to rowMenu(): "Show in log", which shows the
    // occurrence in the log view (occurrenceChosen).
    void addShowInLog(QMenu* menu, const Log& log, std::optional<int64_t> line);

  signals:
    void excludeRequested(const QString& term);
    void searchRequested(const QString& text);
    // An occurrence was chosen in a record's details (or "Show in log" in its menu, or a
    // double click, which `reveal` the log view): the record by its id, and the line.
    void occurrenceChosen(int64_t id, int64_t line, bool reveal);
    // The current row's record, by its id.
    void currentRecordChanged(int64_t id);

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    void showOccurrence(size_t row, int64_t line);
    struct OpenRow {
        size_t row;
        int extra;            // the details panel's height
        int64_t extraBefore;  // sum of the panels of earlier open rows
    };

    void rebuildOpenRows();
    int rowHeight(size_t row) const;
    size_t rowAt(int64_t y) const;
    int detailsHeight(const Log& log);
    void layoutRows();
    void updateScrollBar();
    void computeColumns();
    // Widens the columns for the records at these positions, as computeColumns would.
    void widenColumns(const std::vector<size_t>& positions);
    static size_t blocksFor(size_t count);
    LineView* takeRow();
    void onHeaderClicked(LineView* view);
    void onLineSelected(LineView* view, int64_t line);
    void openTerminal(LineView* view, int64_t line);
    void moveCurrent(int64_t delta);

    LogSource& source_;
    Filter filter_;
    RowColumns columns_;
    std::vector<int64_t> positions_;
    std::vector<OpenRow> openRows_;
    // The records whose details are open, by their open ids (LogSource::openIdAt).
    std::unordered_set<int64_t> openIds_;
    // Chosen lines of records whose selection the user changed, by id.
    std::unordered_map<int64_t, int64_t> selectedLines_;
    // Details heights by id, for the selected line they were measured with.
    std::unordered_map<int64_t, std::pair<int64_t, int>> detailsHeights_;
    QSize measuredFor_;
    std::unordered_map<int64_t, LineView*> built_;
    std::vector<LineView*> spare_;
    std::optional<int64_t> currentId_;
    std::optional<size_t> currentRow_;
    bool layingOut_ = false;
    // From recordsAboutToBeReplaced to recordsReplaced.
    bool replacing_ = false;
    // The columns are measured on the records before rows are laid out with them.
    bool columnsStale_ = true;
    // What they were measured from: the highest count and the processes, whose widest
    // width stops at MAX_PROCESS_WIDTH.
    size_t maxCount_ = 1;
    std::unordered_set<std::string> processes_;
    int processWidth_ = 0;
};
