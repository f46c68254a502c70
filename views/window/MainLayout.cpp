#include "views/settings/TimeZoneMenu.h"
#include "views/window/MainLayout.h"

#include <QStyleOptionToolButton>
#include <QStylePainter>

#include <QSettings>

#include <QMenu>

#include <QActionGroup>

#include "views/list/LineDetails.h"
#include "views/window/StatusLine.h"
#include "views/window/GoToDialog.h"

#include <QAction>
#include <QCheckBox>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "views/window/DataBridge.h"
#include "core/input/File.h"
#include "core/text/Text.h"
#include "views/controls/DatePickerView.h"
#include "views/controls/ExcludeMemory.h"
#include "views/controls/GroupingPicker.h"
#include "views/controls/HistogramStrip.h"
#include "views/style/Images.h"
#include "views/controls/LayoutPicker.h"
#include "views/window/LoadingView.h"
#include "views/list/FileLinesView.h"
#include "views/list/LogView.h"
#include "views/window/LogPaneLink.h"
#include "views/window/NoMatchView.h"
#include "views/style/Palette.h"
#include "views/controls/RangeChip.h"
#include "views/list/ShownRecords.h"
#include "core/document/RecordList.h"
#include "core/document/RotatedFiles.h"

#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>

namespace {

const int ROW_PADDING = 8;
const int MIN_ROW_WIDTH = 650;
// Room for a few words of search text, whatever else the row holds: the settings give way
// before it does.
const int SEARCH_MIN_WIDTH = 140;
const int SEARCH_HEIGHT = 28;
const char* const NO_LEVELS_NOTICE =
    "This file's layout has no level field: All levels is on for it, and every entry is listed.";
const char* const EXCLUDE_HINT =
    "Words separated by commas: entries whose process or message contains any of them are "
    "hidden; process:NAME hides that process only, template:TEXT that template only";

// A toggle that a narrow window may squeeze down to its box: its text is then cut with an
// ellipsis, so the settings row keeps to the window's width. Its tooltip says what it is.
class ShrinkingToggle : public QCheckBox {
  public:
    ShrinkingToggle(const QString& text, QWidget* parent) : QCheckBox(text, parent) {
        setSizePolicy(QSizePolicy::Preferred, sizePolicy().verticalPolicy());
        setToolTip(text);
    }

    QSize minimumSizeHint() const override {
        QStyleOptionButton option;
        initStyleOption(&option);
        // The box alone; its text comes back as the row widens.
        option.text.clear();
        return style()->sizeFromContents(QStyle::CT_CheckBox, &option,
                                         QSize(0, fontMetrics().height()), this);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QStyleOptionButton option;
        initStyleOption(&option);
        const QRect label = style()->subElementRect(QStyle::SE_CheckBoxContents, &option, this);
        option.text = fontMetrics().elidedText(text(), Qt::ElideRight, label.width());
        QStylePainter painter(this);
        painter.drawControl(QStyle::CE_CheckBox, option);
    }
};

// The sort button: its whole text where there is room, cut as the row narrows, so that it
// never widens the least window.
class ShrinkingButton : public QToolButton {
  public:
    using QToolButton::QToolButton;

