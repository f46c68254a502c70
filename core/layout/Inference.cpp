#include "core/layout/Inference.h"

#include <algorithm>
#include <array>
#include <map>

#include "core/layout/Layout.h"
#include "core/layout/LinePattern.h"
#include "core/layout/Timestamp.h"
#include "core/text/Text.h"

namespace {

// Lines longer than this are read only as far: a header never reaches so far.
constexpr size_t MAX_LINE = 512;
// A timestamp starts within this many bytes of the line start (after a host, a file name, a
// container's prefix).
constexpr size_t MAX_PREFIX = 96;
constexpr size_t MAX_UNITS = 14;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// ---------- timestamps ----------

enum class Form : uint8_t { iso, isoBlankZone, generic, epochSeconds, epochMillis };

struct Candidate {
    const char* format;  // as TimestampFormat reads it
    Form form;
};

// Tried in this order at each place of a line; the first that reads dates the line there.
const Candidate CANDIDATES[] = {
    {"yyyy-MM-dd HH:mm:ss Z", Form::isoBlankZone},
    {"yyyy-MM-dd HH:mm:ss", Form::iso},
    {"yyyy-MM-dd-HH.mm.ss.SSSSSS", Form::generic},
    {"yyyy/MM/dd HH:mm:ss", Form::generic},
    {"yyyy.MM.dd HH:mm:ss", Form::generic},
    {"yyyyMMdd-HH:mm:ss:SSS", Form::generic},
    {"yyyyMMdd HH:mm:ss", Form::generic},
    {"dd-MMM-yyyy HH:mm:ss", Form::generic},
    {"dd/MMM/yyyy:HH:mm:ss Z", Form::generic},
    {"dd/MMM/yyyy HH:mm:ss", Form::generic},
    {"dd MMM yyyy HH:mm:ss", Form::generic},
    {"yy/MM/dd HH:mm:ss", Form::generic},
    {"yyMMdd HHmmss", Form::generic},
    {"EEE MMM d HH:mm:ss.SSSSSS yyyy", Form::generic},
    {"MMM d, yyyy h:mm:ss a", Form::generic},
    {"MMM d yyyy HH:mm:ss", Form::generic},
    {"MMM d HH:mm:ss", Form::generic},
    {"MM-dd HH:mm:ss.SSS", Form::generic},
    {"MM.dd HH:mm:ss", Form::generic},
    {"UNIX_MILLIS", Form::epochMillis},
    {"UNIX", Form::epochSeconds},
};
constexpr size_t CANDIDATE_COUNT = std::size(CANDIDATES);

const std::vector<TimestampFormat>& candidateFormats(double referenceTime) {
    thread_local std::vector<TimestampFormat> formats;
    if (formats.empty()) {
        for (const Candidate& c : CANDIDATES) {
            std::string error;
            formats.push_back(*TimestampFormat::compile(c.format, error));
        }
    }
    for (TimestampFormat& f : formats) {
        f.setReferenceTime(referenceTime);
    }
    return formats;
}

// Epoch times only count between 2000 and 2100, and stand alone as a word.
bool plausible(const Candidate& c, double time, std::string_view rest) {
    if (c.form == Form::epochSeconds || c.form == Form::epochMillis) {
        if (time < 946684800.0 || time > 4102444800.0) {
            return false;
        }
    }
    return rest.empty() || !(isLetter(rest[0]) || isDigit(rest[0]));
}

bool opensField(char c) {
    return c == ' ' || c == '\t' || c == '[' || c == '(' || c == '<' || c == '>' || c == '|' ||
           c == ',' || c == '"' || c == '=';
}

struct Stamp {
    size_t candidate = 0;
    size_t start = 0;
    size_t length = 0;
};

std::optional<Stamp> findStamp(std::string_view line, const std::vector<TimestampFormat>& formats) {
    const size_t limit = std::min(line.size(), MAX_PREFIX);
    for (size_t p = 0; p < limit; ++p) {
        if (p > 0 && !opensField(line[p - 1])) {
            continue;
        }
        if (!isDigit(line[p]) && !isLetter(line[p])) {
            continue;
        }
        const std::string_view text = line.substr(p);
        for (size_t k = 0; k < CANDIDATE_COUNT; ++k) {
            const auto read = formats[k].read(text);
            if (read && read->length > 0 &&
                plausible(CANDIDATES[k], read->time, text.substr(read->length))) {
                return Stamp{k, p, read->length};
            }
        }
    }
    return std::nullopt;
}

bool fieldChar(char c) {
    return !(isBlank(c) || c == '[' || c == ']' || c == '<' || c == '>' || c == '(' || c == ')' ||
             c == '|' || c == ',' || c == '"' || c == '=');
}

// The shape of the text before a timestamp: each run of field characters is "F", blanks one
// " ", other characters themselves. "- " and "KERNDTLB " are both "F ".
std::string prefixShape(std::string_view prefix) {
    std::string shape;
    for (size_t i = 0; i < prefix.size();) {
        if (fieldChar(prefix[i])) {
            while (i < prefix.size() && fieldChar(prefix[i])) {
                ++i;
            }
            shape += 'F';
        } else if (isBlank(prefix[i])) {
            while (i < prefix.size() && isBlank(prefix[i])) {
                ++i;
            }
            shape += ' ';
        } else {
            shape += prefix[i++];
        }
    }
    return shape;
}

// The runs of field characters of a prefix, in order.
std::vector<std::string_view> prefixFields(std::string_view prefix) {
    std::vector<std::string_view> out;
    for (size_t i = 0; i < prefix.size();) {
        if (!fieldChar(prefix[i])) {
            ++i;
            continue;
        }
        const size_t start = i;
        while (i < prefix.size() && fieldChar(prefix[i])) {
            ++i;
        }
        out.push_back(prefix.substr(start, i - start));
    }
    return out;
}

// The date format as a pattern shows it, from the text of the first line it read.
std::string shownFormat(const Candidate& c, std::string_view text, size_t length) {
    if (c.form == Form::epochSeconds || c.form == Form::epochMillis) {
        return c.format;
    }
    std::string format = c.format;
    if (c.form == Form::iso || c.form == Form::isoBlankZone) {
        if (text.size() > 10 && text[10] == 'T') {
            format = "yyyy-MM-dd'T'HH:mm:ss";
        } else {
            format = "yyyy-MM-dd HH:mm:ss";
        }
        size_t pos = 19;
        if (pos + 1 < text.size() && (text[pos] == '.' || text[pos] == ',') &&
            isDigit(text[pos + 1])) {
            format += text[pos++];
            while (pos < text.size() && isDigit(text[pos]) && format.size() < 40) {
                format += 'S';
                ++pos;
            }
        }
        if (c.form == Form::isoBlankZone) {
            return format + " Z";
        }
        if (pos < text.size() && text[pos] == 'Z') {
            format += "XXX";
        } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
            const std::string_view zone = text.substr(pos);
            format += zone.size() >= 6 && zone[3] == ':' ? "XXX" : zone.size() >= 5 ? "XX" : "X";
        }
        return format;
    }
    // A fraction that the form reads without naming it is shown as the line has it; one that
    // it names but the line lacks is left out.
    const std::string_view matched = text.substr(0, length);
    const size_t named = format.find(".S");
    const size_t dot = matched.find_last_of(".,");
    const bool lineHasFraction =
        dot != std::string_view::npos && dot + 1 < matched.size() &&
        std::all_of(matched.begin() + static_cast<std::ptrdiff_t>(dot) + 1, matched.end(), isDigit);
    if (named != std::string::npos) {
        if (c.form == Form::generic && format.find(" yyyy") != std::string::npos &&
            matched.find('.') == std::string_view::npos) {
            format.erase(named, format.find(' ', named) - named);
        }
        return format;
    }
    if (format.size() >= 2 && format.compare(format.size() - 2, 2, "ss") == 0 && lineHasFraction) {
        format += matched[dot];
        format += std::string(matched.size() - dot - 1, 'S');
    }
    return format;
}

