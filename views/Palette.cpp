/*
 * Turns named entries of a JSON colour file into colours, and builds the application palette and
 * the log level colours from them. Each accessor goes through lookUp to requireColor, which either
 * returns a valid colour or ends the process, so callers have no failure to handle. The results
 * stay in static locals until the program exits, so the returned references remain valid.
 */
#include "Palette.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <cstdlib>

namespace {

const char* const COLORS_RESOURCE = ":/colors/colors.json";

// Being noreturn, it lets requireColor carry on after each check without a fallback value. `why`
// completes the sentence, as in: the colour "UIRed" is missing in :/colors/colors.json.
[[noreturn]] void missingColor(const QString& source, const char* name, const char* why) {
    std::fprintf(stderr, "Quorvane: the colour \"%s\" %s in %s\n", name, why, qPrintable(source));
    std::exit(1);
}

// Each colour reads the compiled-in resource once, on its first use.
QColor lookUp(const char* name) {
    return Palette::requireColor(COLORS_RESOURCE, name);
}

}  // namespace

// Opens and parses the source anew on each call; the accessors' statics keep that to one parse per
// colour.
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
    // An absent name yields an undefined value, which is not a string, so it fails the same check
    // as a number or null would.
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

// Function-local statics: each colour is resolved once, safely against concurrent first use.
const QColor& Palette::primaryColor() {
    static const QColor color = lookUp("PrimaryColor");
    return color;
}
const QColor& Palette::uiRed() {
    static const QColor color = lookUp("UIRed");
    return color;
}
const QColor& Palette::uiBlue() {
    static const QColor color = lookUp("UIBlue");
    return color;
}
const QColor& Palette::uiGreen() {
    static const QColor color = lookUp("UIGreen");
    return color;
}
const QColor& Palette::uiPurple() {
    static const QColor color = lookUp("UIPurple");
    return color;
}
const QColor& Palette::uiYellow() {
    static const QColor color = lookUp("UIYellow");
    return color;
}
const QColor& Palette::uiOrange() {
    static const QColor color = lookUp("UIOrange");
    return color;
}
const QColor& Palette::uiWhite() {
    static const QColor color = lookUp("UIWhite");
    return color;
}

// Called for the side effect of filling the statics. A new accessor needs a line here, or its
// missing entry shows up at first use.
void Palette::load() {
    primaryColor();
    uiRed();
    uiBlue();
    uiGreen();
    uiPurple();
    uiYellow();
    uiOrange();
    uiWhite();
}

QPalette Palette::applicationPalette() {
    const QColor background = primaryColor();
    const QColor text = uiWhite();
    // The text colour at 55% opacity, so it blends with whatever background it is drawn on.
    QColor dimmed = text;
    dimmed.setAlphaF(0.55f);

    QPalette palette;
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::WindowText, text);
    // The factors are percentages of the HSV value: from a value of 100, lighter(140) gives 140
    // and darker(200) gives 50.
    palette.setColor(QPalette::Base, background.darker(115));
    palette.setColor(QPalette::AlternateBase, background.lighter(115));
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, background.lighter(140));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, uiRed());
    palette.setColor(QPalette::Highlight, uiBlue());
    palette.setColor(QPalette::HighlightedText, background);
    palette.setColor(QPalette::ToolTipBase, background.lighter(140));
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, dimmed);
    palette.setColor(QPalette::Link, uiBlue());
    palette.setColor(QPalette::Light, background.lighter(170));
    palette.setColor(QPalette::Midlight, background.lighter(150));
    palette.setColor(QPalette::Mid, background.lighter(125));
    palette.setColor(QPalette::Dark, background.darker(130));
    palette.setColor(QPalette::Shadow, background.darker(200));
    // The calls above set a role for all colour groups at once, so the disabled group must come
    // after them or it would be overwritten.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, dimmed);
    }
    return palette;
}

QColor colorTitle(Log::Title title) {
    switch (title) {
        case Log::Title::ERROR:
            return Palette::uiOrange();
        case Log::Title::WARN:
            return Palette::uiYellow();
        case Log::Title::FATAL:
            return Palette::uiRed();
        case Log::Title::INFO:
        case Log::Title::MISSING:
            return QColor(Qt::white);
    }
    // Reached when the value matches no enumerator; with no default label, compilers can warn
    // about a level left out of the switch.
    return QColor(Qt::white);
}
