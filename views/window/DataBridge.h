#pragma once

#include <QObject>
#include <cstddef>
#include <vector>

#include "core/document/Data.h"

// The one place where views observe the document model: its change notifications, which
// arrive on the main queue, become Qt signals. Views react to these signals and never poll.
//
// The list signals keep the document model's contract (core/document/RecordList.h): about
// to be replaced, then replaced, in one step; or appended, then changed, in one step; each
// before the statusChanged that goes with the list. A view that shows records holds the
// snapshot it shows (Data::records()) and moves to the new one on the first of these; its own
// state (open, selected) is keyed by record id. Connect them directly: a queued receiver
// would run after the status of the list, and later lists, were published.
class DataBridge : public QObject {
    Q_OBJECT
  public:
    explicit DataBridge(Data& data, QObject* parent = nullptr);
    ~DataBridge() override;

    Data& data() const { return data_; }

  signals:
    void statusChanged();
    void listAboutToBeReplaced();
    void listReplaced();
    // The records at [first, first + count) of Data::records() are new.
    void recordsAppended(qsizetype first, qsizetype count);
    // The records at these positions (ascending) have new occurrences or traces; none when
    // the list is another only because it views into the grown file's text.
    void recordsChanged(const std::vector<size_t>& positions);
    // One of the four progress counters was written.
    void progressChanged(Data::Property property);

  private:
    Data& data_;
    int observerToken_ = 0;
    int listToken_ = 0;
};
