// The layout fuzz targets' checks in the regular suite: every preset over each committed
// fixture, the sample log, a small log written in each preset's layout, the tools' own
// output and the inputs a fuzzer once failed on (tests/fixtures/fuzz/fuzz_layouts,
// fuzz_patterns, fuzz_unwrap, fuzz_infer).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "fuzz/LayoutCheck.h"
#include "fuzz/UnwrapCheck.h"
#include "tests/core/LayoutFixtures.h"
#include "tests/core/ToolFixtures.h"
#include "core/base/Tuning.h"
#include "fuzz/InferCheck.h"
#include "fuzz/LayoutCheck.h"
#include "tests/core/InferenceFixtures.h"
#include "tests/core/LayoutFixtures.h"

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
    // JSON whose texts must be decoded and kept: escapes, stack traces, broken lines between.
    std::string json;
    for (int k = 0; k < 12; ++k) {
        json += "{\"ts\":" + std::to_string(1797670800 + k) + ",\"level\":\"" +
                (k % 3 == 0   ? "ERROR"
                 : k % 3 == 1 ? "info"
                              : "Warning") +
                "\",\"thread\":\"t\\u00e9" + std::to_string(k % 2) + "\",\"logger\":\"db\"" +
                ",\"msg\":\"Pool " + std::to_string(k) + " \\\"empty\\\"\"" +
                (k % 2 == 0
                     ? ",\"stack_trace\":\"E: x\\n\\tat a.B(B.java:" + std::to_string(k) + ")\\n\""
                     : "") +
                "}\n";
        if (k % 4 == 0) {
            json += "not json " + std::to_string(k) + "\n";
        }
    }
    // Lines of level "MISSING" join every record of an unknown level with their message:
    // each takes the join's stack trace, the newest its continuation line too.
    for (const char* level : {"oops", "fault", "MISSING", "MISSING"}) {
        json += std::string("{\"ts\":1797670900,\"level\":\"") + level +
                "\",\"logger\":\"db\",\"msg\":\"Lost 7\",\"stack_trace\":\"E: y\\n\\tat c.D\"}\n";
    }
    json += "\tat e.F\n";
    out.push_back(json);
    for (const auto* tools : {&toolfixture::jsonTools(), &toolfixture::wrappedTools()}) {
        for (const toolfixture::Tool& tool : *tools) {
            out.push_back(tool.content);
        }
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
        for (char preset = 0; preset < static_cast<char>(std::size(layoutcheck::PRESETS));
             ++preset) {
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

// Cut into pieces of a few lines on several workers, so that each layout's texts and trace
// heads cross the seams between chunks and waves.
TEST_F(SavedLayoutInputs, InTinyPiecesEveryPresetAgreesWithItsPlainReader) {
    const ScopedTuning tiny(Tuning::tiny());
    for (const std::string& whole : contents("fuzz_layouts")) {
        // As long as the fuzzer's inputs: every seam is within reach, and the test stays quick.
        const std::string bytes = whole.substr(0, 8192);
        for (char preset = 0; preset < static_cast<char>(std::size(layoutcheck::PRESETS));
             ++preset) {
            try {
                checkLayouts(std::string(1, preset) + bytes);
            } catch (const Disagreement& d) {
                ADD_FAILURE() << layoutcheck::PRESETS[static_cast<size_t>(preset)] << ": "
                              << d.what();
            }
        }
    }
}

// Also in pieces of a few lines, so that runs of parts straddle the slices.
TEST_F(SavedLayoutInputs, UnwrappingKeepsEveryLineAndTheStructuredLayoutsReadThemSafely) {
    for (const Tuning& tuning : {Tuning{}, Tuning::tiny()}) {
        setTuning(tuning);
        for (const std::string& bytes : contents("fuzz_unwrap")) {
            try {
                checkUnwrap(bytes);
            } catch (const Disagreement& d) {
                ADD_FAILURE() << d.what() << ": " << bytes.substr(0, 80);
            }
        }
    }
    setTuning(Tuning{});
}

TEST_F(SavedLayoutInputs, TheLayoutInferredForAnyFileReadsItSafely) {
    std::vector<std::string> inputs = contents("fuzz_infer");
    for (const inferfixture::Fixture& f : inferfixture::fixtures()) {
        inputs.push_back(f.text);
    }
    // Garbage, and the fixtures' lines cut and shuffled into one another.
    std::string mixed;
    for (const inferfixture::Fixture& f : inferfixture::fixtures()) {
        mixed += f.text.substr(0, f.text.size() / 2) + "\x01\xff\xfe [[[ ]]] <<9999>\n";
    }
    inputs.push_back(mixed);
    inputs.push_back(std::string(3000, '[') + "\n" + std::string(2000, ' ') + "1705314645\n");
    for (const std::string& bytes : inputs) {
        SCOPED_TRACE(bytes.substr(0, 80));
        for (const char* reference : {"\x6b\x49\xd2\x00", "\x00\x00\x00\x00"}) {
            try {
                checkInference(std::string(reference, 4) + bytes);
            } catch (const Disagreement& d) {
                ADD_FAILURE() << d.what();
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
