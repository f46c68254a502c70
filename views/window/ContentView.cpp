#include "views/window/ContentView.h"

#include <QAction>
#include <algorithm>
#include <utility>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include "views/controls/GroupingPicker.h"
#include "views/style/Appearance.h"
#include "views/window/DataBridge.h"
#include "views/window/FrameExtents.h"
#include "core/base/Diagnostics.h"
#include "core/document/Dispatch.h"
#include "views/window/LoadingView.h"
#include "views/window/MainLayout.h"
#include "views/window/RecentFiles.h"
#include "views/window/WindowMenu.h"
#include "views/settings/AllLevelsSetting.h"
#include "views/settings/RotatedFilesSetting.h"
#include "core/document/RotatedFiles.h"
#include "core/document/SetLoad.h"

namespace {
bool listOnView(Data::Status status) {
    return status == Data::Status::loaded || status == Data::Status::reloading;
}

std::string describe(const QRect& rect) {
    return "(" + std::to_string(rect.x()) + ", " + std::to_string(rect.y()) + ", " +
           std::to_string(rect.width()) + ", " + std::to_string(rect.height()) + ")";
}
}  // namespace

ContentView::ContentView(DataBridge& bridge, QWidget* window, QWidget* parent, RecentFiles* recent,
                         AppearanceController* appearance)
    : QWidget(parent),
      bridge_(bridge),
      window_(window),
      recent_(recent != nullptr ? recent : new RecentFiles(nullptr, this)),
      appearance_(appearance != nullptr ? appearance : new AppearanceController(nullptr, this)) {
    // The grouping kept from the last run applies from the first load on.
    bridge_.data().setGrouping(GroupingPicker::remembered());
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    setAcceptDrops(true);
    createActions();
    showLoadingScreen();
    connect(&bridge_, &DataBridge::statusChanged, this, &ContentView::updateScreen);
    updateScreen();
}

