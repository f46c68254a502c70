#include "views/controls/DatePickerView.h"

#include <QApplication>
#include <QDateTime>
#include <QListView>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleOptionComboBox>
#include <QTimeZone>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <limits>

#include "views/window/DataBridge.h"
#include "views/style/Palette.h"

namespace DatePicker {

int64_t daysAgo(EquatableDate day, double now) {
    const double seconds = now - day.d;
    if (!std::isfinite(seconds) || std::fabs(seconds) > 9e18) {
        return 0;
    }
    // Rounded down, not toward zero: a day after today (a log stamped ahead of this clock)
    // would otherwise count as today and its row could not be chosen.
    return static_cast<int64_t>(std::floor(seconds / SECONDS_PER_DAY));
}

double dateFromToday(int64_t k, double now) {
    return now - static_cast<double>(k * SECONDS_PER_DAY);
}

QString dateToString(double date) {
    const auto seconds = static_cast<qint64>(std::floor(date));
    return QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc()).toString("yyyy-MM-dd");
}

QString pickerText(const LoadingDatesData& index, int64_t n, double now) {
    if (n == 0) {
        return "Today: " + dateToString(now) + " | " +
               QString::fromStdString(Data::getFormattedNumber(index.occurancesAt(now))) + " logs";
    }
    const double day = dateFromToday(n, now);
    return dateToString(day) + ": " +
           QString::fromStdString(
               Data::getFormattedNumber(index.occurancesAfterAndIncluding(day))) +
           " logs";
}

}  // namespace DatePicker

namespace {

class DropDownStyle : public QProxyStyle {
  public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returned) const override {
        if (hint == QStyle::SH_ComboBox_Popup) {
            return 0;
        }
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }
};

}  // namespace

DayRowsModel::DayRowsModel(const Data& data, QObject* parent)
    : QAbstractListModel(parent), data_(data) {
    refresh();
}

void DayRowsModel::refresh() {
    beginResetModel();
    now_ = currentInstant();
    const std::vector<EquatableDate>& days = data_.loadingDatesData().shortDatesList;
    if (days.empty()) {
        minimum_ = 0;
        maximum_ = -1;
    } else {
        // Days out of order in the file can make the first day the newer one: list the
        // range between the two either way.
        const int64_t first = DatePicker::daysAgo(days.front(), now_);
        const int64_t last = DatePicker::daysAgo(days.back(), now_);
        minimum_ = std::min(first, last);
        maximum_ = std::max(first, last);
    }
    endResetModel();
}

int DayRowsModel::rowOf(int64_t days) const {
    return days < minimum_ || days > maximum_ ? -1 : static_cast<int>(days - minimum_);
}

int DayRowsModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() || maximum_ < minimum_) {
        return 0;
    }
    return static_cast<int>(
        std::min<int64_t>(maximum_ - minimum_ + 1, std::numeric_limits<int>::max()));
}

QVariant DayRowsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const int64_t days = daysAt(index.row());
    switch (role) {
        case Qt::DisplayRole:
            ++textsMade_;
            return DatePicker::pickerText(data_.loadingDatesData(), days, now_);
        case Qt::UserRole:
            return QVariant::fromValue<qlonglong>(days);
        case Qt::ForegroundRole: {
            const EquatableDate day =
                LoadingDatesData::convertToShortDate(DatePicker::dateFromToday(days, now_));
            if (day == data_.startingDate()) {
                return Palette::uiGreen();
            }
            return {};
        }
        default:
            return {};
    }
}

DatePickerView::DatePickerView(DataBridge& bridge, int64_t numberDaysToLoad, QWidget* parent)
    : QComboBox(parent),
      bridge_(bridge),
      numberDaysToLoad_(numberDaysToLoad),
      seenStartingDate_(bridge.data().startingDate()) {
    // A list that drops below the box shows a screenful of rows; the list that the style
    // would lay over the box measures and places every row first, which takes seconds for
    // a file spanning centuries.
    // One for all pickers, living as long as the application, so no picker outlives its style.
    static QPointer<DropDownStyle> dropDown;
    if (dropDown == nullptr) {
        dropDown = new DropDownStyle(QApplication::style()->name());
        dropDown->setParent(QApplication::instance());
    }
    setStyle(dropDown);
    model_ = new DayRowsModel(bridge_.data(), this);
    setModel(model_);
    setCursor(Qt::PointingHandCursor);
    if (auto* list = qobject_cast<QListView*>(view())) {
        list->setUniformItemSizes(true);
        // Rows are placed a batch at a time between paints, so the list shows at once.
        list->setLayoutMode(QListView::Batched);
        list->setBatchSize(50000);
    }
    setMaxVisibleItems(20);
    connect(&bridge_, &DataBridge::statusChanged, this, &DatePickerView::refresh);
    connect(this, &QComboBox::activated, this, [this](int row) {
        numberDaysToLoad_ = model_->daysAt(row);
        applySelection();
    });
    // The chosen day's colour is kept in the box's own palette.
    Palette::follow(this, [this] { refresh(); });
}

