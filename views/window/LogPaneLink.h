#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/query/Filter.h"
#include "core/records/Log.h"

struct SetFiles;
class Layout;

class DataBridge;
class LogPane;
class LogView;
class QAction;
class QSplitter;
class QWidget;

// Ties the log view's pane to the list and the document model: the file's text on each new
// list, the filter's search, the chosen record and occurrence; its command (F6, the window's
// menu), the walk through the record's lines (F8, Shift+F8), and its place in the splitter
// under the list, remembered between runs. With several files on view the pane shows one of
// them, named in its title (the newest at first): choosing an occurrence of another file,
// or walking to one, shows that file, with the record's lines in it marked.
class LogPaneLink : public QObject {
    Q_OBJECT
  public:
    static const char* const SHOWN_KEY;
    static const char* const HEIGHT_KEY;
    static constexpr int DEFAULT_HEIGHT = 300;
    static constexpr int MIN_LIST_HEIGHT = 120;

    // `splitter` holds the list's area first, then `pane`.
    LogPaneLink(DataBridge& bridge, QWidget* owner, LogView& list, QSplitter& splitter,
                LogPane& pane);

    QAction* toggleAction() const { return toggle_; }
    QAction* nextAction() const { return next_; }
    QAction* previousAction() const { return previous_; }

    // A new list: the text of the file as it is now (it grew, when followed).
    void fileChanged();
    // The list's records are about to be replaced: the pane lets go of the marked one.
    void recordsAboutToBeReplaced();
    // The list's records were replaced: the marked record is looked for again by its id.
    void recordsReplaced();
    void setFilter(const Filter& filter);
    // The log view's first line at or after the instant (UTC seconds), as the lines on view
    // read with the document's layout; nothing when no dated line is.
    std::optional<int64_t> lineAtTime(double instant) const;
    // With several files on view: the number in the set of the file the pane shows.
    std::optional<uint32_t> shownFile() const;
    // With several files on view, where a line of the file shown stands in the set's order
    // (the lines of its records are the set's ordinals): the ordinal of that file's first
    // occurrence at or after the line, of any record; nothing when there is none.
    std::optional<int64_t> ordinalAtOrAfter(int64_t line) const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void setShown(bool on);
    void applyHeight();
    void markRecord(int64_t id);
    void chooseOccurrence(int64_t id, int64_t line, bool reveal);
    // The pane shows file `f` of the set, the marked record's lines in it marked.
    void showFile(uint32_t f);
    void showTitle();
    // What the pane marks: the record, or with a set its occurrences in the file shown, by
    // that file's lines.
    const Log* projected();
    bool walk(bool forward, std::optional<int64_t> current);
    const Layout& shownLayout() const;

    DataBridge& bridge_;
    LogView& list_;
    QSplitter& splitter_;
    LogPane& pane_;
    QAction* toggle_ = nullptr;
    QAction* next_ = nullptr;
    QAction* previous_ = nullptr;
    int64_t markedId_ = -1;
    // The marked record as the list holds it (its lines are the set's ordinals) and, with a
    // set, its occurrences in the file shown.
    const Log* marked_ = nullptr;
    std::optional<Log> projected_;
    std::shared_ptr<const SetFiles> set_;
    std::vector<QString> names_;
    uint32_t shownFile_ = 0;
    // Shown before the splitter had its size: the remembered height waits for it.
    bool heightPending_ = false;
};
