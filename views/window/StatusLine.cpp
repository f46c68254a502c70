/*
 * Builds one line of text about the open document and puts it in a label. All the work is in
 * refresh(), which reads the model afresh, collects the parts in a list and joins them with a
 * middle dot. It runs when the bridge reports a new status, when the display time zone changes,
 * when the shown count is set and on a timer. That count is the one figure remembered between
 * runs.
 */
#include "views/window/StatusLine.h"

#include <QFileInfo>
#include <QTimer>
#include <algorithm>

#include "core/document/Data.h"
#include "core/document/RecordList.h"
#include "core/text/Formatters.h"
#include "views/settings/TimeZoneMenu.h"
#include "views/controls/DatePickerView.h"
#include "views/style/Palette.h"
#include "views/window/LoadingView.h"
#include "views/window/DataBridge.h"

namespace {

// Often enough to see a deleted file soon; the look is one stat() of its path.
const int POLL_MS = 1000;

QString number(int64_t value) {
    return QString::fromStdString(Data::getFormattedNumber(value));
}

}  // namespace

StatusLine::StatusLine(DataBridge& bridge, QWidget* parent) : QLabel(parent), bridge_(bridge) {
    setTextFormat(Qt::PlainText);
    setContentsMargins(10, 2, 10, 4);
    // A long name must not widen the window.
    setMinimumWidth(1);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    Palette::follow(this, [this] {
        QPalette dimmed = palette();
        QColor color = Palette::uiWhite();
        color.setAlpha(Palette::dimmedTextAlpha());
        dimmed.setColor(QPalette::WindowText, color);
        setPalette(dimmed);
    });
    connect(&bridge_, &DataBridge::statusChanged, this, &StatusLine::refresh);
    connect(&TimeZoneNotifier::instance(), &TimeZoneNotifier::zoneChanged, this,
            &StatusLine::refresh);
    // Presence on disk is asked for in refresh(), so the timer lets a deletion show up even when
    // no signal arrives.
    poll_ = new QTimer(this);
    poll_->setInterval(POLL_MS);
    connect(poll_, &QTimer::timeout, this, &StatusLine::refresh);
    poll_->start();
    refresh();
}

QString StatusLine::sizeText(int64_t bytes) {
    if (bytes < 1000) {
        return QString::number(bytes) + " B";
    }
    const char* const units[] = {"KB", "MB", "GB", "TB", "PB"};
    double value = static_cast<double>(bytes);
    int unit = -1;
    // The limit is 999.95, not 1000, because one decimal is printed: 999,990 bytes give 999.99,
    // which would round to "1000.0 KB", so a second division makes it "1.0 MB". Stopping at unit 4
    // keeps the index on "PB" for still larger sizes.
    while (value >= 999.95 && unit < 4) {
        value /= 1000;
        ++unit;
    }
    return QString::number(value, 'f', 1) + ' ' + units[std::max(0, unit)];
}

// The count is stored because later refreshes, such as the timer's, have no other source for it.
void StatusLine::setShown(int64_t shown) {
    shown_ = shown;
    refresh();
}

void StatusLine::refresh() {
    const Data& data = bridge_.data();
    const std::string path = data.getFilePath();
    if (path.empty()) {
        setText(QString());
        return;
    }
    QStringList parts;
    if (!data.setPaths().empty()) {
        parts << titleForSet(data.setPaths());
    } else {
        parts << (path == "-" ? QStringLiteral("standard input")
                              : QFileInfo(QFile::decodeName(path.c_str())).fileName());
    }
    parts << sizeText(data.fileTextBytes());
    parts << number(data.fileLineCount()) + " lines";
    const std::vector<EquatableDate>& days = data.loadingDatesData().shortDatesList;
    if (!days.empty()) {
        // Taking the larger of the two ends gives the last day whichever way the list runs. When
        // both days read the same, the date is printed once.
        const double last = std::max(days.front().d, days.back().d);
        const QString from = DatePicker::dateToString(data.startingDate().d);
        const QString to = DatePicker::dateToString(last);
        parts << (from == to ? from : from + " to " + to);
    }
    parts << number(shown_) + " of " + number(static_cast<int64_t>(data.logArray().size())) +
                 " records";
    // Said once here, since the rows' times carry no zone of their own.
    parts << "times in " + QString::fromStdString(displayTimeZoneName());
    // A document that is being followed but is not a file on disk matches no branch and gets no
    // state word.
    if (!data.following()) {
        parts << QStringLiteral("paused");
    } else if (data.isFollowingFile() && !data.setPaths().empty()) {
        // The files of a set that went are named; the others go on being followed.
        QStringList gone;
        // One existence check per followed file, repeated at each refresh.
        for (const std::string& followed : data.followedPaths()) {
            const QString name = QFile::decodeName(followed.c_str());
            if (!QFileInfo::exists(name)) {
                gone << QFileInfo(name).fileName();
            }
        }
        parts << QStringLiteral("following");
        if (!gone.isEmpty()) {
            parts << QStringLiteral("file gone: ") + gone.join(QStringLiteral(", "));
        }
    } else if (data.isFollowingFile()) {
        parts << (QFileInfo::exists(QFile::decodeName(path.c_str())) ? QStringLiteral("following")
                                                                     : QStringLiteral("file gone"));
    }
    const QString text = parts.join(QStringLiteral("  \u00b7  "));
    // Most timer runs produce the same text, so the label is left alone unless something differs.
    if (text != this->text()) {
        setText(text);
    }
}
