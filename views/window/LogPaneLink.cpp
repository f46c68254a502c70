/*
 * Keeps a pane of file lines in step with a list of records: it picks the file on view, marks the
 * current record's lines there and steps through that record's occurrences. Without a set, a
 * record's line numbers are the file's own lines and are used as they stand. With a set they are
 * ordinals into its origins, each giving a file and a line in it, so they are translated before
 * the pane gets them. marked_ points into the list's records, so recordsAboutToBeReplaced must run
 * before those go and recordsReplaced after; markedId_ carries the choice across.
 */
#include "views/window/LogPaneLink.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QSettings>
#include <QSplitter>
#include <QToolButton>
#include <algorithm>

#include <QFile>
#include <QLabel>

#include "core/document/RecordList.h"
#include "core/document/RotatedFiles.h"
#include "core/input/File.h"
#include "core/layout/Layout.h"
#include "core/query/LineAtTime.h"
#include "core/records/EntryParser.h"
#include "core/records/TextArena.h"
#include "views/list/FileLinesView.h"
#include "views/list/LogView.h"
#include "views/window/DataBridge.h"

// Renaming either key orphans the stored value: the pane then starts hidden, or at DEFAULT_HEIGHT.
const char* const LogPaneLink::SHOWN_KEY = "logView/shown";
const char* const LogPaneLink::HEIGHT_KEY = "logView/height";

namespace {

// NONE stands for three cases: a layout without levels, an empty word, and a word that levelWord
// does not know.
Log::Title titleOf(std::string_view word, bool hasLevel) {
    if (!hasLevel || word.empty()) {
        return Log::Title::NONE;
    }
    const std::optional<LevelWord> level = levelWord(word);
    if (!level) {
        return Log::Title::NONE;
    }
    switch (*level) {
        case LevelWord::trace:
            return Log::Title::TRACE;
        case LevelWord::debug:
            return Log::Title::DEBUG;
        case LevelWord::info:
            return Log::Title::INFO;
        case LevelWord::warn:
            return Log::Title::WARN;
        case LevelWord::error:
            return Log::Title::ERROR;
        case LevelWord::fatal:
            return Log::Title::FATAL;
    }
    // The switch has no default, so a compiler can point out an enumerator left without a case; a
    // value matching none ends here.
    return Log::Title::NONE;
}

// The line read as the parse reads it, with every level: its level, and its level word where
// the line holds it.
std::optional<FileLinesView::LineLevel> readLevel(const Layout& layout, const Layout* alternate,
                                                  std::string_view line) {
    EntryFields fields;
    // Local to the call, so no view into it may leave the function: only the title and plain
    // offsets are returned.
    TextArena arena;
    const Layout* reader = &layout;
    LineKind kind = layout.classify(line, fields, arena, nullptr, true);
    if (kind != LineKind::entry && alternate != nullptr) {
        // Starts afresh, so that nothing the first layout filled in is taken for the alternate's
        // reading.
        fields = EntryFields();
        kind = alternate->classify(line, fields, arena, nullptr, true);
        reader = alternate;
    }
    if (kind != LineKind::entry) {
        return std::nullopt;
    }
    FileLinesView::LineLevel level;
    // Whether a level counts is asked of the layout that recognised the line, which may be the
    // alternate.
    level.title = titleOf(fields.level, reader->hasLevel());
    const char* begin = fields.level.data();
    // The level's text need not lie inside the line; then the title is still given, but no range.
    // Inside it, the range is offsets with the end excluded: WARN starting at offset 3 gives {3,
    // 7}.
    if (!fields.level.empty() && begin >= line.data() &&
        begin + fields.level.size() <= line.data() + line.size()) {
        const int64_t at = begin - line.data();
        level.word = TextRange{at, at + static_cast<int64_t>(fields.level.size())};
    }
    return level;
}

}  // namespace

