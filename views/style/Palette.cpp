/*
 * Holds the named colours as one array of shared objects whose values are replaced when the scheme
 * changes. Both colour sets are read once from JSON and stay unaltered; the getters return
 * references into the shared array, and setScheme() copies one set over it. Code that reads a
 * getter while painting therefore needs only a repaint, while widgets that store colours re-apply
 * them through follow(). Veils, fills and the application palette are computed at each call, so a
 * stored result goes stale at a switch.
 */
#include "views/style/Palette.h"

#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWidget>
#include <cstdio>
#include <cstdlib>

namespace {

const char* const COLORS_RESOURCE = ":/colors/colors.json";
const char* const LIGHT_COLORS_RESOURCE = ":/colors/colors-light.json";

// `why` completes the sentence after the name, as in: the colour "UIRed" is missing in
// :/colors/colors.json. Since this does not return, requireColor() can go on after each check as
// if it had passed.
[[noreturn]] void missingColor(const QString& source, const char* name, const char* why) {
    std::fprintf(stderr, "Quorvane: the colour \"%s\" %s in %s\n", name, why, qPrintable(source));
    std::exit(1);
}

// The order is shared by NAMES, the arrays of Schemes and the index of Palette::schemeColor(). A
// new colour goes in the same place in the enum and in NAMES, before NAME_COUNT, which sizes the
// arrays.
enum Name {
    PRIMARY,
    RED,
    BLUE,
    GREEN,
    PURPLE,
    YELLOW,
    ORANGE,
    WHITE,
    CYAN,
    GREY,
    SLATE,
    NAME_COUNT
};
const char* const NAMES[NAME_COUNT] = {"PrimaryColor", "UIRed",    "UIBlue",   "UIGreen",
                                       "UIPurple",     "UIYellow", "UIOrange", "UIWhite",
                                       "UICyan",       "UIGrey",   "UISlate"};

// Both schemes read their resources once, on first use of any colour.
struct Schemes {
    QColor dark[NAME_COUNT];
    QColor light[NAME_COUNT];
};
// The loader runs on the first call only. Each requireColor() opens and parses its file anew, so
// loading takes 22 reads: two for each of the 11 names.
const Schemes& schemes() {
    static const Schemes loaded = [] {
        Schemes s;
        for (int i = 0; i < NAME_COUNT; ++i) {
            s.dark[i] = Palette::requireColor(COLORS_RESOURCE, NAMES[i]);
            s.light[i] = Palette::requireColor(LIGHT_COLORS_RESOURCE, NAMES[i]);
        }
        return s;
    }();
    return loaded;
}

ColorScheme currentScheme = ColorScheme::dark;

// The shared colour objects; their values are the current scheme's.
QColor* current() {
    // Filled from the dark set to match the initial currentScheme; if setScheme() is the first to
    // come here, it overwrites the values at once. The array is static, so references from the
    // getters hold for the whole run.
    static QColor* colors = [] {
        static QColor values[NAME_COUNT];
        for (int i = 0; i < NAME_COUNT; ++i) {
            values[i] = schemes().dark[i];
        }
        return values;
    }();
    return colors;
}

bool isLight() {
    return currentScheme == ColorScheme::light;
}

}  // namespace

QColor Palette::requireColor(const QString& source, const char* name) {
    QFile file(source);
    if (!file.open(QIODevice::ReadOnly)) {
        missingColor(source, name, "cannot be read: the colour file is missing");
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        missingColor(source, name, "cannot be read: the colour file is not a JSON object");
    }
    // An absent name gives an undefined value, which is not a string, so it is reported just like
    // a name whose value has another type.
    const QJsonValue value = document.object().value(QLatin1String(name));
    if (!value.isString()) {
        missingColor(source, name, "is missing");
    }
    const QColor color = QColor::fromString(value.toString());
    if (!color.isValid()) {
        missingColor(source, name, "has no valid colour value");
    }
    return color;
}

// As with the getters below, keeping the reference follows later switches, while copying the
// colour freezes its present value.
const QColor& Palette::primaryColor() {
    return current()[PRIMARY];
}
const QColor& Palette::uiRed() {
    return current()[RED];
}
const QColor& Palette::uiBlue() {
    return current()[BLUE];
}
const QColor& Palette::uiGreen() {
    return current()[GREEN];
}
const QColor& Palette::uiPurple() {
    return current()[PURPLE];
}
const QColor& Palette::uiYellow() {
    return current()[YELLOW];
}
const QColor& Palette::uiOrange() {
    return current()[ORANGE];
}
const QColor& Palette::uiWhite() {
    return current()[WHITE];
}
const QColor& Palette::uiCyan() {
    return current()[CYAN];
}
const QColor& Palette::uiGrey() {
    return current()[GREY];
}
const QColor& Palette::uiSlate() {
    return current()[SLATE];
}

// Both calls are made only to fill the statics behind them; a repeated load() changes nothing.
void Palette::load() {
    schemes();
    current();
}

ColorScheme Palette::scheme() {
    return currentScheme;
}