    QSize minimumSizeHint() const override {
        const int side = QToolButton::sizeHint().height();
        return QSize(side, side);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QStyleOptionToolButton option;
        initStyleOption(&option);
        const int whole = QToolButton::sizeHint().width();
        if (width() < whole) {
            const int room = width() - (whole - fontMetrics().horizontalAdvance(text()));
            option.text = fontMetrics().elidedText(text(), Qt::ElideRight, std::max(0, room));
        }
        QStylePainter painter(this);
        painter.drawComplexControl(QStyle::CC_ToolButton, option);
    }
};

// `color` gives the text colour of the scheme in use; none keeps the palette's. `toggle`, when
// given, is the box to set up instead of a new one.
QCheckBox* makeToggle(const QString& text, bool checked, QWidget* parent,
                      QColor (*color)() = nullptr, QCheckBox* toggle = nullptr) {
    if (toggle == nullptr) {
        toggle = new QCheckBox(text, parent);
    }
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

// Every term in full, also when the field is too narrow to show them all.
QString excludeTip(const std::vector<std::string>& terms) {
    QString tip = EXCLUDE_HINT;
    for (const std::string& term : terms) {
        tip += "\n• " + QString::fromStdString(term);
    }
    return tip;
}

// As wide as its terms, within bounds, so that every term shows and nothing is hidden out of
// sight, while a long list of terms does not push the search field away.
class TermsField : public QLineEdit {
  public:
    explicit TermsField(QWidget* parent) : QLineEdit(parent) {
        connect(this, &QLineEdit::textChanged, this, [this] { updateGeometry(); });
    }
    QSize sizeHint() const override {
        const int text = fontMetrics().horizontalAdvance(this->text().isEmpty() ? placeholderText()
                                                                                : this->text());
        return QSize(std::clamp(text + 48, 160, 480), QLineEdit::sizeHint().height());
    }
};

// A menu of checkable entries that stays open while they are checked, so that several are
// picked in one go; an entry that is not checkable closes it as ever.
class PickingMenu : public QMenu {
  public:
    using QMenu::QMenu;

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (pickActive()) {
            return;
        }
        QMenu::mouseReleaseEvent(event);
    }
    void keyPressEvent(QKeyEvent* event) override {
        const int key = event->key();
        if ((key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) &&
            pickActive()) {
            return;
        }
        QMenu::keyPressEvent(event);
    }

  private:
    bool pickActive() {
        QAction* action = activeAction();
        if (action == nullptr || !action->isCheckable() || !action->isEnabled()) {
            return false;
        }
        action->trigger();
        return true;
    }
};

// Whether every record that passes `to` passes `from` too, so that only the records `from`
// let through need testing.
bool narrows(const Filter& from, const Filter& to) {
    const bool sameToggles = from.showErrors == to.showErrors && from.showWarns == to.showWarns &&
                             from.allLevels == to.allLevels &&
                             from.includeTrace == to.includeTrace &&
                             from.ignoreCase == to.ignoreCase && from.regex == to.regex;
    // A record that holds the longer text holds the shorter one too; a pattern gives no such
    // promise.
    const bool narrowerSearch = to.regex ? to.searchText == from.searchText
                                         : to.searchText.find(from.searchText) != std::string::npos;
    const bool moreExcluded =
        std::all_of(from.excludeTerms.begin(), from.excludeTerms.end(), [&](const std::string& t) {
            return std::find(to.excludeTerms.begin(), to.excludeTerms.end(), t) !=
                   to.excludeTerms.end();
        });
    return sameToggles && narrowerSearch && moreExcluded;
}

// The positions on view after a growth: those of `shown` that did not change, and `passed`,
// the changed or new records that pass the filter; all ascending.
std::vector<int64_t> mergeGrowth(const std::vector<int64_t>& shown,
                                 const std::vector<size_t>& changed,
                                 const std::vector<int64_t>& passed) {
    std::vector<int64_t> positions;
    positions.reserve(shown.size() + passed.size());
    auto change = changed.begin();
    auto next = passed.begin();
    for (const int64_t p : shown) {
        while (change != changed.end() && static_cast<int64_t>(*change) < p) {
            ++change;
        }
        if (change != changed.end() && static_cast<int64_t>(*change) == p) {
            continue;
        }
        while (next != passed.end() && *next < p) {
            positions.push_back(*next++);
        }
        positions.push_back(p);
    }
    positions.insert(positions.end(), next, passed.end());
    return positions;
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

MainLayout::MainLayout(DataBridge& bridge, QWidget* window, QWidget* parent)
    : QWidget(parent),
      bridge_(bridge),
      window_(window),
      shown_(std::make_unique<ShownRecords>(bridge.data())),
      memory_(std::make_unique<ExcludeMemory>()) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(ROW_PADDING);
    column->addWidget(buildSearchRow());

    patternError_ = new QLabel(this);
    patternError_->setTextFormat(Qt::PlainText);
    patternError_->setContentsMargins(ROW_PADDING + 4, 0, ROW_PADDING, 0);
    QPalette errorPalette = patternError_->palette();
    errorPalette.setColor(QPalette::WindowText, Palette::uiRed());
    patternError_->setPalette(errorPalette);
    patternError_->hide();
    column->addWidget(patternError_);

    noLevels_ = new QLabel(QString::fromLatin1(NO_LEVELS_NOTICE), this);
    noLevels_->setTextFormat(Qt::PlainText);
    noLevels_->setContentsMargins(ROW_PADDING + 4, 0, ROW_PADDING, 0);
    Palette::follow(noLevels_, [this] {
        QPalette noticePalette = noLevels_->palette();
        noticePalette.setColor(QPalette::WindowText, colorTitle(Log::Title::NONE));
        noLevels_->setPalette(noticePalette);
    });
    noLevels_->hide();
    column->addWidget(noLevels_);

    strip_ = new HistogramStrip(this);
    column->addWidget(strip_);
    // Under the strip, where the range was chosen; it takes room only while there is one, and
    // leaves the search row its width.
    chip_ = new RangeChip(this);
    column->addWidget(chip_);
    connect(chip_, &RangeChip::cleared, this, [this] { setTimeRange(std::nullopt); });
    connect(strip_, &HistogramStrip::rangeChosen, this, &MainLayout::setTimeRange);
    rescaleTimer_ = new QTimer(this);
    rescaleTimer_->setSingleShot(true);
    // Once a resize has come to rest: a window dragged wider asks for one new timeline.
    rescaleTimer_->setInterval(150);
    connect(rescaleTimer_, &QTimer::timeout, this, &MainLayout::rescale);
    connect(strip_, &HistogramStrip::wantsOtherBuckets, rescaleTimer_, qOverload<>(&QTimer::start));

    listArea_ = new QWidget(this);
    listArea_->setAutoFillBackground(true);
    Palette::follow(listArea_, [this] {
        QPalette listPalette = listArea_->palette();
        listPalette.setColor(QPalette::Window, Palette::primaryColor());
        listArea_->setPalette(listPalette);
    });
    auto* listLayout = new QVBoxLayout(listArea_);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->addWidget(new NoMatchView(bridge_, listArea_));
    logView_ = new LogView(*shown_, listArea_);
    connect(logView_, &LogView::excludeRequested, this, &MainLayout::addExcludeTerm);
    connect(logView_, &LogView::searchRequested, this, &MainLayout::searchFor);
    logView_->viewport()->setAutoFillBackground(false);
    logView_->setAutoFillBackground(false);
    listLayout->addWidget(logView_);
    // Room for an open row's parts side by side.
    listArea_->setMinimumWidth(logView_->minimumRowWidth());
    badge_ = new HLoadingView(bridge_, listArea_);
    badge_->raise();
    listArea_->installEventFilter(this);
    logView_->viewport()->installEventFilter(this);
    splitter_ = new QSplitter(Qt::Vertical, this);
    splitter_->setChildrenCollapsible(false);
    splitter_->addWidget(listArea_);
    logPane_ = new LogPane(splitter_);
    splitter_->addWidget(logPane_);
    splitter_->setStretchFactor(0, 1);
    splitter_->setStretchFactor(1, 0);
    column->addWidget(splitter_, 1);
    statusLine_ = new StatusLine(bridge_, this);
    column->addWidget(statusLine_);
    emptyList_ = new QLabel(QStringLiteral("No record matches the search"), logView_);
    emptyList_->setTextFormat(Qt::PlainText);
    emptyList_->setAlignment(Qt::AlignCenter);
    emptyList_->setAttribute(Qt::WA_TransparentForMouseEvents);
    emptyList_->hide();

    goToAction_ = new QAction(QStringLiteral("Go to Line or Time..."), this);
    goToAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    goToAction_->setShortcutContext(Qt::WindowShortcut);
    addAction(goToAction_);
    connect(goToAction_, &QAction::triggered, this, [this] {
        GoToDialog dialog([this](const GoToTarget& target) { return goTo(target); }, this);
        dialog.exec();
    });

    auto* find = new QShortcut(QKeySequence::Find, this);
    find->setContext(Qt::WindowShortcut);
    connect(find, &QShortcut::activated, this, [this] {
        search_->setFocus(Qt::ShortcutFocusReason);
        search_->selectAll();
    });

    paneLink_ = new LogPaneLink(bridge_, this, *logView_, *splitter_, *logPane_);

    // Direct: the list is refiltered before the status that goes with it is published.
    connect(&bridge_, &DataBridge::listReplaced, this, &MainLayout::listAnnounced);
    connect(&bridge_, &DataBridge::recordsAppended, this,
            [this](qsizetype first, qsizetype) { listGrew({}, static_cast<size_t>(first)); });
    connect(&bridge_, &DataBridge::recordsChanged, this,
            [this](const std::vector<size_t>& positions) {
                listGrew(positions, bridge_.data().records()->logs.size());
            });
    refilter();
    orderTabs();
}

QAction* MainLayout::logViewAction() const {
    return paneLink_->toggleAction();
}

MainLayout::~MainLayout() {
    // Hidden while its parts are whole: a window closed by QWidget's destructor moves the
    // focus, and the list would be asked to draw records this layout no longer holds.
    hide();
}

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
    search_->setMinimumWidth(SEARCH_MIN_WIDTH);
    row->addWidget(search_, 1);
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        filter_.searchText = text.toStdString();
        refilter();
    });
    auto* clear = new QShortcut(QKeySequence(Qt::Key_Escape), search_);
    clear->setContext(Qt::WidgetShortcut);
    connect(clear, &QShortcut::activated, search_, &QLineEdit::clear);

    exclude_ = new TermsField(searchRow);
    exclude_->setAcceptDrops(false);
    exclude_->setPlaceholderText("Exclude");
    exclude_->setToolTip(EXCLUDE_HINT);
    exclude_->setClearButtonEnabled(true);
    exclude_->setMinimumHeight(SEARCH_HEIGHT);
    row->addWidget(exclude_);
    connect(exclude_, &QLineEdit::textChanged, this, [this](const QString& text) {
        filter_.excludeTerms = parseTerms(text.toStdString());
        exclude_->setToolTip(excludeTip(filter_.excludeTerms));
        memory_->remember(termsPath_, text);
        refilter();
    });
    auto* clearExclude = new QShortcut(QKeySequence(Qt::Key_Escape), exclude_);
    clearExclude->setContext(Qt::WidgetShortcut);
    connect(clearExclude, &QShortcut::activated, exclude_, &QLineEdit::clear);

    // Shown with the settings group, before it: it changes how the search text is read.
    regex_ = makeToggle("Regex", filter_.regex, searchRow, nullptr,
                        new ShrinkingToggle("Regex", searchRow));
    regex_->setToolTip("Read the search text as a regular expression");
    regex_->hide();
    row->addWidget(regex_);
    connect(regex_, &QCheckBox::toggled, this, [this](bool on) {
        filter_.regex = on;
        refilter();
    });

    settings_ = new QWidget(searchRow);
    auto* group = new QHBoxLayout(settings_);
    group->setContentsMargins(0, 0, 0, 0);
    group->setSpacing(10);
    includeTrace_ = makeToggle("Search traces", filter_.includeTrace, settings_, nullptr,
                               new ShrinkingToggle("Search traces", settings_));
    ignoreCase_ = makeToggle("Ignore case", filter_.ignoreCase, settings_, nullptr,
                             new ShrinkingToggle("Ignore case", settings_));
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
    layoutPicker_ = new LayoutPicker(bridge_, settings_);
    group->addWidget(layoutPicker_);
    groupingPicker_ = new GroupingPicker(bridge_, settings_);
    group->addWidget(groupingPicker_);
    settings_->hide();
    row->addWidget(settings_);

    gear_ = new QToolButton(searchRow);
    gear_->setAutoRaise(true);
    gear_->setCursor(Qt::PointingHandCursor);
    gear_->setToolTip("Search settings");
    connect(gear_, &QToolButton::clicked, this,
            [this] { setSearchSettingsOn(!searchSettingsOn_); });
    // The gear has a drawing for each scheme.
    // Shown times are formatted as they are painted; the strip's labels with its scale.
    connect(&TimeZoneNotifier::instance(), &TimeZoneNotifier::zoneChanged, this, [this] {
        rescale();
        for (QWidget* widget : findChildren<QWidget*>()) {
            widget->update();
        }
    });
    connect(&PaletteNotifier::instance(), &PaletteNotifier::schemeChanged, gear_, [this] {
        gear_->setIcon(QIcon(namedImage(searchSettingsOn_ ? "GearOn" : "GearOff", gear_)));
    });
    row->addWidget(gear_);

    // Only for a set: which of its files the list shows.
    filesMenu_ = new PickingMenu(this);
    // Each file's whole path, where its short name is not enough.
    filesMenu_->setToolTipsVisible(true);
    filesButton_ = new ShrinkingButton(searchRow);
    filesButton_->setSizePolicy(QSizePolicy::Preferred,
                                filesButton_->sizePolicy().verticalPolicy());
    filesButton_->setAutoRaise(true);
    filesButton_->setCursor(Qt::PointingHandCursor);
    filesButton_->setPopupMode(QToolButton::InstantPopup);
    filesButton_->setFocusPolicy(Qt::StrongFocus);
    filesButton_->setMenu(filesMenu_);
    filesButton_->hide();
    row->addWidget(filesButton_);

    // The list's order: a button before the count, its menu the same actions as the window's.
    sortGroup_ = new QActionGroup(this);
    const std::pair<const char*, SortOrder> orders[] = {{"First seen", SortOrder::first},
                                                        {"Last seen", SortOrder::last},
                                                        {"Count", SortOrder::count},
                                                        {"Level", SortOrder::level}};
    auto* sortMenu = new QMenu(this);
    for (const auto& [text, order] : orders) {
        QAction* action = sortMenu->addAction(QString::fromLatin1(text));
        action->setCheckable(true);
        action->setData(static_cast<int>(order));
        sortGroup_->addAction(action);
        connect(action, &QAction::triggered, this, [this, order = order] { setSortOrder(order); });
    }
    sortButton_ = new ShrinkingButton(searchRow);
    sortButton_->setSizePolicy(QSizePolicy::Preferred, sortButton_->sizePolicy().verticalPolicy());
    sortButton_->setAutoRaise(true);
    sortButton_->setCursor(Qt::PointingHandCursor);
    sortButton_->setPopupMode(QToolButton::InstantPopup);
    sortButton_->setFocusPolicy(Qt::StrongFocus);
    sortButton_->setToolTip("The order of the list");
    sortButton_->setMenu(sortMenu);
    row->addWidget(sortButton_);
    const QString saved = QSettings("Quorvane", "Quorvane").value(SORT_KEY).toString();
    sort_ = sortOrderNamed(saved.toStdString()).value_or(SortOrder::first);
    showSortOrder();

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
    regex_->setVisible(on);
    orderTabs();
}

