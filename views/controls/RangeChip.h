#pragma once

#include <QString>
#include <QWidget>
#include <optional>

#include "core/query/TimeRange.h"

class QLabel;
class QToolButton;

// The chosen time range, shown as a chip with a button that clears it; hidden while no range
// is chosen, so that nothing narrows the list out of sight.
class RangeChip : public QWidget {
    Q_OBJECT
  public:
    explicit RangeChip(QWidget* parent = nullptr);

    void setRange(const std::optional<TimeRange>& range);
    QString text() const;
    QToolButton* clearButton() const { return clear_; }

    // A range in the display formatters' style: "March 4, 2021 at 10:00 AM – 10:05 AM", the
    // day written once when both ends fall on it, seconds shown when an end needs them.
    static QString describe(const TimeRange& range);

  signals:
    void cleared();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QLabel* label_ = nullptr;
    QToolButton* clear_ = nullptr;
};
