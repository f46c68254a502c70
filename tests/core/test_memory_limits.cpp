// How much memory a load may take: the least of the system's available memory, the room an
// address-space limit leaves and the room of the control group, read from the kernel's
// texts; and what a file needs, its text and the index of its lines, estimated before it is
// read, so a file that cannot fit is refused at once rather than after reading it all.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "TestSupport.h"
#include "core/input/Buffer.h"
#include "core/input/File.h"

using namespace memory_limits;

TEST(MemoryLimits, KernelTextsAreRead) {
    EXPECT_EQ(fromMeminfo("MemTotal:       24000000 kB\nMemFree:  100 kB\n"
                          "MemAvailable:   2000 kB\nBuffers: 1 kB\nSwapFree:  48 kB\n"),
              uint64_t{2048} * 1024);
    EXPECT_EQ(fromMeminfo("MemAvailable: 10 kB\n"), uint64_t{10} * 1024);
    EXPECT_EQ(fromMeminfo("NotMemAvailable: 10 kB\n"), std::nullopt);
    EXPECT_EQ(fromMeminfo(""), std::nullopt);

    EXPECT_EQ(room("1073741824\n", "73741824\n"), uint64_t{1000000000});
    EXPECT_EQ(room("100\n", "200\n"), uint64_t{0});
    EXPECT_EQ(room("max\n", "200\n"), std::nullopt);
    EXPECT_EQ(room("", ""), std::nullopt);

    EXPECT_EQ(vmSize("Name:\tquorvane\nVmPeak:\t  9000 kB\nVmSize:\t  8000 kB\n"),
              uint64_t{8000} * 1024);
    EXPECT_EQ(vmSize("VmPeak:\t  9000 kB\n"), std::nullopt);

    EXPECT_EQ(cgroupPath("0::/user.slice/session-2.scope\n"), "/user.slice/session-2.scope");
    EXPECT_EQ(cgroupPath("12:memory:/docker/abc\n0::/\n"), "/");
    EXPECT_EQ(cgroupPath("12:memory:/docker/abc\n"), std::nullopt);
}

// The limit of the address space counts: under one, never more than it leaves beside what
// the process has mapped is allowed.
TEST(MemoryLimits, AnAddressSpaceLimitBoundsWhatIsAllowed) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory takes terabytes of address space";
#endif
    std::ifstream in("/proc/self/status");
    const std::string status((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto mapped = vmSize(status);
    ASSERT_TRUE(mapped);
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_AS, &old), 0);
    struct rlimit tight = old;
    tight.rlim_cur = *mapped + (rlim_t{1} << 30);
    if (old.rlim_cur != RLIM_INFINITY && old.rlim_cur < tight.rlim_cur) {
        GTEST_SKIP() << "the limit is already lower than the test's";
    }
    ASSERT_EQ(::setrlimit(RLIMIT_AS, &tight), 0);
    const uint64_t allowed = memoryAllowed();
    ASSERT_EQ(::setrlimit(RLIMIT_AS, &old), 0);
    EXPECT_LE(allowed, uint64_t{1} << 30);
    EXPECT_GT(allowed, uint64_t{512} << 20);
}

TEST(MemoryLimits, ALoadNeedsItsTextAndTheIndexOfItsLines) {
    struct Case {
        std::string content;
        uint64_t lines;
    };
    std::string shortLines, longLines, mixed;
    for (int i = 0; i < 200000; ++i) {
        shortLines += "a\n";
    }
    for (int i = 0; i < 2000; ++i) {
        longLines += std::string(199, 'x') + "\n";
    }
    // Past what is counted whole (1 MB): stretches of short and long lines, sampled.
    for (int k = 0; k < 3; ++k) {
        mixed += shortLines + longLines;
    }
    const Case cases[] = {
        {shortLines, 200000},
        {longLines, 2000},
        {"no newline at all", 1},
        {mixed, 600000 + 6000},
    };
    for (const Case& c : cases) {
        TempFile file(c.content);
        const int fd = ::open(file.path().c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const uint64_t needed = estimatedLoadBytes(fd, 0, c.content.size());
        ::close(fd);
        const uint64_t exact = c.content.size() + c.lines * 16;
        // Sampled, not counted: within a third for files whose lines change their length.
        EXPECT_GE(needed, c.content.size()) << c.lines;
        EXPECT_NEAR(static_cast<double>(needed), static_cast<double>(exact), exact / 3.0) << c.lines;
    }
    EXPECT_TRUE(fitsInMemory(100, 100));
    EXPECT_FALSE(fitsInMemory(101, 100));
}
