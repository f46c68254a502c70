#include "MainLayout.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

#include "DataBridge.h"
#include "DatePickerView.h"
#include "Images.h"
#include "LoadingView.h"
#include "LogView.h"
#include "Palette.h"

namespace {

const int ROW_PADDING = 8;
const int MIN_ROW_WIDTH = 650;
const int SEARCH_HEIGHT = 28;

// `color` gives the text colour of the scheme in use; none keeps the palette's.
QCheckBox* makeToggle(const QString& text, bool checked, QWidget* parent,
                      QColor (*color)() = nullptr) {
    auto* toggle = new QCheckBox(text, parent);
    toggle->setChecked(checked);
    toggle->setCursor(Qt::PointingHandCursor);
    Palette::follow(toggle, [toggle, color] {
        QPalette palette = toggle->palette();
        // The box stands out from the row around it.
        palette.setColor(QPalette::Base, Palette::primaryColor().lighter(170));
        if (color) {
            palette.setColor(QPalette::WindowText, color());
        }
        toggle->setPalette(palette);
    });
    return toggle;
}

// At least 650 wide, and as wide as its parts need: with the settings shown they need more,
// and the window then grows rather than cutting them.
class SearchRow : public QWidget {
  public:
    using QWidget::QWidget;
    QSize minimumSizeHint() const override {
        const QSize parts = layout() != nullptr ? layout()->minimumSize() : QSize();
        return parts.expandedTo(QSize(MIN_ROW_WIDTH, 0));
    }
};

}  // namespace

// The list reads the document model's records in place.
class MainLayout::Source : public LogSource {
  public:
    explicit Source(Data& data) : data_(data) {}
    const std::vector<Log>& records() const override { return data_.logArray(); }
    void toggleShowDetails(const Log& log) override { data_.toggleShowDetails(log); }
    std::string filePath() const override { return data_.getFilePath(); }

  private:
    Data& data_;
};

MainLayout::MainLayout(DataBridge& bridge, QWidget* window, QWidget* parent)
    : QWidget(parent),
      bridge_(bridge),
      window_(window),
      source_(std::make_unique<Source>(bridge.data())) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(ROW_PADDING);
    column->addWidget(buildSearchRow());

    listArea_ = new QWidget(this);
    listArea_->setAutoFillBackground(true);
    Palette::follow(listArea_, [this] {
        QPalette listPalette = listArea_->palette();
        listPalette.setColor(QPalette::Window, Palette::primaryColor());
        listArea_->setPalette(listPalette);
    });
    auto* listLayout = new QVBoxLayout(listArea_);
    listLayout->setContentsMargins(0, 0, 0, 0);
    logView_ = new LogView(*source_, listArea_);
    logView_->viewport()->setAutoFillBackground(false);
    logView_->setAutoFillBackground(false);
    listLayout->addWidget(logView_);
    // Room for an open row's parts side by side.
    listArea_->setMinimumWidth(logView_->minimumRowWidth());
    badge_ = new HLoadingView(bridge_, listArea_);
    badge_->raise();
    listArea_->installEventFilter(this);
    logView_->viewport()->installEventFilter(this);
    column->addWidget(listArea_, 1);

    auto* find = new QShortcut(QKeySequence::Find, this);
    find->setContext(Qt::WindowShortcut);
    connect(find, &QShortcut::activated, this, [this] {
        search_->setFocus(Qt::ShortcutFocusReason);
        search_->selectAll();
    });

    connect(&bridge_, &DataBridge::statusChanged, this, &MainLayout::onStatusChanged);
    onStatusChanged();
}

MainLayout::~MainLayout() = default;

