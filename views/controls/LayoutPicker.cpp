/*
 * Lets the user choose how the file's lines are read, from the presets, the custom layout in use
 * or a new pattern. The list is rebuilt by refresh when the status changes, and a pick runs from
 * onActivated to choose, which stores the layout for the file and reloads the data unless it is
 * already loaded that way. The settings keep a layout's name and, apart from it, the last custom
 * pattern per file. The dialog parses its field at every edit and hands back the parsed layout.
 */
#include "views/controls/LayoutPicker.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QUrl>
#include <QVBoxLayout>

#include "views/controls/PrefixedComboBox.h"
#include "views/window/DataBridge.h"
#include "views/style/Palette.h"

const char* const LayoutPicker::CUSTOM_ITEM = "Custom...";

namespace {

const char* const CHOICE_GROUP = "Layouts";
const char* const PATTERN_GROUP = "Custom layouts";
// A custom pattern is shown cut to this many characters; the whole one is its tooltip.
const int SHOWN_PATTERN = 32;

// A path as one settings key: its slashes would otherwise open groups.
QString keyOf(const std::string& path) {
    // /var/log/a.log becomes %2Fvar%2Flog%2Fa.log; the encoded text is plain ASCII, so Latin-1
    // holds it.
    return QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(path)));
}

QString itemText(const Layout& layout) {
    const QString name = QString::fromStdString(layout.name());
    if (layout.isPreset() || name.size() <= SHOWN_PATTERN) {
        return name;
    }
    return name.left(SHOWN_PATTERN - 1) + QChar(0x2026);
}


}  // namespace

LayoutPicker::LayoutPicker(DataBridge& bridge, QWidget* parent) : QWidget(parent), bridge_(bridge) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    combo_ = new PrefixedComboBox(QStringLiteral("Layout: "), this);
    combo_->setCursor(Qt::PointingHandCursor);
    combo_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    combo_->setToolTip(QStringLiteral("How the lines of the file are read"));
    row->addWidget(combo_);
    connect(combo_, &QComboBox::activated, this, &LayoutPicker::onActivated);
    connect(&bridge_, &DataBridge::statusChanged, this, &LayoutPicker::refresh);
    refresh();
}

void LayoutPicker::refresh() {
    const Layout& current = bridge_.data().layout();
    // Clearing and filling the combo box changes its current index; the blocker keeps those
    // signals in.
    const QSignalBlocker blocker(combo_);
    combo_->clear();
    for (const std::string& name : Layout::presetNames()) {
        combo_->addItem(QString::fromStdString(name), QString::fromStdString(name));
    }
    // The data of an entry is the layout's full name, as its text may be cut. A name not among the
    // presets is a custom layout, which gets an entry of its own.
    int index = combo_->findData(QString::fromStdString(current.name()));
    if (index < 0) {
        combo_->addItem(itemText(current), QString::fromStdString(current.name()));
        index = combo_->count() - 1;
        combo_->setItemData(index, QString::fromStdString(current.pattern()), Qt::ToolTipRole);
    }
    // Added without data, which is how onActivated tells it from a layout with the same text.
    combo_->addItem(QString::fromLatin1(CUSTOM_ITEM));
    combo_->setCurrentIndex(index);
}

void LayoutPicker::onActivated(int index) {
    const Data& data = bridge_.data();
    if (combo_->itemText(index) == QLatin1String(CUSTOM_ITEM) &&
        !combo_->itemData(index).isValid()) {
        // The dialog starts from the last custom pattern of this file, else from the pattern in
        // use. The standard and the json layout start from the log4j preset instead.
        QString start = rememberedPattern(data.getFilePath());
        if (start.isEmpty()) {
            start = QString::fromStdString(data.layout().isStandard() ||
                                                   data.layout().kind() == Layout::Kind::json
                                               ? Layout::preset("log4j")->pattern()
                                               : data.layout().pattern());
        }
        CustomLayoutDialog dialog(start, window());
        if (dialog.exec() == QDialog::Accepted && dialog.layout()) {
            choose(*dialog.layout());
        }
        // Needed after Cancel too: the combo box stands on the custom entry by now and must show
        // the layout in use again.
        refresh();
        return;
    }
    std::string error;
    if (auto layout = Layout::fromText(combo_->itemData(index).toString().toStdString(), error)) {
        choose(*layout);
    }
}

