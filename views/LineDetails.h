#pragma once

#include <QAbstractListModel>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QWidget>
#include <cstdint>
#include <memory>

#include "Filter.h"
#include "Log.h"
#include "TextStyle.h"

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

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

  private:
    const Log* log_ = nullptr;
};

// Draws "line N:", the long date and "[thread]" of an occurrence in their colours.
class OccurrenceDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The trace of the selected line, wrapped at a fixed width and highlighted. Laid out once per
// text, since a trace can run to thousands of lines; painting draws only the exposed lines.
class TraceText : public QWidget {
  public:
    static constexpr int MAX_WIDTH = 800;

    explicit TraceText(QWidget* parent = nullptr);
    void setTrace(std::string_view bytes, const Filter& filter);
    const StyledText* styled() const { return styled_.get(); }
    QSize sizeHint() const override { return size_; }

    // The size the trace takes, without building a widget.
    static QSize measure(std::string_view bytes);
    static QFont traceFont();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::unique_ptr<StyledText> styled_;
    std::unique_ptr<QTextLayout> layout_;
    QSize size_;
};

// The panel below an opened row's header: every occurrence on the left, the selected one's
// trace with its two actions on the right.
class LineDetails : public QWidget {
    Q_OBJECT
  public:
    static constexpr int LIST_WIDTH = 460;
    static constexpr int PADDING = 10;

    LineDetails(const Filter& filter, QWidget* parent = nullptr);

    // Shows `log` with `line` selected; `filePath` is what "Open in Terminal" opens.
    void setLog(const Log* log, int64_t line);
    void refreshHighlight();
    int64_t selectedLine() const { return selectedLine_; }

    // The height the panel takes for this record and selected line.
    static int panelHeight(const Log& log, int64_t line);

    QListView* occurrenceList() const { return list_; }
    QLabel* traceHeader() const { return traceTitle_; }
    TraceText* traceText() const { return trace_; }
    QPushButton* terminalButton() const { return terminalButton_; }
    QPushButton* copyButton() const { return copyButton_; }

    void copySelectedTrace() const;

  signals:
    void lineSelected(int64_t line);
    void openInTerminal(int64_t line);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void showTrace();

    const Filter& filter_;
    const Log* log_ = nullptr;
    int64_t selectedLine_ = -1;
    OccurrenceModel* model_ = nullptr;
    QListView* list_ = nullptr;
    QWidget* tracePart_ = nullptr;
    QLabel* traceTitle_ = nullptr;
    QPushButton* terminalButton_ = nullptr;
    QPushButton* copyButton_ = nullptr;
    TraceText* trace_ = nullptr;
};
