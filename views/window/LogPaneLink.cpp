#include "views/window/LogPaneLink.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QSettings>
#include <QSplitter>
#include <QToolButton>
#include <algorithm>

#include "core/layout/Layout.h"
#include "core/query/LineAtTime.h"
#include "core/records/EntryParser.h"
#include "core/records/TextArena.h"
#include "views/list/FileLinesView.h"
#include "views/list/LogView.h"
#include "views/window/DataBridge.h"

const char* const LogPaneLink::SHOWN_KEY = "logView/shown";
const char* const LogPaneLink::HEIGHT_KEY = "logView/height";

namespace {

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
    return Log::Title::NONE;
}

// The line read as the parse reads it, with every level: its level, and its level word where
// the line holds it.
std::optional<FileLinesView::LineLevel> readLevel(const Layout& layout, const Layout* alternate,
                                                  std::string_view line) {
    EntryFields fields;
    TextArena arena;
    const Layout* reader = &layout;
    LineKind kind = layout.classify(line, fields, arena, nullptr, true);
    if (kind != LineKind::entry && alternate != nullptr) {
        fields = EntryFields();
        kind = alternate->classify(line, fields, arena, nullptr, true);
        reader = alternate;
    }
    if (kind != LineKind::entry) {
        return std::nullopt;
    }
    FileLinesView::LineLevel level;
    level.title = titleOf(fields.level, reader->hasLevel());
    const char* begin = fields.level.data();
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
    lines->setClassifier([this](std::string_view line) {
        const Data& data = bridge_.data();
        return readLevel(data.layout(), data.layout().alternate(), line);
    });
    connect(toggle_, &QAction::toggled, this, &LogPaneLink::setShown);
    connect(pane_.closeButton(), &QToolButton::clicked, toggle_,
            [this] { toggle_->setChecked(false); });
    connect(next_, &QAction::triggered, this, [this] {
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
            QSettings().setValue(HEIGHT_KEY, pane_.height());
        }
    });
    splitter_.setCollapsible(1, false);
    splitter_.installEventFilter(this);
    pane_.hide();
    const bool shown = QSettings().value(SHOWN_KEY, false).toBool();
    toggle_->setChecked(shown);
    fileChanged();
}

void LogPaneLink::setShown(bool on) {
    QSettings().setValue(SHOWN_KEY, on);
    if (on == pane_.isVisibleTo(&splitter_)) {
        return;
    }
    pane_.setVisible(on);
    if (on) {
        heightPending_ = true;
        applyHeight();
        pane_.lines()->setFocus(Qt::OtherFocusReason);
    } else if (pane_.isAncestorOf(QApplication::focusWidget())) {
        list_.setFocus(Qt::OtherFocusReason);
    }
}

void LogPaneLink::applyHeight() {
    const int total = splitter_.height() - splitter_.handleWidth();
    // Not laid out yet (a window being built): the height is given once it is.
    if (!heightPending_ || !pane_.isVisibleTo(&splitter_) || total < MIN_LIST_HEIGHT + 60) {
        return;
    }
    heightPending_ = false;
    const int wanted = QSettings().value(HEIGHT_KEY, DEFAULT_HEIGHT).toInt();
    // The list keeps some room whatever was remembered.
    const int height = std::clamp(wanted, 60, total - MIN_LIST_HEIGHT);
    splitter_.setSizes({total - height, height});
}

bool LogPaneLink::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &splitter_ && event->type() == QEvent::Resize) {
        // The pane keeps the height it was given as the window is resized (filled to the
        // screen after the first load, above all); the list takes the rest.
        heightPending_ = true;
        applyHeight();
    }
    return QObject::eventFilter(watched, event);
}

void LogPaneLink::fileChanged() {
    pane_.lines()->setFile(bridge_.data().file());
}

std::optional<int64_t> LogPaneLink::lineAtTime(double instant) const {
    const std::shared_ptr<const File>& file = pane_.lines()->file();
    if (file == nullptr) {
        return std::nullopt;
    }
    const Data& data = bridge_.data();
    const std::optional<int64_t> line =
        firstLineAtOrAfter(*file, data.layout(), data.loadingDatesData(), instant);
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
}

void LogPaneLink::recordsReplaced() {
    const int64_t id = markedId_;
    pane_.lines()->setRecord(nullptr);
    markedId_ = -1;
    if (id >= 0) {
        markRecord(id);
    }
    pane_.recordChanged();
}

void LogPaneLink::markRecord(int64_t id) {
    const Log* found = nullptr;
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
    markedId_ = found != nullptr ? id : -1;
    pane_.lines()->setRecord(found);
    pane_.recordChanged();
}

void LogPaneLink::chooseOccurrence(int64_t id, int64_t line, bool reveal) {
    markRecord(id);
    if (reveal) {
        toggle_->setChecked(true);
    }
    if (line >= 0) {
        pane_.lines()->showLine(line);
    }
    if (reveal) {
        pane_.lines()->setFocus(Qt::OtherFocusReason);
    }
}
