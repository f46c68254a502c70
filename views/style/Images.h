#pragma once

#include <QPixmap>
#include <QString>

class QWidget;

// An image of the program's resources by name ("AppIcon", "GearOn", "GearOff"), drawn from
// its SVG at its natural size, sharp on the screen of `widget` (any screen when null). In the
// light scheme the image's "Light" variant is drawn where there is one. A missing image
// gives a null pixmap.
QPixmap namedImage(const QString& name, const QWidget* widget = nullptr);
// The resource path of an image name, e.g. ":/images/AppIcon.svg".
QString imagePath(const QString& name);