// ---------- the fields after the timestamp ----------

enum class UnitType : uint8_t { word, bracket, separator };

struct Unit {
    UnitType type;
    std::string_view text;  // a bracket's contents, without the brackets
    size_t blanksBefore = 0;
    bool tabBefore = false;
};

bool separatorChar(char c) {
    return c == '-' || c == '|' || c == ':' || c == ',' || c == '>' || c == '=' || c == '*' ||
           c == '#' || c == '~';
}

std::vector<Unit> tokenize(std::string_view rest) {
    std::vector<Unit> units;
    size_t pos = 0;
    while (pos < rest.size() && units.size() < MAX_UNITS) {
        size_t blanks = 0;
        bool tab = false;
        while (pos < rest.size() && isBlank(rest[pos])) {
            tab = tab || rest[pos] == '\t';
            ++pos;
            ++blanks;
        }
        if (pos >= rest.size()) {
            break;
        }
        if (rest[pos] == '[') {
            int depth = 0;
            size_t end = pos;
            for (; end < rest.size(); ++end) {
                if (rest[end] == '[') {
                    ++depth;
                } else if (rest[end] == ']' && --depth == 0) {
                    break;
                }
            }
            if (end < rest.size()) {
                units.push_back(
                    {UnitType::bracket, rest.substr(pos + 1, end - pos - 1), blanks, tab});
                pos = end + 1;
                continue;
            }
        }
        if (rest[pos] == '|') {
            units.push_back({UnitType::separator, rest.substr(pos, 1), blanks, tab});
            ++pos;
            continue;
        }
        size_t end = pos;
        while (end < rest.size() && !isBlank(rest[end]) && rest[end] != '|') {
            ++end;
        }
        const std::string_view word = rest.substr(pos, end - pos);
        const bool separator =
            word.size() <= 4 && std::all_of(word.begin(), word.end(), separatorChar);
        units.push_back({separator ? UnitType::separator : UnitType::word, word, blanks, tab});
        pos = end;
    }
    return units;
}

