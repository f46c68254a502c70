/*
 * Shows the details of an opened log row: a list of the record's line numbers on the left and the
 * trace of the selected one on the right. setLog() and the list's selection both set
 * selectedLine_, and showTrace() turns that into a title and a laid-out TraceText. panelHeight()
 * works out the height without any widget, using the same constants and layout routine as the
 * widgets, so the two must change together. The panel and its model hold the same plain Log
 * pointer, which must stay valid until setLog() replaces it.
 */
#include "LineDetails.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>
#include <algorithm>

#include "Palette.h"
#include "RowActions.h"
#include "RowText.h"

namespace {

const int OCCURRENCE_HEIGHT = 25;
// This and TRACE_GAP set the real header's geometry and also enter the sum in panelHeight().
const int TRACE_HEADER_HEIGHT = 30;
const int TRACE_GAP = 6;
const int TRACE_HEADER_MIN_WIDTH = 350;
// Counted in widths of a space in the trace font.
const int TAB_WIDTH = 4;

// Log texts break lines with "\n"; a layout breaks them with the line separator.
QString layoutText(const QString& plain) {
    QString text = plain;
    for (QChar& c : text) {
        if (c == u'\n') {
            // Each character is replaced by exactly one other, so the text keeps its length and
            // format ranges computed on the original still fit. "a\r\nb" stays four characters
            // long: a, space, separator, b.
            c = QChar(QChar::LineSeparator);
        } else if (c == u'\r') {
            c = u' ';
        }
    }
    return text;
}

// Breaks the text into lines no wider than MAX_WIDTH, stacks them from y = 0 and returns the space
// they take. Both setTrace() and measure() use it, which keeps the predicted and the shown height
// in step.
QSize layOut(QTextLayout& layout) {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Stack traces indent with tabs; the default stops would push every frame far right.
    option.setTabStopDistance(QFontMetricsF(layout.font()).horizontalAdvance(u' ') * TAB_WIDTH);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    qreal widest = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(TraceText::MAX_WIDTH);
        line.setPosition(QPointF(0, y));
        y += line.height();
        // The natural width is that of the text itself, not the MAX_WIDTH given to the line, so
        // short traces get a narrow widget. Rounding up keeps the last fraction of a pixel: lines
        // of 120.2 and 300.4 give 301.
        widest = std::max(widest, line.naturalTextWidth());
    }
    layout.endLayout();
    return QSize(static_cast<int>(std::ceil(widest)), static_cast<int>(std::ceil(y)));
}

}  // namespace

// The reset makes attached views drop their selection and current index, so LineDetails::setLog()
// selects a row only after calling this. A null log leaves the model empty.
void OccurrenceModel::setLog(const Log* log) {
    beginResetModel();
    log_ = log;
    endResetModel();
}

int OccurrenceModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: a valid parent is one of its rows, and those have no children.
    return parent.isValid() || log_ == nullptr ? 0 : static_cast<int>(log_->lineNum.size());
}

QVariant OccurrenceModel::data(const QModelIndex& index, int role) const {
    if (log_ == nullptr || !index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const int64_t line = log_->lineNum[static_cast<size_t>(index.row())];
    switch (role) {
        case LineRole:
            return QVariant::fromValue<qlonglong>(line);
        case Qt::DisplayRole:
            return RowText::lineLabel(line);
        case DateRole:
            return RowText::longDateText(*log_, line);
        case ThreadRole:
            return RowText::threadText(*log_, line);
        default:
            return {};
    }
}

void OccurrenceDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    painter->save();
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    if (selected) {
        QColor fill = Palette::uiBlue();
        fill.setAlpha(60);
        painter->fillRect(option.rect, fill);
    } else if (option.state.testFlag(QStyle::State_MouseOver)) {
        painter->fillRect(option.rect, QColor(255, 255, 255, 14));
    }
    const QFontMetrics metrics(option.font);
    // Leaves 8 pixels free on the left and 6 on the right.
    QRect rect = option.rect.adjusted(8, 0, -6, 0);
    const QString parts[] = {index.data(Qt::DisplayRole).toString(),
                             index.data(OccurrenceModel::DateRole).toString(),
                             index.data(OccurrenceModel::ThreadRole).toString()};
    const QColor colors[] = {RowText::secondaryColor(), Palette::uiBlue(), Palette::uiPurple()};
    // The labels take the width of the record's last (largest) line number, so the dates of
    // one record start in one column.
    const auto* model = qobject_cast<const OccurrenceModel*>(index.model());
    const int labelWidth =
        model != nullptr && model->log() != nullptr && !model->log()->lineNum.empty()
            ? metrics.horizontalAdvance(RowText::lineLabel(model->log()->lineNum.back()))
            : 0;
    // Draws label, date and thread in turn, each elided to the width that is left, and stops once
    // nothing is left.
    for (int k = 0; k < 3 && rect.width() > 0; ++k) {
        painter->setPen(colors[k]);
        const QString shown = metrics.elidedText(parts[k], Qt::ElideRight, rect.width());
        painter->drawText(rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
        const int width = metrics.horizontalAdvance(shown);
        // Moves only the left edge, so the rectangle shrinks. With left at 8, a label 40 wide and
        // a widest label of 52, the date starts at 8 + 52 + 6 = 66.
        rect.setLeft(rect.left() + (k == 0 ? std::max(width, labelWidth) : width) + 6);
    }
    painter->restore();
}

// The same for every row, as setUniformItemSizes(true) on the list requires.
QSize OccurrenceDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return QSize(LineDetails::LIST_WIDTH, OCCURRENCE_HEIGHT);
}

