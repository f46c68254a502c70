/*
 * Draws a file's lines with a number gutter, coloring level words and filter hits and marking the
 * lines that belong to one record. The exact first line is kept in top_, and scroll_ translates
 * between it and the scroll bar, whose units may stand for several lines. Painting asks
 * shownLine() for each visible line, so nothing is laid out for the rest of the file. Keys, mouse
 * and occurrence steps change the selection, held as anchor_ and current_, through moveCurrent(),
 * unless a walk_ callback takes over the step. LogPane puts a header with the step buttons and a
 * message label above the view.
 */
#include "views/list/FileLinesView.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <new>

#include "core/input/File.h"
#include "views/list/RowActions.h"
#include "views/list/RowText.h"
#include "views/style/Palette.h"

namespace {

// Steps back over UTF-8 continuation bytes (10xxxxxx), so that a character is dropped whole rather
// than split. In the three bytes of "aé" a limit of 2 lands on the second byte of "é", and the cut
// moves back to 1.
std::string_view cutAtCharacter(std::string_view bytes, size_t limit) {
    if (bytes.size() <= limit) {
        return bytes;
    }
    size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    return bytes.substr(0, cut);
}

// A tab drawn as the blanks to the next stop of four, counted from the start of the line.
QString expandTabs(const QString& text, int& column) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('\t')) {
            // At column 5 a tab becomes 3 blanks and ends at column 8; at column 4, already a
            // stop, it takes the full 4.
            const int blanks = 4 - column % 4;
            out.append(QString(blanks, QLatin1Char(' ')));
            column += blanks;
        } else {
            out.append(c);
            ++column;
        }
    }
    return out;
}

// The first of the record's lines after `line`, or the last before it.
std::optional<int64_t> lineAfter(const Log& log, int64_t line) {
    std::optional<int64_t> found;
    log.lineNum.forEachSpan([&](const int64_t* data, size_t size) {
        // The callback cannot end the walk, so later spans are passed over once a line is found.
        // This needs the line numbers to ascend within and across the spans.
        if (found) {
            return;
        }
        const int64_t* it = std::upper_bound(data, data + size, line);
        if (it != data + size) {
            found = *it;
        }
    });
    return found;
}

std::optional<int64_t> lineBefore(const Log& log, int64_t line) {
    std::optional<int64_t> found;
    log.lineNum.forEachSpan([&](const int64_t* data, size_t size) {
        const int64_t* it = std::lower_bound(data, data + size, line);
        if (it != data) {
            found = *(it - 1);
        }
    });
    return found;
}

}  // namespace

// This is the text as drawn, with tabs expanded and the ellipsis of a cut line included, not the
// file's bytes.
QString FileLinesView::ShownLine::text() const {
    QString all;
    for (const Piece& piece : pieces) {
        all += piece.text;
    }
    return all;
}

FileLinesView::FileLinesView(QWidget* parent)
    : QAbstractScrollArea(parent), font_(QFontDatabase::systemFont(QFontDatabase::FixedFont)) {
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::NoFrame);
    viewport()->setFont(font_);
    viewport()->setCursor(Qt::IBeamCursor);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    connect(&PaletteNotifier::instance(), &PaletteNotifier::schemeChanged, viewport(),
            qOverload<>(&QWidget::update));
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &FileLinesView::barMoved);
    // This signal comes before the bar's new value is announced, which lets barAction() replace
    // the position the bar picked.
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, &FileLinesView::barAction);
    updateScrollBars();
}

FileLinesView::~FileLinesView() = default;

void FileLinesView::setFile(std::shared_ptr<const File> file) {
    // Taken before the new file changes lastTop. A file that fits on one page has a lastTop of 0
    // and does not count as being at the end.
    const bool atEnd = scroll_.lastTop > 0 && top_ >= scroll_.lastTop;
    // Another file, or the same one read anew shorter: its lines are not these.
    const bool grown = file_ != nullptr && file != nullptr && file->getPath() == file_->getPath() &&
                       file->lines().size() >= file_->lines().size();
    file_ = std::move(file);
    if (!grown) {
        widest_ = 0;
        const int64_t count = lineCount();
        // The selection goes only when its current line no longer exists; otherwise the line
        // numbers are kept.
        if (current_ && *current_ >= count) {
            anchor_.reset();
            current_.reset();
        }
        if (!file_) {
            top_ = 0;
        }
    }
    updateScrollBars();
    // A view that stood at the end follows the file as it grows; one scrolled elsewhere keeps its
    // top line.
    if (atEnd && grown) {
        setTopLine(scroll_.lastTop);
    }
    viewport()->update();
}