bool numeric(std::string_view w) {
    if (w.empty() || !isDigit(w[0])) {
        return false;
    }
    for (char c : w) {
        if (!isDigit(c) && c != '.' && c != ':' && c != '#' && c != '-' && c != '/') {
            return false;
        }
    }
    return true;
}

bool dottedName(std::string_view w) {
    bool dot = false, letter = false;
    for (char c : w) {
        if (c == '.') {
            dot = true;
        } else if (isLetter(c)) {
            letter = true;
        } else if (!isDigit(c) && c != '_' && c != '$') {
            return false;
        }
    }
    return dot && letter && w.front() != '.' && w.back() != '.';
}

// A word that is the same on every line and is read as literal text: a zone's name or a
// short tag in capitals ("UTC", "RAS"); hosts, ids and dates, the same in a sample, may differ
// in the rest of the file.
bool literalWord(std::string_view w) {
    return !w.empty() && w.size() <= 5 &&
           std::all_of(w.begin(), w.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

bool levelLike(std::string_view w) {
    if (!w.empty() && w.back() == ':') {
        w.remove_suffix(1);
    }
    if (w.empty() || w.size() > 9) {
        return false;
    }
    return std::all_of(w.begin(), w.end(), [](char c) { return isLetter(c); }) && w[0] >= 'A' &&
           w[0] <= 'Z';
}

// A level word in a text line; numbers are levels only in JSON and priorities, since a
// text line's numbers are pids, counts and the like.
bool knownLevel(std::string_view w) {
    if (!w.empty() && w.back() == ':') {
        w.remove_suffix(1);
    }
    return !w.empty() && !isDigit(w[0]) && levelWord(w).has_value();
}

struct UnitColumn {
    size_t present = 0;
    std::array<size_t, 3> types{};
    size_t level = 0, levelish = 0, number = 0, colon = 0, dotted = 0, padded = 0;
    size_t withBlank = 0;
    std::map<std::string_view, size_t> texts;
    UnitType type() const {
        return static_cast<UnitType>(std::max_element(types.begin(), types.end()) - types.begin());
    }
    size_t typeCount() const { return *std::max_element(types.begin(), types.end()); }
    std::pair<std::string_view, size_t> commonText() const {
        std::pair<std::string_view, size_t> best{{}, 0};
        for (const auto& [t, n] : texts) {
            if (n > best.second) {
                best = {t, n};
            }
        }
        return best;
    }
};

std::string escaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '%') {
            out += '%';
        }
        out += c;
    }
    return out;
}