namespace {

// The widgets of `layout` that Tab stops at, in the order the layout places them; a widget
// that takes no Tab itself gives its own such children, left to right.
void tabStops(const QLayout* layout, std::vector<QWidget*>& stops);

void tabStopsOf(QWidget* widget, std::vector<QWidget*>& stops) {
    if (widget->isHidden()) {
        return;
    }
    if ((widget->focusPolicy() & Qt::TabFocus) != 0) {
        stops.push_back(widget);
        return;
    }
    if (widget->layout() != nullptr) {
        tabStops(widget->layout(), stops);
        return;
    }
    QList<QWidget*> children = widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    std::stable_sort(children.begin(), children.end(),
                     [](const QWidget* a, const QWidget* b) { return a->x() < b->x(); });
    for (QWidget* child : children) {
        tabStopsOf(child, stops);
    }
}

void tabStops(const QLayout* layout, std::vector<QWidget*>& stops) {
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (item->widget() != nullptr) {
            tabStopsOf(item->widget(), stops);
        } else if (item->layout() != nullptr) {
            tabStops(item->layout(), stops);
        }
    }
}

}  // namespace

const char* const MainLayout::SORT_KEY = "Sort";

QString MainLayout::goTo(const GoToTarget& target) {
    if (target.line) {
        // Of several files, a line is one of the file the log view shows (its title names
        // it); the list goes to what was seen there or after, in the set's order.
        const bool ofSet = paneLink_->shownFile().has_value();
        const int64_t lines =
            ofSet ? logPane_->lines()->lineCount() : bridge_.data().fileLineCount();
        if (*target.line >= lines) {
            return QStringLiteral("The file has %1 lines (0 to %2)")
                .arg(lines)
                .arg(std::max<int64_t>(0, lines - 1));
        }
        // The log view shows every line, so any line of the file is somewhere to go.
        const bool inLog = logPane_->isVisibleTo(this);
        if (inLog) {
            logPane_->lines()->showLine(*target.line);
        }
        const std::optional<int64_t> listLine =
            ofSet ? paneLink_->ordinalAtOrAfter(*target.line) : target.line;
        if (!listLine || !logView_->goToLine(*listLine)) {
            if (inLog) {
                logPane_->lines()->setFocus(Qt::OtherFocusReason);
                return {};
            }
            return QStringLiteral("No record on view occurs at or after line ") +
                   QString::number(*target.line);
        }
    } else if (target.instant) {
        // The log view goes to the file's own first line at that time, which may be a line
        // of no record (an INFO line, a day not parsed); the list to the first record seen
        // then.
        const bool inLog = logPane_->isVisibleTo(this);
        const std::optional<int64_t> line =
            inLog ? paneLink_->lineAtTime(*target.instant) : std::nullopt;
        if (line) {
            logPane_->lines()->showLine(*line);
        }
        if (!logView_->goToTime(*target.instant)) {
            if (line) {
                logPane_->lines()->setFocus(Qt::OtherFocusReason);
                return {};
            }
            return inLog ? QStringLiteral("No line of the file is at or after that time")
                         : QStringLiteral("No record on view occurs at or after that time");
        }
    }
    logView_->setFocus(Qt::OtherFocusReason);
    return {};
}

