#pragma once

#include <QLabel>

class DataBridge;

// Says why the list is empty when no line of a dated file read as an entry: the layout it
// was read with and what its lines look like, so the user can pick another layout.
class NoMatchView : public QLabel {
    Q_OBJECT
  public:
    explicit NoMatchView(DataBridge& bridge, QWidget* parent = nullptr);

    // "No line matched the layout NAME; lines look like:"
    static QString headline(const QString& layoutName);

  private:
    void update();

    DataBridge& bridge_;
};
