/*
 * Shows the state of a load before there is a list to show, and starts loads from drops, the open
 * dialog and the recent files. Drops and recent files are queued as main-queue steps that check
 * the status again when they run; the dialog is queued too and checks after it closes. Each way in
 * reduces its paths to a single file or a set and hands them to Data. From there the display is
 * driven only by the bridge's signals: LoadingView picks a page for the status, and HLoadingView
 * shows its badge during a reload.
 */
#include "views/window/LoadingView.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>

#include "views/window/DataBridge.h"
#include "core/document/Dispatch.h"
#include "core/document/RotatedFiles.h"
#include "core/document/SetLoad.h"
#include "core/text/Visible.h"
#include "views/style/Images.h"
#include "views/settings/RotatedFilesSetting.h"
#include "views/style/Palette.h"
#include "views/window/RecentFilesList.h"

QString progressLine(ProgressKind kind, double percent, int64_t count) {
    // QString::number always writes the C locale: a dot and no digit grouping.
    return QStringLiteral("%") + QString::number(percent, 'f', 2) +
           (kind == ProgressKind::dates ? QStringLiteral(" | dates: ")
                                        : QStringLiteral(" | logs: ")) +
           QString::number(count);
}

// The path's bytes, as the file system has them: toLocalFile() decodes the URL as UTF-8
// and turns a name that is not UTF-8 into replacement characters, which open nothing.
std::vector<std::string> localFilePaths(const QMimeData* mime) {
    std::vector<std::string> paths;
    if (mime == nullptr || !mime->hasUrls()) {
        return paths;
    }
    for (const QUrl& url : mime->urls()) {
        if (url.isLocalFile() && !url.toLocalFile().isEmpty()) {
            // The fully encoded path is plain ASCII, so toLatin1() loses nothing and decoding the
            // percent signs gives back the raw bytes: "/tmp/a%20b" becomes "/tmp/a b", and "%FF"
            // the single byte 0xFF.
            QByteArray path =
                QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
            if (!url.host().isEmpty()) {
                path.prepend("//" + url.host(QUrl::FullyEncoded).toLatin1());
            }
            paths.push_back(path.toStdString());
        }
    }
    return paths;
}

std::optional<std::string> localFilePath(const QMimeData* mime) {
    std::vector<std::string> paths = localFilePaths(mime);
    if (paths.empty()) {
        return std::nullopt;
    }
    return std::move(paths.front());
}

// The set's name goes through visibleText() first and only then has its "[*]" doubled, for the
// same reason as in titleForPath().
QString titleForSet(const std::vector<std::string>& paths) {
    return QString::fromStdString(visibleText(setName(paths)))
        .replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
}

QString titleForPath(const std::string& path) {
    // Qt reads "[*]" in a window title as the modified-marker placeholder; doubled, it
    // shows as written, so the title is exactly the path.
    return QFile::decodeName(path.c_str()).replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
}

std::vector<std::string> askForFilesToOpen(QWidget* parent, const QString& caption) {
    QFileDialog dialog(parent, caption);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setWindowModality(Qt::ApplicationModal);
    std::vector<std::string> paths;
    if (dialog.exec() != QDialog::Accepted) {
        return paths;
    }
    for (const QString& chosen : dialog.selectedFiles()) {
        // Back from Qt's text to the file system's encoding, the form in which the rest of this
        // code passes paths.
        paths.push_back(QFile::encodeName(chosen).toStdString());
    }
    return paths;
}

std::vector<std::string> filesOpenedWith(const std::string& path) {
    // "-" is handed on as it is, with no search for siblings. The setting is read on each call, so
    // a change applies to the next file opened.
    if (path == "-" || !RotatedFilesSetting::remembered()) {
        return {path};
    }
    std::vector<std::string> paths = rotatedSiblings(path);
    if (paths.empty()) {
        return {path};
    }
    // A sibling that is another name of the log itself (a symlink to it) is read once, as
    // the log: its name goes first, so it is the one kept, and then last, as the newest.
    paths.insert(paths.begin(), path);
    // With siblings "a.2", "a.1" and the log "a", the list is a, a.2, a.1 here, and the rotation
    // makes it a.2, a.1, a. Without the insert in front, a symlink among the siblings would be
    // kept in place of the log's own name.
    paths = distinctFiles(paths);
    std::rotate(paths.begin(), paths.begin() + 1, paths.end());
    return paths;
}

