#pragma once

#include <QColor>
#include <QObject>
#include <QPalette>
#include <QString>
#include <functional>

#include "core/records/LogTitle.h"

class QWidget;

enum class ColorScheme { dark, light };

// The named colours of the program, in a dark and a light scheme. Both live in
// resources compiled into the program (":/colors/colors.json" and
// ":/colors/colors-light.json"). Each name is one shared colour object for the whole run;
// switching the scheme changes its value, never the object.
struct Palette {
    static const QColor& primaryColor();
    static const QColor& uiRed();
    static const QColor& uiBlue();
    static const QColor& uiGreen();
    static const QColor& uiPurple();
    static const QColor& uiYellow();
    static const QColor& uiOrange();
    static const QColor& uiWhite();
    // The levels that only "All levels" lists: DEBUG, TRACE and NONE (no level).
    static const QColor& uiCyan();
    static const QColor& uiGrey();
    static const QColor& uiSlate();

    // Resolves all of both schemes at start, so a missing colour stops the program at
    // once (with a message naming it on standard error and exit status 1) instead of
    // mid-session.
    static void load();

    // The colour `name` of the JSON object in `source` (a resource or a file path); exits
    // like load() when the file, the name or a valid colour value is missing.
    static QColor requireColor(const QString& source, const char* name);

    // Dark until set. Setting it gives the colours the scheme's values, installs the
    // matching application palette, lets every follower re-apply its colours and repaints
    // every widget.
    static ColorScheme scheme();
    static void setScheme(ColorScheme scheme);
    // The colours of a scheme, in the order of the getters above.
    static QColor schemeColor(ColorScheme scheme, int index);

    // An application palette built from the named colours, for the Fusion style.
    static QPalette applicationPalette();

    // Runs `apply` now and after every switch of the scheme, for as long as `widget` lives:
    // for colours a widget keeps in its own palette.
    static void follow(QWidget* widget, const std::function<void()>& apply);

    // The view framework's white: white on the dark scheme, the text colour on the light
    // one, where white would not show.
    static QColor standardWhite();
    // A veil laid over the background to lift a row (hover, current row, dividers): light
    // on the dark scheme, dark on the light one.
    static QColor veil(int alpha);
    // How opaque less important text is over its background.
    static int dimmedTextAlpha();
    // The background of the occurrence list of an open row, and of its selected line.
    static QColor detailsBackground();
    static QColor selectionFill();
};

// Tells followers that the scheme changed.
class PaletteNotifier : public QObject {
    Q_OBJECT
  public:
    static PaletteNotifier& instance();
  signals:
    void schemeChanged();
};

// Level colours: ERROR orange, WARN yellow, FATAL red; INFO and MISSING the framework's
// white (Palette::standardWhite()); DEBUG cyan, TRACE grey, NONE slate.
QColor colorTitle(LogTitle title);
