// The follow fuzz target's check in the regular suite: the scripts its corpus is seeded with
// (fuzz/seeds/fuzz_follow: appends, partial lines, a new day, rotations of each kind, long
// files rewritten, chosen days, the watcher polling alone) and every input it once failed
// on (tests/fixtures/fuzz/fuzz_follow), each run on a real file in a private folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/base/Tuning.h"
#include "fuzz/FollowCheck.h"

namespace {

namespace fs = std::filesystem;

struct Disagreement : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::vector<fs::path> scripts() {
    std::vector<fs::path> files;
    for (const fs::path& folder : {fs::path(FIXTURES_DIR) / ".." / ".." / "fuzz" / "seeds" / "fuzz_follow",
                                  fs::path(FIXTURES_DIR) / "fuzz" / "fuzz_follow"}) {
        if (fs::is_directory(folder)) {
            for (const auto& entry : fs::directory_iterator(folder)) {
                files.push_back(entry.path());
            }
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

class SavedFollowInputs : public ::testing::Test {
  protected:
    void SetUp() override {
        ref::onDisagreement = [](const char* what) { throw Disagreement(what); };
    }
    void TearDown() override {
        ref::onDisagreement = nullptr;
        setDiagnosticSink({});
    }

    static void replayEach() {
        const std::vector<fs::path> files = scripts();
        ASSERT_GE(files.size(), 6u);
        for (const fs::path& file : files) {
            SCOPED_TRACE(file.string());
            std::ifstream in(file, std::ios::binary);
            const std::string bytes{std::istreambuf_iterator<char>(in), {}};
            ASSERT_FALSE(bytes.empty());
            try {
                checkFollow(bytes);
            } catch (const Disagreement& d) {
                ADD_FAILURE() << "the follow and a fresh load disagree: " << d.what();
            }
            EXPECT_TRUE(followcheck::Folder::current().empty()) << "the private folder is left";
        }
    }
};

TEST_F(SavedFollowInputs, FollowedListsAreFreshLoadsOfTheFile) {
    replayEach();
}

// As the fuzz target runs them: every load cut into pieces of a few lines, on several workers.
TEST_F(SavedFollowInputs, InTinyPiecesFollowedListsAreFreshLoadsOfTheFile) {
    setTuning(Tuning::tiny());
    replayEach();
    setTuning(Tuning{});
}

}  // namespace