enum class Role : uint8_t { none, literal, level, thread, logger, skip };

// How many of the lines a pattern reads.
size_t readCount(const LinePattern& pattern, const std::vector<std::string_view>& lines) {
    size_t n = 0;
    LinePattern::Fields f;
    for (std::string_view line : lines) {
        n += pattern.read(line, f);
    }
    return n;
}

// ---------- the steps of the inference ----------

// A sample line with a timestamp, where it is and the shape of the prefix before it.
struct Found {
    std::string_view line;
    Stamp stamp;
    std::string shape;
};

// The lines dated by the form and prefix shape most of the sample shares, in sample order.
struct DatedSample {
    size_t candidate = 0;
    std::string shape;
    std::vector<Found> dated;
};

// Where the timestamp is and its form: the most common (form, prefix shape) wins, if two
// lines at least share it (one will do in a sample of two lines or fewer).
std::optional<DatedSample> voteStamp(const std::vector<std::string_view>& sample,
                                     const std::vector<TimestampFormat>& formats) {
    std::vector<Found> found;
    std::map<std::pair<size_t, std::string>, size_t> votes;
    for (std::string_view raw : sample) {
        const std::string_view line = withoutByteOrderMark(raw).substr(0, MAX_LINE);
        if (line.empty() || line[0] == '{') {
            continue;
        }
        if (auto stamp = findStamp(line, formats)) {
            std::string shape = prefixShape(line.substr(0, stamp->start));
            ++votes[{stamp->candidate, shape}];
            found.push_back({line, *stamp, std::move(shape)});
        }
    }
    if (votes.empty()) {
        return std::nullopt;
    }
    const auto best =
        std::max_element(votes.begin(), votes.end(),
                         [](const auto& a, const auto& b) { return a.second < b.second; });
    if (best->second < 2 && sample.size() > 2) {
        return std::nullopt;
    }
    DatedSample out;
    out.candidate = best->first.first;
    out.shape = best->first.second;
    for (Found& f : found) {
        if (f.stamp.candidate == out.candidate && f.shape == out.shape) {
            out.dated.push_back(std::move(f));
        }
    }
    return out;
}

// The prefix: fields that are the same on every line are literal text, a "<34>" before the
// time is a syslog priority, other fields are read and dropped.
std::string prefixPattern(const DatedSample& sample) {
    const std::string& shape = sample.shape;
    std::string prefix;
    std::vector<std::vector<std::string_view>> fields;
    for (const Found& f : sample.dated) {
        fields.push_back(prefixFields(f.line.substr(0, f.stamp.start)));
    }
    size_t field = 0;
    for (size_t i = 0; i < shape.size(); ++i) {
        const char c = shape[i];
        if (c != 'F') {
            prefix += c == '%' ? std::string("%%") : std::string(1, c);
            continue;
        }
        bool same = true, digits = true;
        for (const auto& fs : fields) {
            same = same && field < fs.size() && fs[field] == fields[0][field];
            digits = digits && field < fs.size() &&
                     std::all_of(fs[field].begin(), fs[field].end(), isDigit);
        }
        if (i > 0 && shape[i - 1] == '<' && i + 1 < shape.size() && shape[i + 1] == '>' && digits &&
            i == 1) {
            prefix.pop_back();  // the "<" is the priority's own
            prefix += "%pri";
            ++i;  // and so is the ">"
        } else if (same && !fields.empty() &&
                   (literalWord(fields[0][field]) || fields[0][field] == "-" ||
                    fields[0][field] == "1")) {
            prefix += escaped(fields[0][field]);
        } else {
            prefix += "%X";
        }
        ++field;
    }
    return prefix;
}

