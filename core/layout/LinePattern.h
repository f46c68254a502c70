#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/layout/Timestamp.h"

// A line layout written as a log4j/logback conversion pattern, compiled into the steps that
// read one line: "%d{yyyy-MM-dd HH:mm:ss,SSS} %-5p [%t] %c - %m".
//
// Understood: %d / %date with an optional {format} and {zone}; %p / %le / %level;
// %t / %thread; %c / %lo / %logger; %m / %msg / %message (the rest of the line); fields that
// are read and dropped (%X{key} / %mdc, %C / %class, %M / %method, %L / %line, %F / %file,
// %r / %relative, %pid / %processId, %marker); %n and %ex / %throwable (ignored at the end);
// %pri, a syslog priority "<34>" as the level; %c{program}, a logger without the "[pid]"
// after it ("sshd[24200]" is "sshd"); dates %d{UNIX} and %d{UNIX_MILLIS}, seconds or
// milliseconds since 1970;
// %% for a percent sign; format modifiers such as %-5p, %5p, %-40.40logger; options such as
// %logger{36}. Every other character is literal text.
//
// Reading a line: the date reads by its format, literal text must match where it stands
// (its leading and trailing blanks each match one or more blanks), and a field takes
// everything up to the next literal text, blanks trimmed, so padded fields read as
// themselves. A field therefore needs literal text after it, and the message comes last.
class LinePattern {
  public:
    struct Options {
        // A pattern without a level is read too (a layout inferred from a file without one).
        bool levelOptional = false;
        // The file's last change, which dates year-less times (seconds since 1970).
        std::optional<double> referenceTime;
    };
    // Gives the compiled pattern, or nothing with `error` saying what is wrong.
    static std::optional<LinePattern> compile(std::string_view pattern, std::string& error,
                                              const Options& options);
    static std::optional<LinePattern> compile(std::string_view pattern, std::string& error) {
        return compile(pattern, error, Options{});
    }

    struct Fields {
        double time = 0;
        std::string_view level;    // trimmed of blanks; empty when the pattern has none
        std::string_view thread;   // trimmed of blanks
        std::string_view logger;   // trimmed of blanks
        std::string_view message;  // trimmed of blanks and line breaks
    };
    // Whether the whole line reads as the pattern.
    bool read(std::string_view line, Fields& out) const;
    // The timestamp alone: reads the line only as far as the date.
    std::optional<double> time(std::string_view line) const;

    bool hasThread() const { return hasThread_; }
    bool hasLogger() const { return hasLogger_; }
    bool hasLevel() const { return hasLevel_; }
    const TimestampFormat& date() const { return date_; }
    void setReferenceTime(double reference) { date_.setReferenceTime(reference); }
    void setYearSpans(std::shared_ptr<const YearSpans> spans) {
        date_.setYearSpans(std::move(spans));
    }

  private:
    enum class Kind : uint8_t { literal, date, level, thread, logger, skip, message, priority };
    struct Part {
        Kind kind;
        std::string core;  // a literal without its leading and trailing blanks
        bool blankBefore = false;
        bool blankAfter = false;
        bool program = false;  // a logger that drops a "[pid]" at its end
    };
    // A literal text, its blanks at either end kept as whether it has them.
    static Part literalPart(const std::string& literal);
    // A field read up to the literal text after it; `program`: a logger's {program} option.
    void addField(Kind kind, bool program);
    // Reads parts [0, end); stops after the date when dateOnly is set.
    bool readParts(std::string_view line, Fields& out, bool dateOnly) const;

    std::vector<Part> parts_;
    TimestampFormat date_;
    bool hasThread_ = false;
    bool hasLogger_ = false;
    bool hasLevel_ = false;
};