void FileLinesView::linesChanged() {
    updateScrollBars();
    viewport()->update();
}

// An empty classifier is allowed: shownLine() then gives the lines no level.
void FileLinesView::setClassifier(Classifier classifier) {
    classify_ = std::move(classifier);
    viewport()->update();
}

void FileLinesView::setFilter(const Filter& filter) {
    filter_ = filter;
    viewport()->update();
}

// Only the pointer is kept, and later paints read through it, so the record must stay alive until
// another one or null is set.
void FileLinesView::setRecord(const Log* record) {
    record_ = record;
    viewport()->update();
}

int64_t FileLinesView::sourceLineCount() const {
    if (file_ == nullptr) {
        return 0;
    }
    // A text that ends with a line feed has an empty piece after it, which is no line.
    const std::string_view text = file_->fileContent();
    const auto pieces = static_cast<int64_t>(file_->lines().size());
    // "a\nb\n" splits into three pieces and counts as 2 lines; "a\nb" splits into two and also
    // counts as 2.
    return !text.empty() && text.back() == '\n' && pieces > 0 ? pieces - 1 : pieces;
}

// Needs a file and a line within its range; neither is checked here.
std::string_view FileLinesView::sourceLine(int64_t line) const {
    return file_->lines()[static_cast<size_t>(line)];
}

int FileLinesView::lineHeight() const {
    return QFontMetrics(font_).lineSpacing() + 2;
}

// Counts whole lines only, and at least one, so that a page step moves even in a very low view.
int FileLinesView::pageLines() const {
    return std::max(1, viewport()->height() / lineHeight());
}

std::optional<std::pair<int64_t, int64_t>> FileLinesView::selection() const {
    if (!current_) {
        return std::nullopt;
    }
    const int64_t anchor = anchor_.value_or(*current_);
    return std::pair{std::min(anchor, *current_), std::max(anchor, *current_)};
}

int FileLinesView::gutterWidth() const {
    // Lines are numbered from 0, so 1000 lines need room for 999, three digits. The floor of 9
    // keeps one digit's width for an empty file.
    const int64_t largest = std::max<int64_t>(lineCount() - 1, 9);
    const int digits = static_cast<int>(std::to_string(largest).size());
    return QFontMetrics(font_).horizontalAdvance(QLatin1Char('0')) * digits + 2 * GUTTER_PADDING +
           4;
}

void FileLinesView::updateScrollBars() {
    const int page = pageLines();
    // With 100 lines and a page of 30 the last top line is 70, which puts the final line at the
    // bottom of the view.
    scroll_.lastTop = std::max<int64_t>(0, lineCount() - page);
    top_ = std::clamp<int64_t>(top_, 0, scroll_.lastTop);
    QScrollBar* bar = verticalScrollBar();
    // A smaller range can make the bar change its value and signal it. Without the flag barMoved()
    // would take that for a user's move and overwrite top_.
    syncing_ = true;
    bar->setRange(0, scroll_.barMaximum());
    bar->setPageStep(scroll_.barStep(page));
    bar->setSingleStep(1);
    syncing_ = false;
    syncBar();
    QScrollBar* across = horizontalScrollBar();
    const int room = std::max(0, viewport()->width() - gutterWidth());
    // widest_ covers only the lines painted so far, so this range can grow while the user scrolls
    // down.
    across->setRange(0, std::max(0, widest_ + GUTTER_PADDING - room));
    across->setPageStep(std::max(1, room));
    across->setSingleStep(QFontMetrics(font_).horizontalAdvance(QLatin1Char('0')) * 4);
}

// The flag stops barMoved() from reading the value back into top_, which would lose the exact line
// where one bar unit stands for several.
void FileLinesView::syncBar() {
    syncing_ = true;
    verticalScrollBar()->setValue(scroll_.barValue(top_));
    syncing_ = false;
}

void FileLinesView::setTopLine(int64_t line) {
    top_ = std::clamp<int64_t>(line, 0, scroll_.lastTop);
    syncBar();
    viewport()->update();
}

void FileLinesView::barMoved(int value) {
    // The bar following top_ says nothing new; a place the user dragged it to does.
    if (syncing_ || value == scroll_.barValue(top_)) {
        return;
    }
    top_ = scroll_.topAt(value);
    viewport()->update();
}