TraceText::TraceText(QWidget* parent) : QWidget(parent) {
    setFont(traceFont());
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

QFont TraceText::traceFont() {
    return QFontDatabase::systemFont(QFontDatabase::FixedFont);
}

// The layout is built from the styled text's own plain text, so the format ranges match it. It is
// kept for paintEvent(), which then only draws.
void TraceText::setTrace(std::string_view bytes, const Filter& filter) {
    styled_ = std::make_unique<StyledText>(RowText::highlighted(bytes, filter));
    layout_ = std::make_unique<QTextLayout>(layoutText(styled_->plainText()), traceFont());
    layout_->setFormats(styled_->formats(traceFont()));
    size_ = layOut(*layout_);
    setFixedSize(size_);
    // A new trace of the same size causes no resize, so the repaint has to be asked for.
    update();
}

// Lays the text out without highlights. The height matches the shown trace as long as highlight
// formats change neither line heights nor wrapping.
QSize TraceText::measure(std::string_view bytes) {
    QTextLayout layout(layoutText(RowText::decode(bytes)), traceFont());
    return layOut(layout);
}

void TraceText::paintEvent(QPaintEvent* event) {
    // Nothing has been laid out before the first setTrace().
    if (!layout_) {
        return;
    }
    QPainter painter(this);
    painter.setPen(Palette::uiWhite());
    layout_->draw(&painter, QPointF(0, 0), {}, event->rect());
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
    list_->setFrameShape(QFrame::NoFrame);
    list_->setMouseTracking(true);
    list_->viewport()->setCursor(Qt::PointingHandCursor);
    list_->setStyleSheet("QListView { background: rgba(0, 0, 0, 40); border-radius: 6px; }");
    auto* listColumn = new QVBoxLayout;
    listColumn->setContentsMargins(0, PADDING, 0, PADDING);
    listColumn->addWidget(list_);
    row->addLayout(listColumn);

    // One container for title, buttons and trace, so that showTrace() can hide them together.
    tracePart_ = new QWidget(this);
    auto* traceColumn = new QVBoxLayout(tracePart_);
    traceColumn->setContentsMargins(PADDING, PADDING, 0, PADDING);
    traceColumn->setSpacing(TRACE_GAP);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    traceTitle_ = new QLabel(tracePart_);
    traceTitle_->setTextFormat(Qt::PlainText);
    QFont bold = traceTitle_->font();
    bold.setBold(true);
    traceTitle_->setFont(bold);
    QPalette titlePalette = traceTitle_->palette();
    titlePalette.setColor(QPalette::WindowText, RowText::secondaryColor());
    traceTitle_->setPalette(titlePalette);
    terminalButton_ = new QPushButton("Open in Terminal", tracePart_);
    copyButton_ = new QPushButton("Copy to clipboard", tracePart_);
    for (QPushButton* button : {terminalButton_, copyButton_}) {
        button->setCursor(Qt::PointingHandCursor);
        // A click on a button leaves the keyboard focus where it was, for example in the list; Tab
        // still reaches the buttons.
        button->setFocusPolicy(Qt::TabFocus);
    }
    header->addWidget(traceTitle_);
    header->addWidget(terminalButton_);
    header->addWidget(copyButton_);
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

    // Must follow setModel(), which gives the list a new selection model. Later logs change the
    // model's contents, not the model, so the connection lasts.
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        const QModelIndexList rows = list_->selectionModel()->selectedIndexes();
        const int64_t line =
            rows.isEmpty() ? -1 : rows.front().data(OccurrenceModel::LineRole).toLongLong();
        // Without a selected row the line is -1, which hides the trace and is emitted as it is.
        // The field is set before showTrace() reads it, and the signal comes last, so receivers
        // find the panel up to date.
        if (line != selectedLine_) {
            selectedLine_ = line;
            showTrace();
            emit lineSelected(line);
        }
    });
    connect(copyButton_, &QPushButton::clicked, this, &LineDetails::copySelectedTrace);
    connect(terminalButton_, &QPushButton::clicked, this, [this] {
        if (selectedLine_ >= 0) {
            emit openInTerminal(selectedLine_);
        }
    });
    // The list would copy its own row text; in the details, Copy means the trace.
    list_->installEventFilter(this);
    auto* copy = new QShortcut(QKeySequence::Copy, this);
    // Active only while the focus is in this panel, so Copy elsewhere in the window is left alone.
    copy->setContext(Qt::WidgetWithChildrenShortcut);
    connect(copy, &QShortcut::activated, this, &LineDetails::copySelectedTrace);
}

