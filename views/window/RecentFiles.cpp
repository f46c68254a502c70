/*
 * Reads and rewrites a list of file paths held under one settings key. A new path goes through
 * add(), which rereads the stored list, moves the path to the front and hands the result to
 * store(); that writes it and then emits changed(), so a listener calling paths() finds the new
 * list. The static helpers answer questions about a single path without touching the settings.
 */
#include "views/window/RecentFiles.h"

#include <QFile>
#include <QSettings>
#include <QVariant>
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "views/settings/ProgramSettings.h"

const char* const RecentFiles::KEY = "Recent files";

RecentFiles::RecentFiles(std::unique_ptr<QSettings> settings, QObject* parent)
    : QObject(parent), settings_(settingsOrProgram(std::move(settings))) {}

RecentFiles::~RecentFiles() = default;

std::vector<std::string> RecentFiles::paths() const {
    // Picks up what another process wrote since the last read; without it add() could build on an
    // old list and drop those entries.
    settings_->sync();
    std::vector<std::string> result;
    // Whatever else is stored under the key (edited by hand, or by another version) is
    // read as far as it makes sense and otherwise left out.
    for (const QVariant& value : settings_->value(QLatin1String(KEY)).toList()) {
        std::string path;
        if (value.typeId() == QMetaType::QByteArray) {
            path = value.toByteArray().toStdString();
        } else if (value.typeId() == QMetaType::QString) {
            path = QFile::encodeName(value.toString()).toStdString();
        }
        // A value of another type left the path empty, so it is skipped here too. Of repeats the
        // earlier one stays, which is the more recent.
        if (path.empty() || path == "-" || path.find('\0') != std::string::npos ||
            std::find(result.begin(), result.end(), path) != result.end()) {
            continue;
        }
        result.push_back(std::move(path));
        if (result.size() == MAX_FILES) {
            break;
        }
    }
    return result;
}

void RecentFiles::add(const std::string& path) {
    if (path.empty() || path == "-") {
        return;
    }
    std::vector<std::string> list = paths();
    if (!list.empty() && list.front() == path) {
        return;
    }
    // Opening a known path again moves it and keeps the length; an unknown one added to ten makes
    // eleven, and the oldest is cut.
    std::erase(list, path);
    list.insert(list.begin(), path);
    if (list.size() > MAX_FILES) {
        list.resize(MAX_FILES);
    }
    store(list);
}

void RecentFiles::clear() {
    store({});
}

void RecentFiles::store(const std::vector<std::string>& paths) {
    QVariantList values;
    for (const std::string& path : paths) {
        values.append(QByteArray::fromStdString(path));
    }
    settings_->setValue(QLatin1String(KEY), values);
    settings_->sync();
    emit changed();
}

bool RecentFiles::isAvailable(const std::string& path) {
    std::error_code error;
    // The overload with an error code returns false where the other would throw, for instance on a
    // folder that may not be read.
    return std::filesystem::is_regular_file(std::filesystem::path(path), error);
}

QString RecentFiles::fileName(const std::string& path) {
    return QFile::decodeName(
        QByteArray::fromStdString(std::filesystem::path(path).filename().native()));
}

QString RecentFiles::folder(const std::string& path) {
    return QFile::decodeName(
        QByteArray::fromStdString(std::filesystem::path(path).parent_path().native()));
}