LogPaneLink::LogPaneLink(DataBridge& bridge, QWidget* owner, LogView& list, QSplitter& splitter,
                         LogPane& pane)
    : QObject(owner), bridge_(bridge), list_(list), splitter_(splitter), pane_(pane) {
    auto add = [owner](const QString& text, const QList<QKeySequence>& keys) {
        auto* action = new QAction(text, owner);
        action->setShortcuts(keys);
        // Window scope lets the keys work wherever the focus is in the window; the action must
        // also be added to the owner for its shortcuts to be live.
        action->setShortcutContext(Qt::WindowShortcut);
        owner->addAction(action);
        return action;
    };
    toggle_ = add(QStringLiteral("Log View"),
                  {QKeySequence(Qt::Key_F6), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L)});
    toggle_->setCheckable(true);
    toggle_->setToolTip(QStringLiteral("Show the file's own lines under the list"));
    next_ = add(QStringLiteral("Next Occurrence"), {QKeySequence(Qt::Key_F8)});
    previous_ = add(QStringLiteral("Previous Occurrence"), {QKeySequence(Qt::SHIFT | Qt::Key_F8)});
    pane_.nextButton()->setToolTip(QStringLiteral("The record's next line in the log (F8)"));
    pane_.previousButton()->setToolTip(
        QStringLiteral("The record's previous line in the log (Shift+F8)"));

    FileLinesView* lines = pane_.lines();
    // The layout is looked up on each call, so a change of file needs no new classifier.
    lines->setClassifier([this](std::string_view line) {
        const Layout& layout = shownLayout();
        return readLevel(layout, layout.alternate(), line);
    });
    connect(toggle_, &QAction::toggled, this, &LogPaneLink::setShown);
    // Closing goes through the action, so its check mark, the saved setting and the pane change
    // together.
    connect(pane_.closeButton(), &QToolButton::clicked, toggle_,
            [this] { toggle_->setChecked(false); });
    connect(next_, &QAction::triggered, this, [this] {
        // Does nothing when already checked; otherwise setShown has opened the pane, and marked
        // the record's lines, before the step is taken.
        toggle_->setChecked(true);
        pane_.lines()->nextOccurrence();
    });
    connect(previous_, &QAction::triggered, this, [this] {
        toggle_->setChecked(true);
        pane_.lines()->previousOccurrence();
    });
    connect(&list_, &LogView::occurrenceChosen, this, &LogPaneLink::chooseOccurrence);
    connect(&list_, &LogView::currentRecordChanged, this, &LogPaneLink::markRecord);
    connect(&splitter_, &QSplitter::splitterMoved, this, [this] {
        if (pane_.isVisible() && pane_.height() > 0) {
            // Saved only from a moved handle. setSizes does not emit this signal, so a height cut
            // down by applyHeight for a small window does not replace the remembered one.
            QSettings().setValue(HEIGHT_KEY, pane_.height());
        }
    });
    splitter_.setCollapsible(1, false);
    splitter_.installEventFilter(this);
    pane_.hide();
    const bool shown = QSettings().value(SHOWN_KEY, false).toBool();
    // Must follow the connection to setShown, which does the showing. If false was saved, the
    // action does not change, no signal comes, and the pane stays hidden by the call above.
    toggle_->setChecked(shown);
    fileChanged();
}

void LogPaneLink::setShown(bool on) {
    QSettings().setValue(SHOWN_KEY, on);
    // Asked relative to the splitter, so the answer holds even while the window itself is not yet
    // shown.
    if (on == pane_.isVisibleTo(&splitter_)) {
        return;
    }
    pane_.setVisible(on);
    if (on && set_ != nullptr) {
        // With a set, projected() gives null while the pane is hidden, so the occurrences skipped
        // until now are made here.
        pane_.lines()->setRecord(projected());
        pane_.recordChanged();
    }
    if (on) {
        heightPending_ = true;
        applyHeight();
        pane_.lines()->setFocus(Qt::OtherFocusReason);
    } else if (pane_.isAncestorOf(QApplication::focusWidget())) {
        list_.setFocus(Qt::OtherFocusReason);
    }
}

void LogPaneLink::applyHeight() {
    // The height the two parts share, without the handle. Requiring at least MIN_LIST_HEIGHT + 60
    // below also keeps the clamp's upper bound from falling under its lower one, which std::clamp
    // does not allow.
    const int total = splitter_.height() - splitter_.handleWidth();
    // Not laid out yet (a window being built): the height is given once it is.
    if (!heightPending_ || !pane_.isVisibleTo(&splitter_) || total < MIN_LIST_HEIGHT + 60) {
        return;
    }
    // Cleared only once there is room, so a call that came too early is made good by a later
    // resize.
    heightPending_ = false;
    const int wanted = QSettings().value(HEIGHT_KEY, DEFAULT_HEIGHT).toInt();
    // The list keeps some room whatever was remembered.
    const int height = std::clamp(wanted, 60, total - MIN_LIST_HEIGHT);
    // With a total of 495 and 400 remembered, the pane gets 375 and the list its 120.
    splitter_.setSizes({total - height, height});
}