// Reads the loaded sets, not the shared objects, so it can answer for the scheme that is not on
// show. `index` must be from 0 (primaryColor) to 10 (uiSlate).
QColor Palette::schemeColor(ColorScheme scheme, int index) {
    const Schemes& s = schemes();
    return scheme == ColorScheme::light ? s.light[index] : s.dark[index];
}

// The scheme and the shared colours must change first, because applicationPalette() and the
// followers read them. Followers run after the application palette is installed, so what they set
// on their widgets comes last. Setting the same scheme again repeats all steps.
void Palette::setScheme(ColorScheme scheme) {
    currentScheme = scheme;
    for (int i = 0; i < NAME_COUNT; ++i) {
        current()[i] = schemeColor(scheme, i);
    }
    if (qApp != nullptr) {
        QApplication::setPalette(applicationPalette());
    }
    emit PaletteNotifier::instance().schemeChanged();
    // Most of the list is painted from the colours above, not from widget palettes.
    for (QWidget* widget : QApplication::allWidgets()) {
        widget->update();
    }
}

// `widget` is the context of the connection, so Qt drops it when the widget is destroyed; anything
// else `apply` refers to must live as long. Each call adds a connection, so following twice runs
// both functions at every switch.
void Palette::follow(QWidget* widget, const std::function<void()>& apply) {
    apply();
    QObject::connect(&PaletteNotifier::instance(), &PaletteNotifier::schemeChanged, widget, apply);
}

PaletteNotifier& PaletteNotifier::instance() {
    static PaletteNotifier notifier;
    return notifier;
}

QColor Palette::standardWhite() {
    return isLight() ? uiWhite() : QColor(Qt::white);
}

QColor Palette::veil(int alpha) {
    return isLight() ? QColor(0, 0, 0, alpha) : QColor(255, 255, 255, alpha);
}

int Palette::dimmedTextAlpha() {
    // Dimmed dark text on a light ground needs more ink to stay readable.
    return isLight() ? 185 : 140;
}

// Black on both schemes, so it darkens the ground: by 14/255, about 5 percent, on light and
// 40/255, about 16 percent, on dark.
QColor Palette::detailsBackground() {
    return QColor(0, 0, 0, isLight() ? 14 : 40);
}

QColor Palette::selectionFill() {
    QColor fill = uiBlue();
    fill.setAlpha(isLight() ? 30 : 60);
    return fill;
}

// The factors are percentages of the colour's HSV value: darker(115) turns a value of 40 into
// about 35, lighter(140) into 56.
QPalette Palette::applicationPalette() {
    const QColor background = primaryColor();
    const QColor text = uiWhite();
    QColor dimmed = text;
    dimmed.setAlpha(dimmedTextAlpha());
    const bool light = isLight();

    QPalette palette;
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, light ? QColor(Qt::white) : background.darker(115));
    palette.setColor(QPalette::AlternateBase,
                     light ? background.darker(104) : background.lighter(115));
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, light ? background.darker(106) : background.lighter(140));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, uiRed());
    palette.setColor(QPalette::Highlight, uiBlue());
    palette.setColor(QPalette::HighlightedText, light ? QColor(Qt::white) : background);
    palette.setColor(QPalette::ToolTipBase, light ? QColor(Qt::white) : background.lighter(140));
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, dimmed);
    palette.setColor(QPalette::Link, uiBlue());
    // These five roles shade frames and edges. Both branches keep them in order from lightest to
    // darkest, spread around the background.
    if (light) {
        palette.setColor(QPalette::Light, Qt::white);
        palette.setColor(QPalette::Midlight, background.darker(103));
        palette.setColor(QPalette::Mid, background.darker(125));
        palette.setColor(QPalette::Dark, background.darker(150));
        palette.setColor(QPalette::Shadow, background.darker(300));
    } else {
        palette.setColor(QPalette::Light, background.lighter(170));
        palette.setColor(QPalette::Midlight, background.lighter(150));
        palette.setColor(QPalette::Mid, background.lighter(125));
        palette.setColor(QPalette::Dark, background.darker(130));
        palette.setColor(QPalette::Shadow, background.darker(200));
    }
    // setColor() without a group sets all groups, so the disabled colours must come after the
    // calls above or they would be overwritten.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, dimmed);
    }
    return palette;
}

// Returns a copy, so a caller that stores it has to ask again after a switch. The return after the
// switch covers values outside the listed titles.
QColor colorTitle(LogTitle title) {
    switch (title) {
        case LogTitle::ERROR:
            return Palette::uiOrange();
        case LogTitle::WARN:
            return Palette::uiYellow();
        case LogTitle::FATAL:
            return Palette::uiRed();
        case LogTitle::DEBUG:
            return Palette::uiCyan();
        case LogTitle::TRACE:
            return Palette::uiGrey();
        case LogTitle::NONE:
            return Palette::uiSlate();
        case LogTitle::INFO:
        case LogTitle::MISSING:
            return Palette::standardWhite();
    }
    return Palette::standardWhite();
}
