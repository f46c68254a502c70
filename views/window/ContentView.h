#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>
#include <string>

class AppearanceController;
class DataBridge;
class LoadingView;
class MainLayout;
class QAction;
class QVBoxLayout;
class RecentFiles;
class WindowMenu;

// The root view of the window: the loading screen until entries are loaded, then the main
// layout. When the main layout first shows, the window is enlarged to its screen's
// available area and becomes resizable. Opening another file brings the loading screen back
// until that file is loaded; the main layout, with its filter and settings, is kept for it.
//
// The window's commands live here, on the window's keys and in its menu: Ctrl+O opens a
// file, F5 reloads the open one, Ctrl+W closes the window, Ctrl+Q closes every window
// (which ends the program). Loaded files are remembered in the recent files.
class ContentView : public QWidget {
    Q_OBJECT
  public:
    // Without `recent` or `appearance` the view keeps its own, in the program's settings.
    ContentView(DataBridge& bridge, QWidget* window, QWidget* parent = nullptr,
                RecentFiles* recent = nullptr, AppearanceController* appearance = nullptr);

    // Null while the main layout is on view.
    LoadingView* loadingView() const { return loadingView_; }
    // Null until the status first becomes loaded or reloading.
    MainLayout* mainLayout() const { return mainLayout_; }
    // Null until the main layout exists.
    WindowMenu* windowMenu() const { return menu_; }
    RecentFiles& recentFiles() const { return *recent_; }
    AppearanceController& appearance() const { return *appearance_; }
    QAction* openAction() const { return openAction_; }
    QAction* reloadAction() const { return reloadAction_; }
    // Checked while the file on view is followed as it grows (the document model's setting).
    QAction* followAction() const { return followAction_; }
    // "All levels", in the search settings: checked while the document model lists every level
    // (remembered between runs); checked and disabled while the list on view comes from a
    // layout without a level field, which lists every entry by itself.
    QAction* allLevelsAction() const { return allLevelsAction_; }
    QAction* closeAction() const { return closeAction_; }
    QAction* quitAction() const { return quitAction_; }

    // A file the user named: a recent file, the open dialog's choice once a file is loaded or
    // loading, a drop on the list. While waiting it loads as a drop on the loading screen
    // does; otherwise it replaces whatever is loaded or loading. The title becomes its path.
    void openAnotherFile(const std::string& path);
    // Ctrl+O: "Select File..." of the loading screen while waiting, else the open dialog,
    // whose choice goes to openAnotherFile().
    void chooseAnotherFile();

  protected:
    void showEvent(QShowEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void createActions();
    void showLevelMode();
    void updateScreen();
    void showLoadingScreen();
    void showMainLayout();
    void setUpWindow();
    bool windowFramed() const;
    void fillAvailable(const QRect& available);
    bool takesDrops() const;

    DataBridge& bridge_;
    QPointer<QWidget> window_;
    RecentFiles* recent_ = nullptr;
    AppearanceController* appearance_ = nullptr;
    QVBoxLayout* layout_ = nullptr;
    LoadingView* loadingView_ = nullptr;
    MainLayout* mainLayout_ = nullptr;
    WindowMenu* menu_ = nullptr;
    QAction* openAction_ = nullptr;
    QAction* reloadAction_ = nullptr;
    QAction* followAction_ = nullptr;
    QAction* allLevelsAction_ = nullptr;
    QAction* closeAction_ = nullptr;
    QAction* quitAction_ = nullptr;
    bool announced_ = false;
    bool windowSetUp_ = false;
    // How long the setup waits for the window manager to frame the window.
    static constexpr int FRAME_WAIT_MS = 1500;
    static constexpr int FRAME_POLL_MS = 20;
    static constexpr int REFRAME_MS = 300;
    QElapsedTimer frameWait_;
    bool frameWaitQueued_ = false;
    // The entries on view belong to a file that has since been replaced.
    bool fileReplaced_ = false;
};
