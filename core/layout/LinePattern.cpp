/*
 * Compiles a log4j, logback or Python logging pattern into a list of parts, then uses that list to
 * split log lines. PatternScanner turns the text into Raw conversions and literals, checkFields
 * rejects a wrong set of fields, and LinePattern::compile builds parts_ and date_ from the rest.
 * When a line is read, readParts walks parts_ from left to right with one position in the line. A
 * field has no length of its own and ends where the literal after it is found, so compile refuses
 * a field without one. read needs the whole line to fit, while time stops at the date.
 */
#include "core/layout/LinePattern.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "core/text/Text.h"

namespace {

// Blanks between fields are spaces and tabs only. Line breaks are handled by isBlankOrBreak, which
// only the message trim uses.
bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// Plain ASCII ranges, so the result depends neither on the locale nor on the sign of char: a byte
// of a UTF-8 sequence is simply not a letter.
bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The first five values must stay first and in this order: checkFields uses them as indexes into
// an array of five counters and tests for them with `<= Word::message`.
enum class Word {
    date,
    level,
    thread,
    logger,
    message,
    skip,
    lineEnd,
    exception,
    wrapper,
    priority,
    literal
};

struct WordName {
    const char* name;
    Word word;
};

// The conversion words of log4j 2 and logback that a reader can place, and the Python
// logging attributes of "%(name)s".
const WordName WORDS[] = {
    {"d", Word::date},
    {"date", Word::date},
    {"p", Word::level},
    {"le", Word::level},
    {"level", Word::level},
    {"t", Word::thread},
    {"thread", Word::thread},
    {"c", Word::logger},
    {"lo", Word::logger},
    {"logger", Word::logger},
    {"m", Word::message},
    {"msg", Word::message},
    {"message", Word::message},
    {"X", Word::skip},
    {"mdc", Word::skip},
    {"C", Word::skip},
    {"class", Word::skip},
    {"M", Word::skip},
    {"method", Word::skip},
    {"L", Word::skip},
    {"line", Word::skip},
    {"F", Word::skip},
    {"file", Word::skip},
    {"r", Word::skip},
    {"relative", Word::skip},
    {"pid", Word::skip},
    {"processId", Word::skip},
    {"marker", Word::skip},
    {"pri", Word::priority},
    {"n", Word::lineEnd},
    {"ex", Word::exception},
    {"exception", Word::exception},
    {"throwable", Word::exception},
    {"xEx", Word::exception},
    {"wEx", Word::exception},
    {"rEx", Word::exception},
    {"clr", Word::wrapper},
    {"highlight", Word::wrapper},
    {"style", Word::wrapper},
};

// The same name can differ from the table above: "thread" is the thread field there but is skipped
// here, where "threadName" gives the thread.
const WordName PYTHON_WORDS[] = {
    {"asctime", Word::date},     {"levelname", Word::level},      {"threadName", Word::thread},
    {"name", Word::logger},      {"message", Word::message},      {"process", Word::skip},
    {"processName", Word::skip}, {"thread", Word::skip},          {"module", Word::skip},
    {"funcName", Word::skip},    {"lineno", Word::skip},          {"filename", Word::skip},
    {"pathname", Word::skip},    {"levelno", Word::skip},         {"created", Word::skip},
    {"msecs", Word::skip},       {"relativeCreated", Word::skip}, {"taskName", Word::skip},
};

// Names are compared exactly and with case, which keeps "c" (logger) apart from "C" (skipped), and
// "m" (message) apart from "M" (skipped). The two tables are never mixed, so "%(levelname)s" is
// known but "%levelname" is not.
std::optional<Word> wordNamed(std::string_view name, bool python) {
    if (python) {
        for (const WordName& w : PYTHON_WORDS) {
            if (name == w.name) {
                return w.word;
            }
        }
        return std::nullopt;
    }
    for (const WordName& w : WORDS) {
        if (name == w.name) {
            return w.word;
        }
    }
    return std::nullopt;
}

// "UTC", "GMT", "Z", or an offset such as "GMT+01:00", "+0100", "UTC-5": seconds east of UTC.
std::optional<int> zoneOffset(std::string_view zone) {
    zone = trimBlanks(zone);
    for (std::string_view prefix : {"UTC", "GMT"}) {
        if (zone.substr(0, 3) == prefix) {
            zone.remove_prefix(3);
            break;
        }
    }
    // A bare "UTC" or "GMT" is empty by now, and so is an empty option: all of them mean offset 0.
    if (zone.empty() || zone == "Z") {
        return 0;
    }
    // A zone name such as "Europe/Berlin" leaves here with nothing, which tells dateOf to look it
    // up as a named zone instead.
    if (zone[0] != '+' && zone[0] != '-') {
        return std::nullopt;
    }
    const int sign = zone[0] == '-' ? -1 : 1;
    zone.remove_prefix(1);
    int hours = 0, minutes = 0;
    size_t k = 0;
    // At most two digits belong to the hours, so "0100" splits into 01 and 00 without a colon,
    // while "5:30" stops at the colon after one digit.
    while (k < zone.size() && k < 2 && isDigit(zone[k])) {
        hours = hours * 10 + (zone[k++] - '0');
    }
    if (k == 0) {
        return std::nullopt;
    }
    if (k < zone.size() && zone[k] == ':') {
        ++k;
    }
    const size_t minuteStart = k;
    while (k < zone.size() && k < minuteStart + 2 && isDigit(zone[k])) {
        minutes = minutes * 10 + (zone[k++] - '0');
    }
    // Minutes are either absent or exactly two digits, and nothing may follow them. "+100" is
    // refused: it reads as 10 hours and a single minute digit.
    if (k != zone.size() || (k != minuteStart && k != minuteStart + 2) || hours > 23 ||
        minutes > 59) {
        return std::nullopt;
    }
    // The sign covers hours and minutes together: "-05:30" gives -(5 * 3600 + 30 * 60) = -19800.
    return sign * (hours * 3600 + minutes * 60);
}

// One piece of the pattern before it is compiled. Each brace pair adds one option in order, so
// "%d{HH:mm}{UTC}" has the options "HH:mm" and "UTC".
struct Raw {
    Word word;
    std::string literal;  // for literal parts
    std::vector<std::string> options;
    std::string shown;  // as written, for messages
};

// Messages name a field by its short log4j form whatever the pattern used, so two "%(message)s"
// are reported as "%m".
const char* fieldName(Word w) {
    switch (w) {
        case Word::date:
            return "%d";
        case Word::level:
            return "%p";
        case Word::thread:
            return "%t";
        case Word::logger:
            return "%c";
        case Word::message:
            return "%m";
        default:
            return "";
    }
}

constexpr const char* ONLY_ENDS_AFTER_END =
    "only %n or %ex may follow %n or %ex at the end of the pattern";

// Reads a pattern into its conversions and literal texts, in order; a %n or %ex ends it,
// and wrappers such as %clr(...) leave only what they wrap. Every step that meets something
// wrong says why in `error` and returns false.
class PatternScanner {
  public:
    // Keeps a view of the pattern and a reference to the error text, so both must outlive the
    // scanner. A scanner serves for one scan, which moves its result out.
    PatternScanner(std::string_view pattern, std::string& error)
        : pattern_(pattern), error_(error) {}

