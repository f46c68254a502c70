/*
 * Checks that the exclude terms typed for a log file come back when that file is opened again, and
 * only for that file. Each memory is built over one INI file in a temporary directory, so making a
 * second one plays the part of a later run.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <memory>
#include <string>

#include "views/controls/ExcludeMemory.h"

namespace {

class Memory : public ::testing::Test {
  protected:
    // QSettings objects on the same file in one process share their changes, so a new memory sees
    // what another one, still alive, has just written.
    std::unique_ptr<ExcludeMemory> open() const {
        return std::make_unique<ExcludeMemory>(
            std::make_unique<QSettings>(dir.filePath("memory.ini"), QSettings::IniFormat));
    }
    QTemporaryDir dir;
};

TEST_F(Memory, EachFileKeepsItsOwnTermsAcrossRuns) {
    const std::string a = dir.filePath("a.log").toStdString();
    // Not UTF-8: told apart from the name it would be read as.
    const std::string b = dir.filePath("b").toStdString() + "\xe9.log";
    // The same name with the accented letter in UTF-8. It is another file, so it must not find the
    // terms of b.
    const std::string bAsText = dir.filePath("b\xc3\xa9.log").toStdString();
    {
        auto memory = open();
        memory->remember(a, "disk, timeout");
        memory->remember(b, "caf\xc3\xa9");
        EXPECT_EQ(memory->termsFor(a), "disk, timeout");
    }
    auto memory = open();
    EXPECT_EQ(memory->termsFor(a), "disk, timeout");
    EXPECT_EQ(memory->termsFor(b), "caf\xc3\xa9");
    EXPECT_EQ(memory->termsFor(bAsText), "");
    // The same file opened by another way of writing its name.
    const QString cwd = QDir::currentPath();
    // The working directory belongs to the whole process, so it is put back after the relative
    // names are looked up.
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    EXPECT_EQ(memory->termsFor("a.log"), "disk, timeout");
    EXPECT_EQ(memory->termsFor("./sub/../a.log"), "disk, timeout");
    QDir::setCurrent(cwd);
    // Empty terms forget the file.
    memory->remember(a, "  ");
    EXPECT_EQ(open()->termsFor(a), "");
    EXPECT_EQ(open()->termsFor(b), "caf\xc3\xa9");
}

TEST_F(Memory, StandardInputIsNotRememberedAndOldFilesMakeRoom) {
    auto memory = open();
    memory->remember("-", "noise");
    EXPECT_EQ(memory->termsFor("-"), "");
    // Runs to MAX_FILES inclusive, one file more than fit, so exactly the first one is dropped.
    for (int k = 0; k <= ExcludeMemory::MAX_FILES; ++k) {
        memory->remember("/logs/" + std::to_string(k) + ".log", "term " + QString::number(k));
    }
    EXPECT_EQ(memory->termsFor("/logs/0.log"), "") << "the least recently used goes";
    EXPECT_EQ(memory->termsFor("/logs/1.log"), "term 1");
    EXPECT_EQ(memory->termsFor("/logs/100.log"), "term 100");
    // Using a file again keeps it.
    memory->remember("/logs/1.log", "term 1");
    // File 1 was just remembered again, so file 2 is now the oldest and makes room.
    memory->remember("/logs/extra.log", "x");
    EXPECT_EQ(memory->termsFor("/logs/1.log"), "term 1");
    EXPECT_EQ(memory->termsFor("/logs/2.log"), "");
}

}  // namespace
