// How the report tells that the file it read changed meanwhile: every way a log is cut,
// rewritten, replaced or only grown, done between the look before and the look after.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "app/FileChange.h"

namespace {

namespace fs = std::filesystem;
using FileChange::Change;

void writeFile(const std::string& path, const std::string& bytes,
               std::ios::openmode mode = std::ios::trunc) {
    std::ofstream(path, std::ios::binary | mode) << bytes;
}

TEST(FileChange, EachWayAFileChangesIsTold) {
    const fs::path dir =
        fs::temp_directory_path() / ("qv-file-change-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string path = (dir / "app.log").string();
    // Larger than the parts compared, so that a change between them is in neither.
    std::string text;
    for (int k = 0; text.size() < 300'000; ++k) {
        text += "2026-03-04 10:00:00,000 [ERROR] [main] [P] - event " + std::to_string(k) + "\n";
    }
    struct Case {
        const char* name;
        std::function<void()> change;
        bool bytesRead;  // the load's bytes are given (a plain file)
        Change expected;
    };
    const Case cases[] = {
        {"untouched", [] {}, true, Change::none},
        {"lines appended", [&] { writeFile(path, "more\n", std::ios::app); }, true,
         Change::appended},
        {"lines appended to an archive", [&] { writeFile(path, "more\n", std::ios::app); }, false,
         Change::changed},
        {"cut", [&] { fs::resize_file(path, text.size() / 3); }, true, Change::changed},
        {"emptied and written anew, larger", [&] { writeFile(path, "new\n" + text); }, true,
         Change::changed},
        {"rewritten at the same size", [&] { writeFile(path, std::string(text.size(), 'x')); },
         true, Change::changed},
        {"replaced by another file",
         [&] {
             writeFile(path + ".new", text);
             fs::rename(path + ".new", path);
         },
         true, Change::changed},
        {"removed", [&] { fs::remove(path); }, true, Change::changed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(path, text);
        const std::optional<FileChange::State> before = FileChange::stateOf(path);
        ASSERT_TRUE(before);
        // Past the clock's step, so that a rewrite shows in the time too.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        c.change();
        EXPECT_EQ(
            FileChange::since(path, *before,
                              c.bytesRead ? std::optional<std::string_view>(text) : std::nullopt),
            c.expected);
    }
    fs::remove_all(dir);
}

}  // namespace
