#include "views/window/ContentView.h"

#include <QAction>
#include <algorithm>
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
    reloadAction_ = add(QStringLiteral("Reload"), QKeySequence(Qt::Key_F5));
    closeAction_ = add(QStringLiteral("Close Window"), QKeySequence(Qt::CTRL | Qt::Key_W));
    quitAction_ = add(QStringLiteral("Quit"), QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(openAction_, &QAction::triggered, this, &ContentView::chooseAnotherFile);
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
    reloadAction_->setEnabled(listOnView(status) && data.getFilePath() != "-");
    showLevelMode();
    if (!listOnView(status)) {
        if (mainLayout_ != nullptr && loadingView_ == nullptr) {
            fileReplaced_ = true;
            showLoadingScreen();
        }
        return;
    }
    // A set has no one path to open again; its newest file alone is not what was opened.
    if (status == Data::Status::loaded && data.setPaths().empty()) {
        recent_->add(data.getFilePath());
    }
    if (loadingView_ != nullptr) {
        showMainLayout();
    }
}

void ContentView::showLoadingScreen() {
    loadingView_ = new LoadingView(bridge_, window_, this, recent_);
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
        menu_ = new WindowMenu(
            {openAction_, reloadAction_, followAction_, closeAction_, quitAction_,
             mainLayout_->sortActions(), mainLayout_->goToAction(), mainLayout_->logViewAction()},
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
        const std::optional<std::string> path = askForFileToOpen(self->window_);
        if (path && self != nullptr) {
            self->openAnotherFile(*path);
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
    const std::optional<std::string> path = localFilePath(event->mimeData());
    if (!takesDrops() || !path) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // Decided again on the main queue, where the status is written: a load that started
    // meanwhile keeps the drop from counting.
    QPointer<ContentView> self(this);
    UI([self, path = *path] {
        if (self != nullptr && self->bridge_.data().status() == Data::Status::loaded) {
            self->openAnotherFile(path);
        }
    });
}
