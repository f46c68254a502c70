#include "views/list/LogView.h"

#include "core/document/RecordList.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QListView>
#include <QMenu>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>
#include <climits>
#include <tuple>
#include <unordered_set>

#include "core/text/Formatters.h"
#include "views/list/LineDetails.h"
#include "core/base/Parallel.h"
#include "views/list/RowActions.h"
#include "views/list/RowCopy.h"
#include "views/list/RowText.h"
#include "core/records/Templates.h"

namespace {

// Longer process names are elided rather than pushing every message to the right.
const int MAX_PROCESS_WIDTH = RowText::MAX_PROCESS_WIDTH;
// Values of one occurrence that a row's menu offers.
const int MAX_VALUE_ITEMS = 5;
// Spare row widgets kept for reuse beyond those in view.
const size_t MAX_SPARE_ROWS = 16;
const int MAX_ROW_HEIGHT = 16'000'000;
const int SLACK = 2;

}  // namespace

LogView::LogView(LogSource& source, QWidget* parent)
    : QAbstractScrollArea(parent), source_(source) {
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    verticalScrollBar()->setSingleStep(LineView::closedHeight() * 3);
}

LogView::~LogView() = default;

std::vector<int64_t> LogSource::alikeIds(const Log& log) const {
    std::vector<int64_t> ids;
    const std::vector<Log>& logs = records();
    for (size_t i = 0; i < logs.size(); ++i) {
        if (logs[i].text == log.text && logs[i].title == log.title) {
            ids.push_back(openIdAt(i));
        }
    }
    return ids;
}

bool LogView::rowIsOpen(size_t row) const {
    return row < positions_.size() &&
           openIds_.count(source_.openIdAt(static_cast<size_t>(positions_[row]))) > 0;
}

const Log& LogView::recordAt(size_t row) const {
    return source_.records()[static_cast<size_t>(positions_[row])];
}

void LogView::setPositions(std::vector<int64_t> positions) {
    positions_ = std::move(positions);
    currentRow_.reset();
    if (currentId_) {
        for (size_t row = 0; row < positions_.size(); ++row) {
            if (recordAt(row).id() == *currentId_) {
                currentRow_ = row;
                break;
            }
        }
    }
    rebuildOpenRows();
    updateScrollBar();
    layoutRows();
}

void LogView::recordsAboutToBeReplaced() {
    // Row widgets point at the records; none may once they are gone. Hiding a row can move
    // the focus, which lays the rows out: not again until the new records are in.
    replacing_ = true;
    for (auto& [id, view] : built_) {
        view->setLog(nullptr, false, -1);
        view->hide();
        spare_.push_back(view);
    }
    built_.clear();
}

void LogView::forgetRecords() {
    openIds_.clear();
    selectedLines_.clear();
    currentId_.reset();
}

void LogView::recordsReplaced(std::vector<int64_t> positions) {
    recordsAboutToBeReplaced();
    replacing_ = false;
    detailsHeights_.clear();
    // Measured when rows are next laid out: a new list is read once, not for every step
    // that replaces it.
    columnsStale_ = true;
    setPositions(std::move(positions));
}

void LogView::recordsGrew(std::vector<int64_t> positions, const std::vector<size_t>& changed,
                          size_t first) {
    // Built rows show what their records were: they are built again for the rows in view.
    recordsAboutToBeReplaced();
    replacing_ = false;
    const std::vector<Log>& records = source_.records();
    for (const size_t p : changed) {
        detailsHeights_.erase(records[p].id());
    }
    if (!columnsStale_) {
        std::vector<size_t> measured = changed;
        for (size_t p = first; p < records.size(); ++p) {
            measured.push_back(p);
        }
        widenColumns(measured);
    }
    setPositions(std::move(positions));
}

void LogView::setFilter(const Filter& filter) {
    const bool highlightChanged =
        filter.searchText != filter_.searchText || filter.ignoreCase != filter_.ignoreCase;
    filter_ = filter;
    if (highlightChanged) {
        for (auto& [id, view] : built_) {
            view->refreshHighlight();
        }
    }
}