    std::optional<std::vector<Raw>> scan() {
        while (i_ < pattern_.size()) {
            const char c = pattern_[i_];
            // A ')' closes a wrapper only while one is open; otherwise it is ordinary text, as in
            // "(%t)". Each of the three steps moves i_ forward itself when it succeeds, which is
            // what ends the loop.
            const bool ok = c == ')' && wrappers_ > 0 ? closeWrapper()
                            : c != '%'                ? literalCharacter(c)
                                                      : conversion();
            if (!ok) {
                return std::nullopt;
            }
        }
        if (wrappers_ > 0) {
            error_ = "a '(' in the pattern is not closed";
            return std::nullopt;
        }
        // Text gathered after a %n or %ex is not flushed here, so blanks that close a pattern such
        // as "%m%n " leave no literal behind.
        if (!ended_) {
            flush();
        }
        return std::move(raws_);
    }

  private:
    bool fail(std::string why) {
        error_ = std::move(why);
        return false;
    }

    // Literal text is gathered until the next conversion.
    void flush() {
        if (!literal_.empty()) {
            raws_.push_back({Word::literal, literal_, {}, "the text '" + literal_ + "'"});
            literal_.clear();
        }
    }

    // The end of %clr(...) and the like; its options go with it.
    bool closeWrapper() {
        // The gathered text is deliberately not flushed here, nor where a wrapper opens. In
        // "%clr([%t]) : " the "]" and the " : " join into the one literal "] : ", and compile
        // looks only at the single piece after a field to find its end.
        --wrappers_;
        ++i_;
        while (i_ < pattern_.size() && pattern_[i_] == '{') {
            const size_t close = pattern_.find('}', i_);
            if (close == std::string_view::npos) {
                return fail("a '{' after ')' is not closed");
            }
            i_ = close + 1;
        }
        return true;
    }