QWidget* MainLayout::buildSearchRow() {
    auto* searchRow = new SearchRow(this);
    auto* row = new QHBoxLayout(searchRow);
    row->setContentsMargins(ROW_PADDING, ROW_PADDING, ROW_PADDING, 0);
    row->setSpacing(10);

    search_ = new QLineEdit(searchRow);
    // A file dragged over the window once a log is loaded must not type its path here:
    // the window opens it instead.
    search_->setAcceptDrops(false);
    search_->setPlaceholderText("🔎 Search");
    search_->setClearButtonEnabled(true);
    search_->setMinimumHeight(SEARCH_HEIGHT);
    row->addWidget(search_, 1);
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        filter_.searchText = text.toStdString();
        refilter();
    });
    auto* clear = new QShortcut(QKeySequence(Qt::Key_Escape), search_);
    clear->setContext(Qt::WidgetShortcut);
    connect(clear, &QShortcut::activated, search_, &QLineEdit::clear);

    settings_ = new QWidget(searchRow);
    auto* group = new QHBoxLayout(settings_);
    group->setContentsMargins(0, 0, 0, 0);
    group->setSpacing(10);
    includeTrace_ = makeToggle("Search traces", filter_.includeTrace, settings_);
    ignoreCase_ = makeToggle("Ignore case", filter_.ignoreCase, settings_);
    showErrors_ = makeToggle("ERROR", filter_.showErrors, settings_,
                             [] { return colorTitle(Data::stringToTitle("ERROR")); });
    showWarns_ = makeToggle("WARN", filter_.showWarns, settings_,
                            [] { return colorTitle(Data::stringToTitle("WARN")); });
    for (QCheckBox* toggle : {includeTrace_, ignoreCase_, showErrors_, showWarns_}) {
        group->addWidget(toggle);
        connect(toggle, &QCheckBox::toggled, this, [this] {
            filter_.includeTrace = includeTrace_->isChecked();
            filter_.ignoreCase = ignoreCase_->isChecked();
            filter_.showErrors = showErrors_->isChecked();
            filter_.showWarns = showWarns_->isChecked();
            refilter();
        });
    }
    settings_->hide();
    row->addWidget(settings_);

    gear_ = new QToolButton(searchRow);
    gear_->setAutoRaise(true);
    gear_->setCursor(Qt::PointingHandCursor);
    gear_->setToolTip("Search settings");
    connect(gear_, &QToolButton::clicked, this,
            [this] { setSearchSettingsOn(!searchSettingsOn_); });
    // The gear has a drawing for each scheme.
    connect(&PaletteNotifier::instance(), &PaletteNotifier::schemeChanged, gear_, [this] {
        gear_->setIcon(QIcon(namedImage(searchSettingsOn_ ? "GearOn" : "GearOff", gear_)));
    });
    row->addWidget(gear_);

    count_ = new QLabel(searchRow);
    count_->setTextFormat(Qt::PlainText);
    count_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont bold = count_->font();
    bold.setBold(true);
    count_->setFont(bold);
    Palette::follow(count_, [this] {
        QPalette countPalette = count_->palette();
        countPalette.setColor(QPalette::WindowText, Palette::standardWhite());
        count_->setPalette(countPalette);
    });
    row->addWidget(count_);

    setSearchSettingsOn(false);
    return searchRow;
}

void MainLayout::setSearchSettingsOn(bool on) {
    searchSettingsOn_ = on;
    gear_->setIcon(QIcon(namedImage(on ? "GearOn" : "GearOff", gear_)));
    gear_->setIconSize(
        namedImage(on ? "GearOn" : "GearOff", gear_).deviceIndependentSize().toSize());
    if (on) {
        // A new picker each time, starting at the day the entries are parsed from now.
        const Data& data = bridge_.data();
        picker_ = new DatePickerView(
            bridge_, DatePicker::daysAgo(data.startingDate(), currentInstant()), settings_);
        settings_->layout()->addWidget(picker_);
    } else if (picker_ != nullptr) {
        delete picker_;
        picker_ = nullptr;
    }
    settings_->setVisible(on);
}

void MainLayout::addLeadingControl(QWidget* control) {
    static_cast<QBoxLayout*>(search_->parentWidget()->layout())->insertWidget(0, control);
}

void MainLayout::fileReplaced() {
    if (searchSettingsOn_) {
        setSearchSettingsOn(false);
        setSearchSettingsOn(true);
    }
}

void MainLayout::onStatusChanged() {
    // Only a new list of entries matters here; the list is replaced in the same step that
    // sets the status to loaded.
    if (bridge_.data().logArrayVersion() != shownVersion_) {
        refilter();
    }
}

std::vector<int64_t> MainLayout::filteredPositions() const {
    const Data& data = bridge_.data();
    const bool sameToggles = filter_.showErrors == shownFilter_.showErrors &&
                             filter_.showWarns == shownFilter_.showWarns &&
                             filter_.includeTrace == shownFilter_.includeTrace &&
                             filter_.ignoreCase == shownFilter_.ignoreCase;
    const bool narrower = filter_.searchText.find(shownFilter_.searchText) != std::string::npos;
    if (data.logArrayVersion() != shownVersion_ || !sameToggles || !narrower) {
        return data.filterLogs(filter_);
    }
    // Typing on: a record that holds the longer text holds the shorter one too, so only the
    // entries on view can still pass. This keeps each keystroke cheap on huge lists.
    return filterPositions(data.logArray(), logView_->positions(), filter_);
}

void MainLayout::refilter() {
    ++refilters_;
    const Data& data = bridge_.data();
    std::vector<int64_t> positions = filteredPositions();
    shownFilter_ = filter_;
    count_->setText(QString::number(positions.size()) + " logs");
    logView_->setFilter(filter_);
    if (data.logArrayVersion() != shownVersion_) {
        shownVersion_ = data.logArrayVersion();
        // Wide enough for any count of this list, so the search field keeps its width.
        const QString widest = QString::number(data.logArray().size()) + " logs";
        count_->setMinimumWidth(count_->fontMetrics().horizontalAdvance(widest));
        logView_->recordsReplaced(std::move(positions));
    } else {
        logView_->setPositions(std::move(positions));
    }
}

int64_t MainLayout::shownCount() const {
    return static_cast<int64_t>(logView_->rowCount());
}

void MainLayout::placeBadge() {
    // At the top-right corner of the rows, clear of the scroll bar.
    const QPoint corner = logView_->viewport()->geometry().topRight();
    badge_->adjustSize();
    badge_->move(logView_->mapTo(listArea_, corner).x() + 1 - badge_->width(),
                 logView_->mapTo(listArea_, corner).y());
}

bool MainLayout::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == listArea_ || watched == logView_->viewport()) &&
        event->type() == QEvent::Resize) {
        placeBadge();
    }
    return QWidget::eventFilter(watched, event);
}
