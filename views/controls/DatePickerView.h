#pragma once

#include <QAbstractListModel>
#include <QComboBox>
#include <cstdint>

#include "core/document/Data.h"

class DataBridge;

// The day-range picker's texts and arithmetic, with the current instant passed in.
namespace DatePicker {

// Whole days from `day` to `now`, truncated toward zero.
int64_t daysAgo(EquatableDate day, double now);
// The instant k days before now.
double dateFromToday(int64_t k, double now);
// The UTC calendar day of an instant, "yyyy-MM-dd".
QString dateToString(double date);
// "Today: 2021-03-04 | 1,234 logs" for n = 0, else "2021-03-02: 5,678 logs", counting the
// lines of that day and every later indexed day.
QString pickerText(const LoadingDatesData& index, int64_t n, double now);

}  // namespace DatePicker

// One row per number of days back, from the file's newest day to its oldest. Rows are made
// when the list asks for them, so a file spanning centuries costs nothing up front.
class DayRowsModel : public QAbstractListModel {
    Q_OBJECT
  public:
    DayRowsModel(const Data& data, QObject* parent = nullptr);
    // Takes the index's range and the current instant afresh.
    void refresh();

    int64_t minimumDaysAgo() const { return minimum_; }
    int64_t maximumDaysAgo() const { return maximum_; }
    int rowOf(int64_t days) const;
    int64_t daysAt(int row) const { return minimum_ + row; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // How many row texts were made; lets tests see that only the rows asked for are.
    uint64_t textsMade() const { return textsMade_; }

  private:
    const Data& data_;
    mutable uint64_t textsMade_ = 0;
    double now_ = 0;
    int64_t minimum_ = 0;
    int64_t maximum_ = -1;
};

// The pop-up list of starting days in the search row's settings. Choosing a row moves the
// starting day there and parses the entries again; it is usable only while loaded.
class DatePickerView : public QComboBox {
    Q_OBJECT
  public:
    DatePickerView(DataBridge& bridge, int64_t numberDaysToLoad, QWidget* parent = nullptr);

    int64_t numberDaysToLoad() const { return numberDaysToLoad_; }
    DayRowsModel* rows() const { return model_; }
    // Picks the row for `days` as the user would.
    void choose(int64_t days);

    void showPopup() override;
    // From the widest of the row texts' shapes, not from every row: a file spanning
    // centuries has millions of them.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  private:
    void refresh();
    void applySelection();

    DataBridge& bridge_;
    DayRowsModel* model_ = nullptr;
    int64_t numberDaysToLoad_ = 0;
    // The document's starting day when the picker last looked.
    EquatableDate seenStartingDate_;
};
