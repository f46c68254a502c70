#pragma once

// Log lines in the style of the logs of many kinds of systems, each labelled with the
// template it was written from, and the grouping accuracy of a set of records on them.

#include <cstdint>
#include <string>
#include <vector>

struct LabelledSystem {
    std::string name;
    // The entry lines, in the parser's default layout, and the template of each.
    std::vector<std::string> lines;
    std::vector<int> labels;
    int templates = 0;
};

// The systems, each with `linesPerSystem` lines; the same lines for the same seed.
std::vector<LabelledSystem> labelledSystems(size_t linesPerSystem, uint64_t seed = 1);

// The share of lines whose record holds exactly the lines of their template. `recordOf`
// gives each line's record, or -1 for a line in no record (which counts as wrong).
double groupingAccuracy(const std::vector<int>& labels, const std::vector<int64_t>& recordOf);
