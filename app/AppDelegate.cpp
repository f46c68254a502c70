#include "app/AppDelegate.h"

#include <QIcon>
#include <QMimeData>
#include <QPointer>
#include <QUrl>
#include <QVBoxLayout>
#include <filesystem>
#include <system_error>

#include "views/style/Appearance.h"
#include "views/window/ContentView.h"
#include "core/document/Data.h"
#include "core/document/SetLoad.h"
#include "views/window/DataBridge.h"
#include "core/document/Dispatch.h"
#include "views/style/Images.h"
#include "views/controls/LayoutPicker.h"
#include "views/window/LoadingView.h"
#include "views/window/MainWindow.h"
#include "app/QtDispatcher.h"
#include "views/window/RecentFiles.h"
#include "views/settings/TimeZoneMenu.h"
#include "views/settings/AllLevelsSetting.h"
#include "core/text/Text.h"

AppDelegate::AppDelegate(QObject* parent, Alert alert)
    : QObject(parent), alert_(std::move(alert)) {}

AppDelegate::~AppDelegate() {
    if (dispatcher_ != nullptr) {
        // A background task waiting on an alert returns at once from here on: the document
        // model's destruction below waits for its tasks, one of which may be waiting on one.
        dispatcher_->shutDown();
    }
    // The alert is the document model's own and shows on the window through a guarded
    // pointer, so it needs no tearing down; the views go before the bridge they observe,
    // and the bridge before the model it observes.
    contentView_ = nullptr;
    window_.reset();
    appearance_.reset();
    recentFiles_.reset();
    bridge_.reset();
    // The document model cancels its own tasks and waits for them, which ends a long parse
    // early; whatever else the pool still runs is waited for after that.
    data_.reset();
    QtDispatcher::waitForBackground();
    installDispatcher(nullptr);
}

void AppDelegate::applicationDidFinishLaunching() {
    dispatcher_ = std::make_unique<QtDispatcher>();
    installDispatcher(dispatcher_.get());

    // The window is made after the model, which the views need; the alert finds it through
    // this slot, and shows without a parent in the moment before (or after) it lives.
    auto alertWindow = std::make_shared<QPointer<MainWindow>>();
    Services services;
    services.dispatcher = dispatcher_.get();
    services.alert = alert_ ? alert_ : [alertWindow](const std::string& message) {
        showAlert(*alertWindow, QString::fromStdString(decodeToUtf8(message)));
    };
    data_ = std::make_unique<Data>(std::move(services));
    data_->setLayoutForFile(&LayoutPicker::rememberedLayout);
    // The window shows a log as it grows; the report reads it once.
    data_->setFollowing(true);
    data_->setAllLevels(AllLevelsSetting::remembered());
    // A file it cannot read stays on view, where another layout can be chosen for it.
    data_->setListsUnrecognizedFiles(true);
    bridge_ = std::make_unique<DataBridge>(*data_);
    recentFiles_ = std::make_unique<RecentFiles>();
    appearance_ = std::make_unique<AppearanceController>();
    appearance_->apply();
    {
        QSettings settings;
        TimeZoneSetting::applySaved(settings);
    }

    window_ = std::make_unique<MainWindow>();
    window_->setWindowIcon(QIcon(imagePath(QStringLiteral("AppIcon"))));
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    contentView_ = new ContentView(*bridge_, window_.get(), window_.get(), recentFiles_.get(),
                                   appearance_.get());
    layout->addWidget(contentView_);
    appearance_->watch(window_.get());

    *alertWindow = window_.get();

    window_->show();
    window_->raise();
    window_->activateWindow();
}

void AppDelegate::setLayoutChoice(std::optional<Layout> layout) {
    if (data_ != nullptr) {
        data_->setLayoutChoice(std::move(layout));
    }
}

void AppDelegate::openFile(const std::string& path) {
    if (contentView_ == nullptr || contentView_->loadingView() == nullptr) {
        return;
    }
    if (path == "-") {
        // Standard input has no path to drop; it is loaded as a drop would be.
        UI([this] {
            if (data_->status() == Data::Status::waiting && !data_->alertShowing()) {
                data_->loadFile("-");
                window_->setWindowTitle(QStringLiteral("standard input"));
            }
        });
        return;
    }
    // Built from the path's bytes, percent-encoded: a QString would lose a name that is
    // not UTF-8.
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error) {
        absolute = path;
    }
    const QByteArray bytes = QByteArray::fromStdString(absolute.lexically_normal().native());
    QMimeData mime;
    mime.setUrls({QUrl::fromEncoded("file://" + bytes.toPercentEncoding("/"))});
    contentView_->loadingView()->performDrop(&mime);
}

void AppDelegate::openFiles(const std::vector<std::string>& named) {
    // Two names of one file are that file alone.
    const std::vector<std::string> paths = distinctFiles(named);
    if (paths.size() == 1) {
        openFile(paths.front());
        return;
    }
    if (contentView_ == nullptr || contentView_->loadingView() == nullptr) {
        return;
    }
    // Standard input among them is read as the set load reads it; the paths stay as given,
    // so that the alert of one left out names it as it was typed.
    UI([this, paths] {
        if (data_->status() == Data::Status::waiting && !data_->alertShowing()) {
            data_->loadSet(paths);
            window_->setWindowTitle(titleForSet(paths));
        }
    });
}
