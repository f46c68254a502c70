/*
 * Settles whether the program shows its dark or its light scheme and hands the answer to Palette.
 * The saved choice is read first; when it is to follow the desktop, desktopScheme() asks Qt or,
 * before 6.5, compares palettes and then falls back on portal, environment and GTK hints.
 * schemeFor() joins choice and answer into one scheme, which AppearanceController::apply() sets.
 * That happens after a choice is saved and on a theme change of a watched window; constructing the
 * controller alone changes no colours.
 */
#include "views/style/Appearance.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QEvent>
#include <QSettings>
#include <QStyle>
#include <QStyleHints>
#include <QWidget>

#include "views/settings/ProgramSettings.h"

namespace Appearance {

// Only the window and window text colours are compared, so a desktop palette that differs from the
// style's in other roles alone still counts as saying nothing.
std::optional<ColorScheme> schemeOfPalette(const QPalette& desktop, const QPalette& styleDefault) {
    const QColor window = desktop.color(QPalette::Window);
    if (window == styleDefault.color(QPalette::Window) &&
        desktop.color(QPalette::WindowText) == styleDefault.color(QPalette::WindowText)) {
        return std::nullopt;
    }
    // Lightness runs from 0 to 1: a window of #202020 gives about 0.13 and is dark, one of #f0f0f0
    // about 0.94 and is light. Exactly 0.5 counts as light.
    return window.lightnessF() < 0.5 ? ColorScheme::dark : ColorScheme::light;
}

// Hints are tried from the most direct to the vaguest, and the first that answers ends the search.
// A portal value other than 1 or 2 falls through to the next hint.
std::optional<ColorScheme> schemeOfHints(const DesktopHints& hints) {
    if (hints.portalColorScheme == 1) {
        return ColorScheme::dark;
    }
    if (hints.portalColorScheme == 2) {
        return ColorScheme::light;
    }
    // Matches the word anywhere in the name, so "Adwaita:dark" and "Adwaita-dark" are both dark; a
    // name without it counts as light.
    const auto darkName = [](const QString& theme) {
        return theme.contains(QLatin1String("dark"), Qt::CaseInsensitive);
    };
    if (!hints.gtkThemeVariable.isEmpty()) {
        return darkName(hints.gtkThemeVariable) ? ColorScheme::dark : ColorScheme::light;
    }
    // Held back instead of returned, because a gtk-application-prefer-dark-theme line further down
    // overrules the theme name. Of several theme name lines the last one counts.
    std::optional<ColorScheme> fromSettings;
    for (const QString& rawLine : hints.gtkSettings.split(u'\n')) {
        const QString line = rawLine.trimmed();
        const qsizetype equals = line.indexOf(u'=');
        // Section headings such as "[Settings]" have no equals sign and drop out here.
        if (equals < 0 || line.startsWith(u'#')) {
            continue;
        }
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        // Only a true value answers; "0" or "false" leaves the decision to the theme name.
        if (key == QLatin1String("gtk-application-prefer-dark-theme") &&
            (value == QLatin1String("1") ||
             value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)) {
            return ColorScheme::dark;
        }
        if (key == QLatin1String("gtk-theme-name") && !value.isEmpty()) {
            fromSettings = darkName(value) ? ColorScheme::dark : ColorScheme::light;
        }
    }
    if (fromSettings) {
        return fromSettings;
    }
    // A GTK desktop that states nothing shows GTK's default theme, which is light.
    static const char* const GTK_DESKTOPS[] = {"GNOME", "XFCE", "X-Cinnamon", "Cinnamon", "MATE",
                                               "Budgie", "Pantheon", "Unity", "LXDE"};
    // The variable can list several names: in "ubuntu:GNOME" the first matches nothing and the
    // second gives light.
    for (const QString& desktop : hints.currentDesktop.split(u':', Qt::SkipEmptyParts)) {
        for (const char* gtk : GTK_DESKTOPS) {
            if (desktop.compare(QLatin1String(gtk), Qt::CaseInsensitive) == 0) {
                return ColorScheme::light;
            }
        }
    }
    return std::nullopt;
}

DesktopHints readDesktopHints() {
    DesktopHints hints;
    hints.gtkThemeVariable = qEnvironmentVariable("GTK_THEME");
    hints.currentDesktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP");
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty()) {
        config = QDir::homePath() + QLatin1String("/.config");
    }
    // The first file that opens ends the loop, so a gtk-4.0 file hides the gtk-3.0 one even when
    // it has no theme lines.
    for (const char* version : {"gtk-4.0", "gtk-3.0"}) {
        QFile file(config + u'/' + QLatin1String(version) + QLatin1String("/settings.ini"));
        // A settings file is a few lines; anything larger is not one.
        if (file.size() < 65536 && file.open(QIODevice::ReadOnly)) {
            hints.gtkSettings = QString::fromUtf8(file.readAll());
            break;
        }
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        QDBusMessage read = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.portal.Desktop"),
            QStringLiteral("/org/freedesktop/portal/desktop"),
            QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
        read << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
        // A missing or slow portal must not hold the window up.
        const QDBusMessage reply = bus.call(read, QDBus::Block, 300);
        // An error reply, a timeout included, leaves portalColorScheme unset, and schemeOfHints()
        // goes on to the other hints.
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            QVariant value = reply.arguments().front();
            // The value comes wrapped in one or two variants.
            while (value.userType() == qMetaTypeId<QDBusVariant>()) {
                value = value.value<QDBusVariant>().variant();
            }
            bool ok = false;
            const uint scheme = value.toUInt(&ok);
            if (ok) {
                hints.portalColorScheme = static_cast<int>(scheme);
            }
        }
    }
    return hints;
}