// The text after the timestamp of each line, and the pattern of what closes a bracket opened
// before it; a line whose bracket does not close soon after the time is left out.
struct AfterStamp {
    std::string afterDate;
    std::vector<std::string_view> rests;
};

// The closing bracket is looked for only where the prefix opened one.
AfterStamp textAfterStamp(const DatedSample& sample) {
    const std::string& shape = sample.shape;
    const char opener = shape.empty() ? 0 : shape.back();
    const char closer = opener == '[' ? ']' : opener == '(' ? ')' : opener == '"' ? '"' : 0;
    AfterStamp out;
    size_t closerGap = 0;  // lines with text between the time and its closing bracket
    for (const Found& f : sample.dated) {
        std::string_view rest = f.line.substr(f.stamp.start + f.stamp.length);
        if (closer != 0) {
            const size_t close = rest.find(closer);
            if (close == std::string_view::npos || close > 24) {
                continue;
            }
            closerGap += close > 0;
            rest.remove_prefix(close + 1);
        }
        out.rests.push_back(rest);
    }
    if (closer != 0) {
        out.afterDate =
            closerGap * 2 > out.rests.size() ? std::string(" %X") + closer : std::string(1, closer);
    }
    return out;
}

// The rests cut into units and counted column by column, with the shares of the lines the
// choices below ask for.
struct UnitColumns {
    std::vector<UnitColumn> columns = std::vector<UnitColumn>(MAX_UNITS);
    size_t total = 0;

    // Most: four lines in five, so that a few cut or garbled lines do not shorten the header.
    bool most(size_t n) const { return n * 5 >= total * 4; }
    bool half(size_t n) const { return n * 2 >= total; }
    bool consistent(size_t k) const {
        return k < columns.size() && most(columns[k].present) && most(columns[k].typeCount());
    }
    const UnitColumn& operator[](size_t k) const { return columns[k]; }
};

// Every line is read once: each column keeps counts, never the lines' units.
UnitColumns countUnits(const std::vector<std::string_view>& rests) {
    UnitColumns out;
    for (std::string_view rest : rests) {
        const std::vector<Unit> units = tokenize(rest);
        for (size_t k = 0; k < units.size(); ++k) {
            UnitColumn& c = out.columns[k];
            const Unit& u = units[k];
            ++c.present;
            ++c.types[static_cast<size_t>(u.type)];
            c.withBlank += u.blanksBefore > 0;
            if (c.texts.size() < 64) {
                ++c.texts[u.text];
            }
            if (u.type != UnitType::separator) {
                c.level += knownLevel(u.text);
                c.levelish += levelLike(u.text) || knownLevel(u.text);
                c.number += numeric(u.text);
                c.dotted += dottedName(u.text);
            }
            if (u.type == UnitType::word) {
                c.colon += u.text.size() > 1 && u.text.back() == ':';
            }
            if (k + 1 < units.size()) {
                c.padded += units[k + 1].blanksBefore >= 2 || units[k + 1].tabBefore;
            }
        }
        ++out.total;
    }
    return out;
}

