#include <malloc.h>
#include <sys/resource.h>
#include <QApplication>
#include <QIcon>

#include <algorithm>
#include <cerrno>
#include <new>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/AppDelegate.h"
#include "app/CommandLine.h"
#include "views/style/Images.h"
#include "views/style/Palette.h"
#include "app/Report.h"
#include "core/base/Diagnostics.h"
#include "core/text/Visible.h"

namespace {

// Qt must never see an exception pass through its event loop. Every action on a record is
// bounded, so this is the last net: an action that still runs out of memory is dropped
// with an error line, and the window goes on with what it had.
class Application : public QApplication {
  public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::bad_alloc&) {
            diag("error:  not enough memory to finish an action in the window");
            return false;
        }
    }
};

bool has(const std::vector<std::string>& arguments, const char* argument) {
    return std::find(arguments.begin(), arguments.end(), argument) != arguments.end();
}

// Qt aborts with a core dump when its X11 plugin finds no display to connect to; this
// says so in one line instead. Other platforms (offscreen, wayland, eglfs) are left to Qt.
bool lacksDisplay(const CommandLine& commandLine) {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    return !has(commandLine.qtArguments, "-platform") &&
           !has(commandLine.qtArguments, "-display") && (platform.isEmpty() || platform == "xcb") &&
           qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// The help and the version fail as the report does when their text cannot be written.
int print(const std::string& text) {
    if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
        if (errno != EPIPE) {
            std::fprintf(stderr, "quorvane: cannot write output: %s\n", std::strerror(errno));
        }
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // A load frees hundreds of thousands of small blocks from its worker threads; with the
    // allocator's fast bins off, the GUI thread does not pay for tidying them when it next
    // allocates (measured: the first painted list of a million records 54-185 ms -> 63-84).
    mallopt(M_MXFAST, 0);
    // Each thread's malloc arena reserves 64 MB of address space; under an address-space
    // limit (ulimit -v) the workers' arenas alone would take a gigabyte of it, and a file
    // that fits would fail. Two arenas keep the limit for the file and its records.
    if (struct rlimit limit {}; ::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        mallopt(M_ARENA_MAX, 2);
    }

    // Everything but the window is settled before the application object exists: it aborts
    // when there is no display.
    CommandLine commandLine = parseCommandLine(argc, argv);
    switch (commandLine.action) {
        case CommandLine::Action::error:
            std::fprintf(stderr, "%s\n", visibleText(commandLine.error).c_str());
            return 2;
        case CommandLine::Action::help:
            return print(usageText());
        case CommandLine::Action::version:
            return print(versionText());
        case CommandLine::Action::report:
            return runReport(commandLine);
        case CommandLine::Action::window:
            break;
    }
    if (lacksDisplay(commandLine)) {
        std::fputs(
            "quorvane: no display to open the window on (DISPLAY is not set); "
            "'quorvane --report FILE' needs none\n",
            stderr);
        return 1;
    }

    // Qt sees only its own options; it keeps pointers into these for the whole run.
    std::vector<char*> qtArgv;
    for (std::string& argument : commandLine.qtArguments) {
        qtArgv.push_back(argument.data());
    }
    int qtArgc = static_cast<int>(qtArgv.size());
    qtArgv.push_back(nullptr);
    Application app(qtArgc, qtArgv.data());
    QApplication::setOrganizationName(QStringLiteral("Quorvane"));
    QApplication::setApplicationName(QStringLiteral("Quorvane"));
    // The desktop entry's name: desktops match the window to its entry and icon by it.
    QGuiApplication::setDesktopFileName(QStringLiteral(QUORVANE_APP_ID));

    // The palette is made for Fusion; a style asked for by name still wins.
    if (!has(commandLine.qtArguments, "-style")) {
        QApplication::setStyle(QStringLiteral("Fusion"));
    }
    // The application palette follows with the colour scheme the delegate sets.
    Palette::load();
    QApplication::setWindowIcon(QIcon(imagePath(QStringLiteral("AppIcon"))));

    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    delegate.setLayoutChoice(commandLine.layout);
    if (!commandLine.files.empty()) {
        delegate.openFiles(commandLine.files);
    }
    return QApplication::exec();
}