void LayoutPicker::choose(const Layout& layout) {
    Data& data = bridge_.data();
    // Stored before the check below, so picking the layout already in use is remembered as well.
    remember(data.getFilePath(), layout);
    // During a reload the layout on view may not be the one that reload reads with.
    if (layout == data.layout() && data.status() == Data::Status::loaded) {
        return;
    }
    data.reloadWithLayout(layout);
}

QString LayoutPicker::fittedText(const QFontMetrics& metrics, const QString& prefix,
                                 const QString& name, int room) {
    const QString full = prefix + name;
    // The prefix goes before the name is cut: where "Layout: log4j" does not fit, the result is
    // "log4j", elided only if that is too wide as well.
    if (metrics.horizontalAdvance(full) <= room) {
        return full;
    }
    return metrics.elidedText(name, Qt::ElideRight, room);
}

std::optional<Layout> LayoutPicker::rememberedLayout(const std::string& path) {
    QSettings settings(QStringLiteral("Quorvane"), QStringLiteral("Quorvane"));
    settings.beginGroup(QLatin1String(CHOICE_GROUP));
    const QString text = settings.value(keyOf(path)).toString();
    // Nothing is stored for the file; text that does not parse also ends as no layout.
    if (text.isEmpty()) {
        return std::nullopt;
    }
    std::string error;
    return Layout::fromText(text.toStdString(), error);
}

void LayoutPicker::remember(const std::string& path, const Layout& layout) {
    if (path.empty()) {
        return;
    }
    QSettings settings(QStringLiteral("Quorvane"), QStringLiteral("Quorvane"));
    settings.setValue(QLatin1String(CHOICE_GROUP) + QLatin1Char('/') + keyOf(path),
                      QString::fromStdString(layout.name()));
    // A preset leaves the earlier pattern in place, so the dialog can offer it again later.
    if (!layout.isPreset()) {
        settings.setValue(QLatin1String(PATTERN_GROUP) + QLatin1Char('/') + keyOf(path),
                          QString::fromStdString(layout.pattern()));
    }
}

QString LayoutPicker::rememberedPattern(const std::string& path) {
    QSettings settings(QStringLiteral("Quorvane"), QStringLiteral("Quorvane"));
    return settings.value(QLatin1String(PATTERN_GROUP) + QLatin1Char('/') + keyOf(path)).toString();
}

CustomLayoutDialog::CustomLayoutDialog(const QString& pattern, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Custom layout"));
    auto* column = new QVBoxLayout(this);
    auto* intro =
        new QLabel(QStringLiteral("Conversion pattern, as in log4j or logback, for example\n"
                                  "%d{yyyy-MM-dd HH:mm:ss,SSS} %-5p [%t] %c - %m"),
                   this);
    intro->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(intro);
    field_ = new QLineEdit(pattern, this);
    field_->setMinimumWidth(460);
    column->addWidget(field_);
    error_ = new QLabel(this);
    error_->setWordWrap(true);
    QPalette palette = error_->palette();
    palette.setColor(QPalette::WindowText, Palette::uiRed());
    error_->setPalette(palette);
    column->addWidget(error_);
    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    column->addWidget(buttons_);
    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(field_, &QLineEdit::textChanged, this, &CustomLayoutDialog::check);
    // The field's first text was set before the connection, so it is checked by hand; the error
    // label and the buttons must exist by then.
    check();
}

void CustomLayoutDialog::check() {
    std::string error;
    // The message, the OK button and the layout come from one parse, so OK can be pressed only
    // while there is a layout to return.
    layout_ = Layout::fromPattern(field_->text().toStdString(), error);
    error_->setText(layout_ ? QString() : QString::fromStdString(error));
    buttons_->button(QDialogButtonBox::Ok)->setEnabled(layout_.has_value());
}