// The level: the column with the most known level words, if half of the lines have one
// there, or a fifth when the column holds a few capitalised words only (LOG, Note).
size_t findLevelColumn(const UnitColumns& u) {
    size_t levelColumn = MAX_UNITS;
    size_t bestLevel = 0;
    for (size_t k = 0; k < 10 && k < u.columns.size(); ++k) {
        const UnitColumn& c = u[k];
        if (!u.consistent(k) || c.type() == UnitType::separator) {
            continue;
        }
        const bool words = u.half(c.level) ||
                           (c.level * 5 >= u.total && u.most(c.levelish) && c.texts.size() <= 12);
        if (words && c.level > bestLevel) {
            bestLevel = c.level;
            levelColumn = k;
        }
    }
    return levelColumn;
}

// A word ending in ":" on most lines (a logger, a program) ends the header.
// A lone ":" on most lines (Spring's " : ") ends it first: a word with a colon after it is the
// message's own ("Order 7 failed: timeout"), however many lines have one there.
size_t findColonColumn(const UnitColumns& u, size_t levelColumn) {
    for (size_t k = 0; k < 10; ++k) {
        if (u.consistent(k) && u[k].type() == UnitType::separator) {
            const auto [text, same] = u[k].commonText();
            if (text == ":" && u.most(same)) {
                break;
            }
        }
        if (k != levelColumn && u.consistent(k) && u[k].type() == UnitType::word &&
            u.most(u[k].colon)) {
            return k;
        }
    }
    return MAX_UNITS;
}

// What each column of the header is, as far as the header reaches; the level or colon column
// is forgotten when the header ends before it.
std::vector<Role> headerRoles(const UnitColumns& u, const std::string& prefix, size_t& levelColumn,
                              size_t& colonColumn) {
    const size_t anchor = std::max(levelColumn == MAX_UNITS ? 0 : levelColumn + 1,
                                   colonColumn == MAX_UNITS ? 0 : colonColumn + 1);
    std::vector<Role> roles;
    // RFC 5424: after the version and the time come the host, the application, its process
    // id and the message id.
    const bool rfc5424 = prefix == "%pri1 ";
    if (rfc5424 && u.consistent(3)) {
        roles = {Role::skip, Role::logger, Role::skip, Role::skip};
        levelColumn = colonColumn = MAX_UNITS;
    }
    for (size_t k = roles.size(); k < MAX_UNITS && !rfc5424; ++k) {
        if (!u.consistent(k)) {
            break;
        }
        const UnitColumn& c = u[k];
        const auto [text, same] = c.commonText();
        if (k == levelColumn) {
            roles.push_back(Role::level);
            continue;
        }
        if (k == colonColumn) {
            roles.push_back(u.most(c.number) ? Role::skip : Role::logger);
            break;
        }
        if (k < anchor) {
            const bool literal =
                same == u.total && (c.type() == UnitType::separator || literalWord(text));
            roles.push_back(literal ? Role::literal : Role::skip);
            continue;
        }
        const bool nextStructural =
            u.consistent(k + 1) &&
            (u[k + 1].type() != UnitType::word || k + 1 == colonColumn || k + 1 == levelColumn);
        if (c.type() == UnitType::separator) {
            if (same * 10 < u.total * 9) {
                break;
            }
            roles.push_back(Role::literal);
        } else if (c.type() == UnitType::bracket || u.most(c.number)) {
            // A bracketed field or a column of numbers (a pid, a thread id) is passed over.
            roles.push_back(Role::skip);
        } else if (nextStructural || u.most(c.padded) ||
                   (u.most(c.dotted) && !roles.empty() && roles.back() != Role::literal)) {
            roles.push_back(Role::logger);
        } else {
            break;
        }
    }
    if (levelColumn >= roles.size()) {
        levelColumn = MAX_UNITS;  // the header ended before it
    }
    return roles;
}

