#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <string>
#include <vector>

#include <QSettings>

// The files opened lately, most recent first, without repeats, at most MAX_FILES, kept in
// the settings under KEY so that they outlive the run. Paths are the file system's bytes,
// stored as such, so a name that is not UTF-8 comes back as it went in. Every read and
// write goes to the settings, so two windows open at once do not undo each other's entries.
class RecentFiles : public QObject {
    Q_OBJECT
  public:
    static constexpr int MAX_FILES = 10;
    static const char* const KEY;

    // Kept in `settings`; in the program's own settings when there are none.
    explicit RecentFiles(std::unique_ptr<QSettings> settings = nullptr, QObject* parent = nullptr);
    ~RecentFiles() override;

    std::vector<std::string> paths() const;
    // Puts the path first. Standard input ("-") and empty paths are not files to open again.
    void add(const std::string& path);
    void clear();

    // Whether the path names a file that can be opened again now; a missing one is shown
    // dimmed and cannot be chosen, but keeps its place, since a disk or a share may be back
    // later.
    static bool isAvailable(const std::string& path);
    // The last part of the path and the folder it is in, for showing.
    static QString fileName(const std::string& path);
    static QString folder(const std::string& path);

  signals:
    void changed();

  private:
    void store(const std::vector<std::string>& paths);

    std::unique_ptr<QSettings> settings_;
};
