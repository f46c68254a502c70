#pragma once

// Records and log files for the main layout's tests: records built by hand for the list and
// the row, files with days relative to today for the day picker and the whole layout.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QTemporaryDir>
#include <QTimeZone>
#include <deque>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/document/Data.h"
#include "core/layout/Dates.h"
#include "core/records/Log.h"
#include "views/list/LogView.h"

// Readable failure messages for Qt's strings.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

struct Occurrence {
    int64_t line;
    double date;
    std::string thread;
    std::string trace;
};

// Builds records whose texts live in storage shared by all of them.
class LogMaker {
  public:
    Log make(Log::Title title, const std::string& process, const std::string& text,
             const std::vector<Occurrence>& occurrences) {
        Log log;
        log.title = title;
        log.process = keep(process);
        log.text = keep(text);
        for (const Occurrence& o : occurrences) {
            log.lineNum.push_back(o.line);
            log.dateAtLine.push_back(o.date);
            log.threadAtLine.push_back(keep(o.thread));
            log.traceAtLine.push_back(keep(o.trace));
        }
        log.storage = strings_;
        return log;
    }
    // One occurrence at `line`, its trace the text itself.
    Log single(Log::Title title, const std::string& text, int64_t line, double date = 1614852000) {
        return make(title, "Proc", text, {{line, date, "main", text}});
    }
    std::string_view keep(const std::string& s) { return strings_->emplace_back(s); }

  private:
    std::shared_ptr<std::deque<std::string>> strings_ = std::make_shared<std::deque<std::string>>();
};

// A record source over a vector.
class VectorSource : public LogSource {
  public:
    std::vector<Log> logs;
    std::string path = "/tmp/some.log";

    const std::vector<Log>& records() const override { return logs; }
    std::string filePath() const override { return path; }

    std::vector<int64_t> allPositions() const {
        std::vector<int64_t> positions(logs.size());
        for (size_t i = 0; i < logs.size(); ++i) {
            positions[i] = static_cast<int64_t>(i);
        }
        return positions;
    }
};

// "yyyy-MM-dd" of the UTC day `daysAgo` days before today.
inline QByteArray utcDay(int daysAgo) {
    return QDateTime::currentDateTimeUtc().addDays(-daysAgo).toString("yyyy-MM-dd").toLatin1();
}

inline double startOfUtcDay(int daysAgo) {
    return LoadingDatesData::convertToShortDate(currentInstant()).d -
           static_cast<double>(daysAgo) * SECONDS_PER_DAY;
}

// One line of the log format.
inline QByteArray logLine(const QByteArray& day, int second, const QByteArray& level,
                          const QByteArray& process, const QByteArray& message,
                          const QByteArray& thread = "main") {
    const QByteArray time = QByteArray::number(second / 3600 % 24).rightJustified(2, '0') + ":" +
                            QByteArray::number(second / 60 % 60).rightJustified(2, '0') + ":" +
                            QByteArray::number(second % 60).rightJustified(2, '0') + ",000";
    return day + " " + time + " [" + level + "] [" + thread + "] [" + process + "] - " + message +
           "\n";
}

// Letters only, so messages made from different numbers never merge.
inline QByteArray letters(int n) {
    QByteArray word;
    do {
        word.prepend(static_cast<char>('a' + n % 26));
        n /= 26;
    } while (n > 0);
    return word;
}