QList<QAction*> MainLayout::sortActions() const {
    return sortGroup_->actions();
}

void MainLayout::showSortOrder() {
    for (QAction* action : sortGroup_->actions()) {
        action->setChecked(action->data().toInt() == static_cast<int>(sort_));
        if (action->isChecked()) {
            sortButton_->setText("Sort: " + action->text());
        }
    }
}

void MainLayout::setSortOrder(SortOrder order) {
    if (order == sort_) {
        showSortOrder();
        return;
    }
    sort_ = order;
    const std::string_view name = sortOrderName(order);
    QSettings("Quorvane", "Quorvane")
        .setValue(SORT_KEY, QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())));
    showSortOrder();
    refilter();
}

void MainLayout::orderTabs() {
    if (logView_ == nullptr) {
        return;
    }
    // Widgets join the Tab chain as they are made (the window's menu, the Follow toggle and
    // the day picker come last); Tab follows the screen instead: the search row left to
    // right, the strip, the list, and then the open rows' details that the list adds.
    std::vector<QWidget*> stops;
    tabStops(layout(), stops);
    QList<LineDetails*> open = logView_->findChildren<LineDetails*>();
    std::stable_sort(open.begin(), open.end(), [this](const QWidget* a, const QWidget* b) {
        return a->mapTo(logView_, QPoint()).y() < b->mapTo(logView_, QPoint()).y();
    });
    for (LineDetails* details : open) {
        tabStopsOf(details, stops);
    }
    if (stops.empty()) {
        return;
    }
    // At the end of the window's chain, where the details of rows opened later join it.
    QWidget* tail = window()->previousInFocusChain();
    while (tail != window() && std::find(stops.begin(), stops.end(), tail) != stops.end()) {
        tail = tail->previousInFocusChain();
    }
    if (tail != window()) {
        QWidget::setTabOrder(tail, stops.front());
    }
    for (size_t i = 1; i < stops.size(); ++i) {
        QWidget::setTabOrder(stops[i - 1], stops[i]);
    }
}

