/*
 * Builds the details panel of one record: its occurrences in a list on the left, under the long
 * process name and the placeholder values, and the trace of the selected occurrence on the right.
 * setLog() fills the model, the values and the name, selects a row with signals blocked and ends
 * in showTrace(); a selection made in the list reaches showTrace() through the selection model and
 * is then announced. Clicking a value narrows the model to the positions that hold it. The static
 * measures, such as panelHeight() and listWidth(), repeat the arithmetic of the layout, so a
 * height computed without a panel agrees with the panel built later.
 */
#include "views/list/LineDetails.h"
#include "core/document/RecordList.h"
#include "core/document/RotatedFiles.h"

#include <QFile>

#include <QApplication>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QTextLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "views/style/Palette.h"
#include "views/list/RowActions.h"
#include "views/list/RowText.h"
#include "core/records/Templates.h"

namespace {

const int OCCURRENCE_HEIGHT = 25;
// This height and TRACE_GAP are subtracted in traceRoom() and added in panelHeight(), so the
// layout and both measures depend on the same two numbers.
const int TRACE_HEADER_HEIGHT = 30;
const int TRACE_GAP = 6;
const int TRACE_HEADER_MIN_WIDTH = 350;
const int TRACE_HEADER_SPACING = 8;
// The spacing of the left column. valuesHeight() and processHeight() each add it once, for the gap
// below the widget they measure.
const int VALUES_GAP = 6;
// Occurrences read for the values: a record of millions of lines counts its first ones.
const size_t COUNTED_OCCURRENCES = 200'000;

// A placeholder's values as shown, copied: they outlive nothing they were read from.
struct ShownValues {
    // Each value with the number of times it was counted. The text is the raw one from the log,
    // not the decoded form shown, because narrowToValue() compares it with raw values.
    std::vector<std::pair<std::string, int64_t>> top;
    int64_t otherValues = 0;
    // Puts a "+" after otherValues in the text, as in "4+ others".
    bool capped = false;
};

// The values of the record's placeholders, counted once per record and kept for the few
// records whose details are open. A record is known by its storage while that lives, and by
// its template, first line and count.
const std::vector<ShownValues>& valuesOf(const Log& log) {
    struct Kept {
        std::weak_ptr<const void> storage;
        // Whether the record had storage when it was counted. An empty weak pointer and an expired
        // one both lock to null, so the pointer alone can't tell the two apart.
        bool stored;
        const LogTemplate* t;
        int64_t id;
        size_t count;
        std::vector<ShownValues> values;
    };
    // Shared by every caller without a lock, so calls have to come from one thread.
    static std::vector<Kept> kept;
    for (const Kept& k : kept) {
        // Expiry is tested before the comparison: an expired pointer locks to null and would
        // otherwise equal the null storage of a record that has none.
        const bool sameStorage =
            k.stored ? !k.storage.expired() && k.storage.lock() == log.storage : !log.storage;
        if (sameStorage && k.t == log.logTemplate && k.id == log.id() &&
            k.count == log.occurrenceCount()) {
            return k.values;
        }
    }
    // At most eight records are kept. A hit does not move its entry, so the one dropped is the one
    // counted longest ago, even if it was used since.
    if (kept.size() >= 8) {
        kept.erase(kept.begin());
    }
    // The cut to the first occurrences is made on a copy; the caller's record keeps all of its
    // own.
    Log counted = log;
    if (counted.occurrenceCount() > COUNTED_OCCURRENCES) {
        counted.traceAtLine = Column<std::string_view>(
            log.traceAtLine.begin(), std::next(log.traceAtLine.begin(),
                                               static_cast<ptrdiff_t>(COUNTED_OCCURRENCES)));
    }
    std::vector<ShownValues> values;
    for (const HoleValues& h : holeValues(counted)) {
        ShownValues& shown = values.emplace_back();
        for (const HoleValues::Value& v : h.top) {
            shown.top.emplace_back(std::string(v.value), v.count);
        }
        shown.otherValues = h.otherValues;
        shown.capped = h.capped;
    }
    // The key takes the full occurrence count, not the cut one, so a record that gains lines
    // beyond the counted ones is still counted anew.
    kept.push_back({log.storage, log.storage != nullptr, log.logTemplate, log.id(),
                    log.occurrenceCount(), std::move(values)});
    // The reference holds until the next miss, which may erase or move the entries. Use it before
    // asking for another record's values.
    return kept.back().values;
}

// One paragraph per placeholder: "1: alice 12, bob 3, 4 others", each value a link.
QString valuesText(const Log& log, bool links) {
    const std::vector<ShownValues>& holes = valuesOf(log);
    QString text;
    for (size_t h = 0; h < holes.size(); ++h) {
        QString line = QString::number(h + 1) + ": ";
        const ShownValues& v = holes[h];
        for (size_t k = 0; k < v.top.size(); ++k) {
            const QString value = RowText::decode(RowText::headerPart(v.top[k].first));
            const QString shown = value.isEmpty() ? QStringLiteral("(empty)") : value;
            // The link holds zero-based indexes while the text numbers placeholders from 1: the
            // third value of placeholder 2 links to "1:2". The value is escaped because the label
            // reads rich text and a log may hold angle brackets or ampersands.
            line += (k > 0 ? ", " : "") +
                    (links ? "<a href=\"" + QString::number(h) + ":" + QString::number(k) +
                                 "\">" + shown.toHtmlEscaped() + "</a>"
                           : shown) +
                    " " + QString::number(v.top[k].second);
        }
        if (v.otherValues > 0) {
            line += ", " + QString::number(v.otherValues) + (v.capped ? "+" : "") + " others";
        }
        if (log.occurrenceCount() > COUNTED_OCCURRENCES) {
            line += " (first " + QString::number(COUNTED_OCCURRENCES) + " lines)";
        }
        // Both forms break the line between placeholders, so valuesHeight() can measure the plain
        // form in place of the rich one.
        text += (h > 0 ? (links ? "<br>" : "\n") : "") + line;
    }
    return text;
}

// Asked before valuesText() by both showValues() and valuesHeight(), which spares records without
// placeholders the counting and keeps the measured height in step with what is shown.
bool showsValues(const Log& log) {
    return log.logTemplate != nullptr && !log.logTemplate->holes.empty();
}

// The height the values take above a list this wide.
int valuesHeight(const Log& log, int width) {
    if (!showsValues(log)) {
        return 0;
    }
    const QFontMetrics metrics(QApplication::font("QLabel"));
    // The room is far taller than the text needs, so only the width shapes the wrapping and the
    // height returned is that of the whole text.
    const QRect room(0, 0, width, 100000);
    return metrics.boundingRect(room, Qt::TextWordWrap, valuesText(log, false)).height() +
           VALUES_GAP;
}
const QString PROCESS_PREFIX = QStringLiteral("Process: ");

// The prefix and the name laid out `width` wide, wrapped anywhere; returns the height.
int layOutName(QTextLayout& layout, const QString& name, int width) {
    layout.setText(PROCESS_PREFIX + name);
    layout.setFont(QApplication::font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    qreal y = 0;
    layout.beginLayout();
    // createLine() gives an invalid line once the text is used up, which ends the loop. Each line
    // needs its width before its height is read, as the width decides what falls on it.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // A widget without a width yet still gets a positive one to wrap at.
        line.setLineWidth(std::max(1, width));
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    // Rounded up, so a fraction of a pixel does not cut the last line: 50.4 gives 51.
    return static_cast<int>(std::ceil(y));
}

QString shownProcess(const Log& log) {
    return RowText::decode(RowText::headerPart(log.process));
}

// Uses the same test as showProcess(), so panelHeight() reserves room only for a name that the
// panel will show.
int processHeight(const Log& log, int width) {
    if (!RowText::processIsLong(log, QApplication::font())) {
        return 0;
    }
    return ProcessName::heightFor(shownProcess(log), width) + VALUES_GAP;
}

}  // namespace

ProcessName::ProcessName(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // paintEvent() reads the colours each time it runs, so a repaint is enough to take on a new
    // scheme.
    connect(&PaletteNotifier::instance(), &PaletteNotifier::schemeChanged, this,
            qOverload<>(&QWidget::update));
}

void ProcessName::setName(const QString& name) {
    name_ = name;
    setToolTip(name);
    update();
}

// Needs no widget, so panelHeight() can call it before a panel exists. It shares layOutName() with
// paintEvent(), and the height therefore fits what is painted at that width.
int ProcessName::heightFor(const QString& name, int width) {
    QTextLayout layout;
    return layOutName(layout, name, width);
}

// The wrapped lines as they are painted at the current width, the prefix included. The layout is
// made anew on each call, so the answer follows a resize.
QStringList ProcessName::shownLines() const {
    QTextLayout layout;
    layOutName(layout, name_, width());
    QStringList lines;
    const QString text = layout.text();
    for (int k = 0; k < layout.lineCount(); ++k) {
        const QTextLine line = layout.lineAt(k);
        lines << text.mid(line.textStart(), line.textLength());
    }
    return lines;
}

void ProcessName::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QTextLayout layout;
    layOutName(layout, name_, width());
    // Two ranges that meet: the prefix takes the first 9 characters and the name starts at 9, each
    // in its own colour.
    QTextLayout::FormatRange prefix;
    prefix.start = 0;
    prefix.length = static_cast<int>(PROCESS_PREFIX.size());
    prefix.format.setForeground(RowText::secondaryColor());
    QTextLayout::FormatRange name;
    name.start = prefix.length;
    name.length = static_cast<int>(name_.size());
    // The header's colour for the process, so it reads as the same name.
    name.format.setForeground(Palette::uiGreen());
    layout.draw(&painter, QPointF(0, 0), {prefix, name});
}