    bool literalCharacter(char c) {
        if (ended_ && !isBlank(c)) {
            return fail(ONLY_ENDS_AFTER_END);
        }
        literal_.push_back(c);
        ++i_;
        return true;
    }

    // At a '%': a percent sign, or a conversion with its modifiers and options.
    bool conversion() {
        if (i_ + 1 == pattern_.size()) {
            return fail("the pattern ends with a lone '%'");
        }
        // "%%" joins the surrounding literal text as one percent sign and does not split it.
        if (pattern_[i_ + 1] == '%') {
            literal_.push_back('%');
            i_ += 2;
            return true;
        }
        // The character after the '%' alone decides the style, so one pattern may mix both kinds
        // of conversion.
        const bool python = pattern_[i_ + 1] == '(';
        size_t j = i_ + 1;
        std::string_view name;
        if (!readName(python, j, name)) {
            return false;
        }
        const std::optional<Word> word = wordNamed(name, python);
        // Modifiers and options are left out of the text used in messages: "%-5level" is shown as
        // "%level".
        const std::string shown = python ? "%(" + std::string(name) + ")" : "%" + std::string(name);
        if (!word) {
            return fail("unknown conversion " + shown);
        }
        std::vector<std::string> options;
        // Only the log4j and logback form takes options. A '{' after a Python conversion is
        // literal text.
        while (!python && j < pattern_.size() && pattern_[j] == '{') {
            const size_t close = pattern_.find('}', j);
            if (close == std::string_view::npos) {
                return fail("the '{' after " + shown + " is not closed");
            }
            options.emplace_back(pattern_.substr(j + 1, close - j - 1));
            j = close + 1;
        }
        // i_ must move past the options before place runs, because place looks at i_ for the '('
        // of a wrapper.
        i_ = j;
        return place(*word, std::move(options), shown);
    }

    // The name of the conversion that starts at i_, from `j` (just after the '%') on, with the
    // format modifiers before it (log4j) or after it (Python); `j` ends after them.
    bool readName(bool python, size_t& j, std::string_view& name) {
        // For "%-5level" the modifiers "-5" are passed first and the letters after them are the
        // name. For "%(levelname)-8s" the name stands in the parentheses, then "-8" is passed and
        // the type letter "s" is consumed, so that it does not become literal text.
        const size_t start = i_;
        if (python) {
            const size_t close = pattern_.find(')', j);
            if (close == std::string_view::npos) {
                return fail("'%(' at position " + std::to_string(start) + " is not closed by ')'");
            }
            name = pattern_.substr(j + 1, close - j - 1);
            j = close + 1;
        }
        j = skipModifiers(j);
        if (python) {
            if (j >= pattern_.size() || !isLetter(pattern_[j])) {
                return fail("'%(" + std::string(name) + ")' needs a type such as 's' after it");
            }
            ++j;
            return true;
        }
        const size_t wordStart = j;
        // The name takes every letter that follows, so a letter directly after a conversion
        // becomes part of its name: "%mx" asks for "mx" and is unknown.
        while (j < pattern_.size() && isLetter(pattern_[j])) {
            ++j;
        }
        name = pattern_.substr(wordStart, j - wordStart);
        if (name.empty()) {
            return fail("'%' at position " + std::to_string(start) +
                        " is not followed by a conversion name such as %d, %p or %m");
        }
        return true;
    }

    // Format modifiers (padding and truncation) change nothing for a reader.
    size_t skipModifiers(size_t j) const {
        // Accepts an optional '-', digits, then optionally '.', another '-' and digits: "-5",
        // "20.20" or "-40.-39". Each part may be missing, in which case j stays where it was.
        const auto digits = [&] {
            while (j < pattern_.size() && isDigit(pattern_[j])) {
                ++j;
            }
        };
        if (j < pattern_.size() && pattern_[j] == '-') {
            ++j;
        }
        digits();
        if (j < pattern_.size() && pattern_[j] == '.') {
            ++j;
            if (j < pattern_.size() && pattern_[j] == '-') {
                ++j;
            }
            digits();
        }
        return j;
    }

