#include <gtest/gtest.h>

#include <QApplication>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThreadPool>

#include "app/QtDispatcher.h"
#include "core/document/Dispatch.h"
#include "views/style/Palette.h"

// The view tests need a running QApplication and the Qt queue hops, as in the program.
int main(int argc, char** argv) {
    // Headless also when run by hand or listed by test discovery, which sets no platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QStandardPaths::setTestModeEnabled(true);
    // "Open in Terminal" honours the user's editor; the tests choose theirs themselves.
    qunsetenv("VISUAL");
    qunsetenv("EDITOR");
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Quorvane"));
    QApplication::setApplicationName(QStringLiteral("Quorvane"));
    // Settings written by the tests (the window geometry) stay out of the user's own.
    // Static: a death test's child ends in std::exit, which removes only static folders.
    static QTemporaryDir settingsDir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
    Palette::load();

    QtDispatcher dispatcher;
    installDispatcher(&dispatcher);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    dispatcher.shutDown();
    QThreadPool::globalInstance()->waitForDone();
    installDispatcher(nullptr);
    return result;
}
