#pragma once

#include <QRect>
#include <QString>
#include <QWidget>

// The one top-level window: 400 x 400 and not resizable until the main layout first shows,
// centred on its screen. Its geometry is saved under "Main Window" in the settings of
// organisation and application "Quorvane" when it closes, and restored at launch.
class MainWindow : public QWidget {
    Q_OBJECT
  public:
    static constexpr int INITIAL_SIZE = 400;
    static const char* const GEOMETRY_KEY;

    explicit MainWindow(QWidget* parent = nullptr);

  protected:
    void closeEvent(QCloseEvent* event) override;
};

// `frame` moved (and shrunk where it is larger) into `available`; unchanged when it lies inside.
QRect frameOnScreen(const QRect& frame, const QRect& available);

// The alert of a failure the user must see: a modal warning box with the message and one
// "OK" button. Returns when it is dismissed.
void showAlert(QWidget* parent, const QString& message);
