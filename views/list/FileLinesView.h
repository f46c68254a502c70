#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/query/Filter.h"
#include "core/records/Log.h"
#include "core/text/Text.h"
#include "views/list/LineScroll.h"

class File;
class QLabel;
class QToolButton;

// The file's own lines, every one of them, in the text the document model holds (an
// archive's or UTF-16 file's decoded text): only the lines in view are read, cut and
// styled, each time they are painted, so what the view holds does not grow with the file.
// Lines are numbered from 0, as the details number them. A selection is a range of whole
// lines.
class FileLinesView : public QAbstractScrollArea {
    Q_OBJECT
  public:
    // A line is drawn up to this many bytes (cut at a character), so a line of megabytes
    // costs no more to paint than a screenful.
    static constexpr size_t SHOWN_BYTES = 2000;
    static constexpr int GUTTER_PADDING = 8;
    // How far below an occurrence its trace's lines are still marked.
    static constexpr int64_t MAX_TRACE_LINES = 10000;

    // The level of an entry line, and where its level word lies in the line (bytes), when
    // the line holds it as it is. Nothing for other lines.
    struct LineLevel {
        Log::Title title = Log::Title::NONE;
        std::optional<TextRange> word;
    };
    using Classifier = std::function<std::optional<LineLevel>(std::string_view line)>;

    // A run of a drawn line in one look.
    struct Piece {
        QString text;
        QColor color;
        bool hit = false;
    };
    // What is drawn for a line: the painting and the tests read the same.
    struct ShownLine {
        QString number;
        std::vector<Piece> pieces;
        std::optional<Log::Title> level;
        bool cut = false;
        bool marked = false;
        bool selected = false;
        QString text() const;
    };

    explicit FileLinesView(QWidget* parent = nullptr);
    ~FileLinesView() override;

    // The file on view; a file that grew (follow) keeps the selection and the scroll, and
    // a view scrolled to the end stays at the end.
    void setFile(std::shared_ptr<const File> file);
    const std::shared_ptr<const File>& file() const { return file_; }
    void setClassifier(Classifier classifier);
    void setFilter(const Filter& filter);
    // The record whose lines are marked and walked; none marks none. The record must stay
    // alive until it is replaced here.
    void setRecord(const Log* record);
    const Log* record() const { return record_; }

    int64_t lineCount() const { return sourceLineCount(); }
    // The first line in view: exact, whatever the scroll bar's units stand for.
    int64_t topLine() const { return top_; }
    void setTopLine(int64_t line);
    const LineScroll& scroll() const { return scroll_; }
    // Lines that fit the viewport whole.
    int pageLines() const;
    int lineHeight() const;
    std::optional<int64_t> currentLine() const { return current_; }
    // The selected lines, first and last, inclusive.
    std::optional<std::pair<int64_t, int64_t>> selection() const;
    // Selects `line` alone and scrolls it into view, a few lines below the top when it was
    // out of view.
    void showLine(int64_t line);
    void selectLines(int64_t anchor, int64_t current);
    // Where the record's lines lie in several files (a set), a walk of the link's own: given
    // the direction and the current line, it goes to the record's next or previous line,
    // in this file or another, and answers whether there was one. None walks this file.
    using Walk = std::function<bool(bool forward, std::optional<int64_t> current)>;
    void setWalk(Walk walk) { walk_ = std::move(walk); }
    // The record's next or previous line from the current one; false when there is none.
    bool nextOccurrence();
    bool previousOccurrence();

    ShownLine shownLine(int64_t line) const;
    // The selected lines' text, joined by line feeds, at most `limit` bytes (cut at a line
    // or a character); `cut` tells whether it was.
    QString selectedText(size_t limit, bool* cut = nullptr) const;
    // Ctrl+C: to the clipboard, bounded as the copies of the list are; says so when cut.
    void copySelection();

  signals:
    // After a copy or a refused action, for the pane's note; empty clears it.
    void note(const QString& text);
    void currentLineChanged(int64_t line);

  protected:
    // The lines on view: the file's. A test gives a view lines without a file of that size
    // through these, and calls linesChanged() when their number changes.
    virtual int64_t sourceLineCount() const;
    virtual std::string_view sourceLine(int64_t line) const;
    void linesChanged();

    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool event(QEvent* event) override;

  private:
    void updateScrollBars();
    // The bar shown where top_ is.
    void syncBar();
    void barMoved(int value);
    void barAction(int action);
    int gutterWidth() const;
    int64_t lineAt(int y) const;
    void moveCurrent(int64_t to, bool extend);
    void scrollToShow(int64_t line);
    bool lineIsMarked(int64_t line) const;

    std::shared_ptr<const File> file_;
    Classifier classify_;
    Walk walk_;
    Filter filter_;
    const Log* record_ = nullptr;
    std::optional<int64_t> anchor_;
    std::optional<int64_t> current_;
    int64_t top_ = 0;
    LineScroll scroll_;
    bool syncing_ = false;
    // A wheel's turn short of a whole notch, kept for the next.
    int wheelRest_ = 0;
    // The widest line painted so far, for the horizontal scroll bar.
    int widest_ = 0;
    QFont font_;
};

// The log view's pane: a header with the walk through the record's lines and the note of a
// copy, over the lines.
class LogPane : public QWidget {
    Q_OBJECT
  public:
    explicit LogPane(QWidget* parent = nullptr);
    FileLinesView* lines() const { return lines_; }
    QToolButton* previousButton() const { return previous_; }
    QToolButton* nextButton() const { return next_; }
    QToolButton* closeButton() const { return close_; }
    QLabel* noteLabel() const { return note_; }
    QLabel* titleLabel() const { return title_; }
    // Enables the walk while a record with lines is set.
    void recordChanged();

  private:
    FileLinesView* lines_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* note_ = nullptr;
    QToolButton* previous_ = nullptr;
    QToolButton* next_ = nullptr;
    QToolButton* close_ = nullptr;
};
