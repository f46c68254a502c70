#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>
#include <string>
#include <vector>

#include "views/window/LoadingView.h"

class AppearanceController;
class DataBridge;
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
// file, Ctrl+Shift+O adds files to the list on view, F5 reloads the open one, Ctrl+W closes
// the window, Ctrl+Q closes every window (which ends the program). Loaded files are
// remembered in the recent files.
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
    // "Add file...": enabled while a list is on view that files can be added to.
    QAction* addAction() const { return addAction_; }
    // "Read rotated files", in the window's menu: whether opening one log reads its rotated
    // files with it (remembered between runs); a log on view that has rotated files beside it
    // is read again, with them or alone. A menu entry, not a search setting: the settings row
    // has no room left for another label at common widths.
    QAction* rotatedAction() const { return rotatedAction_; }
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
    // With "Read rotated files" on and rotated files beside it, it opens with them as one
    // list instead, and the title names that set.
    void openAnotherFile(const std::string& path);
    // Files the user named together: one as openAnotherFile(), several as one list in place
    // of whatever is loaded or loading, the title naming the set.
    void openFiles(const std::vector<std::string>& paths);
    // Ctrl+O: "Select File..." of the loading screen while waiting, else the open dialog,
    // whose choice goes to openFiles().
    void chooseAnotherFile();
    // Ctrl+Shift+O: the open dialog, whose choice is added to the list on view
    // (Data::addFiles).
    void chooseFilesToAdd();
    // What the open dialogs ask with, on either screen; the modal dialog unless set.
    void setFileChooser(FileChooser chooser);

  protected:
    void showEvent(QShowEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void createActions();
    void readRotatedFiles(bool on);
    void findRotatedLog();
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
    QAction* addAction_ = nullptr;
    QAction* rotatedAction_ = nullptr;
    // The log on view that has rotated files beside it (alone, or with them); empty when
    // there is none.
    std::string rotatedLog_;
    // The status the screen was last updated for.
    Data::Status status_ = Data::Status::waiting;
    FileChooser chooser_ = askForFilesToOpen;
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