// Splits [0, count) into blocks for parallelFor; lists this short are done in one.
size_t LogView::blocksFor(size_t count) {
    constexpr size_t SERIAL_BELOW = 4096;
    return count < SERIAL_BELOW ? 1 : std::min(count / 1024, workerCount() * 4);
}

void LogView::computeColumns() {
    columnsStale_ = false;
    // Every record takes part, not only those on view, so the columns stay put while the
    // list is filtered. A list of a million records is read in parallel blocks; each block
    // keeps the distinct process names it meets, which are few.
    const std::vector<Log>& records = source_.records();
    const size_t blocks = blocksFor(records.size());
    std::vector<size_t> maxCounts(blocks, 1);
    std::vector<std::unordered_set<std::string_view>> blockProcesses(blocks);
    parallelFor(blocks, [&](size_t b) {
        const size_t begin = records.size() * b / blocks;
        const size_t end = records.size() * (b + 1) / blocks;
        std::string_view last;
        for (size_t i = begin; i < end; ++i) {
            const Log& log = records[i];
            maxCounts[b] = std::max(maxCounts[b], log.occurrenceCount());
            if (log.process.data() != last.data() || log.process.size() != last.size()) {
                last = log.process;
                blockProcesses[b].insert(last);
            }
        }
    });
    const size_t maxCount = *std::max_element(maxCounts.begin(), maxCounts.end());
    std::unordered_set<std::string_view> processes;
    for (const auto& block : blockProcesses) {
        processes.insert(block.begin(), block.end());
    }
    const QFontMetrics metrics(font());
    maxCount_ = maxCount;
    columns_.countWidth = metrics.horizontalAdvance(QString::number(maxCount) + "x");
    columns_.levelWidth = 0;
    for (const char* level : {"ERROR", "WARN", "FATAL", "MISSING"}) {
        columns_.levelWidth = std::max(columns_.levelWidth, metrics.horizontalAdvance(level));
    }
    int processWidth = 0;
    for (std::string_view process : processes) {
        processWidth = std::max(
            processWidth, metrics.horizontalAdvance(RowText::decode(RowText::headerPart(process))));
        if (processWidth >= MAX_PROCESS_WIDTH) {
            break;
        }
    }
    // Owned: the names view into this list's text, which a later list may no longer hold.
    processes_.clear();
    for (std::string_view process : processes) {
        processes_.emplace(process);
    }
    processWidth_ = processWidth;
    // The longest month, day and hours on both sides.
    const double widest = 1'790'600'280;  // September 28, 2026 at 12:58 PM
    columns_.timeWidth = metrics.horizontalAdvance(
        QString::fromStdString(formatShortText(widest) + " - " + formatShortText(widest)));
    // Eliding measures in fractions of a pixel; whole-pixel widths can fall just short.
    columns_.countWidth += SLACK;
    columns_.processWidth = std::min(processWidth + SLACK, MAX_PROCESS_WIDTH);
}

void LogView::widenColumns(const std::vector<size_t>& positions) {
    const std::vector<Log>& records = source_.records();
    const QFontMetrics metrics(font());
    size_t maxCount = maxCount_;
    for (const size_t p : positions) {
        const Log& log = records[p];
        maxCount = std::max(maxCount, log.occurrenceCount());
        if (processWidth_ < MAX_PROCESS_WIDTH && processes_.emplace(log.process).second) {
            processWidth_ = std::max(
                processWidth_,
                metrics.horizontalAdvance(RowText::decode(RowText::headerPart(log.process))));
        }
    }
    if (maxCount != maxCount_) {
        maxCount_ = maxCount;
        columns_.countWidth = metrics.horizontalAdvance(QString::number(maxCount) + "x") + SLACK;
    }
    columns_.processWidth = std::min(processWidth_ + SLACK, MAX_PROCESS_WIDTH);
}