void FileLinesView::barAction(int action) {
    // The bar's arrows and clicks beside its thumb step a line or a page exactly, also where
    // one of its units stands for several lines.
    int64_t to = top_;
    switch (action) {
        case QAbstractSlider::SliderSingleStepAdd:
            to = top_ + 1;
            break;
        case QAbstractSlider::SliderSingleStepSub:
            to = top_ - 1;
            break;
        case QAbstractSlider::SliderPageStepAdd:
            to = top_ + pageLines();
            break;
        case QAbstractSlider::SliderPageStepSub:
            to = top_ - pageLines();
            break;
        case QAbstractSlider::SliderToMinimum:
            to = 0;
            break;
        case QAbstractSlider::SliderToMaximum:
            to = scroll_.lastTop;
            break;
        default:
            // Other actions, such as dragging the thumb, are left to the bar and reach the view
            // through barMoved().
            return;
    }
    top_ = std::clamp<int64_t>(to, 0, scroll_.lastTop);
    // top_ is set first, so when the bar then signals this value, barMoved() finds it equal to
    // barValue(top_) and leaves the exact line alone.
    verticalScrollBar()->setSliderPosition(scroll_.barValue(top_));
    viewport()->update();
}

void FileLinesView::wheelEvent(QWheelEvent* event) {
    const int turn = event->angleDelta().y();
    // Sideways turns, and turns with Alt held, go to the base class.
    if (turn == 0 || (event->modifiers() & Qt::AltModifier)) {
        QAbstractScrollArea::wheelEvent(event);
        return;
    }
    // Lines at a time, as the bar would step them, but counted on the exact top line.
    wheelRest_ += turn;
    // Small turns add up until they make a full step of 120: three turns of 50 give one notch and
    // leave 30 for the next event. Division toward zero makes this work the same in both
    // directions.
    const int notches = wheelRest_ / QWheelEvent::DefaultDeltasPerStep;
    wheelRest_ -= notches * QWheelEvent::DefaultDeltasPerStep;
    if (notches != 0) {
        // A positive turn means away from the user, which moves toward the start of the file.
        setTopLine(top_ - static_cast<int64_t>(notches) * QApplication::wheelScrollLines());
    }
    event->accept();
}

// Works on the line's bytes up to the last step: the level word and the filter hits are byte
// ranges, and each piece is decoded only after the line is cut at their edges. A line outside the
// file gives an empty result.
FileLinesView::ShownLine FileLinesView::shownLine(int64_t line) const {
    ShownLine shown;
    if (line < 0 || line >= lineCount()) {
        return shown;
    }
    shown.number = QString::number(line);
    std::string_view bytes = sourceLine(line);
    // Cutting comes first, so the classifier and the hit search see at most SHOWN_BYTES bytes of a
    // very long line.
    const std::string_view part = cutAtCharacter(bytes, SHOWN_BYTES);
    shown.cut = part.size() < bytes.size();
    bytes = part;
    // The carriage return of a CRLF line end is not part of the text shown.
    if (!bytes.empty() && bytes.back() == '\r') {
        bytes.remove_suffix(1);
    }
    std::optional<LineLevel> level = classify_ ? classify_(bytes) : std::nullopt;
    if (level) {
        shown.level = level->title;
    }
    const std::vector<TextRange> hits = RowText::hits(bytes, filter_);
    // The places where the look changes, then one piece between each two.
    std::vector<int64_t> cuts{0, static_cast<int64_t>(bytes.size())};
    // Keeps each edge inside the bytes left after cutting, as substr() below relies on it.
    const auto clamp = [&](int64_t at) {
        return std::clamp<int64_t>(at, 0, static_cast<int64_t>(bytes.size()));
    };
    if (level && level->word) {
        cuts.push_back(clamp(level->word->lowerBound));
        cuts.push_back(clamp(level->word->upperBound));
    }
    for (const TextRange& hit : hits) {
        cuts.push_back(clamp(hit.lowerBound));
        cuts.push_back(clamp(hit.upperBound));
    }
    std::sort(cuts.begin(), cuts.end());
    // Equal edges would make empty pieces. For an empty line both starting cuts are 0, one
    // remains, and the loop below adds no piece.
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    const QColor plain = Palette::standardWhite();
    // Runs on through all pieces, so a tab in a later piece still lines up with the start of the
    // line.
    int column = 0;
    for (size_t k = 0; k + 1 < cuts.size(); ++k) {
        const int64_t from = cuts[k];
        const int64_t to = cuts[k + 1];
        // Every range edge is a cut, so a piece lies wholly inside a range or wholly outside it.
        // In 20 bytes with a level word at 5 to 10 and a hit at 8 to 12, the cuts are 0, 5, 8, 10,
        // 12 and 20.
        const bool hit = std::any_of(hits.begin(), hits.end(), [&](const TextRange& range) {
            return range.lowerBound <= from && to <= range.upperBound;
        });
        const bool isLevel = level && level->word && level->word->lowerBound <= from &&
                             to <= level->word->upperBound;
        Piece piece;
        piece.text = expandTabs(RowText::decode(bytes.substr(static_cast<size_t>(from),
                                                             static_cast<size_t>(to - from))),
                                column);
        piece.hit = hit;
        // A hit wins over the level color: in that example bytes 8 to 10 belong to both and are
        // drawn as a hit.
        piece.color = hit ? Palette::uiYellow() : isLevel ? colorTitle(level->title) : plain;
        shown.pieces.push_back(std::move(piece));
    }
    if (shown.cut) {
        shown.pieces.push_back({QStringLiteral(" …"), RowText::secondaryColor(), false});
    }
    shown.marked = lineIsMarked(line);
    if (const auto chosen = selection()) {
        shown.selected = chosen->first <= line && line <= chosen->second;
    }
    return shown;
}