void OccurrenceModel::setFiles(std::shared_ptr<const SetFiles> files) {
    // A reset makes the view drop its selection, so being given the same set again must change
    // nothing.
    if (files == files_) {
        return;
    }
    beginResetModel();
    files_ = std::move(files);
    names_.clear();
    if (files_) {
        // Kept in the order of the paths, because lineLabel() looks a name up by the file number
        // of a line's origin.
        for (const std::string& name : shortFileNames(files_->paths)) {
            names_.push_back(QFile::decodeName(name.c_str()));
        }
    }
    endResetModel();
}

QString OccurrenceModel::lineLabel(int64_t line) const {
    if (!files_ || line < 0 || static_cast<size_t>(line) >= files_->origins.size()) {
        return RowText::lineLabel(line);
    }
    const SetOrigin origin = files_->origins[static_cast<size_t>(line)];
    return names_.at(origin.file()) + " " + RowText::lineLabel(origin.line());
}

void OccurrenceModel::setLog(const Log* log) {
    beginResetModel();
    log_ = log;
    // The positions belong to the former record and could point past the end of the new one.
    only_.reset();
    endResetModel();
}

// The positions must be in ascending order, as rowOf() searches them by halves. Passing nothing
// shows all occurrences, whereas an empty vector shows none.
void OccurrenceModel::narrow(std::optional<std::vector<size_t>> positions) {
    beginResetModel();
    only_ = std::move(positions);
    endResetModel();
}