void ContentView::createActions() {
    // On the window, so the keys work whatever has the focus, on either screen.
    QWidget* owner = window_ != nullptr ? window_.data() : this;
    auto add = [owner](const QString& text, const QKeySequence& key) {
        auto* action = new QAction(text, owner);
        action->setShortcut(key);
        action->setShortcutContext(Qt::WindowShortcut);
        owner->addAction(action);
        return action;
    };
    openAction_ = add(QStringLiteral("Open File..."), QKeySequence(Qt::CTRL | Qt::Key_O));
    addAction_ = add(QStringLiteral("Add file..."), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    reloadAction_ = add(QStringLiteral("Reload"), QKeySequence(Qt::Key_F5));
    closeAction_ = add(QStringLiteral("Close Window"), QKeySequence(Qt::CTRL | Qt::Key_W));
    quitAction_ = add(QStringLiteral("Quit"), QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(openAction_, &QAction::triggered, this, &ContentView::chooseAnotherFile);
    connect(addAction_, &QAction::triggered, this, &ContentView::chooseFilesToAdd);
    rotatedAction_ = new QAction(QStringLiteral("Read rotated files"), owner);
    rotatedAction_->setCheckable(true);
    rotatedAction_->setChecked(RotatedFilesSetting::remembered());
    rotatedAction_->setToolTip(
        QStringLiteral("Open a log with the rotated files beside it (app.log.1, app.log.2.gz, "
                       "...) as one list"));
    connect(rotatedAction_, &QAction::toggled, this, &ContentView::readRotatedFiles);
    connect(reloadAction_, &QAction::triggered, this, [this] { bridge_.data().reload(); });
    followAction_ = new QAction(QStringLiteral("Follow"), owner);
    followAction_->setCheckable(true);
    followAction_->setChecked(bridge_.data().following());
    followAction_->setToolTip(QStringLiteral("Show lines added to the file as they are written"));
    connect(followAction_, &QAction::toggled, this,
            [this](bool on) { bridge_.data().setFollowing(on); });
    allLevelsAction_ = new QAction(QStringLiteral("All levels"), owner);
    allLevelsAction_->setCheckable(true);
    allLevelsAction_->setChecked(bridge_.data().allLevels());
    connect(allLevelsAction_, &QAction::toggled, this, [this](bool on) {
        // Only the user's choice is the setting; a list without levels checks it by itself.
        if (!bridge_.data().listHasNoLevels()) {
            AllLevelsSetting::remember(on);
            bridge_.data().setAllLevels(on);
        }
    });
    showLevelMode();
    connect(closeAction_, &QAction::triggered, this, [owner] { owner->window()->close(); });
    // Each window saves its state as it closes; the program ends with the last one.
    connect(quitAction_, &QAction::triggered, this, [] { QApplication::closeAllWindows(); });
}

void ContentView::readRotatedFiles(bool on) {
    RotatedFilesSetting::remember(on);
    Data& data = bridge_.data();
    if (rotatedLog_.empty() || data.status() != Data::Status::loaded) {
        return;
    }
    if (on) {
        // Nothing is read again when the set on view holds every one of them already.
        data.addFiles(rotatedSiblings(rotatedLog_));
    } else if (!data.setPaths().empty()) {
        data.reopen(rotatedLog_, data.startingDate());
        if (window_ != nullptr) {
            window_->setWindowTitle(titleForPath(rotatedLog_));
        }
    }
}

void ContentView::findRotatedLog() {
    const Data& data = bridge_.data();
    if (data.setPaths().empty()) {
        const std::string path = data.getFilePath();
        rotatedLog_ =
            path.empty() || path == "-" || rotatedSiblings(path).empty() ? std::string() : path;
    } else {
        rotatedLog_ = rotationLiveFile(data.setPaths()).value_or(std::string());
    }
}

void ContentView::showLevelMode() {
    const Data& data = bridge_.data();
    const bool withoutLevels = data.listHasNoLevels();
    allLevelsAction_->setChecked(withoutLevels || data.allLevels());
    allLevelsAction_->setEnabled(!withoutLevels);
    allLevelsAction_->setToolTip(
        withoutLevels ? QStringLiteral("This file's layout has no level field: every entry is "
                                       "listed")
                      : QStringLiteral("List every entry: INFO, DEBUG, TRACE and those without "
                                       "a level too"));
}

void ContentView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!announced_) {
        announced_ = true;
        diag("ContentView loaded");
    }
    if (mainLayout_ != nullptr && mainLayout_->isVisible()) {
        setUpWindow();
    }
}

void ContentView::updateScreen() {
    const Data& data = bridge_.data();
    const Data::Status status = data.status();
    const Data::Status before = std::exchange(status_, status);
    reloadAction_->setEnabled(listOnView(status) && data.getFilePath() != "-");
    // Standard input is read once; a set holding it is read again as the set's reload is.
    addAction_->setEnabled(listOnView(status) &&
                           (!data.setPaths().empty() || data.getFilePath() != "-"));
    showLevelMode();
    if (!listOnView(status)) {
        if (mainLayout_ != nullptr && loadingView_ == nullptr) {
            fileReplaced_ = true;
            showLoadingScreen();
        }
        return;
    }
    // A set has no one path to open again; its newest file alone is not what was opened,
    // unless the others are its rotated files, which opening it finds again.
    if (status == Data::Status::loaded && data.setPaths().empty()) {
        recent_->add(data.getFilePath());
    } else if (status == Data::Status::loaded) {
        if (const std::optional<std::string> log = rotationLiveFile(data.setPaths())) {
            recent_->add(*log);
        }
        // What the set came to hold: files added to it, less those that could not be read.
        if (window_ != nullptr) {
            window_->setWindowTitle(data.setPaths().size() > 1
                                        ? titleForSet(data.setPaths())
                                        : titleForPath(data.setPaths().front()));
        }
    }
    if (loadingView_ != nullptr) {
        showMainLayout();
    }
    // Once per list read: a follow's updates say loaded again, up to ten times a second, and
    // the folder need not be listed for each.
    if (status == Data::Status::loaded && before != Data::Status::loaded) {
        findRotatedLog();
    }
}

