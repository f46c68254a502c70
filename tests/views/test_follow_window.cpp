// The window's list while its file grows: the real watcher and queue hops.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <memory>

#include "Data.h"
#include "LogFixtures.h"
#include "LogView.h"
#include "MainLayout.h"
#include "ViewTestSupport.h"

namespace {

class FollowWindow : public PipelineFixtureBase, public ::testing::Test {
  protected:
    void SetUp() override {
        QByteArray text;
        for (int i = 0; i < 300; ++i) {
            text += logLine(utcDay(0), i, "ERROR", "Storage", "item " + letters(i)) +
                    "\tat trace " + letters(i) + "\n";
        }
        path = writeFile(dir, "growing.log", text);
        data->setFollowing(true);
        data->loadFile(path);
        ASSERT_TRUE(waitUntilSettled());
        ASSERT_EQ(data->status(), Data::Status::loaded);
        layout = std::make_unique<MainLayout>(*bridge, nullptr);
        layout->resize(1200, 700);
        layout->show();
    }

    void append(const QByteArray& bytes) {
        QFile file(QString::fromStdString(path));
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(bytes);
    }

    std::string path;
    std::unique_ptr<MainLayout> layout;
};

TEST_F(FollowWindow, AppendedLinesComeInKeepingScrollSelectionOpenRowsAndFilter) {
    ASSERT_TRUE(data->isFollowingFile());
    LogView* list = layout->logView();
    QTest::keyClicks(layout->searchField(), "item");
    ASSERT_EQ(list->rowCount(), 300u);
    list->toggleRow(120);
    list->setCurrentRow(150);
    list->scrollToRow(140);
    const int scroll = list->verticalScrollBar()->value();
    const int64_t openId = list->recordAt(120).id();
    const int64_t currentId = list->recordAt(150).id();
    const uint64_t version = data->logArrayVersion();

    append(logLine(utcDay(0), 400, "ERROR", "Storage", "item " + letters(120)) +
           logLine(utcDay(0), 401, "ERROR", "Storage", "item new") +
           logLine(utcDay(0), 402, "WARN", "Storage", "not shown"));
    ASSERT_TRUE(pumpUntil([&] { return data->logArrayVersion() != version; }));

    EXPECT_EQ(list->rowCount(), 301u);
    EXPECT_EQ(layout->countLabel()->text(), "301 logs");
    EXPECT_EQ(list->verticalScrollBar()->value(), scroll);
    ASSERT_TRUE(list->currentRow());
    EXPECT_EQ(list->recordAt(*list->currentRow()).id(), currentId);
    EXPECT_EQ(list->recordAt(120).id(), openId);
    EXPECT_TRUE(list->recordAt(120).showDetails);
    EXPECT_EQ(list->recordAt(120).occurrenceCount(), 2u);
    EXPECT_EQ(list->recordAt(300).text, "item new");
    EXPECT_EQ(layout->searchField()->text(), "item");
}

TEST_F(FollowWindow, TheToggleStartsAndStopsFollowing) {
    layout->gearButton()->click();
    QCheckBox* toggle = layout->followToggle();
    ASSERT_TRUE(toggle->isVisibleTo(layout.get()));
    EXPECT_TRUE(toggle->isChecked());
    toggle->click();
    EXPECT_FALSE(data->following());
    EXPECT_FALSE(data->isFollowingFile());
    toggle->click();
    EXPECT_TRUE(data->isFollowingFile());
    const uint64_t version = data->logArrayVersion();
    append(logLine(utcDay(0), 500, "ERROR", "Storage", "after the toggle"));
    ASSERT_TRUE(pumpUntil([&] { return data->logArrayVersion() != version; }));
    EXPECT_EQ(data->logArray().back().text, "after the toggle");
    layout->gearButton()->click();
    EXPECT_FALSE(toggle->isVisibleTo(layout.get()));
}

}  // namespace
