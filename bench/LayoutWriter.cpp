/*
 * Turns log entries from the generators' default layout into one of the program's other layouts.
 * relayoutBlock walks a block line by line, recognises entry lines by their shape, cuts them into
 * views and gathers the lines that follow as the continuation. Once the end of an entry is known,
 * writeEntryInLayout appends it to the output in the chosen form. The parts are views into the
 * block, so the block must stay unchanged until the call returns.
 */
#include "LayoutWriter.h"

namespace {

// Pads but does not cut: a longer text goes out whole and pushes the columns after it to the
// right.
void padRight(std::string& out, std::string_view s, size_t width) {
    out.append(s);
    if (s.size() < width) {
        out.append(width - s.size(), ' ');
    }
}

void padLeft(std::string& out, std::string_view s, size_t width) {
    if (s.size() < width) {
        out.append(width - s.size(), ' ');
    }
    out.append(s);
}

void jsonString(std::string& out, std::string_view s) {
    static const char* HEX = "0123456789abcdef";
    out.push_back('"');
    for (const char ch : s) {
        // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and pass for a control
        // character; as unsigned it is copied unchanged.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"':
                out.append("\\\"");
                break;
            case '\\':
                out.append("\\\\");
                break;
            case '\n':
                out.append("\\n");
                break;
            case '\t':
                out.append("\\t");
                break;
            default:
                if (c < 0x20) {
                    out.append("\\u00");
                    out.push_back(HEX[c >> 4]);
                    out.push_back(HEX[c & 15]);
                } else {
                    out.push_back(ch);
                }
        }
    }
    out.push_back('"');
}

std::string_view pythonLevel(std::string_view level) {
    return level == "WARN" ? "WARNING" : level == "FATAL" ? "CRITICAL" : level;
}

}  // namespace

// writeEntryInLayout writes a name it does not know in the default form without complaint, so this
// check is what tells a caller of a mistyped one. A new layout needs both a name here and a branch
// there.
bool knownLogLayout(std::string_view name) {
    for (const char* known : {"default", "log4j", "logback", "spring", "python", "jsonl"}) {
        if (name == known) {
            return true;
        }
    }
    return false;
}

void writeEntryInLayout(std::string& out, std::string_view layout, const EntryParts& p) {
    // The stamp is cut by position: day at 0, clock at 11, milliseconds at 20. This happens for
    // each layout, and substr throws when the stamp has fewer than 20 characters.
    const std::string_view day = p.stamp.substr(0, 10);
    const std::string_view clock = p.stamp.substr(11, 8);
    const std::string_view millis = p.stamp.substr(20, 3);
    if (layout == "jsonl") {
        out.append("{\"@timestamp\":\"");
        out.append(day).append("T").append(clock).append(".").append(millis).append("Z\"");
        out.append(",\"level\":");
        jsonString(out, p.level);
        out.append(",\"thread_name\":");
        jsonString(out, p.thread);
        out.append(",\"logger_name\":");
        jsonString(out, p.process);
        out.append(",\"message\":");
        jsonString(out, p.message);
        std::string_view trace = p.continuation;
        if (!trace.empty()) {
            // The last character is dropped unseen, which relies on the continuation ending in a
            // newline. A continuation of one blank line becomes an empty "stack_trace".
            trace.remove_suffix(1);
            out.append(",\"stack_trace\":");
            jsonString(out, trace);
        }
        out.append("}\n");
        return;
    }
    if (layout == "spring") {
        out.append(day).append("T").append(clock).append(".").append(millis).append("Z ");
        padLeft(out, p.level, 5);
        out.append(" 4242 --- [");
        padLeft(out, p.thread, 15);
        out.append("] ");
        padRight(out, p.process, 40);
        out.append(" : ");
    } else if (layout == "log4j") {
        out.append(p.stamp).append(" ");
        padRight(out, p.level, 5);
        out.append(" [").append(p.thread).append("] ").append(p.process).append(" - ");
    } else if (layout == "logback") {
        out.append(day).append(" ").append(clock).append(".").append(millis).append(" [");
        out.append(p.thread).append("] ");
        padRight(out, p.level, 5);
        out.append(" ").append(p.process).append(" - ");
    } else if (layout == "python") {
        out.append(p.stamp).append(" - ").append(p.process).append(" - ");
        out.append(pythonLevel(p.level)).append(" - ");
    } else {
        out.append(p.stamp).append(" [").append(p.level).append("] [").append(p.thread);
        out.append("] [").append(p.process).append("] - ");
    }
    out.append(p.message).append("\n").append(p.continuation);
}

namespace {

bool entryLine(std::string_view line) {
    static const char SHAPE[] = "dddd-dd-dd dd:dd:dd,ddd [";
    // sizeof counts the closing zero, so a line needs 26 characters: the 25 of the shape and at
    // least one after the bracket, where split starts to search.
    if (line.size() < sizeof SHAPE) {
        return false;
    }
    for (size_t k = 0; k + 1 < sizeof SHAPE; ++k) {
        const bool ok = SHAPE[k] == 'd' ? line[k] >= '0' && line[k] <= '9' : line[k] == SHAPE[k];
        if (!ok) {
            return false;
        }
    }
    return true;
}

// "stamp [LEVEL] [thread] [process] - message", as the generators write it.
bool split(std::string_view line, EntryParts& parts) {
    // Each search starts after the separator found before it, and the first match wins, so "] - "
    // inside the message does no harm. For "[ERROR] [main] [web] - hi" the separators are at 30,
    // 37 and 43 and the message starts at 47.
    const size_t level = line.find("] [", 25);
    const size_t thread = level == std::string_view::npos ? level : line.find("] [", level + 3);
    const size_t process =
        thread == std::string_view::npos ? thread : line.find("] - ", thread + 3);
    if (process == std::string_view::npos) {
        return false;
    }
    parts.stamp = line.substr(0, 23);
    parts.level = line.substr(25, level - 25);
    parts.thread = line.substr(level + 3, thread - level - 3);
    parts.process = line.substr(thread + 3, process - thread - 3);
    parts.message = line.substr(process + 4);
    return true;
}

}  // namespace

void relayoutBlock(std::string_view block, std::string_view layout, std::string& out) {
    size_t pos = 0;
    EntryParts parts;
    bool open = false;
    size_t continuationBegin = 0;
    // An entry is written only when the next one starts or the block ends, since jsonl needs its
    // whole continuation inside the record.
    auto close = [&](size_t end) {
        if (open) {
            parts.continuation = block.substr(continuationBegin, end - continuationBegin);
            writeEntryInLayout(out, layout, parts);
            open = false;
        }
    };
    while (pos < block.size()) {
        size_t end = block.find('\n', pos);
        end = end == std::string_view::npos ? block.size() : end + 1;
        std::string_view line = block.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\n') {
            line.remove_suffix(1);
        }
        EntryParts next;
        // A line that has the shape but not all the separators counts as continuation of the open
        // entry.
        if (entryLine(line) && split(line, next)) {
            close(pos);
            parts = next;
            open = true;
            continuationBegin = end;
        } else if (!open) {
            out.append(block.substr(pos, end - pos));
        }
        pos = end;
    }
    close(block.size());
}