bool LineDetails::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_ &&
        (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
        // Accepting the ShortcutOverride makes Qt deliver the key as an ordinary KeyPress instead
        // of firing a shortcut. That KeyPress does the copying, so one press copies once, and
        // returning true keeps both events from the list.
        event->accept();
        if (event->type() == QEvent::KeyPress) {
            copySelectedTrace();
        }
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void LineDetails::setLog(const Log* log, int64_t line) {
    // Compares pointers, not contents. For the same log the model isn't reset, which keeps the
    // list's scroll position.
    const bool sameLog = log == log_ && model_->log() == log;
    log_ = log;
    selectedLine_ = line;
    if (!sameLog) {
        model_->setLog(log);
    }
    const std::optional<size_t> position = log ? log->positionOf(line) : std::nullopt;
    // Selecting from code must not run the selection handler and emit lineSelected. The list
    // misses the signal as well, hence the explicit viewport update and showTrace() below.
    const QSignalBlocker blocker(list_->selectionModel());
    if (position) {
        const QModelIndex index = model_->index(static_cast<int>(*position));
        list_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        if (!sameLog) {
            list_->scrollTo(index);
        }
    } else {
        selectedLine_ = -1;
        list_->selectionModel()->clearSelection();
    }
    list_->viewport()->update();
    showTrace();
}

// Builds the trace anew with filter_; the selected line and the list stay as they are.
void LineDetails::refreshHighlight() {
    showTrace();
}

void LineDetails::showTrace() {
    const bool shown = log_ != nullptr && selectedLine_ >= 0;
    tracePart_->setVisible(shown);
    if (!shown) {
        return;
    }
    traceTitle_->setText(RowText::traceTitle(selectedLine_));
    // A line without a trace gives an empty text under the title.
    trace_->setTrace(log_->traceAt(selectedLine_).value_or(std::string_view()), filter_);
}

// Needs no panel, so a row's height can be known before one is built. A trace 120 high counts 30 +
// 6 + 120 = 156 plus the padding above and below; the record's own minimum wins if it is larger.
int LineDetails::panelHeight(const Log& log, int64_t line) {
    int traceHeight = 0;
    if (const std::optional<std::string_view> trace = log.traceAt(line)) {
        traceHeight = TRACE_HEADER_HEIGHT + TRACE_GAP + TraceText::measure(*trace).height();
    }
    return std::max(RowText::detailsMinHeight(log), traceHeight + 2 * PADDING);
}

void LineDetails::copySelectedTrace() const {
    // Reached from the button, the shortcut and the key filter, also when no line is selected; it
    // then does nothing.
    if (log_ != nullptr && selectedLine_ >= 0) {
        RowActions::copyTrace(*log_, selectedLine_);
    }
}
