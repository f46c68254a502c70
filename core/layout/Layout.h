#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/input/File.h"
#include "core/records/LineKind.h"
#include "core/records/TextArena.h"

class LinePattern;

// How one line of a log splits into time, level, thread, process and message, and which lines
// are continuation lines. The default layout reads lines exactly as the
// entry parser always has, through the same code. The other layouts map level words onto the
// titles through levelWord (trace, debug and info lines are dropped; any other word is an
// unknown level) and date a line by the UTC day of its timestamp, converted from its zone.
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
    // A preset by name, or else a conversion pattern; "inferred PATTERN" is an inferred layout.
    static std::optional<Layout> fromText(std::string_view text, std::string& error);
    // The layout inference found for a file: named "inferred " and its pattern, which may have
    // no level. `referenceTime`, the file's last change, dates year-less times.
    static std::optional<Layout> inferred(std::string_view pattern, double referenceTime,
                                          std::string& error);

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
    bool isInferred() const { return inferred_; }
    // The layout of other dated lines of the same file (two programs writing one file, a
    // layout changed by an upgrade): a line this layout does not read is read by it, as an
    // entry of its own rather than a continuation line.
    const Layout* alternate() const { return alternate_.get(); }
    // For a layout whose times have no year: walks the file's lines from the end, which are of
    // the year of `referenceTime` (the file's last change, or the year before for dates after
    // it), and steps back one year wherever the months run backwards (December after January).
    void findYears(const Lines& lines, double referenceTime);
    void setAlternate(Layout other) {
        alternate_ = std::make_shared<const Layout>(std::move(other));
    }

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
    LineKind classifyOwn(std::string_view line, EntryFields& fields, TextArena& arena,
                         std::string_view* trace, bool allLevels) const;
    std::optional<double> dayOfOwn(std::string_view line) const;

    Kind kind_ = Kind::standard;
    bool preset_ = true;
    bool inferred_ = false;
    bool hasThread_ = true;
    bool hasLevel_ = true;
    std::string name_;
    std::string pattern_;
    std::shared_ptr<const LinePattern> compiled_;
    std::shared_ptr<const Layout> alternate_;
};

// The levels that level words stand for, from the least to the most severe.
enum class LevelWord : uint8_t { trace, debug, info, warn, error, fatal };

// The level of a level word in any of its common spellings, in any case, padded: TRACE, VRB, FINEST
// and FINER are trace; DEBUG, DBG, FINE and CONFIG debug; INFO, INF and NOTICE info; WARN, WARNING
// and WRN warn; ERROR, ERR, EROR, SEVERE and FAIL error; FATAL, FTL, CRITICAL, CRIT, ALERT, EMERG,
// EMERGENCY and PANIC fatal; .NET's trce, dbug, info, warn, fail and crit; logcat's letters V D I W
// E F A; the numbers of pino and bunyan (10 to 60) and syslog's severities (0 to 7), also as a
// priority "<34>"; the level after a module in "core:error". Nothing for any other word. Every
// reader of a level calls this.
std::optional<LevelWord> levelWord(std::string_view word);
// "TRACE", "DEBUG", "INFO", "WARN", "ERROR", "FATAL".
std::string_view levelName(LevelWord level);

// A level word of a layout other than the default: the title text it stands for ("ERROR",
// "WARN", "FATAL"), nothing when the line is dropped (trace, debug and info levels), or the
// word itself when it is not known.
std::optional<std::string_view> layoutLevel(std::string_view word);
// The title text a level word that layoutLevel drops is listed under when every level is:
// "DEBUG" (debug, fine), "TRACE" (trace, finer, finest) or else "INFO".
std::string_view quietLevel(std::string_view word);

// How many of the given lines a layout reads as entry lines with a known level (or, for a
// layout without levels, as entry lines).
size_t countEntries(const Layout& layout, const std::vector<std::string_view>& lines);
// The lines detection looks at: from the start of the file, those that begin with a day
// stamp or begin as a structured line does (a "{", a logfmt pair), up to a few hundred.
// The lines detection looks at: from the start, several places in the middle and the end of
// the file.
std::vector<std::string_view> detectionSample(const Lines& lines);

// What detection weighs: the sample, and the file's last change for year-less times.
struct DetectionInput {
    std::vector<std::string_view> sample;
    double referenceTime = 0;
};
// One way of reading a file that detection tries: the layout it proposes for the sample.
using LayoutReader = std::optional<Layout> (*)(const DetectionInput& input);
// The readers in the order they are tried; an earlier one wins a tie. The presets come
// first, the default layout first among them, and inference last.
const std::vector<LayoutReader>& layoutReaders();

// The layout that reads most of the file's dated lines: a preset when one reads most of
// them (the default layout wins ties), else the layout inferred from the file, else the
// default layout. `referenceTime` is the file's last change (seconds since 1970). Unless it
// is the default layout, the dated lines it does not read are detected in the same way, and
// the layout found for them becomes its alternate.
Layout detectLayout(const Lines& lines, double referenceTime);
Layout detectLayout(const Lines& lines);
