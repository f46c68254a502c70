#pragma once

#include <QWidget>
#include <memory>

#include "core/records/Grouping.h"

class DataBridge;
class QComboBox;
class QSettings;

// What makes lines one record, in the settings group: "Group: Digits | Templates". A change
// parses the list on view again, and is kept for the next run (like the appearance).
class GroupingPicker : public QWidget {
    Q_OBJECT
  public:
    explicit GroupingPicker(DataBridge& bridge, QWidget* parent = nullptr);

    QComboBox* comboBox() const { return combo_; }

    // The grouping kept from an earlier run (digits at first), in the program's settings
    // or the given ones.
    static Grouping remembered(std::unique_ptr<QSettings> settings = nullptr);
    static void remember(Grouping grouping, std::unique_ptr<QSettings> settings = nullptr);

  private:
    void choose(Grouping grouping);

    DataBridge& bridge_;
    QComboBox* combo_ = nullptr;
};