// A line is marked when it is one of the record's own lines, or when it starts inside the trace of
// the nearest occurrence before it. The trace is compared as a byte range of the file, from begin
// to end.
bool FileLinesView::lineIsMarked(int64_t line) const {
    if (record_ == nullptr) {
        return false;
    }
    if (record_->positionOf(line).has_value()) {
        return true;
    }
    if (file_ == nullptr) {
        return false;
    }
    // A line of an occurrence's trace: the trace is the file's own text from the occurrence's
    // line on, where the layout reads it so (not a field of a structured line, which is text
    // of its own), and the lines it reaches are the occurrence's.
    const std::optional<int64_t> occurrence = lineBefore(*record_, line);
    // Bounds the work for each painted line: beyond this distance the trace is not looked at.
    if (!occurrence || line - *occurrence > MAX_TRACE_LINES) {
        return false;
    }
    const std::optional<std::string_view> trace = record_->traceAt(*occurrence);
    const std::string_view text = file_->fileContent();
    if (!trace || trace->empty() || *occurrence >= static_cast<int64_t>(file_->lines().size())) {
        return false;
    }
    const int64_t start = file_->lines().offset(static_cast<size_t>(line));
    int64_t begin = 0;
    // When the trace views into this very buffer, its place follows from the pointers alone.
    if (trace->data() >= text.data() &&
        trace->data() + trace->size() <= text.data() + text.size()) {
        begin = trace->data() - text.data();
    } else {
        // The trace views into an earlier read of this file: a followed file that grew is
        // read into a buffer of its own, while its records from before keep viewing into the
        // text they were parsed from. That text is this file's up to where it ended, so the
        // trace stands at the same place here: where its first line's bytes are in the
        // occurrence's line, and only when this file holds the same bytes up to `line`.
        const auto from = static_cast<size_t>(*occurrence);
        const std::string_view first = file_->lines()[from];
        std::string_view head = trace->substr(0, trace->find('\n'));
        // The carriage return is dropped only where the occurrence's line does not end with the
        // same bytes, so both forms of the line can match.
        if (!head.empty() && head.back() == '\r' && !first.ends_with(head)) {
            head.remove_suffix(1);
        }
        // The end of the line is tried first, since the same words may also stand earlier in it.
        // In "boom: boom" the head "boom" is placed at 6, not at 0.
        const size_t at = first.ends_with(head) ? first.size() - head.size() : first.find(head);
        if (at == std::string_view::npos) {
            return false;
        }
        begin = file_->lines().offset(from) + static_cast<int64_t>(at);
        // Compares up to and including the first byte of `line`, or the whole trace if that is
        // shorter. With begin at 206 and start at 250 that is 45 bytes.
        const auto compared = static_cast<size_t>(
            std::min<int64_t>(static_cast<int64_t>(trace->size()), start - begin + 1));
        // The test of start against begin has to come first: when it holds, compared was made from
        // zero or a negative number and means nothing.
        if (start < begin || static_cast<size_t>(begin) + compared > text.size() ||
            text.substr(static_cast<size_t>(begin), compared) != trace->substr(0, compared)) {
            return false;
        }
    }
    const int64_t end = begin + static_cast<int64_t>(trace->size());
    // The end is exclusive: a trace of 100 bytes from 206 ends at 306, so a line starting at 305
    // is marked and one starting at 306 is not.
    return begin <= start && start < end;
}

