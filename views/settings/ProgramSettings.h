#pragma once

#include <QSettings>
#include <memory>

// `settings` when given, else the program's own, kept under organisation and application
// "Quorvane" (~/.config/Quorvane/Quorvane.conf).
inline std::unique_ptr<QSettings> settingsOrProgram(std::unique_ptr<QSettings> settings) {
    if (settings) {
        return settings;
    }
    return std::make_unique<QSettings>(QStringLiteral("Quorvane"), QStringLiteral("Quorvane"));
}
