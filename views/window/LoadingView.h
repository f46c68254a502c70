#pragma once

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/document/Data.h"

class DataBridge;
class QLabel;
class QMimeData;
class QPushButton;
class QShortcut;
class QStackedWidget;
class RecentFiles;
class RecentFilesList;

enum class ProgressKind { dates, logs };

// "%" + the percentage with two decimals (dot, no grouping) + " | dates: " or " | logs: "
// + the count, e.g. "%42.50 | dates: 12".
QString progressLine(ProgressKind kind, double percent, int64_t count);

// The path of the first local file a drop offers, as the file system's bytes.
std::optional<std::string> localFilePath(const QMimeData* mime);
// The paths of every local file a drop offers, in its order.
std::vector<std::string> localFilePaths(const QMimeData* mime);
// The window title of several files opened as one list: what the set is called.
QString titleForSet(const std::vector<std::string>& paths);
// The window title of a file: exactly its path.
QString titleForPath(const std::string& path);
// Runs the modal open dialog, titled `caption`, for one or more existing files, in the order
// chosen; empty when it is cancelled.
std::vector<std::string> askForFilesToOpen(QWidget* parent, const QString& caption);
// Whatever asks the user for files to open in the dialog's place (askForFilesToOpen).
using FileChooser =
    std::function<std::vector<std::string>(QWidget* parent, const QString& caption)>;
// What opening the one file at `path` reads: its rotated files, oldest first, and then it,
// while "Read rotated files" is on (RotatedFilesSetting); else, or without any, it alone.
std::vector<std::string> filesOpenedWith(const std::string& path);

// The loading screen: the program's name, its icon and a message area that follows the
// loading status. Its central column takes drops of local files; the space beside it does
// not.
class LoadingView : public QWidget {
    Q_OBJECT
  public:
    // `window` is the top-level window whose title a dropped file's path becomes. With
    // `recent`, the files opened lately are listed under the message area while waiting;
    // choosing one loads it as a drop would.
    LoadingView(DataBridge& bridge, QWidget* window, QWidget* parent = nullptr,
                RecentFiles* recent = nullptr);

    // Handles a drop onto the central column. Returns whether the drop is accepted: it is
    // when it holds a local file URL. One file is loaded (title set to its path), several
    // as one list (title naming the set), in a main-queue step, only if the status is still
    // waiting then.
    bool performDrop(const QMimeData* mime);
    // Queues the modal open dialog on the main queue; choosing a file loads it, choosing
    // several loads them as one list.
    void selectFile();
    // What selectFile() asks with; the modal dialog unless set.
    void setFileChooser(FileChooser chooser) { chooser_ = std::move(chooser); }
    // Ctrl+O runs selectFile() while waiting, unless whoever shows this screen handles the
    // key itself.
    void setOpenShortcutEnabled(bool enabled);

    // For tests: the central column, the message area and the recent files.
    QWidget* dropColumn() const { return column_; }
    QWidget* messageArea() const { return messageArea_; }
    RecentFilesList* recentFilesList() const { return recentList_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void updateMessage();
    void runOpenDialog();
    void loadAsDropped(const std::string& path);
    void loadSetAsDropped(const std::vector<std::string>& paths);

    DataBridge& bridge_;
    QPointer<QWidget> window_;
    QWidget* column_ = nullptr;
    QWidget* messageArea_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QWidget* waitingPage_ = nullptr;
    QWidget* openingPage_ = nullptr;
    QWidget* progressPage_ = nullptr;
    QWidget* invalidPage_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    QLabel* progressLabel_ = nullptr;
    QPushButton* selectButton_ = nullptr;
    QShortcut* openShortcut_ = nullptr;
    RecentFilesList* recentList_ = nullptr;
    FileChooser chooser_ = askForFilesToOpen;
};

// The reload badge laid over the top-right corner of the list: while the status is
// reloading it shows the status text and the entry parser's progress line on primaryColor,
// with 5 pt of transparent padding; otherwise it is hidden. When its size changes while it
// is not in a layout it keeps its top-right corner, so whoever placed it need not move it.
class HLoadingView : public QWidget {
    Q_OBJECT
  public:
    HLoadingView(DataBridge& bridge, QWidget* parent = nullptr);

    QString statusText() const;
    QString progressText() const;

  private:
    void updateBadge();

    DataBridge& bridge_;
    QWidget* badge_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    QLabel* progressLabel_ = nullptr;
};