void ContentView::showLoadingScreen() {
    loadingView_ = new LoadingView(bridge_, window_, this, recent_);
    loadingView_->setFileChooser(chooser_);
    // The window's own Ctrl+O stands in for the screen's.
    loadingView_->setOpenShortcutEnabled(false);
    layout_->addWidget(loadingView_);
    if (mainLayout_ != nullptr) {
        mainLayout_->hide();
    }
    loadingView_->show();
}

void ContentView::showMainLayout() {
    if (mainLayout_ == nullptr) {
        mainLayout_ = new MainLayout(bridge_, window_, this);
        menu_ = new WindowMenu({openAction_, reloadAction_, followAction_, closeAction_,
                                quitAction_, mainLayout_->sortActions(), mainLayout_->goToAction(),
                                mainLayout_->logViewAction(), addAction_, rotatedAction_},
                               *recent_, *appearance_, mainLayout_);
        connect(menu_, &WindowMenu::recentChosen, this, &ContentView::openAnotherFile);
        // F10 opens the menu, as it opens a desktop window's menu bar; Tab reaches it too.
        auto* menuKey = new QShortcut(QKeySequence(Qt::Key_F10), mainLayout_);
        menuKey->setContext(Qt::WindowShortcut);
        connect(menuKey, &QShortcut::activated, menu_, &QToolButton::showMenu);
        mainLayout_->addLeadingControl(menu_);
        // Beside the level toggles.
        mainLayout_->addSettingsToggle(allLevelsAction_);
        mainLayout_->addSettingsToggle(followAction_);
        layout_->addWidget(mainLayout_);
    } else if (fileReplaced_) {
        mainLayout_->fileReplaced();
    }
    fileReplaced_ = false;
    // A child added to a visible widget would only be shown by a queued step; the window
    // setup below belongs to the moment the list is on screen.
    mainLayout_->show();
    loadingView_->hide();
    loadingView_->deleteLater();
    loadingView_ = nullptr;
    // This runs inside the status write of the final load step; queued on the main queue,
    // the window is set up right after that step has printed its own lines.
    if (isVisible() && !windowSetUp_) {
        UI([view = QPointer<ContentView>(this)] {
            if (view != nullptr) {
                view->setUpWindow();
            }
        });
    }
}

bool ContentView::windowFramed() const {
    // A window manager places and frames a window after it is mapped; a frame set before
    // that is overridden by its placement, or computed without the title bar's height.
    const QWindow* handle = window_->windowHandle();
    return handle != nullptr && handle->isExposed() && !handle->frameMargins().isNull();
}

void ContentView::setUpWindow() {
    // Once per run: a file opened later finds the window as the user left it.
    if (windowSetUp_ || window_ == nullptr) {
        return;
    }
    if (!frameWait_.isValid()) {
        frameWait_.start();
    }
    // Without a window manager no frame ever comes; the window is set up without one then.
    if (!windowFramed() && frameWait_.elapsed() < FRAME_WAIT_MS) {
        if (!frameWaitQueued_) {
            frameWaitQueued_ = true;
            QTimer::singleShot(FRAME_POLL_MS, this, [this] {
                frameWaitQueued_ = false;
                setUpWindow();
            });
        }
        return;
    }
    windowSetUp_ = true;
    QScreen* screen = window_->screen();
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen == nullptr) {
        return;
    }
    const QRect available = screen->availableGeometry();
    diag("Setting window... " + describe(available));
    // No size of its own from here on: the window's layout keeps it at least as large as the
    // main layout needs, so that nothing in it is cut or drawn over something else.
    window_->setMinimumSize(0, 0);
    window_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    fillAvailable(available);
    // A window that can be resized gets a frame of its own from some window managers (a
    // handle to drag): once it has it, the fill is made again with it, unless the user has
    // moved or sized the window meanwhile.
    QTimer::singleShot(REFRAME_MS, this, [this, available, filled = window_->geometry()] {
        if (window_ != nullptr && window_->geometry() == filled) {
            fillAvailable(available);
        }
    });
}