void FileLinesView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    painter.setFont(font_);
    const QRect area = viewport()->rect();
    painter.fillRect(area, Palette::primaryColor());
    const int height = lineHeight();
    const int gutter = gutterWidth();
    painter.fillRect(QRect(0, 0, gutter, area.height()), Palette::veil(10));
    const QFontMetrics metrics(font_);
    const int64_t top = topLine();
    // One line more than fits whole, so that the part of a row left at the bottom is painted too.
    const int64_t last = std::min(lineCount(), top + area.height() / height + 1);
    const int shift = horizontalScrollBar()->value();
    int widest = widest_;
    const QColor numberColor = RowText::secondaryColor();
    QColor hitFill = Palette::uiYellow();
    hitFill.setAlpha(45);
    for (int64_t line = top; line < last; ++line) {
        const int y = static_cast<int>(line - top) * height;
        const ShownLine shown = shownLine(line);
        const QRect row(0, y, area.width(), height);
        if (shown.selected) {
            painter.fillRect(row, Palette::selectionFill());
        } else if (shown.marked) {
            painter.fillRect(row, Palette::veil(22));
        }
        // The blue edge is drawn over the selection fill as well, so a selected line still shows
        // that it is marked.
        if (shown.marked) {
            painter.fillRect(QRect(0, y, 3, height), Palette::uiBlue());
        }
        painter.setPen(numberColor);
        painter.drawText(QRect(0, y, gutter - GUTTER_PADDING, height),
                         Qt::AlignRight | Qt::AlignVCenter, shown.number);
        painter.save();
        // Keeps text that is scrolled sideways from running over the line numbers.
        painter.setClipRect(QRect(gutter, y, area.width() - gutter, height));
        int x = gutter + GUTTER_PADDING - shift;
        const int baseline = y + (height - metrics.height()) / 2 + metrics.ascent();
        for (const Piece& piece : shown.pieces) {
            const int advance = metrics.horizontalAdvance(piece.text);
            if (piece.hit) {
                painter.fillRect(QRect(x, y + 1, advance, height - 2), hitFill);
            }
            // Pieces outside the visible part are not drawn, but x still advances so that the
            // following ones stand right.
            if (x < area.width() && x + advance > gutter) {
                painter.setPen(piece.color);
                painter.drawText(x, baseline, piece.text);
            }
            x += advance;
        }
        painter.restore();
        // Adding the shift back gives the line's full width, whatever the sideways scroll position
        // is.
        widest = std::max(widest, x + shift - gutter);
    }
    if (widest > widest_) {
        widest_ = widest;
        // Put off until painting is done, because a new range can show the horizontal bar and
        // resize the viewport. The timer is tied to this view and does nothing once the view is
        // gone.
        QTimer::singleShot(0, this, &FileLinesView::updateScrollBars);
    }
}

void FileLinesView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

// Repaints everything instead of shifting pixels, as the vertical place comes from top_ and not
// from the bar's distance.
void FileLinesView::scrollContentsBy(int, int) {
    viewport()->update();
}

// A point below the last line gives the last line. An empty file gives 0, which is no line, so the
// mouse handlers test the line count first.
int64_t FileLinesView::lineAt(int y) const {
    return std::clamp<int64_t>(topLine() + y / lineHeight(), 0,
                               std::max<int64_t>(0, lineCount() - 1));
}

void FileLinesView::scrollToShow(int64_t line) {
    if (line < topLine()) {
        setTopLine(line);
    } else if (line >= topLine() + pageLines()) {
        setTopLine(line - pageLines() + 1);
    }
}

void FileLinesView::moveCurrent(int64_t to, bool extend) {
    if (lineCount() == 0) {
        return;
    }
    to = std::clamp<int64_t>(to, 0, lineCount() - 1);
    if (!extend) {
        anchor_ = to;
    } else if (!anchor_) {
        anchor_ = current_.value_or(to);
    }
    current_ = to;
    scrollToShow(to);
    viewport()->update();
    // An empty note clears an earlier message, such as that no later line exists.
    emit note(QString());
    emit currentLineChanged(to);
}

