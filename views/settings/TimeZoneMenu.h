#pragma once

#include <QMenu>
#include <QObject>
#include <QSettings>
#include <QString>
#include <memory>

class QActionGroup;

// The zone the window shows times in, kept in the program's settings under KEY: "UTC" (the
// default), "local" or a name of the tz database. Shown times are formatted process-wide,
// so a change is announced to every view through the notifier.
namespace TimeZoneSetting {

extern const char* const KEY;
// The saved zone, or UTC when none is saved or the saved one is not known here.
QString saved(QSettings& settings);
// Makes the saved zone the display zone.
void applySaved(QSettings& settings);
// Makes `zone` the display zone and saves it; false, changing nothing, for an unknown one.
bool choose(QSettings& settings, const QString& zone);

}  // namespace TimeZoneSetting

class TimeZoneNotifier : public QObject {
    Q_OBJECT
  public:
    static TimeZoneNotifier& instance();
  signals:
    // Every shown time is to be formatted again.
    void zoneChanged();
};

// "Time zone": UTC, Local (with the machine's zone named), a zone chosen by name before,
// and "Other..." to type one.
class TimeZoneMenu : public QMenu {
    Q_OBJECT
  public:
    // Kept in `settings`; in the program's own settings when there are none.
    explicit TimeZoneMenu(std::unique_ptr<QSettings> settings = nullptr, QWidget* parent = nullptr);

    // Chooses a zone as the menu's entries do; an unknown one is refused with a message.
    bool choose(const QString& zone);

  private:
    void fill();
    void askForZone();

    std::unique_ptr<QSettings> settings_;
};