bool LogPaneLink::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &splitter_ && event->type() == QEvent::Resize) {
        // The pane keeps the height it was given as the window is resized (filled to the
        // screen after the first load, above all); the list takes the rest.
        heightPending_ = true;
        applyHeight();
    }
    // The event is not swallowed: the splitter still has to lay out its children.
    return QObject::eventFilter(watched, event);
}

void LogPaneLink::fileChanged() {
    const Data& data = bridge_.data();
    std::shared_ptr<const SetFiles> set = data.records() ? data.records()->set : nullptr;
    if (set != nullptr && !set->files.empty()) {
        // The same set read again keeps the file on view, by the file it is (a rotation of a
        // followed set renames it, and the file made in its place is another) or else by its
        // name; another starts at its newest, as the document model names it.
        const std::string shown =
            set_ != nullptr && shownFile_ < set_->paths.size() ? set_->paths[shownFile_] : "";
        // Taken from the old set, together with the name above, before set_ is replaced further
        // down.
        const std::shared_ptr<const File> shownText =
            set_ != nullptr && shownFile_ < set_->files.size() ? set_->files[shownFile_] : nullptr;
        const auto sameFile = std::find_if(set->files.begin(), set->files.end(),
                                           [&](const std::shared_ptr<const File>& file) {
                                               // A default identity is no match, or two files
                                               // without one would pass for the same file.
                                               return shownText != nullptr && file != nullptr &&
                                                      shownText->identity() != File::Identity{} &&
                                                      file->identity() == shownText->identity();
                                           });
        const auto sameName = std::find(set->paths.begin(), set->paths.end(), shown);
        // Identity goes before name. If the file shown was renamed to "a.1" at index 0 and a new
        // "a" stands at index 1, this gives 0, where the name alone would jump to 1.
        shownFile_ = sameFile != set->files.end()
                         ? static_cast<uint32_t>(sameFile - set->files.begin())
                     : sameName != set->paths.end() && !shown.empty()
                         ? static_cast<uint32_t>(sameName - set->paths.begin())
                         : static_cast<uint32_t>(set->files.size() - 1);
        // Kept parallel to the set's paths: showTitle indexes both with shownFile_.
        names_.clear();
        for (const std::string& name : shortFileNames(set->paths)) {
            names_.push_back(QFile::decodeName(name.c_str()));
        }
        set_ = std::move(set);
        // Only a set needs this: the record's next occurrence may lie in a file the pane does not
        // hold.
        pane_.lines()->setWalk([this](bool forward, std::optional<int64_t> current) {
            return walk(forward, current);
        });
        pane_.lines()->setFile(set_->files[shownFile_]);
    } else {
        // shownFile_ keeps its last number here, so it means nothing unless set_ is checked first.
        set_.reset();
        names_.clear();
        pane_.lines()->setWalk(nullptr);
        pane_.lines()->setFile(data.file());
    }
    showTitle();
}

std::optional<uint32_t> LogPaneLink::shownFile() const {
    return set_ != nullptr ? std::optional(shownFile_) : std::nullopt;
}

std::optional<int64_t> LogPaneLink::ordinalAtOrAfter(int64_t line) const {
    if (set_ == nullptr) {
        return std::nullopt;
    }
    // A file's lines ascend with the ordinals: the first of its lines at or after `line` is
    // the one.
    const std::vector<SetOrigin>& origins = set_->origins;
    for (size_t k = 0; k < origins.size(); ++k) {
        if (origins[k].file() == shownFile_ && origins[k].line() >= line) {
            return static_cast<int64_t>(k);
        }
    }
    return std::nullopt;
}

void LogPaneLink::showTitle() {
    QLabel* title = pane_.titleLabel();
    // A file's name is never read as markup.
    title->setTextFormat(Qt::PlainText);
    if (set_ == nullptr) {
        title->setText(QStringLiteral("Log"));
        title->setToolTip(QString());
        return;
    }
    title->setText(QStringLiteral("Log: ") + names_.at(shownFile_));
    title->setToolTip(QFile::decodeName(set_->paths.at(shownFile_).c_str()));
}

