// The list's own state across new lists of the document model, and the lists a view holds.

#include <gtest/gtest.h>

#include <QImage>
#include <QTest>
#include <memory>

#include "LogFixtures.h"
#include "ViewTestSupport.h"
#include "core/document/Data.h"
#include "core/input/File.h"
#include "views/list/LineView.h"
#include "views/list/LogView.h"
#include "views/list/ShownRecords.h"
#include "views/window/MainLayout.h"

namespace {

class Snapshots : public PipelineFixtureBase, public ::testing::Test {
  protected:
    void load(const QByteArray& text) {
        path = writeFile(dir, "snapshots.log", text);
        data->loadFile(path);
        ASSERT_TRUE(waitUntilSettled());
        ASSERT_EQ(data->status(), Data::Status::loaded);
    }

    // Waits for the next list the document model publishes.
    bool nextList(const std::function<void()>& start) {
        const uint64_t version = data->logArrayVersion();
        start();
        return pumpUntil([&] {
            return data->logArrayVersion() != version && data->status() == Data::Status::loaded;
        });
    }

    std::optional<size_t> rowOf(const LogView& list, int64_t id) {
        for (size_t row = 0; row < list.rowCount(); ++row) {
            if (list.recordAt(row).id() == id) {
                return row;
            }
        }
        return std::nullopt;
    }

    std::string path;
};

TEST_F(Snapshots, TheListKeepsItsOpenAndCurrentRecordByIdWhileTheRecordIsThere) {
    load(logLine(utcDay(1), 10, "ERROR", "Storage", "Before the day") +
         logLine(utcDay(0), 11, "ERROR", "Storage", "Kept") +
         logLine(utcDay(0), 12, "WARN", "Gateway", "Other") +
         logLine(utcDay(0), 13, "ERROR", "Storage", "Kept"));
    MainLayout layout(*bridge, nullptr);
    layout.resize(1400, 900);
    layout.show();
    LogView* list = layout.logView();
    ASSERT_EQ(list->rowCount(), 2u);
    // Opens the record of lines 1 and 3 at its second line, and makes it current.
    ASSERT_TRUE(list->goToLine(3));
    ASSERT_EQ(list->currentRow(), rowOf(*list, 1));

    // A new list that holds the record (an earlier starting day): its state stays.
    ASSERT_TRUE(nextList([&] {
        data->setStartingDate(EquatableDate{startOfUtcDay(1)});
        data->loadLogs();
    }));
    ASSERT_EQ(list->rowCount(), 3u);
    const std::optional<size_t> kept = rowOf(*list, 1);
    ASSERT_TRUE(kept);
    EXPECT_EQ(list->currentRow(), kept);
    EXPECT_TRUE(list->rowIsOpen(*kept));
    EXPECT_EQ(list->selectedLineOf(list->recordAt(*kept)), 3);
    for (size_t row = 0; row < list->rowCount(); ++row) {
        EXPECT_EQ(list->rowIsOpen(row), row == *kept) << "row " << row;
    }
    LineView* built = list->builtRowFor(1);
    ASSERT_NE(built, nullptr);
    EXPECT_NE(built->details(), nullptr);
    EXPECT_EQ(built->log(), &list->recordAt(*kept));

    // The file written anew: no record begins at that line any more, and nothing of it is
    // open or current.
    writeFile(dir, "snapshots.log",
              logLine(utcDay(0), 20, "ERROR", "Storage", "Fresh") + "\tat trace\n" +
                  logLine(utcDay(0), 21, "ERROR", "Storage", "Fresh"));
    ASSERT_TRUE(nextList([&] { ASSERT_TRUE(data->reload()); }));
    ASSERT_EQ(list->rowCount(), 1u);
    EXPECT_FALSE(list->rowIsOpen(0));
    EXPECT_FALSE(list->currentRow());
    for (LineView* row : list->builtRows()) {
        EXPECT_EQ(row->log() == nullptr, !row->isVisible());
        if (row->log() != nullptr) {
            EXPECT_EQ(row->log(), &list->recordAt(0));
            EXPECT_EQ(row->details(), nullptr);
        }
    }
}

// A view that has not moved to the new list reads the one it holds: its records and the text
// of the file they were read from stay whole until it lets go (run under ASan).
TEST_F(Snapshots, AViewHoldingAnOldListReadsItWholeAfterTheDocumentMovedOn) {
    load(logLine(utcDay(0), 10, "ERROR", "Storage", "Disk full") + "\tat volume one\n" +
         logLine(utcDay(0), 11, "WARN", "Gateway", "Slow call"));
    std::weak_ptr<const File> oldFile = data->file();
    ShownRecords shown(*data);
    shown.takeList(data->records());
    LogView list(shown);
    list.resize(1200, 600);
    list.show();
    list.setPositions({0, 1});
    list.toggleRow(0);
    const QImage before = list.grab().toImage();

    const std::string other =
        writeFile(dir, "other.log", logLine(utcDay(0), 12, "FATAL", "Core", "Elsewhere"));
    ASSERT_TRUE(nextList([&] { data->reopen(other); }));
    ASSERT_EQ(data->logArray().size(), 1u);
    drainBackground();
    ASSERT_FALSE(oldFile.expired()) << "the held list keeps the file it views into";

    ASSERT_EQ(shown.records().size(), 2u);
    EXPECT_EQ(shown.records()[0].text, "Disk full");
    EXPECT_EQ(shown.records()[0].traceAt(0).value_or(""), "Disk full\n\tat volume one");
    // Laid out and painted again from the held records: the same picture.
    list.resize(1200, 601);
    list.resize(1200, 600);
    EXPECT_EQ(list.grab().toImage(), before);

    list.recordsAboutToBeReplaced();
    shown.takeList(data->records());
    list.recordsReplaced({0});
    EXPECT_EQ(list.recordAt(0).text, "Elsewhere");
    drainBackground();
    EXPECT_TRUE(oldFile.expired()) << "let go with the last holder";
}

}  // namespace
