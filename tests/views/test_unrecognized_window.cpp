// A file the window cannot read (text, but no line its layout dates) stays on the list
// screen: the message names the first line it could not read, and the layout picker with
// "Custom..." is there to read it with another layout.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "ViewTestSupport.h"
#include "core/records/Log.h"
#include "views/controls/LayoutPicker.h"
#include "views/style/Palette.h"
#include "views/window/ContentView.h"
#include "views/window/MainLayout.h"
#include "views/window/MainWindow.h"
#include "views/window/NoMatchView.h"

namespace {

class UnrecognizedWindow : public PipelineFixtureBase, public ::testing::Test {
  protected:
    void SetUp() override {
        // As the program's delegate sets up its document model.
        data->setListsUnrecognizedFiles(true);
        window = std::make_unique<MainWindow>();
        auto* column = new QVBoxLayout(window.get());
        content = new ContentView(*bridge, window.get(), window.get());
        column->addWidget(content);
        window->resize(1500, 900);
        window->show();
    }
    void TearDown() override {
        drainBackground();
        window.reset();
    }

    std::unique_ptr<MainWindow> window;
    ContentView* content = nullptr;
};

TEST_F(UnrecognizedWindow, StaysOnTheListWithThePickerAndReadsWithAnotherLayout) {
    // Day first with dots: a form no layout of the program reads by itself.
    const std::string path = writeFile(dir, "dots.log",
                                       "\n"
                                       "04.03.2026 10:00:00 ERROR Disk 3 full\n"
                                       "04.03.2026 10:00:01 WARN Slow call\n");
    content->openAnotherFile(path);
    ASSERT_TRUE(waitUntilSettled());
    EXPECT_EQ(data->status(), Data::Status::loaded);
    EXPECT_TRUE(alerts->empty()) << alerts->front();
    ASSERT_TRUE(pumpUntil([&] { return content->mainLayout() != nullptr; }));
    MainLayout* layout = content->mainLayout();
    EXPECT_EQ(content->loadingView(), nullptr);
    auto* message = layout->findChild<NoMatchView*>();
    ASSERT_NE(message, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return message->isVisible(); }));
    EXPECT_EQ(message->text(),
              NoMatchView::unrecognized("default", 1, "04.03.2026 10:00:00 ERROR Disk 3 full"));
    EXPECT_TRUE(message->text().contains("line 1:\n04.03.2026 10:00:00 ERROR Disk 3 full"));
    EXPECT_EQ(layout->countLabel()->text(), "0 logs");
    // Readable in either scheme: in the text colour of the scheme, on the list's ground.
    {
        struct Restore {
            ~Restore() { Palette::setScheme(ColorScheme::dark); }
        } restore;
        Palette::setScheme(ColorScheme::light);
        EXPECT_EQ(message->palette().color(QPalette::WindowText), Palette::uiWhite());
        EXPECT_LT(Palette::uiWhite().lightness(), 80);
    }

    // The settings are open, with the layout picker and its "Custom..." in them.
    auto* picker = layout->findChild<LayoutPicker*>();
    ASSERT_NE(picker, nullptr);
    EXPECT_TRUE(picker->isVisible());
    QComboBox* combo = picker->comboBox();
    const int custom = combo->findText(LayoutPicker::CUSTOM_ITEM);
    ASSERT_GE(custom, 0);
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<CustomLayoutDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->patternField()->setText("%d{dd.MM.yyyy HH:mm:ss} %p %m");
        dialog->buttons()->button(QDialogButtonBox::Ok)->click();
    });
    combo->setCurrentIndex(custom);
    emit combo->activated(custom);
    ASSERT_TRUE(pumpUntil(
        [&] { return data->status() == Data::Status::loaded && data->logArray().size() == 2; }));
    EXPECT_EQ(data->logArray()[0].text, "Disk 3 full");
    EXPECT_EQ(layout->countLabel()->text(), "2 logs");
    EXPECT_TRUE(pumpUntil([&] { return !message->isVisible(); }));
    EXPECT_FALSE(data->listIsUnrecognized());
}

TEST_F(UnrecognizedWindow, AFileWithoutTextStillShowsItsAlert) {
    const std::string path = writeFile(dir, "blank.log", "\n\n  \n");
    content->openAnotherFile(path);
    ASSERT_TRUE(waitUntilSettled());
    drainBackground();
    EXPECT_EQ(data->status(), Data::Status::waiting);
    EXPECT_EQ(*alerts, std::vector<std::string>{"Unrecognized file contents:\n" + path});
    EXPECT_NE(content->loadingView(), nullptr);
}

}  // namespace