// The document's layout stands in where the set has none for this file. The reference may belong
// to set_, so it must not be kept past a change of set.
const Layout& LogPaneLink::shownLayout() const {
    if (set_ != nullptr && shownFile_ < set_->layouts.size() && set_->layouts[shownFile_]) {
        return *set_->layouts[shownFile_];
    }
    return bridge_.data().layout();
}

void LogPaneLink::showFile(uint32_t f) {
    if (set_ == nullptr || f >= set_->files.size() || f == shownFile_) {
        return;
    }
    // The order matters: projected() selects by shownFile_, so the number changes first, and the
    // old marks are dropped before the text changes, as their line numbers belong to the previous
    // file.
    shownFile_ = f;
    pane_.lines()->setRecord(nullptr);
    pane_.lines()->setFile(set_->files[f]);
    pane_.lines()->setRecord(projected());
    showTitle();
}

const Log* LogPaneLink::projected() {
    // Ends the life of the copy returned by the previous call; a pointer kept from it must not be
    // used afterwards.
    projected_.reset();
    if (set_ == nullptr || marked_ == nullptr) {
        return marked_;
    }
    // Made when the pane is on view: the list's current record may have a million
    // occurrences, and it changes with every key that moves through the list.
    if (!pane_.isVisibleTo(&splitter_)) {
        return nullptr;
    }
    // The record's occurrences in the file shown, each at its line there: the file's own
    // lines ascend with the set's ordinals, so these ascend too.
    Log log;
    // What all occurrences share is copied whole; the columns are filled in step below, so the
    // same index in each still means the same occurrence.
    log.title = marked_->title;
    log.process = marked_->process;
    log.text = marked_->text;
    log.logTemplate = marked_->logTemplate;
    const std::vector<SetOrigin>& origins = set_->origins;
    size_t k = 0;
    auto date = marked_->dateAtLine.begin();
    auto thread = marked_->threadAtLine.begin();
    auto trace = marked_->traceAtLine.begin();
    for (const int64_t ordinal : marked_->lineNum) {
        // Stops at the shortest column, before an iterator could be read past its end.
        if (k >= marked_->dateAtLine.size() || k >= marked_->threadAtLine.size() ||
            k >= marked_->traceAtLine.size()) {
            break;
        }
        const auto at = static_cast<size_t>(ordinal);
        if (ordinal >= 0 && at < origins.size() && origins[at].file() == shownFile_) {
            log.lineNum.push_back(origins[at].line());
            log.dateAtLine.push_back(*date);
            log.threadAtLine.push_back(*thread);
            log.traceAtLine.push_back(*trace);
        }
        // Advanced for skipped occurrences too, or dates, threads and traces would slip against
        // the ordinals.
        ++k;
        ++date;
        ++thread;
        ++trace;
    }
    projected_ = std::move(log);
    return &*projected_;
}

// True when the pane was moved; false without a set or a marked record, and at either end, since
// the walk does not wrap round.
bool LogPaneLink::walk(bool forward, std::optional<int64_t> current) {
    if (set_ == nullptr || marked_ == nullptr || marked_->lineNum.empty()) {
        return false;
    }
    const std::vector<SetOrigin>& origins = set_->origins;
    const auto originOf = [&](int64_t ordinal) -> std::optional<SetOrigin> {
        const auto at = static_cast<size_t>(ordinal);
        if (ordinal < 0 || at >= origins.size()) {
            return std::nullopt;
        }
        return origins[at];
    };
    const Column<int64_t>& ordinals = marked_->lineNum;
    const size_t n = ordinals.size();
    std::optional<int64_t> target;
    if (!current) {
        target = forward ? ordinals.front() : ordinals.back();
    } else {
        // The occurrences of the file shown tell where the current line stands in the set's
        // order: forward from the last of them at or before it, back from the first at or
        // after it; only where the file holds none on that side is its nearest one taken.
        std::optional<size_t> anchor;
        std::optional<size_t> nearest;
        size_t k = 0;
        for (const int64_t ordinal : ordinals) {
            const std::optional<SetOrigin> origin = originOf(ordinal);
            if (origin && origin->file() == shownFile_) {
                if (forward) {
                    if (origin->line() <= *current) {
                        anchor = k;
                    } else {
                        nearest = k;
                        // Lines ascend within a file, so no later occurrence can be at or before
                        // the current line.
                        break;
                    }
                } else if (origin->line() >= *current) {
                    anchor = k;
                    break;
                } else {
                    // Overwritten on each pass, so the last one before the current line, the
                    // closest, remains.
                    nearest = k;
                }
            }
            // Counts occurrences in other files too, so the anchor is an index into the whole
            // record and its neighbour may lie in another file.
            ++k;
        }
        if (anchor) {
            if (forward && *anchor + 1 < n) {
                target = ordinals[*anchor + 1];
            } else if (!forward && *anchor > 0) {
                target = ordinals[*anchor - 1];
            }
        } else if (nearest) {
            target = ordinals[*nearest];
        } else {
            // The file shown holds none of the record's lines: the walk starts at an end.
            target = forward ? ordinals.front() : ordinals.back();
        }
    }
    const std::optional<SetOrigin> origin = target ? originOf(*target) : std::nullopt;
    if (!origin || origin->file() >= set_->files.size()) {
        return false;
    }
    showFile(origin->file());
    // After showFile, because the number is a line of that file.
    pane_.lines()->showLine(origin->line());
    return true;
}