// The row that shows a position, or nothing when the narrowing hides it. With positions 2, 5 and 9
// shown, position 5 is row 1 and position 6 has no row.
std::optional<int> OccurrenceModel::rowOf(size_t position) const {
    if (!only_) {
        return static_cast<int>(position);
    }
    const auto it = std::lower_bound(only_->begin(), only_->end(), position);
    if (it == only_->end() || *it != position) {
        return std::nullopt;
    }
    return static_cast<int>(it - only_->begin());
}

int OccurrenceModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: a valid parent is a row, and rows have no children.
    if (parent.isValid() || log_ == nullptr) {
        return 0;
    }
    return static_cast<int>(only_ ? only_->size() : log_->lineNum.size());
}

QVariant OccurrenceModel::data(const QModelIndex& index, int role) const {
    if (log_ == nullptr || !index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    // A row is not a position while the list is narrowed, so it is translated before the line
    // number is read.
    const int64_t line = log_->lineNum[positionAt(index.row())];
    switch (role) {
        case LineRole:
            return QVariant::fromValue<qlonglong>(line);
        case Qt::DisplayRole:
            return lineLabel(line);
        case DateRole:
            return RowText::longDateText(*log_, line);
        case ThreadRole:
            return RowText::threadText(*log_, line);
        case Qt::ToolTipRole:
            // The whole row, for when the list is too narrow for its date and thread.
            return lineLabel(line) + " " + RowText::longDateText(*log_, line) + " " +
                   RowText::threadText(*log_, line);
        default:
            return {};
    }
}

void OccurrenceDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    painter->save();
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    if (selected) {
        painter->fillRect(option.rect, Palette::selectionFill());
    } else if (option.state.testFlag(QStyle::State_MouseOver)) {
        painter->fillRect(option.rect, Palette::veil(14));
    }
    const QFontMetrics metrics(option.font);
    QRect rect = option.rect.adjusted(8, 0, -6, 0);
    // A list narrowed beside the trace header elides its rows at its own edge.
    if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget)) {
        rect.setRight(std::min(rect.right(), view->viewport()->rect().right() - 6));
    }
    const QString parts[] = {index.data(Qt::DisplayRole).toString(),
                             index.data(OccurrenceModel::DateRole).toString(),
                             index.data(OccurrenceModel::ThreadRole).toString()};
    const QColor colors[] = {RowText::secondaryColor(), Palette::uiBlue(), Palette::uiPurple()};
    // The labels take the width of the record's last (largest) line number, so the dates of
    // one record start in one column.
    const auto* model = qobject_cast<const OccurrenceModel*>(index.model());
    const int labelWidth =
        model != nullptr && model->log() != nullptr && !model->log()->lineNum.empty()
            ? metrics.horizontalAdvance(model->lineLabel(model->log()->lineNum.back()))
            : 0;
    // Stops when no width is left, so the thread and then the date are the first to go in a narrow
    // list.
    for (int k = 0; k < 3 && rect.width() > 0; ++k) {
        painter->setPen(colors[k]);
        const QString shown = metrics.elidedText(parts[k], Qt::ElideRight, rect.width());
        painter->drawText(rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
        const int width = metrics.horizontalAdvance(shown);
        // The first column is at least labelWidth wide: with a label of 40 pixels and a labelWidth
        // of 55, the date starts 61 pixels after the label does. The later columns follow the text
        // they drew.
        rect.setLeft(rect.left() + (k == 0 ? std::max(width, labelWidth) : width) + 6);
    }
    painter->restore();
}