void MainLayout::addLeadingControl(QWidget* control) {
    static_cast<QBoxLayout*>(search_->parentWidget()->layout())->insertWidget(0, control);
    orderTabs();
}

QCheckBox* MainLayout::addSettingsToggle(QAction* action) {
    QCheckBox* toggle = makeToggle(action->text(), action->isChecked(), settings_, nullptr,
                                   new ShrinkingToggle(action->text(), settings_));
    toggle->setToolTip(action->toolTip());
    toggle->setEnabled(action->isEnabled());
    auto* group = static_cast<QBoxLayout*>(settings_->layout());
    group->insertWidget(group->indexOf(layoutPicker_), toggle);
    connect(toggle, &QCheckBox::toggled, action, &QAction::setChecked);
    connect(action, &QAction::toggled, toggle, &QCheckBox::setChecked);
    connect(action, &QAction::changed, toggle, [toggle, action] {
        toggle->setEnabled(action->isEnabled());
        toggle->setToolTip(action->toolTip());
    });
    orderTabs();
    return toggle;
}

void MainLayout::fileReplaced() {
    if (searchSettingsOn_) {
        setSearchSettingsOn(false);
        setSearchSettingsOn(true);
    }
}

void MainLayout::listAnnounced() {
    // A growth comes as two announcements of one list: the second finds it taken.
    if (shown_->list() != bridge_.data().records()) {
        refilter();
    }
}

void MainLayout::listGrew(const std::vector<size_t>& changed, size_t first) {
    if (!takeGrowth(changed, first)) {
        listAnnounced();
    }
}

