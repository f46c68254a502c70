#pragma once

#include <QSettings>
#include <memory>

#include "views/settings/ProgramSettings.h"

// Whether opening one log in the window reads its rotated files with it ("Read rotated
// files"), kept between runs in the program's settings, or in `settings` when given. On
// until the user turns it off.
namespace RotatedFilesSetting {

inline constexpr const char* KEY = "readRotatedFiles";

inline bool remembered(std::unique_ptr<QSettings> settings = nullptr) {
    return settingsOrProgram(std::move(settings))->value(QLatin1String(KEY), true).toBool();
}

inline void remember(bool on, std::unique_ptr<QSettings> settings = nullptr) {
    settingsOrProgram(std::move(settings))->setValue(QLatin1String(KEY), on);
}

}  // namespace RotatedFilesSetting