namespace {

// The width is shared with the recent files list, which lines it up with the message area above
// it.
constexpr int MESSAGE_WIDTH = 400;
constexpr int MESSAGE_HEIGHT = 50;

// Plain text, because labels otherwise guess the format and a text that looks like markup would be
// rendered as such.
QLabel* plainLabel(const QString& text = {}) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// The central column: the only part of the loading screen that takes drops.
class DropColumn : public QWidget {
  public:
    DropColumn(LoadingView* owner) : QWidget(owner), owner_(owner) { setAcceptDrops(true); }

  protected:
    void dragEnterEvent(QDragEnterEvent* event) override { offer(event); }
    void dragMoveEvent(QDragMoveEvent* event) override { offer(event); }
    void dropEvent(QDropEvent* event) override {
        // Acceptance only says that the drop held a local file. Whether it is loaded is settled
        // later, in the queued step, so a drop during a load is accepted here and then has no
        // effect.
        if (owner_->performDrop(event->mimeData())) {
            event->acceptProposedAction();
        } else {
            event->ignore();
        }
    }

  private:
    // Enter and move events both come here, so the cursor shows the same answer over the whole
    // column. The load status plays no part in it.
    void offer(QDropEvent* event) {
        if (localFilePath(event->mimeData())) {
            event->acceptProposedAction();
        } else {
            event->ignore();
        }
    }

    LoadingView* owner_;
};

}  // namespace

