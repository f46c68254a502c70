#include "views/window/MainWindow.h"

#include <QCloseEvent>
#include <algorithm>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QStyle>

const char* const MainWindow::GEOMETRY_KEY = "Main Window";

MainWindow::MainWindow(QWidget* parent) : QWidget(parent) {
    setFixedSize(INITIAL_SIZE, INITIAL_SIZE);
    // The saved geometry brings the window back to the screen it was on; the launch size
    // stays fixed and the window is centred on that screen, like at every start.
    const QByteArray saved =
        QSettings("Quorvane", "Quorvane").value(QLatin1String(GEOMETRY_KEY)).toByteArray();
    if (!saved.isEmpty() && restoreGeometry(saved)) {
        setWindowState(windowState() & ~(Qt::WindowMaximized | Qt::WindowFullScreen));
        setFixedSize(INITIAL_SIZE, INITIAL_SIZE);
    }
    QScreen* screen = this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen();
    if (screen != nullptr) {
        setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(),
                                        screen->availableGeometry()));
    }
}

QRect frameOnScreen(const QRect& frame, const QRect& available) {
    if (available.isEmpty() || available.contains(frame)) {
        return frame;
    }
    QRect fitted(frame.topLeft(), frame.size().boundedTo(available.size()));
    fitted.moveLeft(
        std::clamp(fitted.left(), available.left(), available.right() - fitted.width() + 1));
    fitted.moveTop(
        std::clamp(fitted.top(), available.top(), available.bottom() - fitted.height() + 1));
    return fitted;
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // A frame that reaches off the screen (a title bar above its top) would come back there,
    // out of the user's reach; it is saved as moved into the screen's area.
    if (!isMaximized() && !isFullScreen() && screen() != nullptr) {
        const QRect frame = frameGeometry();
        const QRect fitted = frameOnScreen(frame, screen()->availableGeometry());
        if (fitted != frame) {
            setGeometry(fitted.marginsRemoved(QMargins(geometry().left() - frame.left(),
                                                       geometry().top() - frame.top(),
                                                       frame.right() - geometry().right(),
                                                       frame.bottom() - geometry().bottom())));
        }
    }
    QSettings("Quorvane", "Quorvane").setValue(QLatin1String(GEOMETRY_KEY), saveGeometry());
    QWidget::closeEvent(event);
}

void showAlert(QWidget* parent, const QString& message) {
    QMessageBox box(parent);
    // A shade lighter than the window, so the alert stands apart from it also where no
    // window manager draws a frame around it.
    QPalette palette = box.palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Window).lighter(135));
    box.setPalette(palette);
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(QStringLiteral("Quorvane"));
    box.setTextFormat(Qt::PlainText);
    box.setText(message);
    QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.exec();
}
