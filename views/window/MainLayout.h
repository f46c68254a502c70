#pragma once

#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/query/Filter.h"
#include "core/query/Sort.h"
#include "core/query/TimeRange.h"

class DataBridge;
class DatePickerView;
class ExcludeMemory;
class GroupingPicker;
class HistogramStrip;
class HLoadingView;
class LogPane;
class LogPaneLink;
class LogView;
class QAction;
class QActionGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QSplitter;
class QTimer;
class QToolButton;
class RangeChip;
class ShownRecords;
class StatusLine;

// The screen a user works in once a file is loaded: the search row with its filter
// settings on top, the histogram strip of the entries over time below it, the list of
// entries below that, the reload badge over the list's top-right corner. It owns the view
// filter and the chosen time range. The list is filtered anew when the filter or the range
// changes or a new list of entries arrives; progress during a reload only redraws the badge.
class MainLayout : public QWidget {
    Q_OBJECT
  public:
    MainLayout(DataBridge& bridge, QWidget* window, QWidget* parent = nullptr);
    ~MainLayout() override;

    const Filter& filter() const { return filter_; }
    int64_t shownCount() const;

    QLineEdit* searchField() const { return search_; }
    QWidget* settingsGroup() const { return settings_; }
    QToolButton* gearButton() const { return gear_; }
    bool searchSettingsOn() const { return searchSettingsOn_; }
    QCheckBox* traceToggle() const { return includeTrace_; }
    QCheckBox* ignoreCaseToggle() const { return ignoreCase_; }
    QCheckBox* errorToggle() const { return showErrors_; }
    QCheckBox* warnToggle() const { return showWarns_; }
    // Under the search row while the list on view comes from a layout without a level field,
    // which lists every entry by itself: the one line that says so. Hidden otherwise.
    QLabel* noLevelsNotice() const { return noLevels_; }
    // Null while the settings are hidden: the picker is made anew each time they open.
    DatePickerView* datePicker() const { return picker_; }
    QLabel* countLabel() const { return count_; }
    LogView* logView() const { return logView_; }
    // Under the list, hidden at first: the file's own lines (FileLinesView.h).
    LogPane* logPane() const { return logPane_; }
    QSplitter* listSplitter() const { return splitter_; }
    // F6: "Log View", which shows or hides the pane (remembered between runs).
    QAction* logViewAction() const;
    HLoadingView* reloadBadge() const { return badge_; }
    QLineEdit* excludeField() const { return exclude_; }
    QCheckBox* regexToggle() const { return regex_; }
    GroupingPicker* groupingPicker() const { return groupingPicker_; }
    // Under the search row: why the search text is not a valid pattern; hidden otherwise.
    QLabel* patternError() const { return patternError_; }
    HistogramStrip* histogramStrip() const { return strip_; }
    RangeChip* rangeChip() const { return chip_; }
    StatusLine* statusLine() const { return statusLine_; }
    // Over the list while the filter leaves none of the records: "No record matches the
    // search".
    QLabel* emptyListLabel() const { return emptyList_; }
    const ShownRecords& shownRecords() const { return *shown_; }
    // Narrows the list to the occurrences inside `range`, or shows the whole span again.
    void setTimeRange(std::optional<TimeRange> range);
    // Adds a term to the exclude field, unless it is there already.
    void addExcludeTerm(const QString& term);
    // Searches for `text`, in the traces when no record's message holds it.
    void searchFor(const QString& text);
    // How many times the list was filtered; lets tests see what does not refilter.
    uint64_t refilterCount() const { return refilters_; }

