#pragma once

#include <QColor>
#include <QPalette>
#include <QString>

#include "Log.h"

// The eight named colours of the program. They live in a resource compiled into the
// program (":/colors/colors.json") and are looked up by name once each, on first use.
struct Palette {
    static const QColor& primaryColor();
    static const QColor& uiRed();
    static const QColor& uiBlue();
    static const QColor& uiGreen();
    static const QColor& uiPurple();
    static const QColor& uiYellow();
    static const QColor& uiOrange();
    static const QColor& uiWhite();

    // Resolves all eight at start, so a missing colour stops the program at once (with a
    // message naming it on standard error and exit status 1) instead of mid-session.
    static void load();

    // The colour `name` of the JSON object in `source` (a resource or a file path); exits
    // like load() when the file, the name or a valid colour value is missing.
    static QColor requireColor(const QString& source, const char* name);

    // A dark application palette built from the named colours, for the Fusion style.
    static QPalette applicationPalette();
};

// Level colours: ERROR orange, WARN yellow, FATAL red; INFO and MISSING Qt's plain white.
QColor colorTitle(Log::Title title);