    // What a conversion read does: opens a wrapper, ends the pattern, or is a field.
    bool place(Word word, std::vector<std::string> options, const std::string& shown) {
        // A wrapper adds no piece of its own; it only raises the count that closeWrapper lowers.
        // Its contents are then scanned like the rest of the pattern.
        if (word == Word::wrapper) {
            if (i_ >= pattern_.size() || pattern_[i_] != '(') {
                return fail(shown + " needs its contents in parentheses");
            }
            ++wrappers_;
            ++i_;
            return true;
        }
        // The end leaves no piece in raws_ either, so in "%m%n" the message is the last piece, as
        // endsAfterMessage expects.
        if (word == Word::lineEnd || word == Word::exception) {
            flush();
            ended_ = true;
            return true;
        }
        if (ended_) {
            return fail(ONLY_ENDS_AFTER_END);
        }
        // The text before the conversion has to be stored first to keep the pieces in pattern
        // order.
        flush();
        raws_.push_back({word, {}, std::move(options), shown});
        return true;
    }

    std::string_view pattern_;
    std::string& error_;
    size_t i_ = 0;
    std::vector<Raw> raws_;
    std::string literal_;
    int wrappers_ = 0;
    bool ended_ = false;  // a %n or %ex was met: only more of those may follow
};

// Which fields there are: each at most once, and a date and a message among them.
bool checkFields(const std::vector<Raw>& raws, std::string& error) {
    std::array<int, 5> counts{};
    for (const Raw& r : raws) {
        if (r.word <= Word::message) {
            ++counts[static_cast<size_t>(r.word)];
        }
        // A priority supplies the level as well, so it shares the level's counter: "%pri" together
        // with "%p" is refused as a repeated "%p".
        if (r.word == Word::priority) {
            ++counts[static_cast<size_t>(Word::level)];
        }
    }
    for (Word w : {Word::date, Word::level, Word::thread, Word::logger, Word::message}) {
        if (counts[static_cast<size_t>(w)] > 1) {
            error = std::string(fieldName(w)) + " appears more than once";
            return false;
        }
    }
    if (counts[static_cast<size_t>(Word::date)] == 0) {
        error = "the pattern has no date (%d)";
        return false;
    }
    if (counts[static_cast<size_t>(Word::message)] == 0) {
        error = "the pattern has no message (%m)";
        return false;
    }
    return true;
}

// The date a %d reads: its format ({format}, ISO 8601 without one) and its zone ({zone}).
std::optional<TimestampFormat> dateOf(const Raw& r, const LinePattern::Options& options,
                                      std::string& error) {
    // An empty first option counts as no format, so "%d{}{UTC}" reads ISO 8601 times with UTC as
    // the default zone.
    const std::string format = r.options.empty() ? "" : r.options[0];
    TimestampFormat date = TimestampFormat::iso();
    if (!format.empty()) {
        std::string why;
        auto compiled = TimestampFormat::compile(format, why);
        if (!compiled) {
            error = "in " + r.shown + "{" + format + "}: " + why;
            return std::nullopt;
        }
        date = *compiled;
    }
    if (r.options.size() > 1) {
        // Offsets are tried before zone names, so "UTC" and "GMT+01:00" never reach the lookup of
        // named zones.
        if (const auto offset = zoneOffset(r.options[1])) {
            date.setDefaultOffset(*offset);
        } else if (auto zone = ZoneRules::named(std::string(trimBlanks(r.options[1])))) {
            date.setDefaultZone(std::move(zone));
        } else {
            error = "the time zone '" + r.options[1] +
                    "' is not known (use UTC, an offset such as GMT+01:00 or a name "
                    "such as Europe/Berlin)";
            return std::nullopt;
        }
    }
    // Without a reference time in the options the date keeps whatever it had after compiling.
    if (options.referenceTime) {
        date.setReferenceTime(*options.referenceTime);
    }
    return date;
}

// Whether the parts after a %m are only the blanks that end the pattern.
bool endsAfterMessage(const std::vector<Raw>& raws, size_t k) {
    // Blanks before the end, as in "%m %n", leave one blank literal after the message. It is
    // accepted here and then dropped, since compile stops at the message.
    return k + 1 == raws.size() || (k + 2 == raws.size() && raws[k + 1].word == Word::literal &&
                                    trimBlanks(raws[k + 1].literal).empty());
}

}  // namespace

