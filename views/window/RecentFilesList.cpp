/*
 * Shows the recent files as a titled list and reports the one picked through chosen(). refresh()
 * rebuilds the model from RecentFiles at construction and after each changed(), storing with each
 * row the path's bytes, its folder and whether the file is available. The delegate paints from
 * that stored data, so painting does not go to the disk. Clicks and the Return and Enter keys both
 * end in choose(), which turns a row back into its path.
 */
#include "views/window/RecentFilesList.h"

#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "views/style/Palette.h"
#include "views/window/RecentFiles.h"

namespace {

// The path is kept as bytes beside the decoded name that is displayed, because decoding a name
// that is not valid UTF-8 may not be reversible.
const int PATH_ROLE = Qt::UserRole + 1;
const int FOLDER_ROLE = Qt::UserRole + 2;
const int MAX_SHOWN_ROWS = RecentFiles::MAX_FILES;
const int MIN_SHOWN_ROWS = 2;

QColor dimmed(int alpha) {
    QColor color = Palette::uiWhite();
    color.setAlpha(alpha);
    return color;
}

// The name in the text colour, the folder dimmed after it and cut in its middle, where a
// path says least.
class RecentFileDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        painter->save();
        const bool enabled = option.state.testFlag(QStyle::State_Enabled);
        // The row under the pointer or the keyboard is marked by underlining its name, not by
        // a tint, which would take from the contrast of the dimmed folder.
        QFont font = option.font;
        // A disabled row is not underlined, since choose() would ignore it.
        font.setUnderline(enabled && (option.state.testFlag(QStyle::State_MouseOver) ||
                                      option.state.testFlag(QStyle::State_HasFocus)));
        painter->setFont(font);
        const QRect rect = option.rect.adjusted(6, 0, -6, 0);
        const QFontMetrics metrics(option.font);
        // The name gets at most two thirds of the row, so that a long one leaves room for the
        // folder: in a row 300 wide, 288 remain inside the margins and the name is cut at 192.
        const QString name = metrics.elidedText(index.data(Qt::DisplayRole).toString(),
                                                Qt::ElideMiddle, rect.width() * 2 / 3);
        const int flags = Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine;
        // A file that is gone is shown like a disabled control: faint, and not to be chosen.
        painter->setPen(enabled ? Palette::uiWhite() : dimmed(90));
        painter->drawText(rect, flags, name);
        // Measured on the shortened name, so the folder starts two spaces after what was really
        // drawn.
        const int nameWidth = metrics.horizontalAdvance(name) + metrics.horizontalAdvance(u' ') * 2;
        const QRect folderRect = rect.adjusted(nameWidth, 0, 0, 0);
        // Back to the plain font, or the folder would be underlined along with the name.
        painter->setFont(option.font);
        painter->setPen(enabled ? dimmed(Palette::dimmedTextAlpha()) : dimmed(90));
        painter->drawText(folderRect, flags,
                          metrics.elidedText(index.data(FOLDER_ROLE).toString(), Qt::ElideMiddle,
                                             folderRect.width()));
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return QSize(option.rect.width(), RecentFilesList::ROW_HEIGHT);
    }
};

}  // namespace

RecentFilesList::RecentFilesList(RecentFiles& recent, int width, QWidget* parent)
    : QWidget(parent), recent_(recent) {
    setFixedWidth(width);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    title_ = new QLabel(QStringLiteral("Recent files"), this);
    title_->setTextFormat(Qt::PlainText);
    title_->setContentsMargins(6, 0, 0, 0);
    Palette::follow(title_, [this] {
        QPalette palette = title_->palette();
        palette.setColor(QPalette::WindowText, dimmed(Palette::dimmedTextAlpha()));
        title_->setPalette(palette);
    });
    column->addWidget(title_);

    model_ = new QStandardItemModel(this);
    list_ = new QListView(this);
    list_->setModel(model_);
    list_->setItemDelegate(new RecentFileDelegate(list_));
    list_->setUniformItemSizes(true);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setMouseTracking(true);
    // Rows are not selected, but the list still has a current row, which the keyboard moves and
    // eventFilter() reads.
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setAutoFillBackground(false);
    list_->viewport()->setAutoFillBackground(false);
    list_->viewport()->setCursor(Qt::PointingHandCursor);
    // Key presses go to the list while it has the focus, not to this widget, so they have to be
    // caught there.
    list_->installEventFilter(this);
    column->addWidget(list_);
    connect(list_, &QListView::clicked, this,
            [this](const QModelIndex& index) { choose(index.row()); });
    connect(&recent_, &RecentFiles::changed, this, &RecentFilesList::refresh);
    // changed() only tells of later writes; the entries already stored are loaded here.
    refresh();
}

int RecentFilesList::rowCount() const {
    return model_->rowCount();
}

void RecentFilesList::refresh() {
    model_->clear();
    for (const std::string& path : recent_.paths()) {
        auto* item = new QStandardItem(RecentFiles::fileName(path));
        item->setData(QByteArray::fromStdString(path), PATH_ROLE);
        item->setData(RecentFiles::folder(path), FOLDER_ROLE);
        item->setToolTip(QFile::decodeName(QByteArray::fromStdString(path)));
        item->setEditable(false);
        // A row without this flag is painted faint by the delegate and turned away by choose().
        item->setEnabled(RecentFiles::isAvailable(path));
        model_->appendRow(item);
    }
    const int rows = model_->rowCount();
    // The launch window is small: the list takes what room there is and scrolls.
    list_->setMinimumHeight(std::min(rows, MIN_SHOWN_ROWS) * ROW_HEIGHT);
    list_->setMaximumHeight(std::min(rows, MAX_SHOWN_ROWS) * ROW_HEIGHT);
    setHidden(rows == 0);
}

// Return can be pressed while no row is current; the row is then -1, which gives an invalid index
// and nothing is emitted.
void RecentFilesList::choose(int row) {
    const QModelIndex index = model_->index(row, 0);
    if (!index.isValid() || !index.flags().testFlag(Qt::ItemIsEnabled)) {
        return;
    }
    // The path is copied out of the model before the signal goes out, so it stays valid if a
    // receiver adds it to the recent files and refresh() clears the model meanwhile.
    emit chosen(index.data(PATH_ROLE).toByteArray().toStdString());
}

bool RecentFilesList::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            choose(list_->currentIndex().row());
            // The key counts as handled even when choose() turned the row down, so the list itself
            // does not see it.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
