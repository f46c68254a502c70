/*
 * Checks that opening a path yields the decoded text cut into lines, and that a failure yields
 * null and an exact list of diagnostic lines. A fixture gives each test its own temporary
 * directory, with helpers that write bytes there and cut text by a simple second method to compare
 * with. A LineCapture is set up before File::open so that it sees what the open prints. Later
 * tests cover archives, UTF-16, a /proc entry, and standard input as a pipe, file or terminal.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Archives.h"
#include "core/base/Diagnostics.h"
#include "core/input/File.h"

namespace {

// The diagnostic lines printed while it lives.
class LineCapture {
  public:
    // The sink holds this object's address, so the object must stay in place while it listens;
    // hence the deleted copying. Each line is copied and outlasts the call that printed it.
    LineCapture() {
        setDiagnosticSink([this](std::string_view line) { lines_.emplace_back(line); });
    }
    // Sets an empty sink, not the one that was there before, so two captures must not overlap. It
    // also ends the calls into lines_ before that vector is destroyed.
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
        // mkdtemp needs the six X at the end and writes the chosen name over them, so the pattern
        // has to be a mutable string and dir_ is taken from it afterwards.
        std::string pattern = ::testing::TempDir() + "quorvane-file-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        // Also removes the folder, the FIFO and the mode 000 file: deleting an entry needs rights
        // on its directory, not on the file.
        const std::string command = "rm -rf '" + dir_ + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }

    // Replaces a file of the same name, so loops can reuse one path. The stream closes on return,
    // which puts the bytes in the file before a test opens it.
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
        // The search goes on after the delimiter, so hits never overlap: "aaaaa" cut at "aa" hits
        // at 0 and 2 and leaves "a" from 4. The delimiter must not be empty, or from would never
        // advance.
        for (size_t hit; (hit = text.find(delimiter, from)) != std::string::npos;
             from = hit + delimiter.size()) {
            result.push_back(text.substr(from, hit - from));
        }
        // The rest is added even when empty, so n delimiters give n + 1 lines: "a\nb\n" becomes a,
        // b and an empty line.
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
    // The row with a NUL gives its lengths, 7 bytes for the file and 4 for the first line, because
    // a string built from a bare literal would end at the NUL.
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
            // Compares addresses, not text: each line must be a view into the file's own buffer. A
            // line copied elsewhere would have the same characters and still fail.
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
        // Lengths run from 0 to 299, so empty lines occur too. The newline count below is 1 +
        // ((seed >> 8) % 3) / 2: remainders 0 and 1 give one newline, 2 gives two.
        const unsigned length = (seed >> 16) % 300;
        mixed.append(length, static_cast<char>('a' + length % 26));
        mixed.append(1 + (seed >> 8) % 3 / 2, '\n');
    }
    mixed += "last line without newline";
    // The newline file holds 9 * 1048576 = 9437184 delimiters and must yield one line more, all
    // empty; the file of x must stay a single line.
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
    // If this file cannot be opened, mode keeps -1 and the test goes on.
    std::ifstream overcommit("/proc/sys/vm/overcommit_memory");
    int mode = -1;
    overcommit >> mode;
    if (mode == 1) {
        GTEST_SKIP() << "the kernel grants any allocation, so the read would go on for ever";
    }
    const std::string path = dir_ + "/huge.log";
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // Extending with ftruncate sets the size, 2^42 bytes, without writing blocks. The result is
    // kept so that the descriptor is closed before a possible skip.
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

namespace {

// Each record takes two lines, the first ended by \n, the second by \r\n. The 2000 records hold
// 4000 newlines and split into 4001 lines, the last one empty.
std::string sampleLog() {
    std::string text;
    for (int i = 0; i < 2000; ++i) {
        text += "2026-03-0" + std::to_string(1 + i % 3) +
                " 10:00:00,000 [ERROR] [main] [Worker] - " + "request " + std::to_string(i) +
                " failed\n\tat frame " + std::to_string(i) + "\r\n";
    }
    return text;
}

}  // namespace

// Told by their first bytes, never by their names: a rotated "app.log.3.gz" and an archive
// renamed to ".log" open as their text; a plain file named ".gz" is plain.
TEST_F(FileTest, ArchivesAndUtf16OpenAsTheirText) {
    const std::string text = sampleLog();
    struct Case {
        const char* name;
        std::string bytes;
        Encoding encoding;
    };
    // Two gzip members written one after the other, cut here at byte 1000, must open as one text.
    // For UTF-16 inside gzip both layers are undone, but encoding() names the outer one.
    const Case cases[] = {
        {"app.log.3.gz", archive::gzip(text), Encoding::gzip},
        {"renamed.log", archive::gzip(text), Encoding::gzip},
        {"two-members.gz", archive::gzip(text.substr(0, 1000)) + archive::gzip(text.substr(1000)),
         Encoding::gzip},
        {"app.log.zst", archive::zstd(text), Encoding::zstd},
        {"app.log.xz", archive::xz(text), Encoding::xz},
        {"app.log.bz2", archive::bzip2(text), Encoding::bzip2},
        {"windows.log", archive::utf16(text, false), Encoding::utf16le},
        {"java.log", archive::utf16(text, true), Encoding::utf16be},
        {"utf16.log.gz", archive::gzip(archive::utf16(text, false)), Encoding::gzip},
        {"plain.gz", text, Encoding::plain},
    };
    const std::vector<std::string> expected = referenceSplit(text, "\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write(c.name, c.bytes);
        LineCapture capture;
        const std::shared_ptr<File> file = File::open(path);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->encoding(), c.encoding);
        EXPECT_TRUE(file->fileContent() == text);
        EXPECT_EQ(linesOf(*file), expected);
        EXPECT_EQ(capture.lines(), std::vector<std::string>{"Opening path: " + path});

        // With decode off the same path gives its stored bytes, and encoding() says plain even for
        // an archive.
        OpenOptions raw;
        raw.decode = false;
        const std::shared_ptr<File> bytes = File::open(path, raw);
        ASSERT_NE(bytes, nullptr);
        EXPECT_EQ(bytes->encoding(), Encoding::plain);
        EXPECT_TRUE(bytes->fileContent() == c.bytes);
    }
}

TEST_F(FileTest, AnArchiveThatCannotBeDecodedFailsWithTheDecoderReason) {
    const std::string packed = archive::gzip(sampleLog());
    // Half of the stream keeps the gzip header, so the file is still recognised as an archive and
    // the fault shows up only during decoding.
    const std::string path = write("cut.log.gz", packed.substr(0, packed.size() / 2));
    LineCapture capture;
    OpenFailure failure;
    EXPECT_EQ(File::open(path, OpenOptions(), &failure), nullptr);
    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>{"Opening path: " + path, "Failed to open file " + path,
                                        "gzip: unexpected end of file"}));
    EXPECT_TRUE(failure.undecodable);
    EXPECT_EQ(failure.description, "gzip: unexpected end of file");

    // A file that cannot be read at all is no decoding fault.
    OpenFailure missing;
    EXPECT_EQ(File::open(dir_ + "/missing.gz", OpenOptions(), &missing), nullptr);
    EXPECT_FALSE(missing.undecodable);
    EXPECT_EQ(missing.description, "No such file or directory");
}

// The text is the program's own: nothing done to the file after it was read reaches it.
TEST_F(FileTest, TheTextStaysAsReadWhateverHappensToTheFile) {
    const std::string text = sampleLog();
    struct Change {
        const char* name;
        std::function<void(const std::string& path)> apply;
    };
    // Rewriting, appending and truncating act on the same inode, so they could show through a
    // memory mapping, where reading pages beyond a shortened end raises SIGBUS. Deleting and
    // renaming only change what the name refers to.
    const Change changes[] = {
        {"first bytes rewritten in place",
         [](const std::string& path) {
             const int fd = ::open(path.c_str(), O_WRONLY);
             ASSERT_GE(fd, 0);
             ASSERT_EQ(::pwrite(fd, "XXXX-XX-XX", 10, 0), 10);
             ::close(fd);
         }},
        {"appended",
         [](const std::string& path) { std::ofstream(path, std::ios::app) << "more\n"; }},
        {"truncated to a third",
         [&](const std::string& path) { ASSERT_EQ(::truncate(path.c_str(), text.size() / 3), 0); }},
        {"truncated to nothing (copytruncate)",
         [](const std::string& path) { ASSERT_EQ(::truncate(path.c_str(), 0), 0); }},
        {"deleted", [](const std::string& path) { ASSERT_EQ(::unlink(path.c_str()), 0); }},
        {"replaced",
         [this](const std::string& path) {
             const std::string other = write("other.log", "2026-04-01 other\n");
             ASSERT_EQ(::rename(other.c_str(), path.c_str()), 0);
         }},
    };
    const std::vector<std::string> expected = referenceSplit(text, "\n");
    for (const Change& change : changes) {
        for (const bool packed : {false, true}) {
            SCOPED_TRACE(std::string(change.name) + (packed ? ", gzip" : ""));
            const std::string path = write("changing.log", packed ? archive::gzip(text) : text);
            LineCapture capture;
            const std::shared_ptr<File> file = File::open(path);
            ASSERT_NE(file, nullptr);
            change.apply(path);
            EXPECT_TRUE(file->fileContent() == text);
            EXPECT_EQ(linesOf(*file), expected);
        }
    }
}

// /proc files and some FUSE mounts say their size is 0 and still have contents. Here the
// environment of a child, which stat gives as a regular file of size 0.
TEST_F(FileTest, AFileWhoseSizeReadsAsZeroIsReadToItsEnd) {
    const std::string logLines =
        "\n2026-03-04 10:00:00,000 [ERROR] [main] [Worker] - disk full\n"
        "2026-03-04 10:00:01,000 [WARN] [main] [Worker] - retrying\n";
    const std::string variable = "QUORVANE_LOG=" + logLines;
    char* const argv[] = {const_cast<char*>("sleep"), const_cast<char*>("30"), nullptr};
    char* const envp[] = {const_cast<char*>(variable.c_str()), nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, "/bin/sleep", nullptr, nullptr, argv, envp), 0);
    const std::string path = "/proc/" + std::to_string(child) + "/environ";
    // The environment is there once the child has run exec.
    std::string contents;
    for (int tries = 0; tries < 500 && contents.find("disk full") == std::string::npos; ++tries) {
        std::ifstream in(path, std::ios::binary);
        contents.assign(std::istreambuf_iterator<char>(in), {});
        if (contents.find("disk full") == std::string::npos) {
            ::usleep(10000);
        }
    }
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_size, 0);
    ASSERT_EQ(contents, variable + std::string(1, '\0'));

    LineCapture capture;
    // The child must be alive here, as its environment cannot be read once it has ended. It is
    // killed and reaped before the assertions below, which may leave the test.
    const std::shared_ptr<File> file = File::open(path);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->fileContent() == contents);
    EXPECT_EQ(linesOf(*file), referenceSplit(contents, "\n"));
}

namespace {

// Standard input replaced by `fd` while it lives.
class StandardInput {
  public:
    // Takes over fd, which is closed here, so the caller must not use it again. The old standard
    // input is duplicated first, since dup2 closes what descriptor 0 held.
    explicit StandardInput(int fd) : saved_(::dup(STDIN_FILENO)) {
        ::dup2(fd, STDIN_FILENO);
        ::close(fd);
    }
    ~StandardInput() {
        ::dup2(saved_, STDIN_FILENO);
        ::close(saved_);
    }
    StandardInput(const StandardInput&) = delete;
    StandardInput& operator=(const StandardInput&) = delete;

  private:
    int saved_;
};

}  // namespace

// "-" reads standard input to its end, whatever it is, and keeps "-" as its path.
TEST_F(FileTest, StandardInputIsReadToItsEnd) {
    const std::string text = sampleLog();
    // More than 3 MiB, far beyond what a pipe holds by default, so the writer blocks until the
    // reader has taken some; reading has to go on while the writing lasts.
    const std::string big = text + std::string(3u << 20, 'z') + "\n" + text;
    // Uses EXPECT because ASSERT returns without a value and cannot stand in a lambda that gives
    // back the file.
    auto openStandardInput = [] {
        LineCapture capture;
        std::shared_ptr<File> file = File::open("-");
        EXPECT_EQ(capture.lines(), std::vector<std::string>{"Opening path: -"});
        return file;
    };
    {
        SCOPED_TRACE("a pipe, written in pieces while it is read");
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        // The thread closes the write end after the last piece, and that is what gives the reader
        // its end of file.
        std::thread writer([&big, fd = fds[1]] {
            for (size_t at = 0; at < big.size(); at += 70000) {
                const size_t n = std::min<size_t>(70000, big.size() - at);
                EXPECT_EQ(::write(fd, big.data() + at, n), static_cast<ssize_t>(n));
            }
            ::close(fd);
        });
        std::shared_ptr<File> file;
        {
            // Destroying this at the end of the block closes the read end, so a writer still
            // blocked on a full pipe wakes up and the join below cannot wait for ever.
            const StandardInput in(fds[0]);
            file = openStandardInput();
        }
        // Joined before the assertions: one of them could return from the test, and destroying a
        // thread that is still joinable ends the program.
        writer.join();
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->getPath(), "-");
        EXPECT_TRUE(file->fileContent() == big);
    }
    {
        SCOPED_TRACE("a file, read from where it stands; an archive decoded");
        const std::string path = write("in.gz", "skipped" + archive::gzip(text));
        const int fd = ::open(path.c_str(), O_RDONLY);
        // Skips the 7 bytes of "skipped". The gzip bytes begin at that offset, so decoding works
        // only if reading starts from the current position and not from 0.
        ASSERT_EQ(::lseek(fd, 7, SEEK_SET), 7);
        const StandardInput in(fd);
        const std::shared_ptr<File> file = openStandardInput();
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->encoding(), Encoding::gzip);
        EXPECT_TRUE(file->fileContent() == text);
    }
    {
        SCOPED_TRACE("a terminal, to the end-of-file key");
        // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test
        // process. grantpt and unlockpt must come before the other side is opened.
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(::grantpt(master), 0);
        ASSERT_EQ(::unlockpt(master), 0);
        const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
        ASSERT_GE(terminal, 0);
        termios mode{};
        ASSERT_EQ(::tcgetattr(terminal, &mode), 0);
        mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ASSERT_EQ(::tcsetattr(terminal, TCSANOW, &mode), 0);
        const std::string typed = "2026-03-04 10:00:00,000 [ERROR] [main] [W] - typed\n";
        // The terminal queues the line and the end-of-file key, so both can be written before
        // anyone reads and no thread is needed.
        ASSERT_EQ(::write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
        ASSERT_EQ(::write(master, "\x04", 1), 1);  // Ctrl+D at the start of a line
        const StandardInput in(terminal);
        // The master is closed only after this read: closing it earlier would hang up the
        // terminal.
        const std::shared_ptr<File> file = openStandardInput();
        ::close(master);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->fileContent(), typed);
    }
}
