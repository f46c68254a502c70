#pragma once

// One small log written in each preset's layout: the same entries, levels in each layout's
// own words, so that every layout must give the records of the default layout.

#include <cstdio>
#include <string>
#include <vector>

namespace layoutfixture {

struct Entry {
    std::string day;   // "2026-12-19"
    std::string time;  // "14:03:59" (UTC)
    std::string millis;
    std::string level;  // the default layout's word: ERROR, WARN, FATAL, INFO, DEBUG, or another
    std::string thread;
    std::string logger;
    std::string message;
    std::vector<std::string> continuation;  // lines after the entry line
};

inline std::vector<Entry> entries() {
    return {
        {"2026-12-19", "09:00:00", "001", "INFO", "main", "OrderService", "Starting", {}},
        {"2026-12-19",
         "09:00:01",
         "002",
         "ERROR",
         "main",
         "OrderService",
         "Disk 3 full",
         {"java.lang.IllegalStateException: disk 3", "\tat com.acme.Disk.write(Disk.java:42)"}},
        {"2026-12-19", "09:00:02", "100", "WARN", "worker-3", "Gateway", "Slow call 120 ms", {}},
        {"2026-12-19", "09:00:03", "250", "DEBUG", "worker-3", "Gateway", "detail", {"  dropped"}},
        {"2026-12-20",
         "10:00:00",
         "000",
         "ERROR",
         "io-7",
         "OrderService",
         "Disk 12 full",
         {"\tat com.acme.Disk.flush(Disk.java:7)"}},
        {"2026-12-20", "10:00:01", "999", "FATAL", "main", "Boot", "Out of memory", {}},
        {"2026-12-20", "10:00:02", "500", "NOTE", "main", "Boot", "odd level", {}},
        {"2026-12-20",
         "10:00:03",
         "007",
         "WARN",
         "http-nio-8080-exec-1",
         "Gateway",
         "Slow call 7 ms",
         {}},
    };
}

inline std::string padRight(const std::string& s, size_t width) {
    return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}
inline std::string padLeft(const std::string& s, size_t width) {
    return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

inline std::string pythonLevel(const std::string& level) {
    return level == "WARN" ? "WARNING" : level == "FATAL" ? "CRITICAL" : level;
}

inline std::string jsonString(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\t') {
            out += "\\t";
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// The entry line of e in a layout; the continuation lines follow it as they are in every
// layout (for jsonl they are lines that are not JSON).
inline std::string entryLine(const std::string& layout, const Entry& e) {
    const std::string stamp = e.day + " " + e.time;
    if (layout == "default") {
        return stamp + "," + e.millis + " [" + e.level + "] [" + e.thread + "] [" + e.logger +
               "] - " + e.message;
    }
    if (layout == "log4j") {
        return stamp + "," + e.millis + " " + padRight(e.level, 5) + " [" + e.thread + "] " +
               e.logger + " - " + e.message;
    }
    if (layout == "logback") {
        return stamp + "." + e.millis + " [" + e.thread + "] " + padRight(e.level, 5) + " " +
               e.logger + " - " + e.message;
    }
    if (layout == "spring") {
        return e.day + "T" + e.time + "." + e.millis + "Z " + padLeft(e.level, 5) + " 4242 --- [" +
               padLeft(e.thread, 15) + "] " + padRight(e.logger, 40) + " : " + e.message;
    }
    if (layout == "python") {
        return stamp + "," + e.millis + " - " + e.logger + " - " + pythonLevel(e.level) + " - " +
               e.message;
    }
    // jsonl, with lower-case level words and the fields in another order.
    std::string level = pythonLevel(e.level);
    for (char& c : level) {
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return "{\"level\":" + jsonString(level) + ",\"@timestamp\":\"" + e.day + "T" + e.time + "." +
           e.millis + "Z\",\"thread_name\":" + jsonString(e.thread) +
           ",\"logger_name\":" + jsonString(e.logger) + ",\"message\":" + jsonString(e.message) +
           ",\"mdc\":{\"id\":[1,2.5e3,true,null]}}";
}

inline std::string content(const std::string& layout) {
    std::string text;
    for (const Entry& e : entries()) {
        text += entryLine(layout, e) + "\n";
        for (const std::string& line : e.continuation) {
            text += line + "\n";
        }
    }
    return text;
}

}  // namespace layoutfixture
