/*
 * Keeps file keys and their exclude terms in a settings array, the latest stored first. Lookup and
 * storing both go through keyOf, which turns a path into its key, and readAll, which loads the
 * whole array; storing then edits the list in memory and writes it back whole.
 */
#include "views/controls/ExcludeMemory.h"

#include <QByteArray>
#include <QSettings>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

namespace {

const char* const GROUP = "ExcludedTerms";

struct Entry {
    QByteArray path;
    QString terms;
};

std::vector<Entry> readAll(QSettings& settings) {
    std::vector<Entry> entries;
    const int size = settings.beginReadArray(GROUP);
    for (int i = 0; i < size; ++i) {
        settings.setArrayIndex(i);
        Entry entry{settings.value("path").toByteArray(), settings.value("terms").toString()};
        if (!entry.path.isEmpty()) {
            entries.push_back(std::move(entry));
        }
    }
    settings.endArray();
    return entries;
}

// The file's own name, whatever directory it was opened from; none for standard input,
// whose text is another one each time.
QByteArray keyOf(const std::string& path) {
    if (path.empty() || path == "-") {
        return {};
    }
    // The overload with an error code does not throw; on failure the path is keyed as given.
    // Otherwise "." and ".." are folded by text alone, so /logs/x/../a.log and /logs/a.log share
    // one key.
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return QByteArray::fromStdString(error ? path : absolute.lexically_normal().native());
}

}  // namespace

ExcludeMemory::ExcludeMemory() : ExcludeMemory(nullptr) {}

ExcludeMemory::ExcludeMemory(std::unique_ptr<QSettings> settings)
    : settings_(settings ? std::move(settings)
                         : std::make_unique<QSettings>(QStringLiteral("Quorvane"),
                                                       QStringLiteral("Quorvane"))) {}

// Defined here because the header only declares QSettings, and deleting it needs the full type.
ExcludeMemory::~ExcludeMemory() = default;

QString ExcludeMemory::termsFor(const std::string& path) const {
    const QByteArray key = keyOf(path);
    if (key.isEmpty()) {
        return {};
    }
    for (const Entry& entry : readAll(*settings_)) {
        if (entry.path == key) {
            return entry.terms;
        }
    }
    return {};
}

void ExcludeMemory::remember(const std::string& path, const QString& terms) {
    const QByteArray key = keyOf(path);
    if (key.isEmpty()) {
        return;
    }
    std::vector<Entry> entries = readAll(*settings_);
    // The old entry goes before the new one is put in front, so a file is listed once: storing c
    // into a, b, c gives c, a, b.
    std::erase_if(entries, [&](const Entry& entry) { return entry.path == key; });
    if (!terms.trimmed().isEmpty()) {
        entries.insert(entries.begin(), Entry{key, terms});
    }
    if (entries.size() > MAX_FILES) {
        entries.resize(MAX_FILES);
    }
    // Clears the old array first, or entries past the end of a shorter list would stay in the
    // settings.
    settings_->remove(GROUP);
    settings_->beginWriteArray(GROUP, static_cast<int>(entries.size()));
    for (int i = 0; i < static_cast<int>(entries.size()); ++i) {
        settings_->setArrayIndex(i);
        settings_->setValue("path", entries[static_cast<size_t>(i)].path);
        settings_->setValue("terms", entries[static_cast<size_t>(i)].terms);
    }
    settings_->endArray();
}
