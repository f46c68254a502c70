#include <gtest/gtest.h>

#include <QApplication>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThreadPool>
#include <optional>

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
    // Settings written by the tests (the window geometry) stay out of the user's own. A
    // death test's child runs this again and may end in _Exit, which removes nothing: it
    // keeps its settings in a folder of its own inside its parent's, which the parent removes.
    const QByteArray parentFolder = qgetenv("QUORVANE_TEST_SETTINGS");
    std::optional<QTemporaryDir> settingsDir;
    if (parentFolder.isEmpty()) {
        settingsDir.emplace();
    } else {
        settingsDir.emplace(QString::fromLocal8Bit(parentFolder) + "/child-XXXXXX");
    }
    qputenv("QUORVANE_TEST_SETTINGS", settingsDir->path().toLocal8Bit());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir->path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir->path());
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
