#include "ContentView.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include "DataBridge.h"
#include "Diagnostics.h"
#include "Dispatch.h"
#include "LoadingView.h"
#include "MainLayout.h"

namespace {
bool listOnView(Data::Status status) {
    return status == Data::Status::loaded || status == Data::Status::reloading;
}

std::string describe(const QRect& rect) {
    return "(" + std::to_string(rect.x()) + ", " + std::to_string(rect.y()) + ", " +
           std::to_string(rect.width()) + ", " + std::to_string(rect.height()) + ")";
}
}  // namespace

ContentView::ContentView(DataBridge& bridge, QWidget* window, QWidget* parent)
    : QWidget(parent), bridge_(bridge), window_(window) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    loadingView_ = new LoadingView(bridge_, window_, this);
    layout_->addWidget(loadingView_);
    connect(&bridge_, &DataBridge::statusChanged, this, &ContentView::updateScreen);
    updateScreen();
}

void ContentView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!announced_) {
        announced_ = true;
        diag("ContentView loaded");
    }
    if (mainLayout_ != nullptr) {
        setUpWindow();
    }
}

void ContentView::updateScreen() {
    // The status never goes back to the loading states once entries are loaded, so the
    // main layout, once made, stays for the rest of the run.
    if (mainLayout_ != nullptr || !listOnView(bridge_.data().status())) {
        return;
    }
    mainLayout_ = new MainLayout(bridge_, window_, this);
    layout_->addWidget(mainLayout_);
    // A child added to a visible widget would only be shown by a queued step; the window
    // setup below belongs to the moment the list is on screen.
    mainLayout_->show();
    if (loadingView_ != nullptr) {
        loadingView_->hide();
        loadingView_->deleteLater();
        loadingView_ = nullptr;
    }
    // This runs inside the status write of the final load step; queued on the main queue,
    // the window is set up right after that step has printed its own lines.
    if (isVisible()) {
        UI([view = QPointer<ContentView>(this)] {
            if (view != nullptr) {
                view->setUpWindow();
            }
        });
    }
}

void ContentView::setUpWindow() {
    if (windowSetUp_ || window_ == nullptr) {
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
    // The whole window, frame included, fills the available area.
    const QRect frame = window_->frameGeometry();
    const QRect inner = window_->geometry();
    window_->setGeometry(available.adjusted(inner.left() - frame.left(), inner.top() - frame.top(),
                                            inner.right() - frame.right(),
                                            inner.bottom() - frame.bottom()));
}
