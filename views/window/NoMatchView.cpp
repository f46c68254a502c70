#include "views/window/NoMatchView.h"

#include "core/text/Text.h"
#include "views/style/Palette.h"
#include "views/window/DataBridge.h"

namespace {
// Enough of the line to recognise its layout; a line of megabytes is not laid out whole.
const size_t SHOWN_BYTES = 400;
}  // namespace

NoMatchView::NoMatchView(DataBridge& bridge, QWidget* parent) : QLabel(parent), bridge_(bridge) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setMargin(16);
    // The text colour of the scheme in use: white would not show on the light one.
    Palette::follow(this, [this] {
        QPalette palette = this->palette();
        palette.setColor(QPalette::WindowText, Palette::uiWhite());
        setPalette(palette);
    });
    // Queued: showing or hiding lays out the list area again, which must wait until the list
    // has taken the records that came with this status.
    connect(&bridge_, &DataBridge::statusChanged, this, &NoMatchView::update, Qt::QueuedConnection);
    update();
}

QString NoMatchView::headline(const QString& layoutName) {
    return QStringLiteral("No line matched the layout ") + layoutName +
           QStringLiteral("; lines look like:");
}

QString NoMatchView::unrecognized(const QString& layoutName, int64_t line, const QString& text) {
    return QStringLiteral("Unrecognized file contents: no line is dated in the layout ") +
           layoutName + QStringLiteral(".\nThe first line it could not read, line ") +
           QString::number(line) + QStringLiteral(":\n") + text +
           QStringLiteral(
               "\nChoose another layout, or Custom... for a pattern of your own, in "
               "the search settings.");
}

void NoMatchView::update() {
    const Data& data = bridge_.data();
    const Data::LoadResult result = data.loadResult();
    // Lines that were dropped as INFO or DEBUG did match: only a parse that read no line as
    // an entry at all says so.
    const bool noMatch =
        data.status() == Data::Status::loaded && data.logArray().empty() && result.discarded == 0;
    if (!noMatch) {
        hide();
        return;
    }
    std::string line = data.firstDatedLine();
    if (line.size() > SHOWN_BYTES) {
        line.resize(SHOWN_BYTES);
        line += "...";
    }
    const QString layout = QString::fromStdString(data.layout().name());
    const QString shown = QString::fromStdString(decodeToUtf8(line));
    setText(data.listIsUnrecognized() ? unrecognized(layout, data.firstDatedLineIndex(), shown)
                                      : headline(layout) + QLatin1Char('\n') + shown);
    show();
}