bool MainLayout::takeGrowth(const std::vector<size_t>& changed, size_t first) {
    const Data& data = bridge_.data();
    const Records& next = data.records();
    // A growth comes as "appended" and then "changed" of one list: the second finds it taken,
    // and its changed records are filtered anew on it. Either way the records before `first`
    // are those on view, at the same positions.
    const bool taken = shown_->list() == next;
    const size_t before = shown_->list()->logs.size();
    const bool extends = taken ? first == before : first == before && first <= next->logs.size();
    // Records trimmed to a range, or sorted by what a new occurrence changes, are shown
    // afresh; so is a list whose filter changed since it was last shown.
    if (!extends || shown_->range() || shown_->narrowedToFiles() || sort_ != SortOrder::first ||
        shown_->version() != shownVersion_ || data.listsAllLevels() != shownFilter_.allLevels ||
        !narrows(shownFilter_, filter_) || !narrows(filter_, shownFilter_) ||
        std::any_of(changed.begin(), changed.end(), [&](size_t p) { return p >= before; })) {
        return false;
    }
    ++refilters_;
    if (!taken) {
        releaseRecords();
        ++listVersion_;
    }
    // The charts take the new occurrences in, or are built again when their buckets change,
    // as for a new list.
    const bool charted = shown_->takeGrowth(next, changed, first);
    const std::vector<Log>& records = shown_->records();
    // Only the records that changed or came can pass or fail anew.
    std::vector<int64_t> candidates(changed.begin(), changed.end());
    for (size_t p = first; p < records.size(); ++p) {
        candidates.push_back(static_cast<int64_t>(p));
    }
    std::vector<int64_t> positions =
        mergeGrowth(logView_->positions(), changed, filterPositions(records, candidates, filter_));
    shownVersion_ = shown_->version();
    if (!taken) {
        paneLink_->fileChanged();
    }
    strip_->setTimeline(&shown_->timeline());
    if (!charted && !timelinePending_) {
        timelinePending_ = true;
        QTimer::singleShot(200, this, &MainLayout::buildTimeline);
    }
    updateStrip(positions);
    statusLine_->setShown(static_cast<int64_t>(positions.size()));
    emptyList_->setVisible(positions.empty() && !records.empty());
    if (emptyList_->isVisible()) {
        emptyList_->setGeometry(logView_->viewport()->geometry());
    }
    count_->setText(QString::number(positions.size()) + " logs");
    const QString widest = QString::number(records.size()) + " logs";
    count_->setMinimumWidth(count_->fontMetrics().horizontalAdvance(widest));
    logView_->recordsGrew(std::move(positions), changed, first);
    paneLink_->recordsReplaced();
    if (charted) {
        logView_->chartsChanged();
    }
    return true;
}

std::vector<int64_t> MainLayout::filteredPositions() const {
    const std::vector<Log>& records = shown_->records();
    if (shown_->version() != shownVersion_ || !narrows(shownFilter_, filter_)) {
        return filterLogs(records, filter_);
    }
    // Typing on: only the entries on view can still pass. This keeps each keystroke cheap on
    // huge lists.
    if (sort_ == SortOrder::first) {
        return filterPositions(records, logView_->positions(), filter_);
    }
    std::vector<int64_t> onView = logView_->positions();
    // Filtered in the list's own order; shown in the chosen one.
    std::sort(onView.begin(), onView.end());
    return filterPositions(records, onView, filter_);
}

bool MainLayout::searchUsable() {
    const SearchMatcher search(filter_);
    if (search.valid()) {
        patternError_->hide();
        return true;
    }
    patternError_->setText("Invalid regular expression: " + QString::fromStdString(search.error()));
    patternError_->show();
    return false;
}

uint32_t MainLayout::bucketTarget() const {
    if (strip_->isVisible()) {
        return strip_->targetBuckets();
    }
    // Not laid out yet: the window is about to fill its screen.
    const QScreen* screen = window_ != nullptr ? window_->screen() : this->screen();
    const int width = screen != nullptr ? screen->availableGeometry().width() : 1600;
    return static_cast<uint32_t>(std::max(1, width / HistogramStrip::PIXELS_PER_BUCKET));
}

void MainLayout::releaseRecords() {
    logView_->recordsAboutToBeReplaced();
    paneLink_->recordsAboutToBeReplaced();
}

void MainLayout::newList() {
    releaseRecords();
    const std::string path = bridge_.data().getFilePath();
    if (path != termsPath_) {
        // Line numbers of another file name other records.
        logView_->forgetRecords();
        // Another file: its own exclude terms, and the whole of its span.
        termsPath_ = path;
        {
            const QSignalBlocker quiet(exclude_);
            exclude_->setText(memory_->termsFor(path));
        }
        filter_.excludeTerms = parseTerms(exclude_->text().toStdString());
        // The blocked signal would have widened the field to its terms and listed them.
        exclude_->updateGeometry();
        exclude_->setToolTip(excludeTip(filter_.excludeTerms));
        shown_->setRange(std::nullopt);
        strip_->setRange(std::nullopt);
        chip_->setRange(std::nullopt);
    }
    showFiles();
    shown_->takeList(bridge_.data().records());
    paneLink_->fileChanged();
    // A file it could not read: the layout picker in view, to choose another layout with.
    if (bridge_.data().listIsUnrecognized() && !searchSettingsOn_) {
        setSearchSettingsOn(true);
    }
    strip_->setTimeline(&shown_->timeline());
    // The list first, then its timeline: a new list of a million records shows without
    // waiting for its charts. Should no paint come (a hidden window), it is built anyway.
    timelinePending_ = true;
    QTimer::singleShot(200, this, &MainLayout::buildTimeline);
}