LoadingView::LoadingView(DataBridge& bridge, QWidget* window, QWidget* parent, RecentFiles* recent)
    : QWidget(parent), bridge_(bridge), window_(window) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    column_ = new DropColumn(this);
    row->addWidget(column_);
    row->addStretch(1);

    auto* column = new QVBoxLayout(column_);
    column->setContentsMargins(0, 0, 0, 0);
    column->addStretch(1);
    QLabel* title = plainLabel(QStringLiteral("Quorvane"));
    QFont titleFont = title->font();
    titleFont.setBold(true);
    title->setFont(titleFont);
    column->addWidget(title, 0, Qt::AlignHCenter);
    column->addStretch(1);
    auto* icon = new QLabel;
    icon->setPixmap(namedImage(QStringLiteral("AppIcon"), this));
    column->addWidget(icon, 0, Qt::AlignHCenter);
    column->addStretch(1);

    messageArea_ = new QWidget;
    // The fixed size keeps the title and icon from shifting when pages with texts of different
    // lengths take turns.
    messageArea_->setFixedSize(MESSAGE_WIDTH, MESSAGE_HEIGHT);
    auto* messageLayout = new QVBoxLayout(messageArea_);
    messageLayout->setContentsMargins(0, 0, 0, 0);
    pages_ = new QStackedWidget;
    messageLayout->addWidget(pages_);
    column->addWidget(messageArea_, 0, Qt::AlignHCenter);
    // Without a RecentFiles the list is never created, so recentList_ stays null and each use of
    // it has to check.
    if (recent != nullptr) {
        recentList_ = new RecentFilesList(*recent, MESSAGE_WIDTH, column_);
        column->addWidget(recentList_, 0, Qt::AlignHCenter);
        connect(recentList_, &RecentFilesList::chosen, this, &LoadingView::loadAsDropped);
    }
    column->addStretch(1);

    waitingPage_ = new QWidget;
    auto* waiting = new QHBoxLayout(waitingPage_);
    waiting->setContentsMargins(0, 0, 0, 0);
    waiting->setAlignment(Qt::AlignCenter);
    QLabel* invitation = plainLabel(QStringLiteral("Drag and drop a file, or"));
    // Starts from the label's current palette and replaces only the text colour, reading the
    // application's palette anew each time the callback runs.
    Palette::follow(invitation, [invitation] {
        QPalette dimmed = invitation->palette();
        dimmed.setColor(QPalette::WindowText,
                        QApplication::palette().color(QPalette::PlaceholderText));
        invitation->setPalette(dimmed);
    });
    waiting->addWidget(invitation);
    selectButton_ = new QPushButton(QStringLiteral("Select File..."));
    selectButton_->setCursor(Qt::PointingHandCursor);
    selectButton_->setAutoDefault(false);
    connect(selectButton_, &QPushButton::clicked, this, &LoadingView::selectFile);
    waiting->addWidget(selectButton_);

    openingPage_ = new QWidget;
    auto* opening = new QVBoxLayout(openingPage_);
    opening->setContentsMargins(0, 0, 0, 0);
    opening->setAlignment(Qt::AlignCenter);
    // The empty label takes up the first of two rows, so "Opening file..." stands where the
    // progress page has its second label.
    opening->addWidget(plainLabel());
    opening->addWidget(plainLabel(QStringLiteral("Opening file...")));

    progressPage_ = new QWidget;
    auto* progress = new QVBoxLayout(progressPage_);
    progress->setContentsMargins(0, 0, 0, 0);
    progress->setAlignment(Qt::AlignCenter);
    statusLabel_ = plainLabel();
    progressLabel_ = plainLabel();
    progress->addWidget(statusLabel_);
    progress->addWidget(progressLabel_);

    invalidPage_ = new QWidget;
    auto* invalid = new QVBoxLayout(invalidPage_);
    invalid->setContentsMargins(0, 0, 0, 0);
    invalid->addWidget(plainLabel(QStringLiteral("An invalid status was passed to loadingView")));

    // The stacked widget becomes the parent of the pages and so owns them. Their order has no
    // meaning, since updateMessage() switches by pointer and not by index.
    for (QWidget* page : {waitingPage_, openingPage_, progressPage_, invalidPage_}) {
        pages_->addWidget(page);
    }

    openShortcut_ = new QShortcut(QKeySequence::Open, this);
    // The status is checked when the key is pressed, so the shortcut can stay enabled through a
    // load without opening a dialog.
    connect(openShortcut_, &QShortcut::activated, this, [this] {
        if (bridge_.data().status() == Data::Status::waiting) {
            selectFile();
        }
    });

    // Both signals lead to the same full update, which reads everything from Data again; the
    // property that progressChanged carries is dropped. The direct call below sets the first page,
    // as no signal reports the state the model is already in.
    connect(&bridge_, &DataBridge::statusChanged, this, &LoadingView::updateMessage);
    connect(&bridge_, &DataBridge::progressChanged, this, &LoadingView::updateMessage);
    updateMessage();
}

void LoadingView::setOpenShortcutEnabled(bool enabled) {
    openShortcut_->setEnabled(enabled);
}

void LoadingView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Files come and go while the window is elsewhere.
    if (recentList_ != nullptr) {
        // Refreshed first, because the row count that decides the visibility comes from the
        // refreshed list. An empty list stays hidden.
        recentList_->refresh();
        recentList_->setVisible(recentList_->rowCount() > 0 &&
                                bridge_.data().status() == Data::Status::waiting);
    }
}

// Chooses the page from the status alone and keeps no state between calls, so it can run any
// number of times. On the progress page the labels are filled before the page is shown, so it does
// not appear with the texts of an earlier stage.
void LoadingView::updateMessage() {
    const Data& data = bridge_.data();
    const Data::Status status = data.status();
    if (recentList_ != nullptr) {
        recentList_->setVisible(recentList_->rowCount() > 0 && status == Data::Status::waiting);
    }
    switch (status) {
        case Data::Status::waiting:
            pages_->setCurrentWidget(waitingPage_);
            return;
        case Data::Status::loading_file:
            // The opening stage has a page without a percentage; the other file stages share the
            // progress page with dates and logs.
            if (data.fileStage() == FileStage::opening) {
                pages_->setCurrentWidget(openingPage_);
                return;
            }
            // An archive or UTF-16 text: its own stage, with how much of it is done.
            statusLabel_->setText(QString::fromStdString(Data::toString(data.fileStage())));
            progressLabel_->setText(QStringLiteral("%") +
                                    QString::number(data.percentFileLoaded(), 'f', 2));
            pages_->setCurrentWidget(progressPage_);
            return;
        case Data::Status::loading_dates:
        case Data::Status::loading_logs: {
            const bool dates = status == Data::Status::loading_dates;
            statusLabel_->setText(QString::fromStdString(data.toString(status)));
            progressLabel_->setText(
                dates ? progressLine(ProgressKind::dates, data.percentDatesLoaded(),
                                     data.numDatesLoaded())
                      : progressLine(ProgressKind::logs, data.percentLogsLoaded(),
                                     data.numLogsLoaded()));
            pages_->setCurrentWidget(progressPage_);
            return;
        }
        // This screen has nothing to show once a list exists; a reload is shown by HLoadingView
        // instead.
        case Data::Status::loaded:
        case Data::Status::reloading:
            pages_->setCurrentWidget(invalidPage_);
            return;
    }
}