// Roles of the brackets and words: one logger, the thread in a bracket.
void pickLoggerAndThread(const UnitColumns& u, size_t levelColumn, std::vector<Role>& roles) {
    // The last word that can be the logger after the level (or anywhere without one).
    size_t loggerAt = MAX_UNITS;
    const size_t after = levelColumn == MAX_UNITS ? 0 : levelColumn + 1;
    for (size_t k = roles.size(); k-- > after;) {
        if (roles[k] == Role::logger && u[k].type() == UnitType::word) {
            loggerAt = k;
            break;
        }
    }
    if (loggerAt == MAX_UNITS && levelColumn != MAX_UNITS) {
        // The word before the level, in "- name - LEVEL -" or "RAS KERNEL INFO".
        for (size_t k = levelColumn; k-- > 0;) {
            if (u[k].type() == UnitType::separator && roles[k] == Role::literal) {
                continue;
            }
            if (u[k].type() == UnitType::word && !u.most(u[k].number)) {
                roles[k] = Role::logger;
                loggerAt = k;
            }
            break;
        }
    }
    for (size_t k = 0; k < roles.size(); ++k) {
        if (roles[k] == Role::logger && k != loggerAt) {
            roles[k] = Role::skip;
        }
    }
    std::vector<size_t> brackets;
    for (size_t k = 0; k < roles.size(); ++k) {
        if (u[k].type() == UnitType::bracket && roles[k] == Role::skip && !u.most(u[k].number)) {
            brackets.push_back(k);
        }
    }
    if (!brackets.empty()) {
        if (loggerAt != MAX_UNITS) {
            roles[brackets.back()] = Role::thread;
        } else {
            roles[brackets[0]] = Role::thread;
            if (brackets.size() > 1) {
                roles[brackets[1]] = Role::logger;
            }
        }
    }
}

// "sshd[24200]:": a program and its pid, when one of the column's texts is so.
bool loggerHasPid(const UnitColumn& c, bool colon) {
    bool pid = false;
    for (const auto& [t, n] : c.texts) {
        std::string_view name = t;
        if (colon && !name.empty() && name.back() == ':') {
            name.remove_suffix(1);
        }
        const size_t open = name.rfind('[');
        pid = pid || (name.size() > 2 && name.back() == ']' && open != std::string_view::npos &&
                      open + 2 < name.size() &&
                      std::all_of(name.begin() + static_cast<std::ptrdiff_t>(open) + 1,
                                  name.end() - 1, isDigit));
    }
    return pid;
}

// The field of one header column, as the pattern writes it.
std::string headerField(const UnitColumn& c, Role role, bool colon) {
    switch (role) {
        case Role::literal:
            return escaped(c.commonText().first);
        case Role::level:
            return "%p";
        case Role::thread:
            return "%t";
        case Role::logger:
            return loggerHasPid(c, colon) ? "%c{program}" : "%c";
        default:
            return "%X";
    }
}

// The pattern of a header of `count` columns after `lead`, the prefix and the timestamp.
std::string headerPattern(const std::string& lead, const UnitColumns& u,
                          const std::vector<Role>& roles, size_t count) {
    std::string p = lead;
    for (size_t k = 0; k < count; ++k) {
        const UnitColumn& c = u[k];
        if (u.half(c.withBlank)) {
            p += ' ';
        }
        const bool bracket = c.type() == UnitType::bracket;
        const bool colon = c.type() == UnitType::word && u.most(c.colon);
        const std::string field = headerField(c, roles[k], colon);
        if (bracket) {
            p += "[" + field + "]";
        } else {
            p += field;
            if (colon && roles[k] != Role::literal) {
                p += ':';
            }
        }
    }
    const bool blankBeforeMessage = count < u.columns.size() && u.half(u[count].withBlank);
    p += blankBeforeMessage || count == 0 ? " %m" : "%m";
    return p;
}

