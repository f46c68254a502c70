#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include <string>
#include <vector>
#include "core/layout/Layout.h"

class AppearanceController;
class ContentView;
class Data;
class DataBridge;
class MainWindow;
class QtDispatcher;
class RecentFiles;

// Starts the one window of the program and owns what lives as long as it: the document
// model, the window with its root view, and the queue hops.
class AppDelegate : public QObject {
    Q_OBJECT
  public:
    // How a load's failure is shown to the user: called on the main queue while the load
    // waits for it to return.
    using Alert = std::function<void(const std::string& message)>;
    // `alert`: none shows the window's alert (a modal warning with "OK"); a test gives its own.
    explicit AppDelegate(QObject* parent = nullptr, Alert alert = {});
    // Stops the main queue (so a task waiting on an alert returns), removes the window, then
    // lets the document model cancel and wait for its background work.
    ~AppDelegate() override;

    // Creates the queue hops, the document model on them with the alert, the window and its
    // root view, sets the colour scheme the settings and the desktop call for, and shows the
    // window. Called once, with the application object running.
    void applicationDidFinishLaunching();
    // Loads a file as a drop onto the loading screen would: the title becomes its full path.
    // The path is bytes, as the file system has it; "-" is standard input, and the title
    // then says so.
    void openFile(const std::string& path);
    // Loads several files as one list, as a drop of them would; the title names the set.
    void openFiles(const std::vector<std::string>& paths);
    // A layout from the command line, for every file opened; none finds it (or takes the
    // one remembered for the file).
    void setLayoutChoice(std::optional<Layout> layout);

    MainWindow* window() const { return window_.get(); }
    ContentView* contentView() const { return contentView_; }

  private:
    Alert alert_;
    std::unique_ptr<QtDispatcher> dispatcher_;
    std::unique_ptr<Data> data_;
    std::unique_ptr<DataBridge> bridge_;
    std::unique_ptr<RecentFiles> recentFiles_;
    std::unique_ptr<AppearanceController> appearance_;
    std::unique_ptr<MainWindow> window_;
    ContentView* contentView_ = nullptr;
};
