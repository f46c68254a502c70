#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/records/EntryParser.h"
#include "core/input/File.h"
#include "core/records/TextArena.h"

class LinePattern;

// How one line of a log splits into time, level, thread, process and message, and which lines
// are continuation lines. The default layout reads lines exactly as the
// entry parser always has, through the same code. The other layouts map level words onto the
// titles case-insensitively (WARNING is WARN, CRITICAL and SEVERE are FATAL, ERR is ERROR;
// INFO, DEBUG, TRACE, FINE and NOTICE are dropped; any other word is an unknown level) and
// date a line by the UTC day of its timestamp, converted from its zone.
class Layout {
  public:
    enum class Kind : uint8_t { standard, pattern, json, logfmt };

    // The default layout.
    Layout();

    // "default", "log4j", "logback", "spring", "python", "jsonl", "logfmt".
    static const std::vector<std::string>& presetNames();
    static std::optional<Layout> preset(std::string_view name);
    // A layout from a conversion pattern; its name is the pattern.
    static std::optional<Layout> fromPattern(std::string_view pattern, std::string& error);
    // A preset by name, or else a conversion pattern.
    static std::optional<Layout> fromText(std::string_view text, std::string& error);

    const std::string& name() const { return name_; }
    // The conversion pattern it reads (a description for jsonl and logfmt).
    const std::string& pattern() const { return pattern_; }
    Kind kind() const { return kind_; }
    bool isStandard() const { return kind_ == Kind::standard; }
    bool isPreset() const { return preset_; }
    bool hasThread() const { return hasThread_; }
    // Whether its lines carry a level at all. A file read with a layout that has none lists
    // every entry by itself ("All levels"): otherwise nothing of it could be listed.
    bool hasLevel() const { return hasLevel_; }

    // Sorts one line as the entry parser does. For the default layout this is classifyLine.
    // Texts that the line does not hold as they are go into `arena`; when an occurrence's
    // trace does not start as its message (a JSON stack trace field), `trace` receives it.
    // With allLevels a line of a level that is otherwise dropped is an entry line, its
    // level "INFO", "DEBUG" or "TRACE" (quietLevel).
    LineKind classify(std::string_view line, EntryFields& fields, TextArena& arena,
                      std::string_view* trace = nullptr, bool allLevels = false) const;
    // The UTC day (its midnight) of a dated line; nothing for other lines. For the default
    // layout this is the day stamp of the day scan.
    std::optional<double> dayOf(std::string_view line) const;

    bool operator==(const Layout& other) const { return name_ == other.name_; }

  private:
    Kind kind_ = Kind::standard;
    bool preset_ = true;
    bool hasThread_ = true;
    bool hasLevel_ = true;
    std::string name_;
    std::string pattern_;
    std::shared_ptr<const LinePattern> compiled_;
};

// A level word of a layout other than the default: the title text it stands for ("ERROR",
// "WARN", "FATAL"), nothing when the line is dropped (INFO, DEBUG and the like), or the word
// itself when it is not known.
std::optional<std::string_view> layoutLevel(std::string_view word);
// The title text a level word that layoutLevel drops is listed under when every level is:
// "DEBUG" (debug, fine), "TRACE" (trace, finer, finest) or else "INFO".
std::string_view quietLevel(std::string_view word);

// How many of the given lines a layout reads as entry lines with a known level.
size_t countEntries(const Layout& layout, const std::vector<std::string_view>& lines);
// The lines detection looks at: from the start of the file, those that begin with a day
// stamp or begin as a structured line does (a "{", a logfmt pair), up to a few hundred.
std::vector<std::string_view> detectionSample(const Lines& lines);
// The preset that reads the most sample lines as entries; the default layout wins ties.
Layout detectLayout(const Lines& lines);