std::optional<ColorScheme> desktopScheme() {
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    switch (QGuiApplication::styleHints()->colorScheme()) {
        case Qt::ColorScheme::Dark:
            return ColorScheme::dark;
        case Qt::ColorScheme::Light:
            return ColorScheme::light;
        default:
            return std::nullopt;
    }
#else
    if (qApp == nullptr) {
        return std::nullopt;
    }
    // The application palette hides the desktop's once it is set: a palette that sets no
    // role gives back the one the desktop and the style make, and ours goes back after.
    const QPalette ours = QApplication::palette();
    // A mask of 0 means that no role was set by the program; in that case no palette is put back
    // below, and the desktop's stays in force.
    const bool oursSet = ours.resolveMask() != 0;
    QPalette nothingSet(Qt::black);
    nothingSet.setResolveMask(0);
    QApplication::setPalette(nothingSet);
    const QPalette desktop = QApplication::palette();
    if (oursSet) {
        QApplication::setPalette(ours);
    }
    const std::optional<ColorScheme> fromPalette =
        schemeOfPalette(desktop, QApplication::style()->standardPalette());
    if (fromPalette) {
        return fromPalette;
    }
    // Qt 6.4 passes a GTK desktop's colours on only through its GTK theme plugin.
    return schemeOfHints(readDesktopHints());
#endif
}

// An explicit choice ignores `desktop`, which is why apply() may pass nothing for it.
ColorScheme schemeFor(AppearanceChoice choice, std::optional<ColorScheme> desktop) {
    switch (choice) {
        case AppearanceChoice::light:
            return ColorScheme::light;
        case AppearanceChoice::dark:
            return ColorScheme::dark;
        case AppearanceChoice::followDesktop:
            break;
    }
    return desktop.value_or(ColorScheme::dark);
}

}  // namespace Appearance

const char* const AppearanceController::KEY = "Appearance";

AppearanceController::AppearanceController(std::unique_ptr<QSettings> settings, QObject* parent)
    : QObject(parent), settings_(settingsOrProgram(std::move(settings))) {}

AppearanceController::~AppearanceController() = default;

// A missing or unknown value reads as following the desktop, so "desktop" needs no test of its
// own.
AppearanceChoice AppearanceController::choice() const {
    const QString value = settings_->value(QLatin1String(KEY)).toString();
    if (value == QLatin1String("light")) {
        return AppearanceChoice::light;
    }
    if (value == QLatin1String("dark")) {
        return AppearanceChoice::dark;
    }
    return AppearanceChoice::followDesktop;
}

// Saving comes first because apply() reads the choice back from the settings. The signal goes out
// last, so its listeners find the new scheme in place.
void AppearanceController::setChoice(AppearanceChoice choice) {
    const char* value = choice == AppearanceChoice::light  ? "light"
                        : choice == AppearanceChoice::dark ? "dark"
                                                           : "desktop";
    settings_->setValue(QLatin1String(KEY), QLatin1String(value));
    settings_->sync();
    apply();
    emit choiceChanged();
}

void AppearanceController::apply() {
    const AppearanceChoice chosen = choice();
    // The desktop is asked only when it matters: reading it resets the palette for a moment.
    const ColorScheme scheme = Appearance::schemeFor(
        chosen,
        chosen == AppearanceChoice::followDesktop ? Appearance::desktopScheme() : std::nullopt);
    Palette::setScheme(scheme);
}

void AppearanceController::watch(QWidget* window) {
    window->installEventFilter(this);
}

// The event is only observed: the base class returns false, so the window still receives it. A
// fixed light or dark choice is not disturbed by theme changes.
bool AppearanceController::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ThemeChange && choice() == AppearanceChoice::followDesktop) {
        apply();
    }
    return QObject::eventFilter(watched, event);
}
