/*
 * Shows the two groupings in a combo box and applies the user's pick. A pick goes through choose,
 * which sets the grouping on the shared data, stores it and has the entries loaded again if a list
 * is on view. The static pair remembered and remember only touch the settings, so the kept
 * grouping can be read without a picker.
 */
#include "views/controls/GroupingPicker.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QSettings>

#include "views/controls/PrefixedComboBox.h"
#include "views/settings/ProgramSettings.h"
#include "views/window/DataBridge.h"

namespace {
const char* const KEY = "Search/grouping";
}  // namespace

GroupingPicker::GroupingPicker(DataBridge& bridge, QWidget* parent)
    : QWidget(parent), bridge_(bridge) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    combo_ = new PrefixedComboBox(QStringLiteral("Group: "), this);
    combo_->setCursor(Qt::PointingHandCursor);
    combo_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // The data of an entry is its enum value, which the activated handler casts back. The tooltips
    // and the starting index below count on Digits being at 0 and Templates at 1.
    combo_->addItem(QStringLiteral("Digits"), static_cast<int>(Grouping::digits));
    combo_->addItem(QStringLiteral("Templates"), static_cast<int>(Grouping::templates));
    combo_->setItemData(0, QStringLiteral("One row per message apart from its digits"),
                        Qt::ToolTipRole);
    combo_->setItemData(1,
                        QStringLiteral("One row per message template: ids, names and other "
                                       "values that vary are placeholders"),
                        Qt::ToolTipRole);
    combo_->setToolTip(QStringLiteral("What makes lines one row"));
    combo_->setCurrentIndex(bridge_.data().grouping() == Grouping::templates ? 1 : 0);
    row->addWidget(combo_);
    // activated comes from the user's picks only, so setting the index in code does not start a
    // load.
    connect(combo_, &QComboBox::activated, this,
            [this](int index) { choose(static_cast<Grouping>(combo_->itemData(index).toInt())); });
}

void GroupingPicker::choose(Grouping grouping) {
    Data& data = bridge_.data();
    // Picking the entry already shown also emits activated; nothing is stored or loaded for it.
    if (data.grouping() == grouping) {
        return;
    }
    data.setGrouping(grouping);
    remember(grouping);
    // The list on view is parsed again from its starting day; one being loaded is already
    // reading with the grouping it started with, and the next load reads with this one.
    if (data.status() == Data::Status::loaded || data.status() == Data::Status::reloading) {
        data.loadLogs();
    }
}

Grouping GroupingPicker::remembered(std::unique_ptr<QSettings> settings) {
    settings = settingsOrProgram(std::move(settings));
    // A missing or unknown name gives digits.
    return groupingFromName(settings->value(QLatin1String(KEY)).toString().toStdString())
        .value_or(Grouping::digits);
}

void GroupingPicker::remember(Grouping grouping, std::unique_ptr<QSettings> settings) {
    settings = settingsOrProgram(std::move(settings));
    // Stored by name, so the setting does not depend on the enum's numbers.
    settings->setValue(QLatin1String(KEY),
                       QString::fromUtf8(groupingName(grouping).data(),
                                         static_cast<qsizetype>(groupingName(grouping).size())));
}
