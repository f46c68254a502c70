#pragma once

#include <QWidget>
#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include "core/query/Filter.h"
#include "core/records/Log.h"
#include <memory>

struct SetFiles;
#include "views/list/Sparkline.h"
#include "views/style/TextStyle.h"

class LineDetails;

// Column widths shared by all rows of a list, so counts, levels and processes line up.
struct RowColumns {
    int countWidth = 40;
    int levelWidth = 60;
    int processWidth = 120;
    // Room for the widest time range, so that the charts before it line up.
    int timeWidth = 0;
};

// One row of the list: the header line (count, level, process, highlighted message, time
// range) painted directly, and below it, while the record's details are open, the details
// panel. Rows are recycled by the list: setLog() points a row at another record.
class LineView : public QWidget {
    Q_OBJECT
  public:
    static constexpr int HEADER_HEIGHT = 30;
    static constexpr int DIVIDER = 1;
    static constexpr qreal OPEN_OPACITY = 0.6;
    // The details panel starts this far right of the row's left edge.
    static constexpr int DETAILS_INDENT = 12;

    LineView(const Filter& filter, const RowColumns& columns, QWidget* parent = nullptr);

    // Shows `log`, with its details panel when `open`, at `selectedLine`.
    void setLog(const Log* log, bool open, int64_t selectedLine);
    // The keyboard's row; `focused` while the list has the keyboard focus.
    void setCurrent(bool current, bool focused);
    // The filter's search text or case mode changed: highlight anew.
    void refreshHighlight();
    // Where the header's chart comes from; none draws no chart.
    void setTimeline(const RowTimeline* timeline);

    const Log* log() const { return log_; }
    bool isOpen() const { return open_; }
    qreal headerOpacity() const { return open_ ? OPEN_OPACITY : 1.0; }
    // Null while closed.
    LineDetails* details() const { return details_; }
    // The files of a list of several, which the details name per occurrence.
    void setFiles(std::shared_ptr<const SetFiles> files) { files_ = std::move(files); }

    // The height of a row for this record: the header and divider, plus the details panel.
    static int closedHeight() { return HEADER_HEIGHT + DIVIDER; }
    static int detailsWidth(int rowWidth) { return std::max(0, rowWidth - DETAILS_INDENT); }

    // Where the header's four texts and its time range are drawn. The whole header is the
    // button that opens and closes the details.
    QRect textGroupRect() const;
    QRect timeRangeRect() const;
    // The time range as drawn: elided when the row is too narrow for all of it.
    QString shownTimeRange() const;
    // Where the process name is drawn.
    QRect processRect() const { return headerGeometry().process; }
    // Where the record's chart is drawn, between the message and the time range; empty
    // without a timeline or when the row is too narrow to spare it from the message.
    QRect sparklineRect() const;
    // The chart as drawn (computed once per record and timeline generation).
    const Sparkline& sparkline() const;

  signals:
    void headerClicked();
    void lineSelected(int64_t line);
    // A double click on an occurrence.
    void lineActivated(int64_t line);
    void openInTerminal(int64_t line);
    void menuRequested(QPoint globalPos);

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    struct HeaderGeometry {
        QRect count, level, process, message, spark, time;
    };
    HeaderGeometry headerGeometry() const;
    bool overClickable(const QPoint& pos) const;
    // The message as drawn, highlighted; made once per record and search.
    const StyledText& headerMessage() const;
    // The whole message's width on one line, measured once per record.
    int naturalMessageWidth() const;
    // The range in the form the last geometry chose.
    QString timeRangeText() const;
    void placeDetails();

    const Filter& filter_;
    const RowColumns& columns_;
    const Log* log_ = nullptr;
    std::shared_ptr<const SetFiles> files_;
    bool open_ = false;
    bool current_ = false;
    bool focused_ = false;
    bool hovered_ = false;
    LineDetails* details_ = nullptr;
    mutable std::optional<StyledText> headerMessage_;
    // The drawn width of the message, for the width of its rect it was measured at.
    mutable std::optional<std::pair<int, int>> messageWidth_;
    mutable std::optional<int> naturalMessageWidth_;
    // Set by headerGeometry(): the row is too narrow for the whole range.
    mutable bool shortTime_ = false;
    const RowTimeline* timeline_ = nullptr;
    mutable Sparkline sparkline_;
    // The generation sparkline_ was made for; none when it was not made for this record.
    mutable std::optional<uint64_t> sparklineGeneration_;
};