// The longest header that still reads four in five of the dated lines (or, with no header,
// any of them).
std::optional<InferredPattern> longestReadingHeader(const DatedSample& sample,
                                                    const std::string& lead, const UnitColumns& u,
                                                    const std::vector<Role>& roles,
                                                    double referenceTime) {
    std::vector<std::string_view> datedLines;
    for (const Found& f : sample.dated) {
        datedLines.push_back(f.line);
    }
    for (size_t count = roles.size() + 1; count-- > 0;) {
        const std::string pattern = headerPattern(lead, u, roles, count);
        std::string error;
        LinePattern::Options options;
        options.levelOptional = true;
        options.referenceTime = referenceTime;
        const auto compiled = LinePattern::compile(pattern, error, options);
        if (!compiled) {
            continue;
        }
        const size_t read = readCount(*compiled, datedLines);
        if (read * 5 >= datedLines.size() * 4 || (count == 0 && read > 0)) {
            return InferredPattern{pattern, compiled->hasLevel(), datedLines.size()};
        }
    }
    return std::nullopt;
}

}  // namespace

std::vector<std::string_view> inferenceSample(const Lines& lines) {
    constexpr size_t WINDOWS = 9;
    constexpr size_t PER_WINDOW = 80;
    // Detection reads the sample once per layout it tries: its size is bounded whatever the
    // file's lines are, so that detection stays quick on files of huge lines. A JSON line
    // with a long stack trace still fits whole.
    constexpr size_t MAX_SAMPLE_LINE = size_t{16} << 10;
    constexpr size_t BYTES_PER_WINDOW = (size_t{2} << 20) / WINDOWS;
    std::vector<std::string_view> sample;
    const size_t n = lines.size();
    auto take = [&](size_t from) {
        size_t taken = 0;
        size_t bytes = 0;
        // A window that starts in a thread dump or a long trace moves on past it, a little.
        for (size_t i = from;
             i < n && taken < PER_WINDOW && i < from + PER_WINDOW * 8 && bytes < BYTES_PER_WINDOW;
             ++i) {
            const std::string_view line = lines[i];
            const std::string_view text = trimBlanksAndLineBreaks(line);
            // Lines that start with a blank are traces, unless they hold a JSON object.
            if (text.empty() || (isBlank(line[0]) && text[0] != '{')) {
                continue;
            }
            sample.push_back(line.substr(0, MAX_SAMPLE_LINE));
            bytes += sample.back().size();
            ++taken;
        }
    };
    if (n <= WINDOWS * PER_WINDOW) {
        take(0);
        for (size_t w = 1; w * PER_WINDOW < n; ++w) {
            take(w * PER_WINDOW);
        }
        return sample;
    }
    for (size_t w = 0; w < WINDOWS; ++w) {
        take(w == WINDOWS - 1 ? n - PER_WINDOW : n / (WINDOWS - 1) * w);
    }
    return sample;
}

std::optional<InferredPattern> inferPattern(const std::vector<std::string_view>& sample,
                                            double referenceTime) {
    const std::optional<DatedSample> dated = voteStamp(sample, candidateFormats(referenceTime));
    if (!dated) {
        return std::nullopt;
    }
    const std::string prefix = prefixPattern(*dated);
    const AfterStamp after = textAfterStamp(*dated);
    const UnitColumns columns = countUnits(after.rests);
    if (columns.total == 0) {
        return std::nullopt;
    }
    size_t levelColumn = findLevelColumn(columns);
    size_t colonColumn = findColonColumn(columns, levelColumn);
    std::vector<Role> roles = headerRoles(columns, prefix, levelColumn, colonColumn);
    pickLoggerAndThread(columns, levelColumn, roles);

    const Found& first = dated->dated.front();
    const std::string lead = prefix + "%d{" +
                             shownFormat(CANDIDATES[dated->candidate],
                                         first.line.substr(first.stamp.start), first.stamp.length) +
                             "}" + after.afterDate;
    return longestReadingHeader(*dated, lead, columns, roles, referenceTime);
}
