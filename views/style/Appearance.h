#pragma once

#include <QObject>
#include <QPalette>
#include <QString>
#include <memory>
#include <optional>

#include "views/style/Palette.h"

#include <QSettings>
class QWidget;

// What the user asked for: the desktop's colour scheme, or one of the two always.
enum class AppearanceChoice { followDesktop, light, dark };

namespace Appearance {

// The scheme a desktop palette stands for, by the lightness of its window colour; nothing
// when it is only the style's own palette (`styleDefault`), which a desktop that says
// nothing about its colours leaves in place.
std::optional<ColorScheme> schemeOfPalette(const QPalette& desktop, const QPalette& styleDefault);
// The scheme the desktop asks for right now, if it says. Qt 6.5 has QStyleHints::colorScheme
// for this; before it, the desktop's palette is read (see schemeOfPalette).
std::optional<ColorScheme> desktopScheme();
// What a GTK or freedesktop desktop says about its colours, for Qt versions whose platform
// theme does not pass it on (a GTK desktop without Qt's GTK theme plugin).
struct DesktopHints {
    // org.freedesktop.appearance color-scheme of the desktop portal: 0 no preference,
    // 1 dark, 2 light.
    std::optional<int> portalColorScheme;
    // $GTK_THEME ("Adwaita:dark") and $XDG_CURRENT_DESKTOP.
    QString gtkThemeVariable;
    QString currentDesktop;
    // The text of the user's gtk-4.0 or gtk-3.0 settings.ini.
    QString gtkSettings;
};
std::optional<ColorScheme> schemeOfHints(const DesktopHints& hints);
// The hints of this session; the portal is asked with a short timeout.
DesktopHints readDesktopHints();

// Without a word from the desktop the program keeps its own dark look.
ColorScheme schemeFor(AppearanceChoice choice, std::optional<ColorScheme> desktop);

}  // namespace Appearance

// Keeps the program's colour scheme in line with the choice saved under KEY ("desktop",
// "light" or "dark") and, while that is to follow the desktop, with the desktop: a theme
// change of the watched window applies it again.
class AppearanceController : public QObject {
    Q_OBJECT
  public:
    static const char* const KEY;

    // Kept in `settings`; in the program's own settings when there are none.
    explicit AppearanceController(std::unique_ptr<QSettings> settings = nullptr,
                                  QObject* parent = nullptr);
    ~AppearanceController() override;

    AppearanceChoice choice() const;
    // Saves the choice and applies it.
    void setChoice(AppearanceChoice choice);
    // Sets the scheme the saved choice and the desktop call for.
    void apply();
    void watch(QWidget* window);

  signals:
    void choiceChanged();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    std::unique_ptr<QSettings> settings_;
};