std::optional<int64_t> LogPaneLink::lineAtTime(double instant) const {
    const std::shared_ptr<const File>& file = pane_.lines()->file();
    if (file == nullptr) {
        return std::nullopt;
    }
    const Data& data = bridge_.data();
    // A file of a set is read with its own layout and days.
    const LoadingDatesData& days =
        set_ != nullptr && shownFile_ < set_->indexes.size() && set_->indexes[shownFile_]
            ? *set_->indexes[shownFile_]
            : data.loadingDatesData();
    const std::optional<int64_t> line = firstLineAtOrAfter(*file, shownLayout(), days, instant);
    // The search runs over the file while the count is the pane's; a line at or past that count is
    // reported as none, so callers get only lines the pane has.
    if (!line || *line >= pane_.lines()->lineCount()) {
        return std::nullopt;
    }
    return line;
}

void LogPaneLink::setFilter(const Filter& filter) {
    pane_.lines()->setFilter(filter);
}

void LogPaneLink::recordsAboutToBeReplaced() {
    pane_.lines()->setRecord(nullptr);
    // markedId_ is left alone on purpose: recordsReplaced needs it to find the record again.
    marked_ = nullptr;
    projected_.reset();
}

void LogPaneLink::recordsReplaced() {
    const int64_t id = markedId_;
    pane_.lines()->setRecord(nullptr);
    marked_ = nullptr;
    projected_.reset();
    // Stays -1 unless markRecord finds the id in the new list.
    markedId_ = -1;
    if (id >= 0) {
        markRecord(id);
    }
    pane_.recordChanged();
}

void LogPaneLink::markRecord(int64_t id) {
    const Log* found = nullptr;
    // The current row is tried first because the scan below goes through the whole list in the
    // worst case.
    if (const auto row = list_.currentRow(); row && list_.recordAt(*row).id() == id) {
        found = &list_.recordAt(*row);
    } else {
        for (size_t row = 0; row < list_.rowCount(); ++row) {
            if (list_.recordAt(row).id() == id) {
                found = &list_.recordAt(row);
                break;
            }
        }
    }
    // A record not in the list is forgotten, so a later list that holds it again does not bring
    // the mark back.
    markedId_ = found != nullptr ? id : -1;
    // Cleared before marked_ changes and projected() discards the copy the pane was given.
    pane_.lines()->setRecord(nullptr);
    marked_ = found;
    pane_.lines()->setRecord(projected());
    pane_.recordChanged();
}

void LogPaneLink::chooseOccurrence(int64_t id, int64_t line, bool reveal) {
    // Marked first, so that opening the pane or changing its file below already works with this
    // record.
    markRecord(id);
    if (reveal) {
        toggle_->setChecked(true);
    }
    // An occurrence of a set is the set's ordinal: its own file, at its line there.
    if (set_ != nullptr && line >= 0) {
        const auto at = static_cast<size_t>(line);
        if (at < set_->origins.size()) {
            showFile(set_->origins[at].file());
            line = set_->origins[at].line();
        } else {
            // An ordinal beyond the set names no line, so the pane is not moved.
            line = -1;
        }
    }
    if (line >= 0) {
        pane_.lines()->showLine(line);
    }
    if (reveal) {
        // setShown gives the focus only when it opens the pane; this covers a pane that was
        // already open.
        pane_.lines()->setFocus(Qt::OtherFocusReason);
    }
}