std::optional<LinePattern> LinePattern::compile(std::string_view pattern, std::string& error,
                                                const Options& options) {
    if (trimBlanks(pattern).empty()) {
        error = "the pattern is empty";
        return std::nullopt;
    }
    const std::optional<std::vector<Raw>> raws = PatternScanner(pattern, error).scan();
    // The scanner has already filled `error` when raws is empty, so checkFields must not run then.
    if (!raws || !checkFields(*raws, error)) {
        return std::nullopt;
    }
    LinePattern out;
    for (size_t k = 0; k < raws->size(); ++k) {
        const Raw& r = (*raws)[k];
        const Raw* next = k + 1 < raws->size() ? &(*raws)[k + 1] : nullptr;
        if (r.word == Word::message) {
            if (!endsAfterMessage(*raws, k)) {
                // `next` cannot be null here: a message that is the last piece has passed
                // endsAfterMessage.
                error = "%m must come last; " + next->shown + " follows it";
                return std::nullopt;
            }
            out.parts_.push_back({Kind::message, {}});
            // The message takes the rest of the line, so nothing after it becomes a part.
            break;
        }
        if (r.word == Word::literal) {
            out.parts_.push_back(literalPart(r.literal));
            continue;
        }
        // A date needs no literal after it, because reading it also tells how many characters it
        // took.
        if (r.word == Word::date) {
            std::optional<TimestampFormat> date = dateOf(r, options, error);
            if (!date) {
                return std::nullopt;
            }
            out.date_ = std::move(*date);
            out.parts_.push_back({Kind::date, {}});
            continue;
        }
        if (r.word == Word::priority) {
            // "<34>" ends at its own ">": no literal is needed after it.
            out.hasLevel_ = true;
            out.parts_.push_back({Kind::priority, {}});
            continue;
        }
        // A field ends where the literal text after it begins.
        if (next == nullptr || next->word != Word::literal) {
            error = r.shown + (next == nullptr
                                   ? " needs literal text after it"
                                   : " and " + next->shown + " need literal text between them");
            return std::nullopt;
        }
        // What is neither level, thread nor logger by now is a skipped field. It still becomes a
        // part, since its text must be passed over to reach the next one. The option in
        // "%c{program}" asks for a trailing process number to be cut from the name.
        out.addField(r.word == Word::level    ? Kind::level
                     : r.word == Word::thread ? Kind::thread
                     : r.word == Word::logger ? Kind::logger
                                              : Kind::skip,
                     !r.options.empty() && r.options[0] == "program");
    }
    return out;
}

// Splits a literal into its core and the blanks around it, so that any run of blanks in a line
// fits one in the pattern. " - " gives the core "-" with both flags set, and " " gives an empty
// core with both set. Blanks inside the core must match exactly. The literal must not be empty,
// which flush ensures.
LinePattern::Part LinePattern::literalPart(const std::string& literal) {
    Part part{Kind::literal, std::string(trimBlanks(literal))};
    part.blankBefore = isBlank(literal.front());
    part.blankAfter = isBlank(literal.back());
    return part;
}

// The flags only ever go from false to true, so they tell whether the field occurs anywhere in the
// pattern.
void LinePattern::addField(Kind kind, bool program) {
    hasThread_ = hasThread_ || kind == Kind::thread;
    hasLogger_ = hasLogger_ || kind == Kind::logger;
    hasLevel_ = hasLevel_ || kind == Kind::level;
    Part part{kind, {}};
    part.program = kind == Kind::logger && program;
    parts_.push_back(std::move(part));
}