int LogView::detailsHeight(const Log& log) {
    const int64_t line = selectedLineOf(log);
    auto found = detailsHeights_.find(log.id());
    if (found != detailsHeights_.end() && found->second.first == line) {
        return found->second.second;
    }
    // An open row fits the list's height, so its header, the trace's header and its buttons
    // are all in view together; a taller trace scrolls inside the panel.
    const int panelWidth = LineView::detailsWidth(viewport()->width() - RIGHT_PADDING);
    const int maxTraceHeight =
        LineDetails::traceRoom(
            log, QSize(panelWidth, viewport()->height() - TOP_PADDING - LineView::closedHeight()))
            .height();
    const int height =
        std::min(LineDetails::panelHeight(log, line, panelWidth, maxTraceHeight), MAX_ROW_HEIGHT);
    detailsHeights_[log.id()] = {line, height};
    return height;
}

int LogView::minimumRowWidth() const {
    return LineView::DETAILS_INDENT + LineDetails::minimumPanelWidth() + RIGHT_PADDING +
           style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this) + 2 * frameWidth();
}

void LogView::chartsChanged() {
    for (auto& [id, view] : built_) {
        view->setTimeline(source_.rowTimeline());
        view->update();
    }
}

QMenu* LogView::rowMenu(const Log& log, QWidget* parent, std::optional<int64_t> line) {
    auto* menu = new QMenu(parent);
    const QString like = QString::fromStdString(RowText::hideLikeTerm(log));
    QAction* hideLike = menu->addAction("Hide entries like this");
    hideLike->setEnabled(!like.isEmpty());
    hideLike->setToolTip(like);
    connect(hideLike, &QAction::triggered, this, [this, like] { emit excludeRequested(like); });
    const QString process = QString::fromStdString(RowText::excludeTermLike(log.process, false));
    const QString name = fontMetrics().elidedText(RowText::decode(RowText::headerPart(log.process)),
                                                  Qt::ElideMiddle, MAX_PROCESS_WIDTH);
    QAction* hideProcess = menu->addAction("Hide process " + name);
    // The whole name, as one term: a comma in it would split the term.
    const bool wholeName =
        !process.isEmpty() && log.process.find(',') == std::string::npos;
    hideProcess->setEnabled(wholeName);
    hideProcess->setToolTip(RowText::decode(log.process));
    menu->addSeparator();
    // Made when chosen, from the menu's own copy of the record (its texts kept alive by it):
    // the list may be replaced while the menu is open, and a menu only looked at should not
    // hold megabytes of a huge message.
    connect(menu->addAction("Copy message"), &QAction::triggered, this,
            [record = log] { RowActions::copyText(RowCopy::messageText(record)); });
    connect(menu->addAction("Copy row"), &QAction::triggered, this,
            [record = log] { RowActions::copyText(RowCopy::rowLine(record)); });
    const QString prefix = QString::fromUtf8(PROCESS_TERM_PREFIX.data(),
                                             static_cast<qsizetype>(PROCESS_TERM_PREFIX.size()));
    connect(hideProcess, &QAction::triggered, this,
            [this, term = prefix + process] { emit excludeRequested(term); });
    // A template's values on that occurrence, each to hide or to look for.
    const std::optional<std::string_view> trace = log.traceAt(line.value_or(log.id()));
    const auto values = log.logTemplate != nullptr && trace
                            ? log.logTemplate->valuesOf(occurrenceMessage(log, *trace))
                            : std::nullopt;
    if (values && !values->empty()) {
        menu->addSeparator();
        QStringList offered;
        for (const std::string_view value : *values) {
            // A term holds no comma (the field splits at them) and no blanks at its ends.
            const QString term = QString::fromStdString(RowText::excludeTermLike(value, false));
            if (term.isEmpty() || offered.contains(term) || offered.size() >= MAX_VALUE_ITEMS) {
                continue;
            }
            offered.append(term);
            const QString shown =
                fontMetrics().elidedText(term, Qt::ElideMiddle, MAX_PROCESS_WIDTH);
            connect(menu->addAction("Exclude " + shown), &QAction::triggered, this,
                    [this, term] { emit excludeRequested(term); });
            connect(menu->addAction("Search " + shown), &QAction::triggered, this,
                    [this, term] { emit searchRequested(term); });
        }
    }
    return menu;
}