void ContentView::fillAvailable(const QRect& available) {
    // The whole window, frame included, fills the available area.
    QMargins frame = window_->windowHandle() != nullptr ? window_->windowHandle()->frameMargins()
                                                        : QMargins();
    // Where the window manager says its frame reaches further, its word counts.
    const QMargins announced = announcedFrameExtents(window_->windowHandle());
    frame = QMargins(std::max(frame.left(), announced.left()), std::max(frame.top(), announced.top()),
                     std::max(frame.right(), announced.right()),
                     std::max(frame.bottom(), announced.bottom()));
    const QRect inner = available.marginsRemoved(frame);
    if (inner != window_->geometry()) {
        window_->setGeometry(inner);
    }
}

void ContentView::openAnotherFile(const std::string& path) {
    const std::vector<std::string> files = filesOpenedWith(path);
    if (files.size() > 1) {
        openFiles(files);
        return;
    }
    Data& data = bridge_.data();
    if (data.status() == Data::Status::waiting) {
        // While an alert is up its load has not ended; nothing else starts meanwhile.
        if (data.alertShowing()) {
            return;
        }
        data.loadFile(path);
    } else {
        data.reopen(path);
    }
    if (window_ != nullptr) {
        window_->setWindowTitle(titleForPath(path));
    }
}

void ContentView::openFiles(const std::vector<std::string>& named) {
    const std::vector<std::string> paths = distinctFiles(named);
    if (paths.empty()) {
        return;
    }
    if (paths.size() == 1) {
        openAnotherFile(paths.front());
        return;
    }
    Data& data = bridge_.data();
    if (data.status() == Data::Status::waiting && data.alertShowing()) {
        return;
    }
    data.loadSet(paths);
    if (window_ != nullptr) {
        window_->setWindowTitle(titleForSet(paths));
    }
}

void ContentView::setFileChooser(FileChooser chooser) {
    chooser_ = std::move(chooser);
    if (loadingView_ != nullptr) {
        loadingView_->setFileChooser(chooser_);
    }
}

void ContentView::chooseAnotherFile() {
    if (loadingView_ != nullptr && bridge_.data().status() == Data::Status::waiting) {
        loadingView_->selectFile();
        return;
    }
    // As "Select File...": the modal dialog runs from its own main-queue step.
    QPointer<ContentView> self(this);
    UI([self] {
        if (self == nullptr) {
            return;
        }
        const FileChooser chooser = self->chooser_;
        const std::vector<std::string> paths = chooser(self->window_, QStringLiteral("Open File"));
        if (!paths.empty() && self != nullptr) {
            self->openFiles(paths);
        }
    });
}

void ContentView::chooseFilesToAdd() {
    QPointer<ContentView> self(this);
    UI([self] {
        if (self == nullptr || !self->addAction_->isEnabled()) {
            return;
        }
        const FileChooser chooser = self->chooser_;
        const std::vector<std::string> paths = chooser(self->window_, QStringLiteral("Add file"));
        // The list may have gone while the dialog was open; the model adds only to one on
        // view.
        if (!paths.empty() && self != nullptr) {
            self->bridge_.data().addFiles(paths);
        }
    });
}

bool ContentView::takesDrops() const {
    // The loading screen takes drops on its central column only, as it always has; the
    // list takes them while no load is under way.
    return mainLayout_ != nullptr && mainLayout_->isVisible() &&
           bridge_.data().status() == Data::Status::loaded;
}

void ContentView::dragEnterEvent(QDragEnterEvent* event) {
    if (takesDrops() && localFilePath(event->mimeData())) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void ContentView::dragMoveEvent(QDragMoveEvent* event) {
    if (takesDrops() && localFilePath(event->mimeData())) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void ContentView::dropEvent(QDropEvent* event) {
    const std::vector<std::string> paths = localFilePaths(event->mimeData());
    if (!takesDrops() || paths.empty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // Decided again on the main queue, where the status is written: a load that started
    // meanwhile keeps the drop from counting.
    QPointer<ContentView> self(this);
    UI([self, paths] {
        if (self != nullptr && self->bridge_.data().status() == Data::Status::loaded) {
            self->openFiles(paths);
        }
    });
}