namespace {

// All eight bytes are equal, so the comparison works in either byte order.
constexpr uint64_t EIGHT_SPACES = 0x2020202020202020ULL;

// Padded fields leave long runs of spaces: eight at a time, then one by one.
size_t skipBlanks(std::string_view line, size_t pos) {
    // `pos` must not be past the end of the line, or the unsigned subtraction wraps around. A tab
    // makes the eight bytes differ and leaves the run to the loop below, which accepts both kinds
    // of blank.
    while (line.size() - pos >= 8) {
        uint64_t w;
        std::memcpy(&w, line.data() + pos, 8);
        if (w != EIGHT_SPACES) {
            break;
        }
        pos += 8;
    }
    while (pos < line.size() && isBlank(line[pos])) {
        ++pos;
    }
    return pos;
}

// The start of the run of blanks that ends at `end`, not before `begin`.
size_t blanksBackTo(std::string_view line, size_t begin, size_t end) {
    while (end - begin >= 8) {
        uint64_t w;
        std::memcpy(&w, line.data() + end - 8, 8);
        if (w != EIGHT_SPACES) {
            break;
        }
        end -= 8;
    }
    while (end > begin && isBlank(line[end - 1])) {
        --end;
    }
    return end;
}

bool isBlankOrBreak(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Inline trims: these run on every field of every line.
std::string_view trimmed(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && isBlank(s[b])) {
        ++b;
    }
    while (e > b && isBlank(s[e - 1])) {
        --e;
    }
    return s.substr(b, e - b);
}

// Also takes off a '\r' left at the end of a line and any line breaks around the message.
std::string_view trimmedWithBreaks(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && isBlankOrBreak(s[b])) {
        ++b;
    }
    while (e > b && isBlankOrBreak(s[e - 1])) {
        --e;
    }
    return s.substr(b, e - b);
}

// "sshd[24200]" without its "[24200]": a program's lines are one process whatever its pid.
std::string_view withoutPid(std::string_view name) {
    // The shortest name that can lose its brackets has three characters. A name that starts with
    // its only bracket, such as "[123]", is kept whole, as nothing would remain of it.
    if (name.size() < 3 || name.back() != ']') {
        return name;
    }
    const size_t open = name.rfind('[');
    if (open == std::string_view::npos || open == 0) {
        return name;
    }
    // One character that is not a digit keeps the name as it is: "worker[a1]" is not shortened.
    for (size_t k = open + 1; k + 1 < name.size(); ++k) {
        if (!isDigit(name[k])) {
            return name;
        }
    }
    return name.substr(0, open);
}

// The first place at or after `from` where `core` stands; a single character, as most
// literals of a layout are, is a memchr.
size_t findCore(std::string_view line, std::string_view core, size_t from) {
    if (core.size() == 1) {
        // Fields are short, padded ones too: a plain loop finds most delimiters before a
        // call to memchr would have set up.
        const size_t near = std::min(line.size(), from + 48);
        for (size_t i = from; i < near; ++i) {
            if (line[i] == core[0]) {
                return i;
            }
        }
        from = near;
        if (from >= line.size()) {
            return std::string_view::npos;
        }
        const void* hit = std::memchr(line.data() + from, core[0], line.size() - from);
        return hit ? static_cast<size_t>(static_cast<const char*>(hit) - line.data())
                   : std::string_view::npos;
    }
    return line.find(core, from);
}

}  // namespace