QSize OccurrenceDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    // One size for every row, which setUniformItemSizes() relies on. A list narrower than this
    // width is handled in paint(), which elides.
    return QSize(LineDetails::LIST_WIDTH, OCCURRENCE_HEIGHT);
}

LineDetails::LineDetails(const Filter& filter, QWidget* parent) : QWidget(parent), filter_(filter) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    model_ = new OccurrenceModel(this);
    list_ = new QListView(this);
    list_->setModel(model_);
    list_->setItemDelegate(new OccurrenceDelegate(list_));
    list_->setUniformItemSizes(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setFixedWidth(LIST_WIDTH);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setMouseTracking(true);
    list_->viewport()->setCursor(Qt::PointingHandCursor);
    Palette::follow(list_, [this] {
        const QColor background = Palette::detailsBackground();
        list_->setStyleSheet(QStringLiteral("QListView { background: rgba(%1, %2, %3, %4); "
                                            "border-radius: 6px; }")
                                 .arg(background.red())
                                 .arg(background.green())
                                 .arg(background.blue())
                                 .arg(background.alpha()));
    });
    values_ = new QLabel(this);
    values_->setTextFormat(Qt::RichText);
    values_->setWordWrap(true);
    values_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Only the links react to the mouse; the text itself can't be selected.
    values_->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    values_->hide();
    connect(values_, &QLabel::linkActivated, this, [this](const QString& link) {
        // "hole:index" of the shown values.
        const qsizetype colon = link.indexOf(':');
        const size_t hole = link.left(colon).toULongLong();
        const auto k = static_cast<size_t>(link.mid(colon + 1).toULongLong());
        if (log_ == nullptr) {
            return;
        }
        // Looked up again instead of held since the label was filled, because the cache may have
        // dropped the record in between; it is then counted anew. The indexes are checked against
        // what comes back.
        const std::vector<ShownValues>& holes = valuesOf(*log_);
        if (hole < holes.size() && k < holes[hole].top.size()) {
            narrowToValue(hole, holes[hole].top[k].first);
        }
    });
    process_ = new ProcessName(this);
    process_->hide();
    // From top to bottom the process, the values and the list. A hidden widget takes neither room
    // nor spacing here, which is why the two height functions return 0 for what is not shown.
    auto* listColumn = new QVBoxLayout;
    listColumn->setContentsMargins(0, PADDING, 0, PADDING);
    listColumn->setSpacing(VALUES_GAP);
    listColumn->addWidget(process_);
    listColumn->addWidget(values_);
    listColumn->addWidget(list_);
    row->addLayout(listColumn);

    tracePart_ = new QWidget(this);
    auto* traceColumn = new QVBoxLayout(tracePart_);
    // There is no margin on the right, and traceRoom() counts on that: it takes one PADDING off
    // the width and two off the height.
    traceColumn->setContentsMargins(PADDING, PADDING, 0, PADDING);
    traceColumn->setSpacing(TRACE_GAP);
    auto* header = new QHBoxLayout;
    header->setSpacing(TRACE_HEADER_SPACING);
    traceTitle_ = new QLabel(tracePart_);
    traceTitle_->setTextFormat(Qt::PlainText);
    QFont bold = traceTitle_->font();
    bold.setBold(true);
    traceTitle_->setFont(bold);
    Palette::follow(traceTitle_, [this] {
        QPalette titlePalette = traceTitle_->palette();
        titlePalette.setColor(QPalette::WindowText, RowText::secondaryColor());
        traceTitle_->setPalette(titlePalette);
    });
    terminalButton_ = new QPushButton("Open in Terminal", tracePart_);
    copyButton_ = new QPushButton("Copy to clipboard", tracePart_);
    for (QPushButton* button : {terminalButton_, copyButton_}) {
        button->setCursor(Qt::PointingHandCursor);
        // A click on a button leaves the keyboard focus where it was, so the arrow keys keep
        // moving through the list.
        button->setFocusPolicy(Qt::TabFocus);
    }
    header->addWidget(traceTitle_);
    header->addWidget(terminalButton_);
    header->addWidget(copyButton_);
    // Says when a copy was cut or failed; it takes only the room the header has left.
    copyNote_ = new QLabel(tracePart_);
    copyNote_->setTextFormat(Qt::PlainText);
    copyNote_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    copyNote_->hide();
    // The stretch of 100 against 1 gives a visible note nearly all the spare width. While the note
    // is hidden the last stretch takes it and keeps the buttons beside the title.
    header->addWidget(copyNote_, 100);
    header->addStretch(1);
    auto* headerBox = new QWidget(tracePart_);
    headerBox->setLayout(header);
    header->setContentsMargins(0, 0, 0, 0);
    headerBox->setMinimumWidth(TRACE_HEADER_MIN_WIDTH);
    headerBox->setFixedHeight(TRACE_HEADER_HEIGHT);
    trace_ = new TraceText(tracePart_);
    traceColumn->addWidget(headerBox);
    traceColumn->addWidget(trace_, 0, Qt::AlignLeft | Qt::AlignTop);
    traceColumn->addStretch(1);
    row->addWidget(tracePart_, 1);

    // An empty selection counts as line -1. selectedLine_ is set before showTrace(), which reads
    // it, and the signal goes out last, when the panel already shows the new line.
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        const QModelIndexList rows = list_->selectionModel()->selectedIndexes();
        const int64_t line =
            rows.isEmpty() ? -1 : rows.front().data(OccurrenceModel::LineRole).toLongLong();
        if (line != selectedLine_) {
            selectedLine_ = line;
            showTrace();
            emit lineSelected(line);
        }
    });
    // Seen on the viewport: the click before it may have refilled the list (another line's
    // trace is measured anew), which the view's own double click does not survive.
    list_->viewport()->installEventFilter(this);
    connect(copyButton_, &QPushButton::clicked, this, &LineDetails::copySelectedTrace);
    connect(terminalButton_, &QPushButton::clicked, this, [this] {
        if (selectedLine_ >= 0) {
            emit openInTerminal(selectedLine_);
        }
    });
    // The list would copy its own row text; in the details, Copy means the trace.
    list_->installEventFilter(this);
    auto* copy = new QShortcut(QKeySequence::Copy, this);
    // Covers focus on any child of the panel, such as a button. With focus on the list itself,
    // eventFilter() takes the key first.
    copy->setContext(Qt::WidgetWithChildrenShortcut);
    connect(copy, &QShortcut::activated, this, &LineDetails::copySelectedTrace);
}

