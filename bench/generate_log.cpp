// generate_log --size-mb N --days D [--end YYYY-MM-DD] [--seed S] [--kinds few|high]
//              [--missing-every K] [--layout NAME] OUT
// generate_log --records N [--days D] [--end YYYY-MM-DD] [--seed S] [--layout NAME] OUT
// generate_log --missing-joins E,M [--end YYYY-MM-DD] [--layout NAME] OUT
// Writes a deterministic log of about N MB (10^6 bytes) whose entries span D UTC days
// ending at --end (today by default), or one of N entries that are N distinct records, or
// one of lines of level "MISSING" that each join many records. OUT "-" writes to standard
// output.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "LayoutWriter.h"
#include "LogGenerator.h"
#include "ManyKindsLog.h"
#include "MissingJoins.h"

namespace {

// Returns `code` so that main can print the text and leave in one statement: standard output and 0
// when help was asked for, standard error and 2 when the arguments are refused.
int usage(std::FILE* to, int code) {
    std::fputs(
        "usage: generate_log --size-mb N --days D [--end YYYY-MM-DD] [--seed S]\n"
        "                    [--kinds few|high] [--missing-every K] [--layout NAME] OUT\n"
        "       generate_log --records N [--days D] [--end YYYY-MM-DD] [--seed S]\n"
        "                    [--layout NAME] OUT\n"
        "       generate_log --missing-joins E,M [--end YYYY-MM-DD] [--layout NAME] OUT\n"
        "  --size-mb N   about N megabytes (10^6 bytes), N > 0, fractions allowed\n"
        "  --days D      entries spread over D UTC days, D >= 1 (default 1 with --records)\n"
        "  --end DAY     the last day (default: today, UTC)\n"
        "  --seed S      random seed (default: 1); same arguments, same file\n"
        "  --kinds K     few (default): a few hundred records; high: about 100,000\n"
        "                records per GB, with hot ones, Java and Python traces\n"
        "  --records N   N one-line entries, each a record of its own (about 81 bytes each)\n"
        "  --missing-every K\n"
        "                after every K-th entry line, a line of level \"error\" or (twice\n"
        "                as often) \"MISSING\" with one message apart from its digits\n"
        "  --missing-joins E,M\n"
        "                E lines of level \"error\", each a record, then M of level\n"
        "                \"MISSING\" with the same message, each joining all E records\n"
        "  --layout NAME the entries in the line layout of a preset: default, log4j, logback,\n"
        "                spring, python or jsonl; the same entries in each (sizes are those\n"
        "                of the default layout)\n"
        "  OUT           output path, or - for standard output\n",
        to);
    return code;
}

// Accepts the text only when strtod reads all of it: end == text means that no number was found,
// and a character left at end means that something follows it, as in "5MB".
std::optional<double> positiveNumber(const char* text) {
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text, &end);
    // Written as !(v > 0) so that a NaN, which compares false with everything, is refused along
    // with zero and negative numbers. The upper bound refuses infinity and keeps the size in bytes
    // at 10^13 or less, well within the 64-bit count main makes of it.
    if (errno != 0 || end == text || *end != '\0' || !(v > 0) || v > 1e7) {
        return std::nullopt;
    }
    return v;
}

std::optional<uint64_t> unsignedNumber(const char* text) {
    char* end = nullptr;
    errno = 0;
    // strtoull would wrap "-1" to a huge value, and for an empty text it stops at the terminator
    // with 0, which the check after it would take for a number. Both are refused up front.
    if (*text == '-' || *text == '\0') {
        return std::nullopt;
    }
    const unsigned long long v = std::strtoull(text, &end, 10);
    // Without digits strtoull leaves end at the start of the text, so *end is not the terminator;
    // a number too large for 64 bits shows in errno.
    if (errno != 0 || *end != '\0') {
        return std::nullopt;
    }
    return v;
}

// "E,M": two counts below 10^9.
std::optional<std::pair<int64_t, int64_t>> countPair(const char* text) {
    const std::string_view s = text;
    const size_t comma = s.find(',');
    if (comma == std::string_view::npos) {
        return std::nullopt;
    }
    // Copied so that it ends where the comma stood, since unsignedNumber refuses anything after
    // the digits. The second count runs to the end of the argument: "3,5" gives 3 and 5, while
    // "3,5,7" is refused at its second comma.
    const std::string first(s.substr(0, comma));
    const auto a = unsignedNumber(first.c_str());
    const auto b = unsignedNumber(text + comma + 1);
    if (!a || !b || *a >= 1'000'000'000 || *b >= 1'000'000'000) {
        return std::nullopt;
    }
    return std::pair{static_cast<int64_t>(*a), static_cast<int64_t>(*b)};
}

}  // namespace