void LogView::addShowInLog(QMenu* menu, const Log& log, std::optional<int64_t> line) {
    menu->addSeparator();
    // By the record's id: the list may be replaced while the menu is open.
    connect(menu->addAction("Show in log"), &QAction::triggered, this,
            [this, id = log.id(), at = line.value_or(selectedLineOf(log))] {
                emit occurrenceChosen(id, at, true);
            });
}

void LogView::rebuildOpenRows() {
    openRows_.clear();
    // Open rows are few: find them in parallel blocks, then measure them in order.
    const size_t blocks = openIds_.empty() ? 0 : blocksFor(positions_.size());
    std::vector<std::vector<size_t>> open(blocks);
    parallelFor(blocks, [&](size_t b) {
        const size_t begin = positions_.size() * b / blocks;
        const size_t end = positions_.size() * (b + 1) / blocks;
        for (size_t row = begin; row < end; ++row) {
            if (openIds_.count(source_.openIdAt(static_cast<size_t>(positions_[row]))) > 0) {
                open[b].push_back(row);
            }
        }
    });
    int64_t before = 0;
    for (const std::vector<size_t>& rows : open) {
        for (const size_t row : rows) {
            const int extra = detailsHeight(recordAt(row));
            openRows_.push_back({row, extra, before});
            before += extra;
        }
    }
}

int64_t LogView::rowTop(size_t row) const {
    auto open = std::lower_bound(openRows_.begin(), openRows_.end(), row,
                                 [](const OpenRow& o, size_t r) { return o.row < r; });
    int64_t extra = 0;
    if (open != openRows_.end()) {
        extra = open->extraBefore;
    } else if (!openRows_.empty()) {
        extra = openRows_.back().extraBefore + openRows_.back().extra;
    }
    return TOP_PADDING + static_cast<int64_t>(row) * LineView::closedHeight() + extra;
}

int LogView::rowHeight(size_t row) const {
    auto open = std::lower_bound(openRows_.begin(), openRows_.end(), row,
                                 [](const OpenRow& o, size_t r) { return o.row < r; });
    const int extra = open != openRows_.end() && open->row == row ? open->extra : 0;
    return LineView::closedHeight() + extra;
}

int64_t LogView::contentHeight() const {
    return rowTop(positions_.size());
}

size_t LogView::rowAt(int64_t y) const {
    // The last row whose top is at or above y.
    size_t low = 0;
    size_t high = positions_.size();
    while (high - low > 1) {
        const size_t mid = low + (high - low) / 2;
        if (rowTop(mid) <= y) {
            low = mid;
        } else {
            high = mid;
        }
    }
    return low;
}

void LogView::updateScrollBar() {
    const int64_t range = std::max<int64_t>(0, contentHeight() - viewport()->height());
    verticalScrollBar()->setRange(0, static_cast<int>(std::min<int64_t>(range, INT_MAX)));
    verticalScrollBar()->setPageStep(viewport()->height());
}

LineView* LogView::takeRow() {
    if (!spare_.empty()) {
        LineView* view = spare_.back();
        spare_.pop_back();
        return view;
    }
    auto* view = new LineView(filter_, columns_, viewport());
    connect(view, &LineView::headerClicked, this, [this, view] { onHeaderClicked(view); });
    connect(view, &LineView::lineSelected, this,
            [this, view](int64_t line) { onLineSelected(view, line); });
    connect(view, &LineView::lineActivated, this, [this, view](int64_t line) {
        if (view->log() != nullptr) {
            emit occurrenceChosen(view->log()->id(), line, true);
        }
    });
    connect(view, &LineView::openInTerminal, this,
            [this, view](int64_t line) { openTerminal(view, line); });
    connect(view, &LineView::menuRequested, this, [this, view](QPoint at) {
        if (view->log() != nullptr) {
            const std::optional<int64_t> line =
                view->details() != nullptr ? std::optional(view->details()->selectedLine())
                                           : std::nullopt;
            QMenu* menu = rowMenu(*view->log(), this, line);
            addShowInLog(menu, *view->log(), line);
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(at);
        }
    });
    return view;
}

