#pragma once

#include <QLabel>
#include <cstdint>

class DataBridge;

// Says why the list is empty when no line of a dated file read as an entry: the layout it
// was read with and what its lines look like, so the user can pick another layout.
class NoMatchView : public QLabel {
    Q_OBJECT
  public:
    explicit NoMatchView(DataBridge& bridge, QWidget* parent = nullptr);

    // "No line matched the layout NAME; lines look like:"
    static QString headline(const QString& layoutName);
    // For a file whose load found no dated line at all: what it could not read, and where to
    // choose another layout.
    static QString unrecognized(const QString& layoutName, int64_t line, const QString& text);

  private:
    void update();

    DataBridge& bridge_;
};
