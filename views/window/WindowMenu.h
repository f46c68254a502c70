#pragma once

#include <QList>
#include <QToolButton>
#include <string>

class AppearanceController;
class QAction;
class QActionGroup;
class QMenu;
class RecentFiles;

// The window's menu, behind a button at the start of the search row: open a file, add files
// to the list on view, the recent files, reload, the colour scheme, close and quit. The commands
// are the window's own actions, so the menu shows the keys that run them.
class WindowMenu : public QToolButton {
    Q_OBJECT
  public:
    struct Commands {
        QAction* open = nullptr;
        QAction* reload = nullptr;
        // Checkable: whether the file on view is followed as it grows. None leaves it out.
        QAction* follow = nullptr;
        QAction* close = nullptr;
        QAction* quit = nullptr;
        // The list's orders, as a "Sort by" submenu; none leaves it out.
        QList<QAction*> sort{};
        // "Go to Line or Time..."; none leaves it out.
        QAction* goTo = nullptr;
        // Checkable: "Log View", the pane of the file's own lines; none leaves it out.
        QAction* logView = nullptr;
        // "Add file...", after open; none leaves it out.
        QAction* add = nullptr;
        // Checkable: "Read rotated files", after the recent files; none leaves it out.
        QAction* rotated = nullptr;
    };

    WindowMenu(const Commands& commands, RecentFiles& recent, AppearanceController& appearance,
               QWidget* parent = nullptr);

    QMenu* recentMenu() const { return recentMenu_; }
    QMenu* appearanceMenu() const { return appearanceMenu_; }
    // Rebuilt each time the menu opens; public so tests can look without opening it.
    void fillRecentMenu();

  signals:
    void recentChosen(const std::string& path);

  private:
    void updateAppearanceChecks();

    RecentFiles& recent_;
    AppearanceController& appearance_;
    QMenu* recentMenu_ = nullptr;
    QMenu* appearanceMenu_ = nullptr;
    QActionGroup* appearanceGroup_ = nullptr;
};
