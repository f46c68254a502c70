#include "views/style/Appearance.h"

#include <QApplication>
#include <QEvent>
#include <QSettings>
#include <QStyle>
#include <QStyleHints>
#include <QWidget>

#include "views/settings/ProgramSettings.h"

namespace Appearance {

std::optional<ColorScheme> schemeOfPalette(const QPalette& desktop, const QPalette& styleDefault) {
    const QColor window = desktop.color(QPalette::Window);
    if (window == styleDefault.color(QPalette::Window) &&
        desktop.color(QPalette::WindowText) == styleDefault.color(QPalette::WindowText)) {
        return std::nullopt;
    }
    return window.lightnessF() < 0.5 ? ColorScheme::dark : ColorScheme::light;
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
    const bool oursSet = ours.resolveMask() != 0;
    QPalette nothingSet(Qt::black);
    nothingSet.setResolveMask(0);
    QApplication::setPalette(nothingSet);
    const QPalette desktop = QApplication::palette();
    if (oursSet) {
        QApplication::setPalette(ours);
    }
    return schemeOfPalette(desktop, QApplication::style()->standardPalette());
#endif
}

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

bool AppearanceController::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ThemeChange && choice() == AppearanceChoice::followDesktop) {
        apply();
    }
    return QObject::eventFilter(watched, event);
}