void FileLinesView::selectLines(int64_t anchor, int64_t current) {
    if (lineCount() == 0) {
        return;
    }
    // Set before the move, which extends from an existing anchor. The view scrolls to `current`,
    // not to the anchor.
    anchor_ = std::clamp<int64_t>(anchor, 0, lineCount() - 1);
    moveCurrent(current, true);
}

void FileLinesView::showLine(int64_t line) {
    if (lineCount() == 0) {
        return;
    }
    line = std::clamp<int64_t>(line, 0, lineCount() - 1);
    if (line < topLine() || line >= topLine() + pageLines()) {
        // A few lines of what comes before, for the context.
        setTopLine(std::max<int64_t>(0, line - pageLines() / 4));
    }
    moveCurrent(line, false);
}

bool FileLinesView::nextOccurrence() {
    if (record_ == nullptr) {
        return false;
    }
    // A walk_ callback takes over the whole step: it gets the direction and the current line and
    // has to move the view itself, as nothing is shown here after it succeeds.
    if (walk_) {
        if (!walk_(true, current_)) {
            emit note(QStringLiteral("No later line of this record"));
            return false;
        }
        return true;
    }
    const std::optional<int64_t> next = lineAfter(*record_, current_.value_or(-1));
    // The record may name lines that this file does not have; they count as not found.
    if (!next || *next >= lineCount()) {
        emit note(QStringLiteral("No later line of this record"));
        return false;
    }
    showLine(*next);
    return true;
}

bool FileLinesView::previousOccurrence() {
    if (record_ == nullptr) {
        return false;
    }
    if (walk_) {
        if (!walk_(false, current_)) {
            emit note(QStringLiteral("No earlier line of this record"));
            return false;
        }
        return true;
    }
    // Without a current line the search starts past the end and finds the record's last line in
    // the file.
    const std::optional<int64_t> previous = lineBefore(*record_, current_.value_or(lineCount()));
    if (!previous || *previous >= lineCount()) {
        emit note(QStringLiteral("No earlier line of this record"));
        return false;
    }
    showLine(*previous);
    return true;
}

// The limit counts UTF-8 bytes, before the conversion to QString. Lines are joined with a line
// feed, without their carriage returns and with their tabs kept.
QString FileLinesView::selectedText(size_t limit, bool* cut) const {
    if (cut != nullptr) {
        *cut = false;
    }
    const auto chosen = selection();
    // The selection can reach past the end of a shorter file, and sourceLine() does not check its
    // index, so such a selection gives no text.
    if (!chosen || chosen->second >= lineCount()) {
        return {};
    }
    std::string bytes;
    for (int64_t line = chosen->first; line <= chosen->second; ++line) {
        std::string_view text = sourceLine(line);
        if (!text.empty() && text.back() == '\r') {
            text.remove_suffix(1);
        }
        // Cannot wrap below zero, because nothing longer than the room left is ever appended.
        const size_t room = limit - bytes.size();
        // The line feed counts for all but the last line. With a limit of 10, "abcdef" takes 7
        // bytes, and of "ghijkl" only "ghi" still fits.
        const size_t needed = text.size() + (line < chosen->second ? 1 : 0);
        if (needed > room) {
            bytes.append(cutAtCharacter(text, room));
            if (cut != nullptr) {
                *cut = true;
            }
            break;
        }
        bytes.append(text);
        if (line < chosen->second) {
            bytes.push_back('\n');
        }
    }
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

void FileLinesView::copySelection() {
    if (!selection()) {
        return;
    }
    // A large selection needs memory for its bytes and again for the UTF-16 text, which is about
    // twice as large for ASCII. Running out ends in a note instead of an exception leaving a Qt
    // slot.
    try {
        bool cut = false;
        const QString text = selectedText(RowActions::COPY_LIMIT, &cut);
        QApplication::clipboard()->setText(text);
        emit note(cut ? QStringLiteral("Copied the first 64 MB of the selected lines") : QString());
    } catch (const std::bad_alloc&) {
        emit note(QStringLiteral("Not copied: out of memory"));
    }
}

bool FileLinesView::event(QEvent* event) {
    // Accepting the override makes Qt send these keys here as ordinary key presses, even where a
    // window shortcut uses the same combination.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::SelectAll)) {
            event->accept();
            return true;
        }
    }
    if (event->type() == QEvent::ContextMenu) {
        auto* menu = new QMenu(this);
        // popup() returns at once, so the menu has to delete itself when it closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        QAction* copy = menu->addAction(QStringLiteral("Copy lines"));
        copy->setShortcut(QKeySequence::Copy);
        copy->setEnabled(selection().has_value());
        connect(copy, &QAction::triggered, this, &FileLinesView::copySelection);
        menu->popup(static_cast<QContextMenuEvent*>(event)->globalPos());
        return true;
    }
    return QAbstractScrollArea::event(event);
}

