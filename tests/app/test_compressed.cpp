// Archives, UTF-16 text and standard input through the headless report: each gives exactly
// the report its plain copy gives; what cannot be decoded is refused with the reason.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/core/Archives.h"
#include "ChildProcess.h"

namespace {

using ::testing::HasSubstr;
namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The bomb test reads this to skip itself, because its address-space limit cannot hold a
// sanitizer's reservations.
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif

// A temporary directory that lives as long as the object. The process id keeps parallel test
// processes apart, and the counter keeps objects within one process apart.
class Scratch {
  public:
    Scratch() {
        static int counter = 0;
        dir_ = fs::temp_directory_path() /
               ("qv-compressed-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        fs::create_directories(dir_);
    }
    ~Scratch() {
        // The error_code overload reports a failed removal instead of throwing, which would end
        // the process from a destructor.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string write(const std::string& name, const std::string& bytes) const {
        const std::string path = (dir_ / name).string();
        // The temporary stream closes at the end of this statement, so the bytes are in the file
        // before the path is handed to a child process.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

  private:
    fs::path dir_;
};

// Ten days of errors with traces, warnings and INFO lines: a few megabytes, so the load
// splits and parses it on several threads.
std::string tenDays() {
    std::string text;
    for (int d = 1; d <= 10; ++d) {
        char day[16];
        std::snprintf(day, sizeof day, "2026-03-%02d", d);
        for (int i = 0; i < 4500; ++i) {
            // For d = 1 and i = 601 this gives "2026-03-01 10:11:00,000 [WARN] [t1] [Worker1] - ".
            // The minute runs from 10 to 17, so it needs no padding.
            const std::string head =
                std::string(day) + " 10:" + std::to_string(10 + i / 600) + ":00,000 [" +
                (i % 3 == 0   ? "ERROR"
                 : i % 3 == 1 ? "WARN"
                              : "INFO") +
                "] [t" + std::to_string(i % 4) + "] [Worker" + std::to_string(i % 5) + "] - ";
            text += head + "request " + std::to_string(i) + " failed after " +
                    std::to_string(i % 97) + " ms\n";
            // These two lines carry no date, so they belong to the entry above. The second ends in
            // "\r\n" amid plain "\n" endings, a mix that each encoding has to carry through
            // unchanged.
            if (i % 7 == 0) {
                text += "java.io.IOException: reset by peer " + std::to_string(i) + "\n\tat x\r\n";
            }
        }
    }
    return text;
}

ChildResult report(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {QUORVANE_BINARY, "--report"};
    argv.insert(argv.end(), args.begin(), args.end());
    return runChild(argv);
}

// The report through a pipe on standard input.
ChildResult reportFromPipe(const std::vector<std::string>& args, const std::string& file) {
    // sh takes the program as $0 and the file as $1, so those paths need no quoting. The arguments
    // are pasted between single quotes and must not contain one. The pipeline's exit code is that
    // of its last command, the program.
    std::string command = "cat \"$1\" | \"$0\" --report";
    for (const std::string& a : args) {
        command += " '" + a + "'";
    }
    command += " -";
    return runChild({"/bin/sh", "-c", command, QUORVANE_BINARY, file});
}

// Cuts the summary out of the diagnostics, without its newline, or gives an empty string if the
// load never reported one.
std::string resultLine(const std::string& err) {
    const size_t at = err.find("Load logs result");
    return at == std::string::npos ? "" : err.substr(at, err.find('\n', at) - at);
}

TEST(CompressedReport, EveryEncodingGivesThePlainReport) {
    Scratch scratch;
    const std::string text = tenDays();
    const std::string plain = scratch.write("app.log", text);
    // The first set names the first day, so all ten days are listed with their traces. The second
    // leaves the starting day to the default and filters by text.
    const std::vector<std::vector<std::string>> argSets = {{"--json", "--from", "2026-03-01"},
                                                           {"--search", "request 4"}};
    std::vector<ChildResult> expected;
    for (const auto& args : argSets) {
        std::vector<std::string> a = args;
        a.push_back(plain);
        expected.push_back(report(a));
        ASSERT_EQ(expected.back().exitCode, 0) << describe(expected.back());
        // Without this check, a summary missing from both runs would compare as two equal empty
        // strings below.
        ASSERT_FALSE(resultLine(expected.back().err).empty());
    }
    ASSERT_THAT(expected[0].out, HasSubstr("reset by peer"));

    // The second archive is two gzip members back to back, split at a third of the text wherever
    // that byte falls. A reader that stopped after the first member would lose the rest.
    const std::pair<const char*, std::string> files[] = {
        {"app.log.1.gz", archive::gzip(text, 1)},
        {"app.log.2.gz", archive::gzip(text.substr(0, text.size() / 3), 1) +
                             archive::gzip(text.substr(text.size() / 3), 1)},
        {"app.log.zst", archive::zstd(text)},
        {"app.log.xz", archive::xz(text)},
        {"app.log.bz2", archive::bzip2(text)},
        {"utf16le.log", archive::utf16(text, false)},
        {"utf16be.log", archive::utf16(text, true)},
    };
    for (const auto& [name, bytes] : files) {
        const std::string path = scratch.write(name, bytes);
        for (size_t k = 0; k < argSets.size(); ++k) {
            SCOPED_TRACE(std::string(name) + ", arguments " + std::to_string(k));
            std::vector<std::string> a = argSets[k];
            a.push_back(path);
            const ChildResult r = report(a);
            ASSERT_EQ(r.exitCode, 0) << describe(r);
            // Compared as a bool so that a mismatch does not print both large reports. Of the
            // diagnostics only the summary is compared, since they also name the path, which
            // differs.
            EXPECT_TRUE(r.out == expected[k].out);
            EXPECT_EQ(resultLine(r.err), resultLine(expected[k].err));
        }
    }
    // Standard input, plain and compressed, through a pipe.
    for (const std::string& path : {plain, scratch.write("piped.zst", archive::zstd(text))}) {
        SCOPED_TRACE(path);
        // The program is given "-" and no file name, so it can tell the zstd input from plain text
        // only by its bytes.
        const ChildResult r = reportFromPipe(argSets[0], path);
        ASSERT_EQ(r.exitCode, 0) << describe(r);
        EXPECT_TRUE(r.out == expected[0].out);
        EXPECT_THAT(r.err, HasSubstr("Opening path: -\n"));
    }
}

TEST(CompressedReport, AnArchiveThatCannotBeDecodedIsRefusedWithTheReason) {
    Scratch scratch;
    const std::string gz = archive::gzip(tenDays().substr(0, 200000));
    std::string bz = archive::bzip2(tenDays().substr(0, 200000));
    // Flipping one bit in the middle leaves the length and the start of the archive as they were,
    // so the damage shows up only while decoding.
    bz[bz.size() / 2] = static_cast<char>(bz[bz.size() / 2] ^ 0x40);
    const std::pair<std::string, std::string> cases[] = {
        {scratch.write("cut.log.gz", gz.substr(0, gz.size() / 2)), "gzip: unexpected end of file"},
        {scratch.write("bad.log.bz2", bz), "bzip2: data integrity (CRC) error in data"},
        {scratch.write("junk.log.gz", gz + "junk\n"),
         "gzip: trailing garbage after the compressed data"},
    };
    for (const auto& [path, reason] : cases) {
        SCOPED_TRACE(reason);
        const ChildResult r = report({"--json", path});
        ASSERT_FALSE(r.timedOut || r.signal) << describe(r);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_THAT(r.err, HasSubstr("quorvane: cannot open '" + path + "': " + reason + "\n"));
        // A refused file must not leave a half-written JSON document on standard output.
        EXPECT_EQ(r.out, "");
    }
}

// A zstd frame of raw-run blocks that expands 3 MB into 100 GB: decoding stops at the
// memory allowed (here an address-space limit) and the load is refused as a plain file
// too large for memory is.
TEST(CompressedReport, ADecompressionBombIsRefusedWithinTheMemoryAllowed) {
    if (SANITIZED) {
        GTEST_SKIP() << "a sanitizer's allocator needs terabytes of address space";
    }
    // The length is passed explicitly because the literal contains a zero byte, at which a plain C
    // string would end.
    std::string bomb("\x28\xb5\x2f\xfd\x00\x38", 6);
    // 100,000,000,000 / 131,072 gives 762,939 blocks. At 4 bytes each they make the file about 3
    // MB.
    const uint64_t blocks = 100'000'000'000u / (128u << 10);
    for (uint64_t k = 0; k < blocks; ++k) {
        // Bit 0 marks the last block, the type starts at bit 1 and the size at bit 3: 0x100002, or
        // 0x100003 for the last. It is stored low byte first as 02 00 10, followed by the one byte
        // to repeat, a newline.
        const uint32_t header = (k + 1 == blocks ? 1u : 0u) | 1u << 1 | (128u << 10) << 3;
        bomb += {static_cast<char>(header & 0xFF), static_cast<char>(header >> 8 & 0xFF),
                 static_cast<char>(header >> 16 & 0xFF), '\n'};
    }
    Scratch scratch;
    const std::string path = scratch.write("bomb.log.zst", bomb);
    ChildOptions options;
    // 512 MiB for the whole address space, far below what the frame expands to.
    options.addressSpaceLimit = rlim_t{512} << 20;
    // glibc reserves address space for each further malloc arena, which would count against the
    // limit before any decoding.
    options.environment = {"MALLOC_ARENA_MAX=1"};
    options.watchdog = std::chrono::seconds(60);
    const ChildResult r = runChild({QUORVANE_BINARY, "--report", path}, options);
    // The program has to notice the failed allocation and exit by itself; being killed or hanging
    // does not count as a refusal.
    ASSERT_FALSE(r.timedOut || r.signal) << describe(r);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_THAT(r.err, HasSubstr("Cannot allocate memory"));
    EXPECT_THAT(r.err, HasSubstr("quorvane: cannot open '" + path + "': Not enough memory to decompress it\n"));
    EXPECT_EQ(r.out, "");
}

}  // namespace
