#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "Diagnostics.h"
#include "File.h"

namespace {

// The diagnostic lines printed while it lives.
class LineCapture {
  public:
    LineCapture() {
        setDiagnosticSink([this](std::string_view line) { lines_.emplace_back(line); });
    }
    ~LineCapture() { setDiagnosticSink({}); }
    LineCapture(const LineCapture&) = delete;
    LineCapture& operator=(const LineCapture&) = delete;
    const std::vector<std::string>& lines() const { return lines_; }

  private:
    std::vector<std::string> lines_;
};

class FileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "quorvane-file-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        const std::string command = "rm -rf '" + dir_ + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }

    std::string write(const std::string& name, const std::string& bytes) {
        const std::string path = dir_ + "/" + name;
        std::ofstream out(path, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    static std::vector<std::string> linesOf(const File& file) {
        std::vector<std::string> result;
        for (size_t i = 0; i < file.lines().size(); ++i) {
            result.emplace_back(file.lines()[i]);
        }
        return result;
    }

    // What a plain left-to-right cut at every delimiter gives.
    static std::vector<std::string> referenceSplit(const std::string& text,
                                                   const std::string& delimiter) {
        std::vector<std::string> result;
        size_t from = 0;
        for (size_t hit; (hit = text.find(delimiter, from)) != std::string::npos;
             from = hit + delimiter.size()) {
            result.push_back(text.substr(from, hit - from));
        }
        result.push_back(text.substr(from));
        return result;
    }

    std::string dir_;
};

struct SplitCase {
    const char* name;
    std::string content;
    std::string delimiter;
    std::vector<std::string> lines;
};

}  // namespace

TEST_F(FileTest, SplitsAtEveryDelimiter) {
    const SplitCase cases[] = {
        {"empty file", "", "\n", {""}},
        {"no delimiter", "one line", "\n", {"one line"}},
        {"trailing newline", "a\nb\n", "\n", {"a", "b", ""}},
        {"two newlines", "\n\n", "\n", {"", "", ""}},
        {"empty line between", "a\n\nb", "\n", {"a", "", "b"}},
        {"CRLF keeps CR", "a\r\nb\r\n", "\n", {"a\r", "b\r", ""}},
        {"CR alone separates nothing", "a\rb", "\n", {"a\rb"}},
        {"bytes above 127 and NUL",
         std::string("x\xFF\0y\n\xC3\xA9", 7),
         "\n",
         {std::string("x\xFF\0y", 4), "\xC3\xA9"}},
        {"two-byte delimiter", "a--b----c--", "--", {"a", "b", "", "c", ""}},
        {"self-overlapping delimiter", "aaaaa", "aa", {"", "", "a"}},
        {"delimiter longer than file", "a", "abc", {"a"}},
    };
    for (const SplitCase& c : cases) {
        LineCapture capture;
        const std::string path = write("split.log", c.content);
        const std::shared_ptr<File> file = File::open(path, c.delimiter);
        ASSERT_NE(file, nullptr) << c.name;
        EXPECT_EQ(linesOf(*file), c.lines) << c.name;
        EXPECT_EQ(file->fileContent(), c.content) << c.name;
        EXPECT_EQ(file->getPath(), path);
        EXPECT_EQ(capture.lines(), std::vector<std::string>{"Opening path: " + path});
        // Offsets point into the buffer where each line starts.
        for (size_t i = 0; i < file->lines().size(); ++i) {
            EXPECT_EQ(file->lines()[i].data(), file->fileContent().data() + file->lines().offset(i))
                << c.name << " line " << i;
        }
    }
}

// Large enough to be split by several threads. Lines of many lengths, and a file of
// newlines alone (a delimiter on every slice boundary), must cut as one pass does.
TEST_F(FileTest, ParallelSplitMatchesOnePass) {
    std::string mixed;
    unsigned seed = 12345;
    while (mixed.size() < (24u << 20)) {
        seed = seed * 1103515245u + 12345u;
        const unsigned length = (seed >> 16) % 300;
        mixed.append(length, static_cast<char>('a' + length % 26));
        mixed.append(1 + (seed >> 8) % 3 / 2, '\n');
    }
    mixed += "last line without newline";
    const std::string contents[] = {mixed, std::string(9u << 20, '\n'), std::string(9u << 20, 'x')};
    for (const std::string& content : contents) {
        const std::string path = write("big.log", content);
        LineCapture capture;
        const std::shared_ptr<File> file = File::open(path);
        ASSERT_NE(file, nullptr);
        const std::vector<std::string> expected = referenceSplit(content, "\n");
        ASSERT_EQ(file->lines().size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            ASSERT_EQ(file->lines()[i], expected[i]) << "line " << i;
        }
    }
}

TEST_F(FileTest, FailuresPrintTheTwoLinesAndGiveNothing) {
    ASSERT_EQ(mkdir((dir_ + "/folder").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo((dir_ + "/fifo").c_str(), 0644), 0);
    const std::string regular = write("regular.log", "x\n");
    struct Case {
        std::string path;
        std::string description;
    };
    const Case cases[] = {
        {dir_ + "/missing.log", "No such file or directory"},
        {dir_ + "/folder", "Is a directory"},
        {regular + "/below", "Not a directory"},  // a parent that is a file
        {"", "No such file or directory"},
        // The open must not wait for a writer: a blocking open would hang here.
        {dir_ + "/fifo", "Not a regular file"},
        {"/dev/null", "Not a regular file"},
    };
    for (const Case& c : cases) {
        LineCapture capture;
        EXPECT_EQ(File::open(c.path), nullptr) << c.path;
        EXPECT_EQ(capture.lines(),
                  (std::vector<std::string>{"Opening path: " + c.path,
                                            "Failed to open file " + c.path, c.description}));
    }
}

TEST_F(FileTest, UnreadableFileFails) {
    const std::string path = write("secret.log", "x\n");
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    if (access(path.c_str(), R_OK) == 0) {
        // Root reads whatever the mode says; the refused read is covered by "Not a
        // directory" above, which fails in the same open call.
        GTEST_SKIP() << "this user may read a file of mode 000";
    }
    LineCapture capture;
    EXPECT_EQ(File::open(path), nullptr);
    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>{"Opening path: " + path, "Failed to open file " + path,
                                        "Permission denied"}));
}

// A sparse file far larger than memory: allocating its buffer fails and is reported, not
// thrown.
TEST_F(FileTest, FileTooLargeToAllocateFails) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "sanitizer allocators abort on huge requests instead of failing";
#endif
    std::ifstream overcommit("/proc/sys/vm/overcommit_memory");
    int mode = -1;
    overcommit >> mode;
    if (mode == 1) {
        GTEST_SKIP() << "the kernel grants any allocation, so the read would go on for ever";
    }
    const std::string path = dir_ + "/huge.log";
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    const int truncated = ftruncate(fd, off_t{1} << 42);  // 4 TiB
    ::close(fd);
    if (truncated != 0) {
        GTEST_SKIP() << "this file system cannot hold a 4 TiB sparse file";
    }
    LineCapture capture;
    EXPECT_EQ(File::open(path), nullptr);
    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>{"Opening path: " + path, "Failed to open file " + path,
                                        "Cannot allocate memory"}));
}