bool LineDetails::eventFilter(QObject* watched, QEvent* event) {
    // The double click is announced but not consumed, so the viewport still handles it as usual.
    if (watched == list_->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        const QModelIndex index =
            list_->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
        if (index.isValid()) {
            emit lineActivated(index.data(OccurrenceModel::LineRole).toLongLong());
        }
    }
    // Accepting the ShortcutOverride makes Qt deliver the key as a plain press instead of firing
    // the shortcut. The copy is made on that press alone, so one stroke copies once.
    if (watched == list_ &&
        (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
        event->accept();
        if (event->type() == QEvent::KeyPress) {
            copySelectedTrace();
        }
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Call this before setLog(): the trace title is composed from the files in showTrace(), which does
// not run here.
void LineDetails::setFiles(std::shared_ptr<const SetFiles> files) {
    model_->setFiles(std::move(files));
}

void LineDetails::setLog(const Log* log, int64_t line) {
    // The record is compared by address. For the same one the list keeps its rows, its narrowing
    // and its scroll position, and only the selection and the trace are brought up to date.
    const bool sameLog = log == log_ && model_->log() == log;
    log_ = log;
    selectedLine_ = line;
    if (!sameLog) {
        model_->setLog(log);
        narrowedTo_.reset();
        showValues();
        showProcess();
    }
    // Two steps, since a line may belong to the record and yet be hidden by the narrowing; either
    // way there is no row to select.
    const std::optional<size_t> position = log ? log->positionOf(line) : std::nullopt;
    const std::optional<int> row = position ? model_->rowOf(*position) : std::nullopt;
    // Keeps a selection made by the caller from coming back to it as lineSelected. The view misses
    // the change as well, hence the explicit viewport update and showTrace() at the end.
    const QSignalBlocker blocker(list_->selectionModel());
    if (row) {
        const QModelIndex index = model_->index(*row);
        list_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        // Scrolls only for a new record, so choosing a line in a list already open does not make
        // it jump.
        if (!sameLog) {
            list_->scrollTo(index);
        }
    } else {
        // With no row for the line, -1 makes showTrace() hide the trace side.
        selectedLine_ = -1;
        list_->selectionModel()->clearSelection();
    }
    list_->viewport()->update();
    showTrace();
}

void LineDetails::showValues() {
    const bool shown = log_ != nullptr && showsValues(*log_);
    values_->setVisible(shown);
    if (shown) {
        values_->setText(valuesText(*log_, true));
        values_->setToolTip(
            QStringLiteral("Click a value to show only its lines, again to show all"));
    }
}

void LineDetails::showProcess() {
    const bool shown = log_ != nullptr && RowText::processIsLong(*log_, QApplication::font());
    process_->setVisible(shown);
    // Follows setVisible() and comes before fitProcess(), which skips a hidden widget and measures
    // the name set here.
    process_->setName(shown ? shownProcess(*log_) : QString());
    fitProcess();
}

void LineDetails::fitProcess() {
    // Visibility is asked relative to the panel, because the panel itself may not be on screen yet
    // when it is filled.
    if (log_ == nullptr || !process_->isVisibleTo(this)) {
        return;
    }
    const int width = listWidth(*log_, this->width());
    process_->setFixedSize(width, ProcessName::heightFor(process_->name(), width));
}

void LineDetails::narrowToValue(size_t hole, const std::string& value) {
    if (log_ == nullptr || log_->logTemplate == nullptr) {
        return;
    }
    // A second click on the same value of the same placeholder lifts the narrowing.
    if (narrowedTo_ && narrowedTo_->first == hole && narrowedTo_->second == value) {
        narrowedTo_.reset();
        model_->narrow(std::nullopt);
    } else {
        std::vector<size_t> positions;
        // Advances for every occurrence, matching or not, so it stays the position in the record
        // and the positions come out ascending, as narrow() needs. The whole record is read,
        // including the occurrences beyond those counted for the label.
        size_t k = 0;
        for (const std::string_view trace : log_->traceAtLine) {
            const auto values = log_->logTemplate->valuesOf(occurrenceMessage(*log_, trace));
            // A message that yields no values for the template, or too few, is left out of the
            // narrowed list.
            if (values && hole < values->size() && (*values)[hole] == value) {
                positions.push_back(k);
            }
            ++k;
        }
        narrowedTo_ = {hole, value};
        model_->narrow(std::move(positions));
    }
    // The first occurrence shown is the one selected.
    if (model_->rowCount() > 0) {
        list_->selectionModel()->setCurrentIndex(model_->index(0),
                                                 QItemSelectionModel::ClearAndSelect);
        list_->scrollToTop();
    }
}

// Hands over the same trace with the filter again. As the trace is unchanged, its fit and any copy
// note stay.
void LineDetails::refreshHighlight() {
    showTrace();
}

void LineDetails::showTrace() {
    const bool shown = log_ != nullptr && selectedLine_ >= 0;
    tracePart_->setVisible(shown);
    if (!shown) {
        // The record may be gone by the time the panel shows again.
        trace_->clearTrace();
        // Forgetting the room makes fitTrace() fit the next trace even if the panel has the same
        // size by then.
        fittedRoom_ = QSize();
        return;
    }
    // With a set, the occurrence's own file and line, as its row in the list says.
    traceTitle_->setText(model_->hasFiles() ? "Trace at " + model_->lineLabel(selectedLine_)
                                            : RowText::traceTitle(selectedLine_));
    const std::string_view trace = log_->traceAt(selectedLine_).value_or(std::string_view());
    // Compared by address and length, not by text, so the cost does not grow with the trace. It
    // has to come before setTrace(), which replaces what it is compared with.
    const bool sameTrace =
        trace.data() == trace_->trace().data() && trace.size() == trace_->trace().size();
    trace_->setTrace(trace, filter_);
    // Another trace needs a new fit in the same room, and a note about copying the former one no
    // longer applies.
    if (!sameTrace) {
        fittedRoom_ = QSize();
        copyNote_->hide();
    }
    fitTrace();
}

int LineDetails::headerWidth(int64_t largestLine) {
    // The buttons look the same in every panel: measure them once.
    static const int buttons = QPushButton("Open in Terminal").sizeHint().width() +
                               QPushButton("Copy to clipboard").sizeHint().width();
    QFont bold = QApplication::font("QLabel");
    bold.setBold(true);
    // Bearings can make the drawn text a pixel wider than its advance; a label cut by one
    // pixel loses its last character.
    const QFontMetrics metrics(bold);
    const QString text = RowText::traceTitle(largestLine);
    const int title =
        std::max(metrics.horizontalAdvance(text), metrics.boundingRect(text).width()) + 2;
    // Three items in a row have two gaps: a title of 150 and buttons of 260 need 150 + 260 + 16 =
    // 426. Anything under 350 is raised to it.
    return std::max(TRACE_HEADER_MIN_WIDTH, title + buttons + 2 * TRACE_HEADER_SPACING);
}

// The header's need comes first and the list gets what is left, within its two bounds. The last
// line number is taken as the largest, which relies on lineNum being in ascending order.
int LineDetails::listWidth(const Log& log, int width) {
    const int64_t largest = log.lineNum.empty() ? 0 : log.lineNum.back();
    return std::clamp(width - PADDING - headerWidth(largest), MIN_LIST_WIDTH, LIST_WIDTH);
}

int LineDetails::minimumPanelWidth() {
    // Reckons with a ten-digit line number, so the narrowest list still fits beside the header of
    // a very long file.
    return MIN_LIST_WIDTH + PADDING + headerWidth(9'999'999'999);
}

// The room left for the trace text once the list, the margins and the header are taken off. It can
// be negative in a small panel, so fitTrace() checks the height.
QSize LineDetails::traceRoom(const Log& log, QSize panel) {
    return QSize(panel.width() - listWidth(log, panel.width()) - PADDING,
                 panel.height() - 2 * PADDING - TRACE_HEADER_HEIGHT - TRACE_GAP);
}

void LineDetails::fitTrace() {
    if (log_ == nullptr) {
        return;
    }
    // The left column follows the panel's width even when no trace is shown, so this comes before
    // the early return.
    list_->setFixedWidth(listWidth(*log_, width()));
    values_->setFixedWidth(listWidth(*log_, width()));
    fitProcess();
    const QSize room = traceRoom(*log_, size());
    // Fitting is skipped while the room is the same; showTrace() clears fittedRoom_ when the trace
    // changes.
    if (!tracePart_->isVisibleTo(this) || room == fittedRoom_ || room.height() <= 0) {
        return;
    }
    fittedRoom_ = room;
    trace_->fit(room);
}

void LineDetails::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitTrace();
}

// The height a panel needs, found without building one: the taller of its two columns. A trace
// measured at 200 makes the right side 30 + 6 + 200 = 236 plus both paddings; a line without a
// trace leaves just the paddings there.
int LineDetails::panelHeight(const Log& log, int64_t line, int width, int maxTraceHeight) {
    int traceHeight = 0;
    if (const std::optional<std::string_view> trace = log.traceAt(line)) {
        // Only the width of traceRoom() is used, so the height of 0 passed in does not matter; the
        // trace is bounded by maxTraceHeight instead.
        const QSize room(traceRoom(log, QSize(width, 0)).width(), maxTraceHeight);
        traceHeight =
            TRACE_HEADER_HEIGHT + TRACE_GAP + TraceText::measure(*trace, room).size.height();
    }
    const int list = listWidth(log, width);
    return std::max(
        RowText::detailsMinHeight(log) + valuesHeight(log, list) + processHeight(log, list),
        traceHeight + 2 * PADDING);
}

namespace {

// Units are powers of two, with whole megabytes below 2^30 bytes and one decimal of gigabytes from
// there on: 5,242,880 bytes read "5 MB" and 1,610,612,736 read "1.5 GB".
QString sizeText(size_t bytes) {
    constexpr double MB = 1 << 20;
    if (bytes < (size_t{1} << 30)) {
        return QString::number(static_cast<double>(bytes) / MB, 'f', 0) + " MB";
    }
    return QString::number(static_cast<double>(bytes) / (MB * 1024), 'f', 1) + " GB";
}

}  // namespace

void LineDetails::copySelectedTrace() const {
    if (log_ == nullptr || selectedLine_ < 0) {
        return;
    }
    const RowActions::Copied copied = RowActions::copyTrace(*log_, selectedLine_);
    if (!copied.done) {
        showNote("Not enough memory to copy this trace");
    } else if (copied.cut()) {
        showNote("Copied the first " + sizeText(copied.bytes) + " of " + sizeText(copied.total) +
                 ": the trace is too long for the clipboard");
    } else {
        // A complete copy needs no message, but one from an earlier attempt may still be showing.
        copyNote_->hide();
    }
}

void LineDetails::showNote(const QString& text) const {
    copyNote_->setText(text);
    // The label takes only the width left over and may cut the text, so the tooltip holds all of
    // it.
    copyNote_->setToolTip(text);
    copyNote_->show();
}