// Matches the parts in order, with `pos` at the first character not yet read. It returns false at
// the first part that does not fit, and fields found before that stay in `out`. With dateOnly it
// returns at the date and leaves everything after it unchecked.
bool LinePattern::readParts(std::string_view line, Fields& out, bool dateOnly) const {
    size_t pos = 0;
    // A field has already found the literal after it, with the blanks before it.
    bool atCore = false;
    const size_t count = parts_.size();
    for (size_t k = 0; k < count; ++k) {
        const Part& part = parts_[k];
        switch (part.kind) {
            case Kind::literal: {
                if (atCore) {
                    atCore = false;
                } else if (part.blankBefore || part.core.empty()) {
                    const size_t after = skipBlanks(line, pos);
                    if (after == pos) {
                        return false;
                    }
                    pos = after;
                }
                const size_t n = part.core.size();
                if (line.size() - pos < n) {
                    return false;
                }
                for (size_t j = 0; j < n; ++j) {
                    if (line[pos + j] != part.core[j]) {
                        return false;
                    }
                }
                pos += part.core.size();
                // Blanks after the core are needed only if the line goes on, so an entry with an
                // empty message still fits when its trailing blank was stripped.
                if (part.blankAfter && !part.core.empty() && pos < line.size()) {
                    const size_t after = skipBlanks(line, pos);
                    if (after == pos) {
                        return false;
                    }
                    pos = after;
                }
                continue;
            }
            case Kind::date: {
                const auto read = date_.read(line.substr(pos));
                if (!read) {
                    return false;
                }
                out.time = read->time;
                // The parts before the date have matched by now; the day scan needs no more than
                // this.
                if (dateOnly) {
                    return true;
                }
                pos += read->length;
                continue;
            }
            case Kind::message:
                out.message = trimmedWithBreaks(line.substr(std::min(pos, line.size())));
                return true;
            case Kind::priority: {
                size_t end = pos;
                if (end >= line.size() || line[end] != '<') {
                    return false;
                }
                ++end;
                // Takes one to three digits: for "<34>" at 0, `end` runs from 1 to 3, where the
                // '>' must stand. "<>" and "<1234>" are refused.
                while (end < line.size() && end - pos <= 3 && isDigit(line[end])) {
                    ++end;
                }
                if (end == pos + 1 || end >= line.size() || line[end] != '>') {
                    return false;
                }
                // The level keeps its angle brackets, the form in which levelWord knows a
                // priority.
                out.level = line.substr(pos, end + 1 - pos);
                pos = end + 1;
                continue;
            }
            case Kind::level:
            case Kind::thread:
            case Kind::logger:
            case Kind::skip: {
                const size_t begin = skipBlanks(line, pos);
                // The compiler puts a literal after every field.
                const Part& next = parts_[k + 1];
                size_t end = std::string_view::npos;
                // When only blanks follow, the field ends at the first one and so cannot contain
                // blanks itself. It cannot be empty either, since `begin` is past the leading
                // blanks.
                if (next.core.empty()) {
                    for (size_t q = begin; q < line.size(); ++q) {
                        if (isBlank(line[q])) {
                            end = q;
                            break;
                        }
                    }
                } else {
                    for (size_t q = findCore(line, next.core, begin); q != std::string_view::npos;
                         q = findCore(line, next.core, q + 1)) {
                        // A core that needs a blank before it is skipped where it has none. With
                        // "%t - %m" the line "http-nio-8080 - Started" has a '-' at 4 and 8, both
                        // inside the name; the one at 14 follows a blank and ends the thread
                        // "http-nio-8080". The test on `begin` comes first and also rules out an
                        // empty field.
                        if (!next.blankBefore || (q > begin && isBlank(line[q - 1]))) {
                            end = q;
                            break;
                        }
                    }
                }
                if (end == std::string_view::npos) {
                    return false;
                }
                size_t valueEnd = end;
                if (next.blankBefore && !next.core.empty()) {
                    // The blanks before the literal belong to it, and are known to be there.
                    valueEnd = blanksBackTo(line, begin, end);
                    atCore = true;
                }
                // Padding can still be left when the literal has no blank before it: in "[INFO ]"
                // read by "[%-5p]" the value becomes "INFO".
                const std::string_view value = trimmed(line.substr(begin, valueEnd - begin));
                if (part.kind == Kind::level) {
                    out.level = value;
                } else if (part.kind == Kind::thread) {
                    out.thread = value;
                } else if (part.kind == Kind::logger) {
                    out.logger = part.program ? withoutPid(value) : value;
                }
                // The literal itself is not consumed here; the next round checks it and moves past
                // it.
                pos = end;
                continue;
            }
        }
    }
    return !dateOnly;
}

bool LinePattern::read(std::string_view line, Fields& out) const {
    // Clearing first keeps values of an earlier line out of fields this pattern does not have.
    // After a false result `out` may be partly filled and should not be used.
    out = Fields{};
    return readParts(withoutByteOrderMark(line), out, false);
}

std::optional<double> LinePattern::time(std::string_view line) const {
    // A byte order mark would stand before the first part and keep the first line of a file from
    // matching, so read and time both remove it.
    line = withoutByteOrderMark(line);
    // Every preset starts with its date: the day scan then reads nothing else.
    if (parts_.front().kind == Kind::date) {
        if (const auto read = date_.read(line)) {
            return read->time;
        }
        return std::nullopt;
    }
    Fields fields;
    if (!readParts(line, fields, true)) {
        return std::nullopt;
    }
    return fields.time;
}