int main(int argc, char** argv) {
    // An empty optional means that the option was not given; the checks after the loop rely on
    // that to find conflicts and to fill in defaults.
    std::optional<double> sizeMb;
    std::optional<uint64_t> days;
    std::optional<uint64_t> records;
    bool manyKinds = false;
    std::optional<uint64_t> missingEvery;
    std::optional<std::pair<int64_t, int64_t>> missingJoins;
    std::string layout = "default";
    LogGeneratorOptions options;
    options.endDay = todayUtc();
    const char* outPath = nullptr;

    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            return usage(stdout, 0);
        }
        // The one test that an argument follows, so the branches below can step to argv[++i]
        // unchecked; a new option with a value must be listed here too. After that step argv[i] is
        // the value, which is what their messages print.
        const bool takesValue = arg == "--size-mb" || arg == "--days" || arg == "--end" ||
                                arg == "--seed" || arg == "--kinds" || arg == "--records" ||
                                arg == "--missing-every" || arg == "--missing-joins" ||
                                arg == "--layout";
        if (takesValue && i + 1 >= argc) {
            std::fprintf(stderr, "generate_log: %s needs a value\n", argv[i]);
            return usage(stderr, 2);
        }
        if (arg == "--size-mb") {
            sizeMb = positiveNumber(argv[++i]);
            if (!sizeMb) {
                std::fprintf(stderr, "generate_log: bad size: %s\n", argv[i]);
                return usage(stderr, 2);
            }
        } else if (arg == "--days") {
            days = unsignedNumber(argv[++i]);
            if (!days || *days < 1 || *days > 100000) {
                std::fprintf(stderr, "generate_log: bad number of days: %s\n", argv[i]);
                return usage(stderr, 2);
            }
        } else if (arg == "--end") {
            const std::optional<int64_t> day = parseDay(argv[++i]);
            if (!day) {
                std::fprintf(stderr, "generate_log: bad day (want YYYY-MM-DD): %s\n", argv[i]);
                return usage(stderr, 2);
            }
            options.endDay = *day;
        } else if (arg == "--seed") {
            const std::optional<uint64_t> seed = unsignedNumber(argv[++i]);
            if (!seed) {
                std::fprintf(stderr, "generate_log: bad seed: %s\n", argv[i]);
                return usage(stderr, 2);
            }
            options.seed = *seed;
        } else if (arg == "--kinds") {
            const std::string_view kinds = argv[++i];
            if (kinds != "few" && kinds != "high") {
                std::fprintf(stderr, "generate_log: bad kinds (want few or high): %s\n", argv[i]);
                return usage(stderr, 2);
            }
            manyKinds = kinds == "high";
        } else if (arg == "--layout") {
            layout = argv[++i];
            if (!knownLogLayout(layout)) {
                std::fprintf(stderr, "generate_log: unknown layout: %s\n", argv[i]);
                return usage(stderr, 2);
            }
        } else if (arg == "--records") {
            records = unsignedNumber(argv[++i]);
            if (!records || *records < 1 || *records > 1'000'000'000) {
                std::fprintf(stderr, "generate_log: bad number of records: %s\n", argv[i]);
                return usage(stderr, 2);
            }
        } else if (arg == "--missing-every") {
            missingEvery = unsignedNumber(argv[++i]);
            if (!missingEvery || *missingEvery < 1) {
                std::fprintf(stderr, "generate_log: bad interval: %s\n", argv[i]);
                return usage(stderr, 2);
            }
        } else if (arg == "--missing-joins") {
            missingJoins = countPair(argv[++i]);
            if (!missingJoins) {
                std::fprintf(stderr, "generate_log: bad counts (want E,M): %s\n", argv[i]);
                return usage(stderr, 2);
            }
        } else if (arg.size() > 1 && arg[0] == '-') {
            // Reached only with something after the dash: a lone "-" goes on to become the output
            // path.
            std::fprintf(stderr, "generate_log: unknown option %s\n", argv[i]);
            return usage(stderr, 2);
        } else if (outPath != nullptr) {
            std::fprintf(stderr, "generate_log: more than one output path\n");
            return usage(stderr, 2);
        } else {
            outPath = argv[i];
        }
    }
    // Has to run before days gets its default below, which would look like a --days that was
    // given. "--kinds few" leaves manyKinds false and so passes.
    if (missingJoins && (sizeMb || days || records || manyKinds || missingEvery)) {
        std::fprintf(stderr, "generate_log: --missing-joins takes only --end\n");
        return usage(stderr, 2);
    }
    if (records && missingEvery) {
        std::fprintf(stderr, "generate_log: --records takes no --missing-every\n");
        return usage(stderr, 2);
    }
    // generateMissingJoins takes no number of days; the value is here to get past the test for a
    // missing --days further down.
    if (missingJoins) {
        days = 1;
    }
    if (records && (sizeMb || manyKinds)) {
        std::fprintf(stderr, "generate_log: --records takes neither --size-mb nor --kinds\n");
        return usage(stderr, 2);
    }
    if (records && !days) {
        days = 1;
    }
    // With --size-mb there is no default for days, so it is still empty here unless it was given.
    if ((!sizeMb && !records && !missingJoins) || !days || outPath == nullptr) {
        return usage(stderr, 2);
    }
    // 1.5 gives 1,500,000 bytes; a fraction of a byte is dropped. Without --size-mb the size is 0,
    // and the generator gets its counts as arguments instead.
    options.sizeBytes = sizeMb ? static_cast<uint64_t>(*sizeMb * 1e6) : 0;
    options.days = static_cast<int>(*days);

    const bool toStdout = std::strcmp(outPath, "-") == 0;
    std::FILE* out = toStdout ? stdout : std::fopen(outPath, "wb");
    if (out == nullptr) {
        std::fprintf(stderr, "generate_log: cannot write %s: %s\n", outPath, std::strerror(errno));
        return 1;
    }
    bool ok = true;
    // Lives outside the lambda so that its memory is reused from block to block.
    std::string relaid;
    const std::function<bool(std::string_view)> write = [out, &ok, &layout,
                                                         &relaid](std::string_view block) {
        // The layout changes in this last step, after the inserter, which therefore sees the same
        // text whichever layout was asked for. block then views relaid, so it holds only until the
        // next call.
        if (layout != "default") {
            relaid.clear();
            relayoutBlock(block, layout, relaid);
            block = relaid;
        }
        // A count below the block's size is a failed write. The result goes back to whoever passed
        // the block and stays in ok for the exit code.
        ok = std::fwrite(block.data(), 1, block.size(), out) == block.size();
        return ok;
    };
    // The lines of level "MISSING" go in between the generated lines as they pass.
    MissingJoinInserter inserter(missingEvery ? static_cast<int64_t>(*missingEvery) : 1, write);
    // A block goes from the generator to sink and from there to write; with --missing-every the
    // inserter stands in between and calls write itself.
    std::function<bool(std::string_view)> sink = write;
    if (missingEvery) {
        sink = [&inserter](std::string_view block) { return inserter.put(block); };
    }
    // The first two modes hand their blocks straight to write: neither can be combined with
    // --missing-every, which was refused above.
    if (missingJoins) {
        generateMissingJoins(missingJoins->first, missingJoins->second, options.endDay, write);
    } else if (records) {
        generateDistinctRecordsLog(static_cast<int64_t>(*records), options, write);
    } else if (manyKinds) {
        generateManyKindsLog(options, sink);
    } else {
        generateLog(options, sink);
    }
    // Comes after the generator's last block and before the flush, so that whatever the inserter
    // still passes on reaches the output.
    if (missingEvery) {
        inserter.finish();
    }
    // stdio holds bytes back, so a full disk may show only here or in fclose, after each fwrite
    // has succeeded. Standard output is flushed but left open.
    if (std::fflush(out) != 0) {
        ok = false;
    }
    if (!toStdout && std::fclose(out) != 0) {
        ok = false;
    }
    if (!ok) {
        std::fprintf(stderr, "generate_log: write to %s failed: %s\n", outPath,
                     std::strerror(errno));
        return 1;
    }
    return 0;
}
