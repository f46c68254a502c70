#pragma once

#include <QObject>

#include "core/document/Data.h"

// The one place where views observe the document model: its change notifications, which
// arrive on the main queue, become Qt signals. Views react to these signals and never poll.
class DataBridge : public QObject {
    Q_OBJECT
  public:
    explicit DataBridge(Data& data, QObject* parent = nullptr);
    ~DataBridge() override;

    Data& data() const { return data_; }

  signals:
    void statusChanged();
    // One of the four progress counters was written.
    void progressChanged(Data::Property property);

  private:
    Data& data_;
    int observerToken_ = 0;
};