bool LoadingView::performDrop(const QMimeData* mime) {
    // Duplicates go before counting, so a file dropped together with another name for it counts as
    // one. It then takes the single-file way, with its rotated files and its path as title, rather
    // than becoming a set.
    const std::vector<std::string> paths = distinctFiles(localFilePaths(mime));
    if (paths.empty()) {
        return false;
    }
    if (paths.size() > 1) {
        loadSetAsDropped(paths);
    } else {
        loadAsDropped(paths.front());
    }
    return true;
}

void LoadingView::loadSetAsDropped(const std::vector<std::string>& paths) {
    QPointer<LoadingView> self(this);
    // The step can run after the view is gone, so it holds a guarded pointer and its own copy of
    // the paths. The guard is tested before bridge_ is reached through it. window_ is guarded as
    // well, since the window may go separately.
    UI([self, paths] {
        if (self == nullptr || self->bridge_.data().status() != Data::Status::waiting ||
            self->bridge_.data().alertShowing()) {
            return;
        }
        self->bridge_.data().loadSet(paths);
        if (self->window_ != nullptr) {
            self->window_->setWindowTitle(titleForSet(paths));
        }
    });
}

void LoadingView::loadAsDropped(const std::string& path) {
    // Whether it loads is decided on the main queue, where the status is written, so a
    // drop during a load changes nothing.
    QPointer<LoadingView> self(this);
    UI([self, path] {
        // While an alert is up its step is still running: the failed load has not ended.
        if (self == nullptr || self->bridge_.data().status() != Data::Status::waiting ||
            self->bridge_.data().alertShowing()) {
            return;
        }
        // Worked out inside the step, after the status check, so a drop that is going to be
        // ignored does not look for rotated files. One path comes back as one entry and loads as a
        // file; with rotated files, the log becomes a set and the title names that set.
        const std::vector<std::string> files = filesOpenedWith(path);
        if (files.size() > 1) {
            self->bridge_.data().loadSet(files);
        } else {
            self->bridge_.data().loadFile(path);
        }
        if (self->window_ != nullptr) {
            self->window_->setWindowTitle(files.size() > 1 ? titleForSet(files)
                                                           : titleForPath(path));
        }
    });
}

void LoadingView::selectFile() {
    // Not inside the button's action: the modal dialog runs from its own main-queue step.
    QPointer<LoadingView> self(this);
    UI([self] {
        if (self != nullptr) {
            self->runOpenDialog();
        }
    });
}

void LoadingView::runOpenDialog() {
    QPointer<LoadingView> self(this);
    // The dialog runs its own event loop, in which this view can be destroyed. The chooser is
    // copied to a local so that the function being run does not go with it, and no member may be
    // touched after the call until self has been tested.
    const FileChooser chooser = chooser_;
    std::vector<std::string> paths = chooser(window_, QStringLiteral("Open File"));
    if (paths.empty() || self == nullptr) {
        return;
    }
    // A load can have started while the dialog was open (a file given on the command
    // line); the document model takes a new file only while waiting.
    if (bridge_.data().status() != Data::Status::waiting) {
        return;
    }
    // Several chosen files are taken as they are; only a single one is extended with its rotated
    // files. Choosing the same file under two names leaves one, which is extended too.
    paths = distinctFiles(paths);
    const std::vector<std::string> files =
        paths.size() > 1 ? paths : filesOpenedWith(paths.front());
    if (files.size() > 1) {
        bridge_.data().loadSet(files);
        if (window_ != nullptr) {
            window_->setWindowTitle(titleForSet(files));
        }
    } else {
        // One file leaves the title as it was.
        bridge_.data().loadFile(files.front());
    }
}

