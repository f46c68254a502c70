#include <malloc.h>
#include <QApplication>
#include <QIcon>
#include <QStringList>

#include <cstdio>
#include <cstring>

#include "AppDelegate.h"
#include "Images.h"
#include "Palette.h"
#include "Report.h"

namespace {
bool asksForHelp(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) {
            return false;
        }
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
            return true;
        }
    }
    return false;
}
}  // namespace

int main(int argc, char** argv) {
    // A load frees hundreds of thousands of small blocks from its worker threads; with the
    // allocator's fast bins off, the GUI thread does not pay for tidying them when it next
    // allocates (measured: the first painted list of a million records 54-185 ms -> 63-84).
    mallopt(M_MXFAST, 0);
    // The report runs without a display, so it must come before the application object.
    if (argc > 1 && std::strcmp(argv[1], "--report") == 0) {
        return runReport(argc, argv);
    }
    if (asksForHelp(argc, argv)) {
        std::fputs(reportUsage(), stdout);
        return 0;
    }

    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Quorvane"));
    QApplication::setApplicationName(QStringLiteral("Quorvane"));
    QGuiApplication::setDesktopFileName(QStringLiteral("quorvane"));

    // Qt has taken its own options (-platform, -style, ...); what is left is ours.
    QStringList files;
    bool optionsEnded = false;
    const QStringList arguments = QApplication::arguments().mid(1);
    for (const QString& argument : arguments) {
        if (!optionsEnded && argument == QLatin1String("--")) {
            optionsEnded = true;
        } else if (!optionsEnded && argument.startsWith(QLatin1Char('-')) && argument.size() > 1) {
            std::fprintf(stderr, "quorvane: unknown option %s\n\n%s", qPrintable(argument),
                         reportUsage());
            return 2;
        } else {
            files.append(argument);
        }
    }
    if (files.size() > 1) {
        std::fprintf(stderr, "quorvane: one file at a time; opening %s\n",
                     qPrintable(files.constFirst()));
    }

    QApplication::setStyle(QStringLiteral("Fusion"));
    Palette::load();
    QApplication::setPalette(Palette::applicationPalette());
    QApplication::setWindowIcon(QIcon(imagePath(QStringLiteral("AppIcon"))));

    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    if (!files.isEmpty()) {
        delegate.openFile(files.constFirst());
    }
    return QApplication::exec();
}
