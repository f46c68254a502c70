/*
 * Draws an SVG from the resources into a pixmap, picking the variant by the scheme in force at the
 * call. A pixmap fetched before a switch keeps its old look, so it has to be fetched again.
 */
#include "views/style/Images.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QWidget>

#include "views/style/Palette.h"

QString imagePath(const QString& name) {
    return QStringLiteral(":/images/%1.svg").arg(name);
}

QPixmap namedImage(const QString& name, const QWidget* widget) {
    // An image drawn for light backgrounds is named after its dark self, with "Light".
    const QString light = imagePath(name + QStringLiteral("Light"));
    const bool useLight = Palette::scheme() == ColorScheme::light && QFile::exists(light);
    QSvgRenderer renderer(useLight ? light : imagePath(name));
    if (!renderer.isValid()) {
        return {};
    }
    const qreal ratio =
        widget != nullptr ? widget->devicePixelRatioF() : qGuiApp->devicePixelRatio();
    const QSize size = renderer.defaultSize();
    // At a ratio of 2, a 24x24 image gets 48x48 pixels. The ratio is set only after painting, so
    // the renderer fills them all and the result still measures 24x24.
    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    image.setDevicePixelRatio(ratio);
    return QPixmap::fromImage(image);
}