void LogView::layoutRows() {
    // Between the two halves of a replacement the positions name records that may be gone.
    if (layingOut_ || replacing_) {
        return;
    }
    if (columnsStale_) {
        computeColumns();
    }
    layingOut_ = true;
    std::unordered_map<int64_t, LineView*> previous;
    previous.swap(built_);
    const int64_t top = verticalScrollBar()->value();
    const int64_t bottom = top + viewport()->height();
    const int width = std::max(0, viewport()->width() - RIGHT_PADDING);
    const bool focused = hasFocus();
    std::vector<std::pair<size_t, LineView*>> placed;
    if (!positions_.empty()) {
        for (size_t row = rowAt(top); row < positions_.size() && rowTop(row) < bottom; ++row) {
            const Log& log = recordAt(row);
            LineView* view = nullptr;
            if (auto found = previous.find(log.id()); found != previous.end()) {
                view = found->second;
                previous.erase(found);
            } else {
                view = takeRow();
            }
            built_[log.id()] = view;
            placed.emplace_back(row, view);
        }
    }
    for (auto& [id, view] : previous) {
        view->setLog(nullptr, false, -1);
        view->hide();
        if (spare_.size() < MAX_SPARE_ROWS) {
            spare_.push_back(view);
        } else {
            view->deleteLater();
        }
    }
    for (auto& [row, view] : placed) {
        const Log& log = recordAt(row);
        view->setGeometry(0, static_cast<int>(rowTop(row) - top), width, rowHeight(row));
        view->setTimeline(source_.rowTimeline());
        view->setFiles(source_.setFiles());
        view->setLog(&log, rowIsOpen(row), selectedLineOf(log));
        view->setCurrent(currentRow_ == row, focused);
        view->show();
    }
    layingOut_ = false;
}

std::vector<LineView*> LogView::builtRows() const {
    std::vector<LineView*> rows;
    for (const auto& [id, view] : built_) {
        rows.push_back(view);
    }
    return rows;
}

LineView* LogView::builtRowFor(int64_t id) const {
    auto found = built_.find(id);
    return found == built_.end() ? nullptr : found->second;
}

std::optional<size_t> LogView::currentRow() const {
    return currentRow_;
}

void LogView::setCurrentRow(size_t row) {
    if (row >= positions_.size()) {
        return;
    }
    currentRow_ = row;
    currentId_ = recordAt(row).id();
    scrollToRow(row);
    layoutRows();
    emit currentRecordChanged(*currentId_);
}

int64_t LogView::selectedLineOf(const Log& log) const {
    if (auto found = selectedLines_.find(log.id()); found != selectedLines_.end()) {
        if (found->second < 0 || log.positionOf(found->second)) {
            return found->second;
        }
    }
    return log.lineNum.empty() ? -1 : log.lineNum.front();
}

bool LogView::focusNextPrevChild(bool next) {
    // From the list, Tab goes on into the details of the open rows on screen, top first.
    if (next && hasFocus()) {
        std::vector<LineView*> open;
        for (LineView* row : builtRows()) {
            if (row->isVisible() && row->details() != nullptr && row->details()->isVisible()) {
                open.push_back(row);
            }
        }
        std::sort(open.begin(), open.end(),
                  [](const LineView* a, const LineView* b) { return a->y() < b->y(); });
        if (!open.empty()) {
            open.front()->details()->occurrenceList()->setFocus(Qt::TabFocusReason);
            return true;
        }
    }
    return QAbstractScrollArea::focusNextPrevChild(next);
}

