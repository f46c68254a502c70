#pragma once

#include <QAbstractListModel>
#include <QStyledItemDelegate>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/query/Filter.h"
#include "core/records/Log.h"

struct SetFiles;
#include "views/list/TraceText.h"

class QLabel;
class QListView;
class QPushButton;

// The occurrences of one record as list rows, built only when the list asks for them: a
// record can occur hundreds of thousands of times.
class OccurrenceModel : public QAbstractListModel {
    Q_OBJECT
  public:
    enum Role { LineRole = Qt::UserRole + 1, DateRole, ThreadRole };

    explicit OccurrenceModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}
    void setLog(const Log* log);
    const Log* log() const { return log_; }
    // The files of a list of several: the record's lines are then ordinals, each shown as
    // its file's short name and its line there.
    void setFiles(std::shared_ptr<const SetFiles> files);
    // "line N:", or with a set "NAME line N:".
    QString lineLabel(int64_t line) const;
    bool hasFiles() const { return files_ != nullptr; }
    // Only the occurrences at these positions of the record, in this order; none: all.
    void narrow(std::optional<std::vector<size_t>> positions);
    bool narrowed() const { return only_.has_value(); }
    // The row showing the occurrence at this position, if it is shown.
    std::optional<int> rowOf(size_t position) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

  private:
    size_t positionAt(int row) const {
        return only_ ? (*only_)[static_cast<size_t>(row)] : static_cast<size_t>(row);
    }
    const Log* log_ = nullptr;
    std::optional<std::vector<size_t>> only_;
    std::shared_ptr<const SetFiles> files_;
    std::vector<QString> names_;
};

// Draws "line N:", the long date and "[thread]" of an occurrence in their colours.
class OccurrenceDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// A record's process name whole, wrapped anywhere (a name is mostly one long word), after
// "Process:": the details show it when the header cuts it.
class ProcessName : public QWidget {
  public:
    explicit ProcessName(QWidget* parent = nullptr);
    void setName(const QString& name);
    const QString& name() const { return name_; }
    // The height it takes `width` wide.
    static int heightFor(const QString& name, int width);
    // The drawn lines' texts, for the tests: together they are "Process: " and the name.
    QStringList shownLines() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString name_;
};

// The panel below an opened row's header: every occurrence on the left, the selected one's
// trace with its two actions on the right.
class LineDetails : public QWidget {
    Q_OBJECT
  public:
    // The occurrence list's width. In a panel too narrow for it beside the trace header, the
    // list gives way down to MIN_LIST_WIDTH (its rows elide; their tooltips show them whole),
    // so the header is never cut.
    static constexpr int LIST_WIDTH = 460;
    static constexpr int MIN_LIST_WIDTH = 220;
    static constexpr int PADDING = 10;

    LineDetails(const Filter& filter, QWidget* parent = nullptr);

    // Shows `log` with `line` selected; `filePath` is what "Open in Terminal" opens.
    void setLog(const Log* log, int64_t line);
    void setFiles(std::shared_ptr<const SetFiles> files);
    void refreshHighlight();
    int64_t selectedLine() const { return selectedLine_; }

    // The height the panel takes for this record and selected line, `width` wide, its trace
    // at most `maxTraceHeight` high (a taller trace scrolls inside the panel).
    static int panelHeight(const Log& log, int64_t line, int width, int maxTraceHeight);
    // The room the trace of `log` has in a panel of this size.
    static QSize traceRoom(const Log& log, QSize panel);
    // The least width at which the occurrences, the trace header with any line number and its
    // two buttons all fit side by side.
    static int minimumPanelWidth();
    // The occurrence list's width in a panel `width` wide showing `log`.
    static int listWidth(const Log& log, int width);

    QListView* occurrenceList() const { return list_; }
    // With the grouping by template: above the occurrences, the values of each placeholder
    // with their counts; a click on one shows only its occurrences, a second shows all.
    QLabel* valuesLabel() const { return values_; }
    // Above the occurrences while the record's process name is longer than the header shows.
    ProcessName* processName() const { return process_; }
    void narrowToValue(size_t hole, const std::string& value);
    QLabel* traceHeader() const { return traceTitle_; }
    TraceText* traceText() const { return trace_; }
    QPushButton* terminalButton() const { return terminalButton_; }
    QPushButton* copyButton() const { return copyButton_; }
    // Shown after a copy that was cut to RowActions::COPY_LIMIT or failed, or an action
    // that was refused, until another line is selected.
    QLabel* copyNote() const { return copyNote_; }
    void showNote(const QString& text) const;

    void copySelectedTrace() const;

  signals:
    void lineSelected(int64_t line);
    // A double click on an occurrence.
    void lineActivated(int64_t line);
    void openInTerminal(int64_t line);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void showTrace();
    void showValues();
    void showProcess();
    void fitProcess();
    void fitTrace();
    // The trace header's least width, for line numbers up to `largestLine`.
    static int headerWidth(int64_t largestLine);

    const Filter& filter_;
    const Log* log_ = nullptr;
    int64_t selectedLine_ = -1;
    OccurrenceModel* model_ = nullptr;
    QListView* list_ = nullptr;
    QLabel* values_ = nullptr;
    ProcessName* process_ = nullptr;
    // The value the occurrences are narrowed to.
    std::optional<std::pair<size_t, std::string>> narrowedTo_;
    QWidget* tracePart_ = nullptr;
    QLabel* traceTitle_ = nullptr;
    QPushButton* terminalButton_ = nullptr;
    QPushButton* copyButton_ = nullptr;
    QLabel* copyNote_ = nullptr;
    TraceText* trace_ = nullptr;
    QSize fittedRoom_;
};