void DatePickerView::refresh() {
    model_->refresh();
    const Data& data = bridge_.data();
    // The starting day can move without the picker (a new layout parses from the last day):
    // once loaded, the picker names the day the list was parsed from.
    if (data.status() == Data::Status::loaded && !(data.startingDate() == seenStartingDate_)) {
        seenStartingDate_ = data.startingDate();
        const double now = currentInstant();
        const EquatableDate named = LoadingDatesData::convertToShortDate(
            DatePicker::dateFromToday(numberDaysToLoad_, now));
        if (!(named == seenStartingDate_)) {
            numberDaysToLoad_ = DatePicker::daysAgo(seenStartingDate_, now);
        }
    }
    setCurrentIndex(model_->rowOf(numberDaysToLoad_));
    setEnabled(bridge_.data().status() == Data::Status::loaded);
    // The closed box shows the chosen row in the colour it has in the list.
    QPalette palette = this->palette();
    const QVariant color = model_->data(model_->index(currentIndex()), Qt::ForegroundRole);
    palette.setColor(QPalette::ButtonText,
                     color.isValid() ? color.value<QColor>()
                                     : QApplication::palette().color(QPalette::ButtonText));
    setPalette(palette);
    // The counts grow as a followed file does; the box widens with its text.
    updateGeometry();
}

QSize DatePickerView::sizeHint() const {
    // Rows differ only in their digits, and the newest and the oldest row hold the longest
    // texts; with every digit as wide as the widest, no row is wider.
    const QFontMetrics metrics = fontMetrics();
    QChar widestDigit = u'0';
    for (QChar digit = u'0'; digit <= u'9'; digit = QChar(digit.unicode() + 1)) {
        if (metrics.horizontalAdvance(digit) > metrics.horizontalAdvance(widestDigit)) {
            widestDigit = digit;
        }
    }
    int width = metrics.horizontalAdvance(u'x') * 12;
    for (const int row : {0, model_->rowOf(0), count() - 1, currentIndex()}) {
        if (row < 0 || row >= count()) {
            continue;
        }
        QString text = itemText(row);
        for (QChar& c : text) {
            c = c.isDigit() ? widestDigit : c;
        }
        width = std::max(width, metrics.horizontalAdvance(text));
    }
    QStyleOptionComboBox option;
    initStyleOption(&option);
    const QSize contents(width, std::max(metrics.height(), 14) + 2);
    return style()->sizeFromContents(QStyle::CT_ComboBox, &option, contents, this);
}

QSize DatePickerView::minimumSizeHint() const {
    return sizeHint();
}

void DatePickerView::showPopup() {
    // The rows name days relative to now, which may have moved on since they were made.
    const QSignalBlocker blocker(this);
    refresh();
    QComboBox::showPopup();
    // The list places its rows a batch at a time; a chosen row far down is brought into view
    // once its batch is placed.
    QAbstractItemView* list = view();
    const QModelIndex chosen = list->currentIndex();
    if (!chosen.isValid() || !list->visualRect(chosen).isEmpty()) {
        return;
    }
    auto* wait = new QTimer(this);
    connect(wait, &QTimer::timeout, this, [list, chosen, wait] {
        if (!list->isVisible() || list->currentIndex() != chosen) {
            wait->deleteLater();
        } else if (!list->visualRect(chosen).isEmpty()) {
            list->scrollTo(chosen, QAbstractItemView::PositionAtCenter);
            wait->deleteLater();
        }
    });
    wait->start(0);
}

void DatePickerView::choose(int64_t days) {
    const int row = model_->rowOf(days);
    if (row >= 0) {
        setCurrentIndex(row);
        emit activated(row);
    }
}

void DatePickerView::applySelection() {
    Data& data = bridge_.data();
    const double now = currentInstant();
    const EquatableDate candidate =
        LoadingDatesData::convertToShortDate(DatePicker::dateFromToday(numberDaysToLoad_, now));
    if (candidate == data.startingDate()) {
        return;
    }
    data.setStartingDate(LoadingDatesData::convertToShortDate(
        now - static_cast<double>(numberDaysToLoad_) * static_cast<double>(SECONDS_PER_DAY)));
    data.loadLogs(false);
    refresh();
}
