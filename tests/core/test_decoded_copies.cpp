// The decoded copies that "Open in Terminal" hands an editor: the text we read, in a folder
// of their owner's alone, written once and gone with the owner.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Archives.h"
#include "core/input/DecodedCopies.h"
#include "core/input/File.h"

namespace {

const std::string TEXT =
    "2026-03-04 10:00:00,000 [ERROR] [w-1] [Orders] - Payment 1 failed\n"
    "\tat Orders.pay(Orders.java:12)\n"
    "2026-03-04 10:01:00,000 [ERROR] [w-1] [Orders] - Caf\xc3\xa9 closed\n";

class DecodedCopiesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "quorvane-copies-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        const std::string command = "rm -rf '" + dir_ + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }
    std::string write(const std::string& name, const std::string& bytes) const {
        const std::string path = dir_ + "/" + name;
        std::ofstream out(path, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    static std::string contents(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    static mode_t modeOf(const std::string& path) {
        struct stat info {};
        EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
        return info.st_mode & 07777;
    }
    std::string dir_;
};

TEST_F(DecodedCopiesTest, EachEncodingIsCopiedAsItsDecodedTextPrivatelyAndOnce) {
    struct Case {
        std::string name;
        std::string bytes;
        std::string copyName;
    };
    const std::vector<Case> cases = {
        {"app.log.2.gz", archive::gzip(TEXT), "app.log.2"},
        {"app.log.3.zst", archive::zstd(TEXT), "app.log.3"},
        {"app.log.4.xz", archive::xz(TEXT), "app.log.4"},
        {"app.log.5.bz2", archive::bzip2(TEXT), "app.log.5"},
        {"le.log", archive::utf16(TEXT, false), "le.log"},
        {"be.log", archive::utf16(TEXT, true), "be.log"},
    };
    DecodedCopies copies({dir_});
    EXPECT_TRUE(copies.folder().empty());
    std::vector<std::shared_ptr<File>> opened;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::shared_ptr<File> file = File::open(write(c.name, c.bytes));
        ASSERT_NE(file, nullptr);
        opened.push_back(file);
        EXPECT_TRUE(DecodedCopies::needsCopy(*file));
        const DecodedCopies::Copy copy = copies.copyOf(*file);
        ASSERT_FALSE(copy.path.empty()) << copy.error;
        EXPECT_EQ(copy.path, copies.folder() + "/" + c.copyName);
        // Line for line what the program reads, so a line number means the same line.
        EXPECT_EQ(contents(copy.path), TEXT);
        EXPECT_EQ(modeOf(copy.path), 0600U);
    }
    // One folder for all, of this user only, under a name no one could have guessed.
    EXPECT_EQ(copies.folder().rfind(dir_ + "/quorvane-", 0), 0U) << copies.folder();
    EXPECT_EQ(copies.folder().size(), dir_.size() + std::string("/quorvane-XXXXXX").size());
    EXPECT_EQ(modeOf(copies.folder()), 0700U);

    // Asked again, the copy is the one written before, not written anew.
    const std::string first = copies.copyOf(*opened.front()).path;
    { std::ofstream(first, std::ios::app) << "mark\n"; }
    EXPECT_EQ(copies.copyOf(*opened.front()).path, first);
    EXPECT_EQ(contents(first), TEXT + "mark\n");

    // Another file of the same name, from another folder, has a copy of its own.
    ASSERT_EQ(::mkdir((dir_ + "/other").c_str(), 0700), 0);
    const std::string otherText = "2026-03-05 08:00:00,000 [WARN] [w-9] [Db] - Slow 4\n";
    const std::shared_ptr<File> other =
        File::open(write("other/app.log.2.gz", archive::gzip(otherText)));
    ASSERT_NE(other, nullptr);
    const DecodedCopies::Copy second = copies.copyOf(*other);
    ASSERT_FALSE(second.path.empty()) << second.error;
    EXPECT_NE(second.path, first);
    EXPECT_EQ(contents(second.path), otherText);

    // A plain file is opened as it is.
    const std::shared_ptr<File> plain = File::open(write("plain.log", TEXT));
    ASSERT_NE(plain, nullptr);
    EXPECT_FALSE(DecodedCopies::needsCopy(*plain));
}

TEST_F(DecodedCopiesTest, TheOwnerTakesItsCopiesAndFolderWithItAndAnotherHasAnotherFolder) {
    const std::shared_ptr<File> file = File::open(write("app.log.1.gz", archive::gzip(TEXT)));
    ASSERT_NE(file, nullptr);
    std::string folder, path;
    {
        // A folder that cannot be made is passed over for the next.
        DecodedCopies copies({dir_ + "/missing/deeper", dir_});
        const DecodedCopies::Copy copy = copies.copyOf(*file);
        ASSERT_FALSE(copy.path.empty()) << copy.error;
        folder = copies.folder();
        path = copy.path;
        DecodedCopies another({dir_});
        ASSERT_FALSE(another.copyOf(*file).path.empty());
        EXPECT_NE(another.folder(), folder);
        EXPECT_EQ(::access(path.c_str(), F_OK), 0);
    }
    EXPECT_NE(::access(path.c_str(), F_OK), 0);
    EXPECT_NE(::access(folder.c_str(), F_OK), 0);
    // The test's folder holds nothing the owners left.
    EXPECT_EQ(contents(dir_ + "/app.log.1.gz"), archive::gzip(TEXT));
    EXPECT_EQ(
        std::system(("test -z \"$(ls -A '" + dir_ + "' | grep -v '^app.log.1.gz$')\"").c_str()), 0);

    // Nowhere to write: a reason, and no copy.
    DecodedCopies nowhere({dir_ + "/missing"});
    const DecodedCopies::Copy refused = nowhere.copyOf(*file);
    EXPECT_TRUE(refused.path.empty());
    EXPECT_NE(refused.error.find("No such file or directory"), std::string::npos) << refused.error;
}

}  // namespace
