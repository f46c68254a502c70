// The fuzz targets' checks in the regular suite. Every committed fixture, the bundled sample
// log and every input a fuzzer once failed on (saved under tests/fixtures/fuzz/) must pass
// them, so what fuzzing found stays mended, in every build, the sanitizer builds included.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "fuzz/DatesCheck.h"
#include "fuzz/DecompressCheck.h"
#include "fuzz/GrammarCheck.h"
#include "fuzz/PipelineCheck.h"
#include "fuzz/SetCheck.h"
#include "fuzz/RangesCheck.h"
#include "fuzz/ReportCheck.h"
#include "fuzz/TemplatesCheck.h"
#include "fuzz/TextCheck.h"
#include "core/base/Tuning.h"

namespace {

namespace fs = std::filesystem;

struct Disagreement : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::vector<fs::path> savedInputs() {
    std::vector<fs::path> files;
    // The fixtures, and the scripts written by hand to seed the targets whose inputs are
    // scripts: any bytes are an input to every check.
    for (const fs::path& folder :
         {fs::path(FIXTURES_DIR), fs::path(FIXTURES_DIR) / ".." / ".." / "fuzz" / "seeds"}) {
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            if (entry.is_regular_file()) {
                files.push_back(entry.path());
            }
        }
    }
    files.push_back(fs::path(FIXTURES_DIR) / ".." / ".." / "samples" / "sample.log");
    std::sort(files.begin(), files.end());
    return files;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class SavedInputs : public ::testing::Test {
  protected:
    void SetUp() override {
        ref::onDisagreement = [](const char* what) { throw Disagreement(what); };
        setDiagnosticSink([](std::string_view) {});
    }
    void TearDown() override {
        ref::onDisagreement = nullptr;
        setDiagnosticSink({});
    }

    static void checkEach(void (*check)(std::string_view)) {
        const std::vector<fs::path> files = savedInputs();
        ASSERT_GT(files.size(), 1u);
        for (const fs::path& file : files) {
            SCOPED_TRACE(file.string());
            const std::string bytes = readFile(file);
            ASSERT_FALSE(bytes.empty() && fs::file_size(file) != 0) << "unreadable";
            try {
                check(bytes);
            } catch (const Disagreement& d) {
                ADD_FAILURE() << "the core and the reference disagree: " << d.what();
            }
        }
    }
};

TEST_F(SavedInputs, DayScanParseAndFilterAgreeWithTheLinearScan) {
    checkEach(checkGrammar);
}

// The fuzzers' inputs are a few kilobytes, one chunk of the parallel day scan and parse; the
// sample repeated past many chunks checks the seams between them.
TEST_F(SavedInputs, ALogOfManyChunksAgreesWithTheLinearScan) {
    const std::string sample =
        readFile(fs::path(FIXTURES_DIR) / ".." / ".." / "samples" / "sample.log");
    ASSERT_FALSE(sample.empty());
    std::string log;
    while (std::count(log.begin(), log.end(), '\n') < 70000) {
        log += sample;
    }
    try {
        checkGrammar(log);
    } catch (const Disagreement& d) {
        ADD_FAILURE() << "the core and the reference disagree: " << d.what();
    }
}

// The same inputs cut into pieces of a few lines and bytes, on several workers, as the fuzz
// builds cut them: every seam between slices, chunks and waves of a small file.
TEST_F(SavedInputs, InTinyPiecesDayScanParseAndFilterAgreeWithTheLinearScan) {
    const ScopedTuning tiny(Tuning::tiny());
    checkEach(checkGrammar);
}

TEST_F(SavedInputs, DateReadersAgreeWithTheChronoReaders) {
    checkEach(checkDates);
}

TEST_F(SavedInputs, SearchAndDecodingAgreeWithThePlainLoops) {
    checkEach(checkText);
}

TEST_F(SavedInputs, TemplatesFitTheirMessagesAndCountTheirValuesOnce) {
    checkEach(fuzzcheck::checkTemplates);
}

TEST_F(SavedInputs, InstantsRangesTimelineAndPatternsAgreeWithThePlainRules) {
    checkEach(checkRanges);
}

// As the fuzz target runs it: the filter in pieces of a few records, on several workers.
TEST_F(SavedInputs, InTinyPiecesInstantsRangesTimelineAndPatternsAgreeWithThePlainRules) {
    setTuning(Tuning::tiny());
    checkEach(checkRanges);
    setTuning(Tuning{});
}

TEST_F(SavedInputs, LoadsAndReloadsThroughTheModelAgreeWithTheLinearScan) {
    const ScopedTuning tiny(Tuning::tiny());
    checkEach(checkPipeline);
}

// Cut at NUL bytes into a few files, loaded as one set: each file's occurrences are those of
// its own load.
TEST_F(SavedInputs, SetsOfTheirPartsHaveEachFilesOccurrences) {
    const ScopedTuning tiny(Tuning::tiny());
    checkEach(checkSet);
}

// Also with blocks of a few bytes, as the fuzz builds decode and write them.
TEST_F(SavedInputs, ReportWritersAgreeWithTheRules) {
    for (const Tuning& tuned : {Tuning{}, Tuning::tiny()}) {
        const ScopedTuning pieces(tuned);
        checkEach(checkReportWriters);
    }
}

TEST_F(SavedInputs, DecodersKeepToTheBoundAndGiveArchivesBack) {
    checkEach(checkDecompress);
}

// As the fuzz target runs it: UTF-16 in slices of a few code units, on several workers.
TEST_F(SavedInputs, InTinyPiecesDecodersKeepToTheBoundAndGiveArchivesBack) {
    const ScopedTuning tiny(Tuning::tiny());
    checkEach(checkDecompress);
}

}  // namespace
