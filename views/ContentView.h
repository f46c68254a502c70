#pragma once

#include <QPointer>
#include <QWidget>

class DataBridge;
class LoadingView;
class MainLayout;
class QVBoxLayout;

// The root view of the window: the loading screen until the first entries are loaded, then
// the main layout for the rest of the run. When the main layout first shows, the window is
// enlarged to its screen's available area and becomes resizable.
class ContentView : public QWidget {
    Q_OBJECT
  public:
    ContentView(DataBridge& bridge, QWidget* window, QWidget* parent = nullptr);

    LoadingView* loadingView() const { return loadingView_; }
    // Null until the status first becomes loaded or reloading.
    MainLayout* mainLayout() const { return mainLayout_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void updateScreen();
    void setUpWindow();

    DataBridge& bridge_;
    QPointer<QWidget> window_;
    QVBoxLayout* layout_ = nullptr;
    LoadingView* loadingView_ = nullptr;
    MainLayout* mainLayout_ = nullptr;
    bool announced_ = false;
    bool windowSetUp_ = false;
};
