#pragma once

#include <QWidget>
#include <cstdint>
#include <memory>
#include <vector>

#include "Filter.h"

class DataBridge;
class DatePickerView;
class HLoadingView;
class LogView;
class QCheckBox;
class QLabel;
class QLineEdit;
class QToolButton;

// The screen a user works in once a file is loaded: the search row with its filter
// settings on top, the list of entries below it, the reload badge over the list's top-right
// corner. It owns the view filter. The list is filtered anew when the filter changes or a
// new list of entries arrives; progress during a reload only redraws the badge.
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
    // Null while the settings are hidden: the picker is made anew each time they open.
    DatePickerView* datePicker() const { return picker_; }
    QLabel* countLabel() const { return count_; }
    LogView* logView() const { return logView_; }
    HLoadingView* reloadBadge() const { return badge_; }
    // How many times the list was filtered; lets tests see what does not refilter.
    uint64_t refilterCount() const { return refilters_; }

    // Puts a control of the window's own at the start of the search row.
    void addLeadingControl(QWidget* control);
    // Another file is on view: an open day picker starts again from its starting day.
    void fileReplaced();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    class Source;

    QWidget* buildSearchRow();
    void setSearchSettingsOn(bool on);
    void onStatusChanged();
    void refilter();
    std::vector<int64_t> filteredPositions() const;
    void placeBadge();

    DataBridge& bridge_;
    QWidget* window_;
    Filter filter_;
    bool searchSettingsOn_ = false;
    std::unique_ptr<Source> source_;
    uint64_t shownVersion_ = 0;
    // The filter the list was last filtered with.
    Filter shownFilter_;
    uint64_t refilters_ = 0;

    QLineEdit* search_ = nullptr;
    QWidget* settings_ = nullptr;
    QCheckBox* includeTrace_ = nullptr;
    QCheckBox* ignoreCase_ = nullptr;
    QCheckBox* showErrors_ = nullptr;
    QCheckBox* showWarns_ = nullptr;
    DatePickerView* picker_ = nullptr;
    QToolButton* gear_ = nullptr;
    QLabel* count_ = nullptr;
    QWidget* listArea_ = nullptr;
    LogView* logView_ = nullptr;
    HLoadingView* badge_ = nullptr;
};