void LogView::toggleRow(size_t row) {
    if (row >= positions_.size()) {
        return;
    }
    // Other rows of the same message toggle with it; keep this one where it is on screen.
    const int64_t screenTop = rowTop(row) - verticalScrollBar()->value();
    for (const int64_t id : source_.alikeIds(recordAt(row))) {
        if (openIds_.erase(id) == 0) {
            openIds_.insert(id);
        }
    }
    rebuildOpenRows();
    updateScrollBar();
    verticalScrollBar()->setValue(static_cast<int>(
        std::clamp<int64_t>(rowTop(row) - screenTop, 0, verticalScrollBar()->maximum())));
    layoutRows();
}

void LogView::scrollToRow(size_t row) {
    if (row >= positions_.size()) {
        return;
    }
    const int64_t top = rowTop(row);
    const int64_t bottom = top + LineView::closedHeight();
    const int64_t value = verticalScrollBar()->value();
    if (top - TOP_PADDING < value) {
        verticalScrollBar()->setValue(static_cast<int>(std::max<int64_t>(0, top - TOP_PADDING)));
    } else if (bottom > value + viewport()->height()) {
        verticalScrollBar()->setValue(static_cast<int>(
            std::min<int64_t>(bottom - viewport()->height(), verticalScrollBar()->maximum())));
    }
}

void LogView::onHeaderClicked(LineView* view) {
    if (view->log() == nullptr) {
        return;
    }
    const int64_t id = view->log()->id();
    setFocus(Qt::MouseFocusReason);
    for (size_t row = rowAt(verticalScrollBar()->value()); row < positions_.size(); ++row) {
        if (recordAt(row).id() == id) {
            currentRow_ = row;
            currentId_ = id;
            toggleRow(row);
            emit currentRecordChanged(id);
            return;
        }
    }
}

bool LogView::goToLine(int64_t line) {
    std::optional<std::pair<int64_t, size_t>> best;
    for (size_t row = 0; row < positions_.size(); ++row) {
        const auto& lines = recordAt(row).lineNum;
        // The first occurrence at or after the line: the lines of a record ascend.
        size_t low = 0;
        size_t high = lines.size();
        while (low < high) {
            const size_t middle = low + (high - low) / 2;
            if (lines[middle] < line) {
                low = middle + 1;
            } else {
                high = middle;
            }
        }
        if (low < lines.size() && (!best || lines[low] < best->first)) {
            best = std::make_pair(lines[low], row);
        }
    }
    if (!best) {
        return false;
    }
    showOccurrence(best->second, best->first);
    return true;
}

bool LogView::goToTime(double instant) {
    // The earliest occurrence at or after the instant; among equal times the first line.
    std::optional<std::tuple<double, int64_t, size_t>> best;
    for (size_t row = 0; row < positions_.size(); ++row) {
        const Log& log = recordAt(row);
        for (size_t k = 0; k < log.lineNum.size(); ++k) {
            const double date = log.dateAtLine[k];
            if (!(date >= instant)) {
                continue;
            }
            const std::tuple<double, int64_t, size_t> candidate{date, log.lineNum[k], row};
            if (!best || candidate < *best) {
                best = candidate;
            }
            // Times mostly grow with the lines: the first one at or after is nearly always
            // the record's answer, but times out of order are still looked at.
        }
    }
    if (!best) {
        return false;
    }
    showOccurrence(std::get<2>(*best), std::get<1>(*best));
    return true;
}

void LogView::showOccurrence(size_t row, int64_t line) {
    selectedLines_[recordAt(row).id()] = line;
    if (!rowIsOpen(row)) {
        toggleRow(row);
    } else {
        detailsHeights_.erase(recordAt(row).id());
        rebuildOpenRows();
        updateScrollBar();
    }
    setCurrentRow(row);
    scrollToRow(row);
    layoutRows();
}

