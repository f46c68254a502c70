#pragma once

#include <QLabel>
#include <cstdint>

class DataBridge;
class QTimer;

// The line at the bottom of the window: the file's name and size, its lines, the days the
// list was parsed from, how many records are shown of all, and whether the file is followed
// ("following"), not ("paused"), or was deleted meanwhile ("file gone"); for a set, which of
// its followed files are gone ("file gone: a.log") while the others are followed.
class StatusLine : public QLabel {
    Q_OBJECT
  public:
    explicit StatusLine(DataBridge& bridge, QWidget* parent = nullptr);

    // The list now shows `shown` records.
    void setShown(int64_t shown);
    // Reads the document model and the file's presence again.
    void refresh();

    // "12 B", "3.4 KB", "1.0 GB": decimal units, one decimal from KB on.
    static QString sizeText(int64_t bytes);

  private:
    DataBridge& bridge_;
    int64_t shown_ = 0;
    QTimer* poll_ = nullptr;
};
