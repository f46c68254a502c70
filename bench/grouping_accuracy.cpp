// Grouping accuracy of the two groupings on labelled log lines in the style of many kinds of
// systems (LabelledLogs.cpp): for each system, the share of lines whose record holds exactly
// the lines of their template, with the digit grouping and with the grouping by template.
//
//   grouping_accuracy [--wrong] [LINES_PER_SYSTEM] [SEED]      (default 2000 and 1)
//
// --wrong lists, after each system, the template records that do not hold exactly the lines
// of one template: their shown text and how many lines of which templates they hold.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "LabelledLogs.h"
#include "core/base/Diagnostics.h"
#include "core/input/File.h"
#include "core/records/EntryParser.h"
#include "core/records/Templates.h"

namespace {

std::vector<int64_t> recordsOf(const ParseOutput& out, size_t lines) {
    std::vector<int64_t> recordOf(lines, -1);
    for (size_t r = 0; r < out.logs.size(); ++r) {
        for (const int64_t line : out.logs[r].lineNum) {
            recordOf[static_cast<size_t>(line)] = static_cast<int64_t>(r);
        }
    }
    return recordOf;
}

void listWrong(const LabelledSystem& system, const ParseOutput& out) {
    std::map<int, int64_t> perLabel;
    for (const int label : system.labels) {
        ++perLabel[label];
    }
    for (const Log& log : out.logs) {
        std::map<int, int64_t> held;
        for (const int64_t line : log.lineNum) {
            ++held[system.labels[static_cast<size_t>(line)]];
        }
        if (held.size() == 1 && perLabel[held.begin()->first] == held.begin()->second) {
            continue;
        }
        std::printf("    %s  <-", std::string(shownText(log)).c_str());
        for (const auto& [label, count] : held) {
            std::printf(" t%d:%lld/%lld", label, static_cast<long long>(count),
                        static_cast<long long>(perLabel[label]));
        }
        std::printf("\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    bool wrong = false;
    if (argc > 1 && std::string(argv[1]) == "--wrong") {
        wrong = true;
        --argc;
        ++argv;
    }
    const size_t lines = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 2000;
    const uint64_t seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
    setDiagnosticSink([](std::string_view) {});
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("qv-ga-" + std::to_string(::getpid()) + ".log");
    std::printf("%-10s %6s %9s %8s %9s %8s %9s\n", "system", "lines", "templates", "digits",
                "(records)", "templ.", "(records)");
    double sumDigits = 0, sumTemplates = 0, worst = 1;
    const std::vector<LabelledSystem> systems = labelledSystems(lines, seed);
    for (const LabelledSystem& system : systems) {
        {
            std::ofstream out(path, std::ios::binary);
            for (const std::string& line : system.lines) {
                out << line << '\n';
            }
        }
        const std::shared_ptr<File> file = File::open(path.string());
        if (!file) {
            std::fprintf(stderr, "grouping_accuracy: cannot read %s\n", path.c_str());
            return 1;
        }
        const ParseOutput digits = parseEntries(file, 0);
        const ParseOutput templates = parseEntries(file, 0, {}, {}, false, Grouping::templates);
        const double d =
            groupingAccuracy(system.labels, recordsOf(digits, system.lines.size() + 1));
        const double t =
            groupingAccuracy(system.labels, recordsOf(templates, system.lines.size() + 1));
        sumDigits += d;
        sumTemplates += t;
        worst = std::min(worst, t);
        std::printf("%-10s %6zu %9d %8.3f %9zu %8.3f %9zu\n", system.name.c_str(),
                    system.lines.size(), system.templates, d, digits.logs.size(), t,
                    templates.logs.size());
        if (wrong) {
            listWrong(system, templates);
        }
    }
    std::filesystem::remove(path);
    const auto n = static_cast<double>(systems.size());
    std::printf("%-10s %6s %9s %8.3f %9s %8.3f %9s\n", "average", "", "", sumDigits / n, "",
                sumTemplates / n, "");
    std::printf("lowest with templates: %.3f\n", worst);
    return 0;
}
