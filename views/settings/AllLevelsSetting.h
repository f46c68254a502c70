#pragma once

#include <QSettings>
#include <memory>

#include "views/settings/ProgramSettings.h"

// Whether the window lists every level ("All levels"), kept between runs in the program's
// settings, or in `settings` when given.
namespace AllLevelsSetting {

inline constexpr const char* KEY = "allLevels";

inline bool remembered(std::unique_ptr<QSettings> settings = nullptr) {
    return settingsOrProgram(std::move(settings))->value(QLatin1String(KEY), false).toBool();
}

inline void remember(bool on, std::unique_ptr<QSettings> settings = nullptr) {
    settingsOrProgram(std::move(settings))->setValue(QLatin1String(KEY), on);
}

}  // namespace AllLevelsSetting