void MainLayout::showFiles() {
    const std::shared_ptr<const SetFiles>& set = bridge_.data().records()->set;
    const std::vector<std::string> paths = set ? set->paths : std::vector<std::string>();
    if (paths == menuPaths_) {
        return;
    }
    std::vector<std::pair<uint64_t, uint64_t>> identities;
    for (const std::shared_ptr<const File>& file :
         set ? set->files : std::vector<std::shared_ptr<const File>>()) {
        const File::Identity id = file != nullptr ? file->identity() : File::Identity{};
        identities.emplace_back(id.device, id.inode);
    }
    // The set grown (a rotation of a followed file, a file added): every file of it is still
    // there, by the same file under a new name or by its name, and keeps its pick; a file
    // that took a file's name takes its pick too (the new live file of a rotated one), and
    // a file added is picked. Another set: its files are others, all of them on view again.
    const std::optional<std::vector<bool>> before = shown_->pickedFiles();
    std::optional<std::vector<bool>> picked;
    if (before && before->size() == menuPaths_.size() && menuFiles_.size() == menuPaths_.size() &&
        identities.size() == paths.size()) {
        const std::pair<uint64_t, uint64_t> none{0, 0};
        const auto oldIndexOf = [&](size_t f) -> std::optional<size_t> {
            for (size_t o = 0; o < menuFiles_.size(); ++o) {
                if (identities[f] != none && menuFiles_[o] == identities[f]) {
                    return o;
                }
            }
            const auto named = std::find(menuPaths_.begin(), menuPaths_.end(), paths[f]);
            return named != menuPaths_.end()
                       ? std::optional(static_cast<size_t>(named - menuPaths_.begin()))
                       : std::nullopt;
        };
        std::vector<bool> kept(paths.size(), true);
        std::vector<bool> found(menuPaths_.size(), false);
        for (size_t f = 0; f < paths.size(); ++f) {
            if (const std::optional<size_t> o = oldIndexOf(f)) {
                kept[f] = (*before)[*o];
                found[*o] = true;
            }
        }
        if (std::all_of(found.begin(), found.end(), [](bool on) { return on; })) {
            picked = std::move(kept);
        }
    }
    menuPaths_ = paths;
    menuFiles_ = std::move(identities);
    shown_->setPickedFiles(picked);
    filesMenu_->clear();
    filesButton_->setVisible(!paths.empty());
    orderTabs();
    if (paths.empty()) {
        return;
    }
    connect(filesMenu_->addAction(QStringLiteral("All files")), &QAction::triggered, this,
            [this] { setPickedFiles(std::nullopt); });
    filesMenu_->addSeparator();
    const std::vector<std::string> names = shortFileNames(paths);
    for (size_t f = 0; f < names.size(); ++f) {
        // A "&" in a name is shown, not taken for a shortcut's letter.
        QAction* action = filesMenu_->addAction(
            QFile::decodeName(names[f].c_str()).replace('&', QStringLiteral("&&")));
        action->setCheckable(true);
        action->setChecked(true);
        action->setData(static_cast<qulonglong>(f));
        action->setToolTip(QFile::decodeName(paths[f].c_str()));
        connect(action, &QAction::triggered, this, [this, action] {
            std::vector<bool> picked;
            for (QAction* each : filesMenu_->actions()) {
                if (each->isCheckable()) {
                    picked.push_back(each->isChecked());
                }
            }
            // The list shows at least one file: the last one picked stays.
            if (std::none_of(picked.begin(), picked.end(), [](bool on) { return on; })) {
                action->setChecked(true);
                return;
            }
            setPickedFiles(std::move(picked));
        });
    }
    showFilesChoice();
}

void MainLayout::showFilesChoice() {
    const std::optional<std::vector<bool>>& picked = shown_->pickedFiles();
    const size_t all = menuPaths_.size();
    size_t on = 0;
    QStringList names;
    for (QAction* action : filesMenu_->actions()) {
        if (!action->isCheckable()) {
            continue;
        }
        const auto f = static_cast<size_t>(action->data().toULongLong());
        const bool checked = !picked || (f < picked->size() && (*picked)[f]);
        action->setChecked(checked);
        if (checked) {
            ++on;
            names << QString(action->text()).replace(QStringLiteral("&&"), QStringLiteral("&"));
        }
    }
    filesButton_->setText(on >= all ? QStringLiteral("Files: all")
                                    : QStringLiteral("Files: %1 of %2").arg(on).arg(all));
    filesButton_->setToolTip(on >= all ? QStringLiteral("Show what was seen in some of the files")
                                       : QStringLiteral("Shows what was seen in ") +
                                             names.join(QStringLiteral(", ")));
}

void MainLayout::setPickedFiles(std::optional<std::vector<bool>> picked) {
    if (picked && (picked->size() != menuPaths_.size() ||
                   std::all_of(picked->begin(), picked->end(), [](bool on) { return on; }))) {
        picked.reset();
    }
    if (picked != shown_->pickedFiles()) {
        // A record narrowed to other files is known by its first occurrence among them, so
        // the current one is found again by the record of the list it stands for (the log
        // view marks its lines in the file it shows).
        std::optional<int64_t> current;
        if (const std::optional<size_t> row = logView_->currentRow();
            row && *row < logView_->positions().size()) {
            current = shown_->originOf(logView_->positions()[*row]);
        }
        releaseRecords();
        shown_->setPickedFiles(std::move(picked));
        // The strip and the rows count the files picked: a timeline of their own.
        ++listVersion_;
        strip_->setTimeline(&shown_->timeline());
        timelinePending_ = true;
        QTimer::singleShot(200, this, &MainLayout::buildTimeline);
        refilter();
        const std::vector<int64_t>& positions = logView_->positions();
        for (size_t row = 0; current && *current >= 0 && row < positions.size(); ++row) {
            if (shown_->originOf(positions[row]) == *current) {
                logView_->setCurrentRow(row);
                break;
            }
        }
    }
    showFilesChoice();
}

