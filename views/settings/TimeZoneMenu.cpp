/*
 * Lets the user pick the zone times are shown in, and keeps that choice in the settings. A zone
 * picked from the menu or typed into the dialog goes through TimeZoneMenu::choose() to
 * TimeZoneSetting::choose(), which sets it, stores it and emits zoneChanged() on the one shared
 * notifier. The menu holds no choice of its own: fill() reads it back from the settings.
 */
#include "views/settings/TimeZoneMenu.h"

#include <QAction>
#include <QActionGroup>
#include <QInputDialog>
#include <QMessageBox>

#include "core/text/Formatters.h"

namespace TimeZoneSetting {

const char* const KEY = "timeZone";

// A stored name that isKnownTimeZone() rejects reads as UTC but is left in the settings.
QString saved(QSettings& settings) {
    const QString zone = settings.value(QLatin1String(KEY), QStringLiteral("UTC")).toString();
    return isKnownTimeZone(zone.toStdString()) ? zone : QStringLiteral("UTC");
}

void applySaved(QSettings& settings) {
    setDisplayTimeZone(saved(settings).toStdString());
    emit TimeZoneNotifier::instance().zoneChanged();
}

bool choose(QSettings& settings, const QString& zone) {
    // Setting the zone is also the check, so it comes first: a rejected name is neither stored nor
    // announced.
    if (!setDisplayTimeZone(zone.toStdString())) {
        return false;
    }
    settings.setValue(QLatin1String(KEY), zone);
    emit TimeZoneNotifier::instance().zoneChanged();
    return true;
}

}  // namespace TimeZoneSetting

TimeZoneNotifier& TimeZoneNotifier::instance() {
    static TimeZoneNotifier notifier;
    return notifier;
}

TimeZoneMenu::TimeZoneMenu(std::unique_ptr<QSettings> settings, QWidget* parent)
    : QMenu(QStringLiteral("Time zone"), parent),
      settings_(settings ? std::move(settings) : std::make_unique<QSettings>()) {
    // Filled as it opens, so the local zone's name is today's and the check is current.
    connect(this, &QMenu::aboutToShow, this, &TimeZoneMenu::fill);
    fill();
}

bool TimeZoneMenu::choose(const QString& zone) {
    // Blanks around a typed name are neither checked nor stored; the warning below quotes it as
    // typed.
    if (TimeZoneSetting::choose(*settings_, zone.trimmed())) {
        return true;
    }
    QMessageBox::warning(parentWidget(), QStringLiteral("Time zone"),
                         QStringLiteral("Unknown time zone \"%1\": give a name of the tz "
                                        "database, such as Europe/Berlin or America/New_York.")
                             .arg(zone));
    return false;
}

void TimeZoneMenu::fill() {
    clear();
    auto* group = new QActionGroup(this);
    const QString current = TimeZoneSetting::saved(*settings_);
    const auto entry = [&](const QString& text, const QString& zone) {
        QAction* action = addAction(text);
        action->setCheckable(true);
        action->setChecked(current.compare(zone, Qt::CaseInsensitive) == 0);
        group->addAction(action);
        // The zone is captured by value, as the slot runs long after fill() has returned.
        connect(action, &QAction::triggered, this, [this, zone] { choose(zone); });
    };
    entry(QStringLiteral("UTC"), QStringLiteral("UTC"));
    const QString local = QString::fromStdString(localTimeZoneName());
    entry(QStringLiteral("Local (%1)").arg(local), QStringLiteral("local"));
    // Any other saved zone gets its own entry, so the current choice is ticked: with Europe/Berlin
    // saved, it stands third.
    if (current.compare(QStringLiteral("UTC"), Qt::CaseInsensitive) != 0 &&
        current.compare(QStringLiteral("local"), Qt::CaseInsensitive) != 0) {
        entry(current, current);
    }
    addSeparator();
    connect(addAction(QStringLiteral("Other...")), &QAction::triggered, this,
            &TimeZoneMenu::askForZone);
}

void TimeZoneMenu::askForZone() {
    bool ok = false;
    const QString zone = QInputDialog::getText(
        parentWidget(), QStringLiteral("Time zone"),
        QStringLiteral("Show times in the zone (a tz name, such as Europe/Berlin):"),
        QLineEdit::Normal, QString(), &ok);
    // Cancelling or entering only blanks keeps the zone, without a warning.
    if (ok && !zone.trimmed().isEmpty()) {
        choose(zone);
    }
}