namespace {
// Searches nested layouts as well, but not the layouts of child widgets. For a spacer both
// widget() and layout() are null, and the null check at the top ends that branch.
bool inLayout(const QLayout* layout, const QWidget* widget) {
    if (layout == nullptr) {
        return false;
    }
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (item->widget() == widget || inLayout(item->layout(), widget)) {
            return true;
        }
    }
    return false;
}
}  // namespace

HLoadingView::HLoadingView(DataBridge& bridge, QWidget* parent) : QWidget(parent), bridge_(bridge) {
    // Only the badge itself is painted; the padding around it, and the whole view outside
    // a reload, let the list show through and take its clicks.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(5, 5, 5, 5);
    // The badge is a child widget with a background of its own, so the 5 pixel margins of the
    // outer layout stay unpainted.
    badge_ = new QWidget;
    badge_->setAutoFillBackground(true);
    Palette::follow(badge_, [this] {
        QPalette background = badge_->palette();
        background.setColor(QPalette::Window, Palette::primaryColor());
        badge_->setPalette(background);
    });
    auto* row = new QHBoxLayout(badge_);
    row->setContentsMargins(0, 0, 0, 0);
    statusLabel_ = plainLabel();
    progressLabel_ = plainLabel();
    row->addWidget(statusLabel_);
    row->addWidget(progressLabel_);
    outer->addWidget(badge_);

    connect(&bridge_, &DataBridge::statusChanged, this, &HLoadingView::updateBadge);
    connect(&bridge_, &DataBridge::progressChanged, this, &HLoadingView::updateBadge);
    updateBadge();
}

// isHidden() tells whether the badge itself was hidden, not whether it is on screen, so the text
// can be read even while the parent window is not shown. The labels keep their last texts after a
// reload, hence the empty answer here.
QString HLoadingView::statusText() const {
    return badge_->isHidden() ? QString() : statusLabel_->text();
}

QString HLoadingView::progressText() const {
    return badge_->isHidden() ? QString() : progressLabel_->text();
}

// Runs on each status and progress signal. The order matters: texts and visibility first, then the
// cached sizes are dropped, and only then is the view resized, so that the new size is computed
// from the new texts.
void HLoadingView::updateBadge() {
    const Data& data = bridge_.data();
    const bool reloading = data.status() == Data::Status::reloading;
    if (reloading) {
        statusLabel_->setText(QString::fromStdString(data.toString(data.status())));
        progressLabel_->setText(
            progressLine(ProgressKind::logs, data.percentLogsLoaded(), data.numLogsLoaded()));
    }
    badge_->setHidden(!reloading);
    // The layouts cache the size of the texts they last laid out until a queued step; sized
    // from that cache, a longer text would be cut at both ends of its centred label.
    badge_->layout()->invalidate();
    badge_->updateGeometry();
    updateGeometry();
    // Inside a layout the parent's layout decides the geometry, and a top-level window keeps its
    // own place; moving either here would work against that.
    if (isWindow() || (parentWidget() != nullptr && inLayout(parentWidget()->layout(), this))) {
        return;
    }
    const QRect before = geometry();
    adjustSize();
    // QRect::right() is left + width - 1, so the 1 is added back. A badge at x 100 and 200 wide
    // has right() 299; grown to 220 it moves to 299 + 1 - 220 = 80, and its right edge is still
    // 299.
    move(before.right() + 1 - width(), before.top());
    // Lays out at once, outer before inner, because the inner layout divides the size that the
    // outer one gives the badge. Left to the queued step, the labels would keep their old places
    // until then.
    layout()->activate();
    badge_->layout()->activate();
}
