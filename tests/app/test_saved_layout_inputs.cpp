// The layout fuzz targets' checks in the regular suite: every preset over each committed
// fixture, the sample log, a small log written in each preset's layout and the inputs a
// fuzzer once failed on (tests/fixtures/fuzz/fuzz_layouts, fuzz_patterns).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "../../fuzz/LayoutCheck.h"
#include "../core/LayoutFixtures.h"

namespace {

namespace fs = std::filesystem;

struct Disagreement : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> contents(const char* savedFolder) {
    std::vector<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(FIXTURES_DIR)) {
        if (entry.is_regular_file()) {
            out.push_back(readFile(entry.path()));
        }
    }
    out.push_back(readFile(fs::path(FIXTURES_DIR) / ".." / ".." / "samples" / "sample.log"));
    for (const char* layout : {"default", "log4j", "logback", "spring", "python", "jsonl"}) {
        out.push_back(layoutfixture::content(layout));
    }
    const fs::path saved = fs::path(FIXTURES_DIR) / "fuzz" / savedFolder;
    if (fs::is_directory(saved)) {
        for (const auto& entry : fs::directory_iterator(saved)) {
            out.push_back(readFile(entry.path()));
        }
    }
    return out;
}

class SavedLayoutInputs : public ::testing::Test {
  protected:
    void SetUp() override {
        ref::onDisagreement = [](const char* what) { throw Disagreement(what); };
        setDiagnosticSink([](std::string_view) {});
    }
    void TearDown() override {
        ref::onDisagreement = nullptr;
        setDiagnosticSink({});
    }
};

TEST_F(SavedLayoutInputs, EveryPresetAgreesWithItsPlainReader) {
    for (const std::string& bytes : contents("fuzz_layouts")) {
        for (char preset = 0; preset < 5; ++preset) {
            SCOPED_TRACE(std::string(layoutcheck::PRESETS[static_cast<size_t>(preset)]) + ": " +
                         bytes.substr(0, 80));
            try {
                checkLayouts(std::string(1, preset) + bytes);
            } catch (const Disagreement& d) {
                ADD_FAILURE() << "the core and the reference disagree: " << d.what();
            }
        }
    }
}

TEST_F(SavedLayoutInputs, ThePresetPatternsReadEveryLineSafely) {
    std::vector<std::string> patterns;
    for (const std::string& name : Layout::presetNames()) {
        if (Layout::preset(name)->kind() == Layout::Kind::pattern) {
            patterns.push_back(Layout::preset(name)->pattern());
        }
    }
    patterns.push_back("[%d{dd MMM yyyy HH:mm:ss}{GMT+02:00}] %p %X{id} (%t) %c: %m%n");
    for (const std::string& bytes : contents("fuzz_patterns")) {
        for (const std::string& pattern : patterns) {
            try {
                checkPattern(pattern + "\n" + bytes);
                checkPattern(bytes);
            } catch (const Disagreement& d) {
                ADD_FAILURE() << pattern << ": " << d.what();
            }
        }
    }
}

}  // namespace