    // Puts a control of the window's own at the start of the search row.
    void addLeadingControl(QWidget* control);
    // A toggle in the settings group, before the layout picker, that checks and is checked
    // with `action` (the window's menu holds the same command), and is enabled with it.
    QCheckBox* addSettingsToggle(QAction* action);
    // The order of the list, remembered in the program's settings under SORT_KEY. The
    // actions choose it; the window's menu and the sort button of the search row show them.
    static const char* const SORT_KEY;
    SortOrder sortOrder() const { return sort_; }
    void setSortOrder(SortOrder order);
    QList<QAction*> sortActions() const;
    QToolButton* sortButton() const { return sortButton_; }
    // With several files on view: "Files: all", or "Files: 2 of 5" while the list shows what
    // was seen in some of them only; its menu picks them. Hidden for one file.
    QToolButton* filesButton() const { return filesButton_; }
    // Narrows the list to the files of the set on view that are true here (by their number
    // in the set); none, or every one, shows them all. Another set drops the choice.
    void setPickedFiles(std::optional<std::vector<bool>> picked);
    // Ctrl+L: "Go to line or time...", which asks for either in a dialog.
    QAction* goToAction() const { return goToAction_; }
    // What the dialog does: an empty text when the list went there, else why not.
    QString goTo(const struct GoToTarget& target);
    // Another file is on view: an open day picker starts again from its starting day.
    void fileReplaced();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* buildSearchRow();
    void setSearchSettingsOn(bool on);
    // The document model announced a new or grown list.
    void listAnnounced();
    // The list on view grew (appended, or changed): the records at `changed` and those from
    // `first` on are filtered and merged into what is shown, or the list is filtered whole
    // where that cannot be told apart (takeGrowth is false).
    void listGrew(const std::vector<size_t>& changed, size_t first);
    bool takeGrowth(const std::vector<size_t>& changed, size_t first);
    void refilter();
    std::vector<int64_t> filteredPositions() const;
    // Whether the search text can be used; shows or hides the pattern's error.
    bool searchUsable();
    void newList();
    // Before the shown records change: nothing keeps a pointer into them.
    void releaseRecords();
    void updateStrip(const std::vector<int64_t>& listPositions);
    void rescale();
    // Builds the timeline of a new list, once the list has been painted.
    void buildTimeline();
    uint32_t bucketTarget() const;
    void placeBadge();
    void showLevelMode();
    void orderTabs();
    void showSortOrder();
    // The files button and its menu for the list on view; a set other than the one the
    // choice was made for drops it first.
    void showFiles();
    void showFilesChoice();

    DataBridge& bridge_;
    QWidget* window_;
    Filter filter_;
    bool searchSettingsOn_ = false;
    std::unique_ptr<ShownRecords> shown_;
    std::unique_ptr<ExcludeMemory> memory_;
    // Counts the document model's lists the views were set up for; and the file whose
    // exclude terms the field holds.
    uint64_t listVersion_ = 0;
    std::string termsPath_;
    // The version of the shown records the list holds positions into.
    uint64_t shownVersion_ = 0;
    // The filter the list was last filtered with.
    Filter shownFilter_;
    uint64_t refilters_ = 0;
    // The records the strip counts: those of the document model's list that pass the filter,
    // whatever the range; and the filter and list they were found for.
    std::vector<int64_t> stripPositions_;
    Filter stripFilter_;
    uint64_t stripListVersion_ = 0;
    QTimer* rescaleTimer_ = nullptr;
    bool timelinePending_ = false;

    QLineEdit* search_ = nullptr;
    QWidget* settings_ = nullptr;
    QWidget* layoutPicker_ = nullptr;
    QCheckBox* includeTrace_ = nullptr;
    QCheckBox* ignoreCase_ = nullptr;
    QCheckBox* showErrors_ = nullptr;
    QCheckBox* showWarns_ = nullptr;
    QLabel* noLevels_ = nullptr;
    DatePickerView* picker_ = nullptr;
    QToolButton* gear_ = nullptr;
    QLabel* count_ = nullptr;
    QToolButton* sortButton_ = nullptr;
    QActionGroup* sortGroup_ = nullptr;
    QToolButton* filesButton_ = nullptr;
    QMenu* filesMenu_ = nullptr;
    // The files of the set the menu lists, as named, and which files they are (device and
    // inode); empty for one file.
    std::vector<std::string> menuPaths_;
    std::vector<std::pair<uint64_t, uint64_t>> menuFiles_;
    SortOrder sort_ = SortOrder::first;
    QAction* goToAction_ = nullptr;
    QWidget* listArea_ = nullptr;
    LogView* logView_ = nullptr;
    HLoadingView* badge_ = nullptr;
    QLineEdit* exclude_ = nullptr;
    QCheckBox* regex_ = nullptr;
    GroupingPicker* groupingPicker_ = nullptr;
    QLabel* patternError_ = nullptr;
    HistogramStrip* strip_ = nullptr;
    RangeChip* chip_ = nullptr;
    StatusLine* statusLine_ = nullptr;
    QLabel* emptyList_ = nullptr;
    QSplitter* splitter_ = nullptr;
    LogPane* logPane_ = nullptr;
    LogPaneLink* paneLink_ = nullptr;
};