void MainLayout::buildTimeline() {
    if (timelinePending_) {
        timelinePending_ = false;
        rescale();
    }
}

void MainLayout::rescale() {
    shown_->rebuildTimeline(bucketTarget());
    strip_->setTimeline(&shown_->timeline());
    strip_->setTotals(shown_->timeline().totals(stripPositions_));
    logView_->chartsChanged();
}

void MainLayout::updateStrip(const std::vector<int64_t>& listPositions) {
    const std::vector<Log>& logs = shown_->base();
    const bool sameList = stripListVersion_ == listVersion_;
    if (!shown_->range()) {
        stripPositions_ = listPositions;
    } else if (!sameList || !narrows(stripFilter_, filter_) || !narrows(filter_, stripFilter_)) {
        // The strip counts every record that passes the filter, inside the range or not.
        stripPositions_ = sameList && narrows(stripFilter_, filter_)
                              ? filterPositions(logs, stripPositions_, filter_)
                              : filterLogs(logs, filter_);
    } else {
        return;
    }
    stripFilter_ = filter_;
    stripListVersion_ = listVersion_;
    strip_->setTotals(shown_->timeline().totals(stripPositions_));
}

void MainLayout::setTimeRange(std::optional<TimeRange> range) {
    strip_->setRange(range);
    chip_->setRange(range);
    if (range != shown_->range()) {
        releaseRecords();
        shown_->setRange(range);
        refilter();
    }
}

void MainLayout::searchFor(const QString& text) {
    // A value of a later occurrence is not in the record's message: its traces hold it.
    const bool inMessages = std::any_of(
        shown_->records().begin(), shown_->records().end(), [&](const Log& log) {
            return containsText(log.text, text.toStdString(), filter_.ignoreCase);
        });
    if (!inMessages && !filter_.regex) {
        includeTrace_->setChecked(true);
    }
    search_->setText(text);
}

void MainLayout::addExcludeTerm(const QString& term) {
    // The term as the field writes it (a template's commas escaped): compared as read.
    const std::vector<std::string> adding = parseTerms(term.toStdString());
    const std::vector<std::string> terms = parseTerms(exclude_->text().toStdString());
    if (adding.empty() || std::all_of(adding.begin(), adding.end(), [&](const std::string& t) {
            return std::find(terms.begin(), terms.end(), t) != terms.end();
        })) {
        return;
    }
    const QString text = exclude_->text().trimmed();
    exclude_->setText(text.isEmpty() || text.endsWith(',') ? text + term : text + ", " + term);
}

void MainLayout::refilter() {
    ++refilters_;
    const Data& data = bridge_.data();
    if (shown_->list() != data.records()) {
        ++listVersion_;
        newList();
    }
    // An invalid pattern leaves the list as it was, with what it showed highlighted; a new
    // list meanwhile is shown with the last search that could be used.
    const bool usable = searchUsable();
    if (!usable && shown_->version() == shownVersion_) {
        return;
    }
    // The level test follows the list on view: a list of every level shows them all.
    filter_.allLevels = data.listsAllLevels();
    showLevelMode();
    const Filter wanted = filter_;
    if (!usable) {
        filter_.searchText = shownFilter_.searchText;
        filter_.regex = shownFilter_.regex;
    }
    std::vector<int64_t> positions = filteredPositions();
    updateStrip(positions);
    statusLine_->setShown(static_cast<int64_t>(positions.size()));
    emptyList_->setVisible(positions.empty() && !shown_->records().empty());
    if (emptyList_->isVisible()) {
        emptyList_->setGeometry(logView_->viewport()->geometry());
    }
    sortPositions(shown_->records(), positions, sort_);
    shownFilter_ = filter_;
    count_->setText(QString::number(positions.size()) + " logs");
    logView_->setFilter(filter_);
    paneLink_->setFilter(filter_);
    if (shown_->version() != shownVersion_) {
        shownVersion_ = shown_->version();
        // Wide enough for any count of this list, so the search field keeps its width.
        const QString widest = QString::number(shown_->list()->logs.size()) + " logs";
        count_->setMinimumWidth(count_->fontMetrics().horizontalAdvance(widest));
        logView_->recordsReplaced(std::move(positions));
        paneLink_->recordsReplaced();
    } else {
        logView_->setPositions(std::move(positions));
    }
    filter_ = wanted;
}

void MainLayout::showLevelMode() {
    noLevels_->setVisible(bridge_.data().listHasNoLevels());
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
        emptyList_->setGeometry(logView_->viewport()->geometry());
    }
    if (watched == logView_->viewport() && event->type() == QEvent::Paint && timelinePending_) {
        // Runs once this paint is done.
        QTimer::singleShot(0, this, &MainLayout::buildTimeline);
    }
    return QWidget::eventFilter(watched, event);
}