void LogView::onLineSelected(LineView* view, int64_t line) {
    if (view->log() == nullptr) {
        return;
    }
    selectedLines_[view->log()->id()] = line;
    emit occurrenceChosen(view->log()->id(), line, false);
    // The trace of another line can be taller or shorter.
    int64_t before = 0;
    for (OpenRow& open : openRows_) {
        open.extraBefore = before;
        open.extra = detailsHeight(recordAt(open.row));
        before += open.extra;
    }
    updateScrollBar();
    layoutRows();
}

void LogView::openTerminal(LineView* view, int64_t line) {
    // Said where it was asked for, too: an error line alone is seen only from a terminal.
    const QString refused = EditorCommand::refusal(EditorCommand::fromEnvironment());
    if (!refused.isEmpty() && view->details() != nullptr) {
        QString shown = refused;
        shown[0] = shown[0].toUpper();
        view->details()->showNote(shown);
    }
    // The terminal opens on the screen the list is on, sized to fit it.
    const QScreen* screen = this->screen();
    std::string path = source_.filePath();
    std::shared_ptr<const File> file = source_.file();
    // An occurrence of a set opens in its own file, at its line there.
    if (const auto files = source_.setFiles();
        files && line >= 0 && static_cast<size_t>(line) < files->origins.size()) {
        const SetOrigin origin = files->origins[static_cast<size_t>(line)];
        path = files->paths.at(origin.file());
        file = origin.file() < files->files.size() ? files->files[origin.file()] : nullptr;
        line = origin.line();
    }
    // An archive, or text that is not UTF-8, opens as its decoded text, line for line.
    QString error;
    const QString opened = RowActions::pathToOpen(file, QString::fromStdString(path), &error);
    if (opened.isEmpty()) {
        if (view->details() != nullptr) {
            error[0] = error[0].toUpper();
            view->details()->showNote(error);
        }
        return;
    }
    RowActions::openInTerminal(opened, line,
                               screen != nullptr ? screen->availableGeometry() : QRect());
}

void LogView::moveCurrent(int64_t delta) {
    if (positions_.empty()) {
        return;
    }
    const int64_t from = currentRow_ ? static_cast<int64_t>(*currentRow_)
                                     : static_cast<int64_t>(rowAt(verticalScrollBar()->value())) -
                                           (delta > 0 ? 1 : 0);
    const int64_t last = static_cast<int64_t>(positions_.size()) - 1;
    setCurrentRow(static_cast<size_t>(std::clamp<int64_t>(from + delta, 0, last)));
}

void LogView::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        if (currentRow_) {
            RowActions::copyText(RowCopy::rowLine(recordAt(*currentRow_)));
        }
        event->accept();
        return;
    }
    const int64_t page = std::max(1, viewport()->height() / LineView::closedHeight() - 1);
    switch (event->key()) {
        case Qt::Key_Up:
            moveCurrent(-1);
            break;
        case Qt::Key_Down:
            moveCurrent(1);
            break;
        case Qt::Key_PageUp:
            moveCurrent(-page);
            break;
        case Qt::Key_PageDown:
            moveCurrent(page);
            break;
        case Qt::Key_Home:
            moveCurrent(-static_cast<int64_t>(positions_.size()));
            break;
        case Qt::Key_End:
            moveCurrent(static_cast<int64_t>(positions_.size()));
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            if (!currentRow_ && !positions_.empty()) {
                setCurrentRow(rowAt(verticalScrollBar()->value()));
            }
            if (currentRow_) {
                toggleRow(*currentRow_);
            }
            break;
        default:
            QAbstractScrollArea::keyPressEvent(event);
            return;
    }
    event->accept();
}

void LogView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    layoutRows();
}

void LogView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    layoutRows();
}

void LogView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // Open rows are measured for the list's size: the width their traces wrap at, the
    // height their traces may take.
    if (viewport()->size() != measuredFor_) {
        measuredFor_ = viewport()->size();
        if (!openRows_.empty() || !detailsHeights_.empty()) {
            detailsHeights_.clear();
            rebuildOpenRows();
        }
    }
    updateScrollBar();
    layoutRows();
}

void LogView::scrollContentsBy(int, int) {
    layoutRows();
}