void FileLinesView::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        copySelection();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectLines(0, lineCount() - 1);
        return;
    }
    const bool extend = event->modifiers() & Qt::ShiftModifier;
    // With no current line, Up and Down first select the top visible line instead of stepping away
    // from it.
    const int64_t from = current_.value_or(topLine());
    switch (event->key()) {
        case Qt::Key_Up:
            moveCurrent(current_ ? from - 1 : from, extend);
            return;
        case Qt::Key_Down:
            moveCurrent(current_ ? from + 1 : from, extend);
            return;
        case Qt::Key_PageUp:
            // The view turns first and the current line moves by the same amount, so it keeps its
            // place on the screen except near the ends of the file.
            setTopLine(topLine() - pageLines());
            moveCurrent(from - pageLines(), extend);
            return;
        case Qt::Key_PageDown:
            setTopLine(topLine() + pageLines());
            moveCurrent(from + pageLines(), extend);
            return;
        case Qt::Key_Home:
            moveCurrent(0, extend);
            return;
        case Qt::Key_End:
            moveCurrent(lineCount() - 1, extend);
            return;
        case Qt::Key_Left:
            horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
            return;
        case Qt::Key_Right:
            horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
            return;
        default:
            QAbstractScrollArea::keyPressEvent(event);
    }
}

void FileLinesView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || lineCount() == 0) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    moveCurrent(lineAt(event->position().toPoint().y()), event->modifiers() & Qt::ShiftModifier);
}

void FileLinesView::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton) || lineCount() == 0) {
        return;
    }
    const int y = event->position().toPoint().y();
    // Dragged past an edge: the view scrolls a line at a time with the selection.
    if (y < 0) {
        moveCurrent(topLine() - 1, true);
    } else if (y >= viewport()->height()) {
        // This is the first line below the last whole one, so scrollToShow() moves the view by
        // exactly one line for each mouse event.
        moveCurrent(topLine() + pageLines(), true);
    } else {
        moveCurrent(lineAt(y), true);
    }
}

LogPane::LogPane(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(10, 2, 10, 2);
    row->setSpacing(6);
    title_ = new QLabel(QStringLiteral("Log"), header);
    note_ = new QLabel(header);
    note_->setTextFormat(Qt::PlainText);
    Palette::follow(note_, [this] {
        QPalette notePalette = note_->palette();
        notePalette.setColor(QPalette::WindowText, RowText::secondaryColor());
        note_->setPalette(notePalette);
    });
    previous_ = new QToolButton(header);
    previous_->setText(QStringLiteral("Previous occurrence"));
    next_ = new QToolButton(header);
    next_->setText(QStringLiteral("Next occurrence"));
    close_ = new QToolButton(header);
    close_->setText(QStringLiteral("×"));
    close_->setToolTip(QStringLiteral("Hide the log view"));
    close_->setAutoRaise(true);
    row->addWidget(title_);
    row->addWidget(note_, 1);
    row->addWidget(previous_);
    row->addWidget(next_);
    row->addWidget(close_);
    column->addWidget(header);
    lines_ = new FileLinesView(this);
    column->addWidget(lines_, 1);
    // The result of the step is dropped here; a failed step reaches the user through the note
    // signal.
    connect(previous_, &QToolButton::clicked, lines_, &FileLinesView::previousOccurrence);
    connect(next_, &QToolButton::clicked, lines_, &FileLinesView::nextOccurrence);
    connect(lines_, &FileLinesView::note, note_, &QLabel::setText);
    // Needs lines_ and both buttons to exist, so it comes last.
    recordChanged();
}

// setRecord() sends no signal, so this must be called after it for the buttons to match the view's
// record.
void LogPane::recordChanged() {
    const bool walkable = lines_->record() != nullptr;
    previous_->setEnabled(walkable);
    next_->setEnabled(walkable);
}
