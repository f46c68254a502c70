#pragma once

#include <QString>
#include <memory>
#include <string>

class QSettings;

// The exclude terms of each file, kept between runs: a log's noise is the same the next time
// it is opened. Files are known by their absolute path's bytes, so a name that is not UTF-8
// is still told apart; standard input is not remembered. The most recently used files are
// kept, up to a limit.
class ExcludeMemory {
  public:
    static constexpr int MAX_FILES = 100;

    // The program's own settings, or the given ones.
    ExcludeMemory();
    explicit ExcludeMemory(std::unique_ptr<QSettings> settings);
    ~ExcludeMemory();

    QString termsFor(const std::string& path) const;
    // Empty terms forget the file.
    void remember(const std::string& path, const QString& terms);

  private:
    std::unique_ptr<QSettings> settings_;
};
