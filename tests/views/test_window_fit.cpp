/*
 * Drives a real MainWindow holding a ContentView through a log load, then measures where widgets
 * land at a narrow and a wide window size. The fixture records diagnostic lines, and load() uses
 * them to wait until ContentView has sized the window. A test must therefore call load() before
 * its own resize, or the queued setup could overwrite that size. Layout changes take effect in the
 * event loop, so geometry is read after processEvents().
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <mutex>

#include "views/window/ContentView.h"
#include "views/controls/DatePickerView.h"
#include "core/base/Diagnostics.h"
#include "views/list/LineDetails.h"
#include "LogFixtures.h"
#include "views/list/LogView.h"
#include "views/window/MainLayout.h"
#include "views/window/MainWindow.h"
#include "views/list/RowText.h"
#include "ViewTestSupport.h"

namespace {

// The window as the program builds it, shown, with the diagnostic lines recorded.
class WindowFit : public ::testing::Test, public PipelineFixtureBase {
  protected:
    void SetUp() override {
        // Removed before the window is built as well as after the test, so nothing stored under
        // this key passes from one run to the next.
        QSettings("Quorvane", "Quorvane").remove("Main Window");
        // Installed before the window exists, so lines printed while it is built and first shown
        // are recorded too. The mutex is shared with indexOf(), which lets a line arrive from
        // another thread during a search.
        setDiagnosticSink([this](std::string_view line) {
            std::lock_guard lock(linesMutex);
            lines.emplace_back(line);
        });
        window = std::make_unique<MainWindow>();
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // The window is the parent and deletes this view, so the raw pointer is valid only until
        // window.reset().
        content = new ContentView(*bridge, window.get(), window.get());
        layout->addWidget(content);
        window->show();
    }
    void TearDown() override {
        // Background work ends first, because it may still print. The sink goes next, since its
        // lambda captures this fixture, and the window last.
        drainBackground();
        setDiagnosticSink({});
        window.reset();
        QSettings("Quorvane", "Quorvane").remove("Main Window");
    }

    // Today's log with an ERROR at line 2067 whose trace has a few lines.
    void load() {
        QByteArray text;
        for (int i = 0; i < 2067; ++i) {
            text += logLine(utcDay(0), i % 3600, "INFO", "Batch", "step " + letters(i));
        }
        text += logLine(utcDay(0), 4000, "ERROR", "com.example.VeryLongProcessName.Importer",
                        "Import of the nightly batch failed while writing the results");
        text += "java.io.IOException: disk full\n\tat com.example.Writer.write(Writer.java:42)\n";
        data->loadFile(writeFile(dir, "today.log", text));
        ASSERT_TRUE(waitUntilSettled());
        ASSERT_EQ(data->status(), Data::Status::loaded);
        // ContentView queues the window setup behind the final load step, so a loaded status alone
        // doesn't mean that the window has its size yet.
        ASSERT_TRUE(pumpUntil([&] { return indexOf("Setting window... ") >= 0; }));
    }

    // Gives the position of the first recorded line that starts with the prefix, or -1 if there is
    // none. rfind with position 0 compares only at the start of the line.
    int indexOf(const std::string& prefix) {
        std::lock_guard lock(linesMutex);
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].rfind(prefix, 0) == 0) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }

    MainLayout* main() const { return content->mainLayout(); }

  public:
    // Where a widget is in the window.
    QRect inWindow(const QWidget* widget) const {
        // mapTo() needs the window to be an ancestor of the widget. The result is in the same
        // coordinates as window->rect(), so the two can be compared directly.
        return QRect(widget->mapTo(window.get(), QPoint(0, 0)), widget->size());
    }

  protected:
    std::mutex linesMutex;
    std::vector<std::string> lines;
    std::unique_ptr<MainWindow> window;
    ContentView* content = nullptr;
};

TEST_F(WindowFit, SettingWindowIsPrintedAfterTheLoadResult) {
    load();
    const int result = indexOf("Load logs result, ");
    // Checked first, because a missing line gives -1 and the comparison below would then pass for
    // any setup line.
    ASSERT_GE(result, 0);
    EXPECT_GT(indexOf("Setting window... "), result);
}

// Every widget of the search row lies in the window, left to right without overlapping.
void expectSearchRowFits(const WindowFit& fit, const std::vector<QWidget*>& parts,
                         const QRect& window) {
    // A default QRect is invalid, so the first visible part is not compared with a left neighbour.
    // Hidden parts leave it untouched, so neighbours are the visible ones.
    QRect previous;
    for (QWidget* part : parts) {
        if (!part->isVisible()) {
            continue;
        }
        const QRect rect = fit.inWindow(part);
        EXPECT_TRUE(window.contains(rect)) << part->metaObject()->className();
        EXPECT_GE(rect.width(), part->minimumSizeHint().width()) << part->metaObject()->className();
        if (previous.isValid()) {
            EXPECT_GE(rect.left(), previous.right()) << part->metaObject()->className();
        }
        previous = rect;
    }
}

TEST_F(WindowFit, AtItsNarrowestTheWindowStillFitsTheSearchRowAndAnOpenRowSideBySide) {
    load();
    // Asks for less than the layout allows, so the width read back is the least the window
    // accepts.
    window->resize(520, 500);
    QCoreApplication::processEvents();
    const int narrowest = window->width();
    EXPECT_GE(narrowest, 650) << "the search row's least width";
    EXPECT_LE(narrowest, 700) << "a window 700 wide stays possible";
    EXPECT_EQ(window->minimumWidth(), narrowest);

    MainLayout* layout = main();
    expectSearchRowFits(*this, {layout->searchField(), layout->gearButton(), layout->countLabel()},
                        window->rect());

    LogView* list = layout->logView();
    // The INFO lines make no rows of their own; the ERROR is the single row, at index 0.
    ASSERT_EQ(list->rowCount(), 1u);
    list->toggleRow(0);
    QCoreApplication::processEvents();
    LineView* row = list->builtRowFor(2067);
    ASSERT_NE(row, nullptr);
    EXPECT_LT(row->textGroupRect().right(), row->timeRangeRect().left())
        << "the time range is drawn over the texts";
    // Whole, in its long or (short of room) its short form.
    EXPECT_TRUE(row->shownTimeRange() == RowText::dateRangeText(*row->log()) ||
                row->shownTimeRange() == RowText::shortDateRangeText(*row->log()))
        << row->shownTimeRange().toStdString();
    LineDetails* details = row->details();
    ASSERT_NE(details, nullptr);
    EXPECT_EQ(details->traceHeader()->text(), "Trace at line 2067:");
    // Listed from left to right, since each part is compared with the one before it.
    const std::vector<QWidget*> header{details->occurrenceList(), details->traceHeader(),
                                       details->terminalButton(), details->copyButton()};
    QRect previous;
    for (QWidget* part : header) {
        const QRect rect = inWindow(part);
        EXPECT_TRUE(window->rect().contains(rect)) << part->metaObject()->className();
        // The list may be narrower than its size hint; its own lower bound is checked after the
        // loop.
        if (part != static_cast<QWidget*>(details->occurrenceList())) {
            EXPECT_GE(rect.width(), part->sizeHint().width())
                << "cut: " << part->metaObject()->className();
        }
        if (previous.isValid()) {
            // right() is the last column inside a rectangle: a part at x 10 with width 20 ends at
            // 29, so the next must start at 30 or later.
            EXPECT_GT(rect.left(), previous.right()) << part->metaObject()->className();
        }
        previous = rect;
    }
    EXPECT_GE(details->occurrenceList()->width(), LineDetails::MIN_LIST_WIDTH);
    EXPECT_FALSE(details->occurrenceList()->horizontalScrollBar()->isVisible())
        << "a narrowed list elides its rows rather than scrolling sideways";

    // Opening the settings widens the window as far as its row needs.
    layout->gearButton()->click();
    QCoreApplication::processEvents();
    expectSearchRowFits(*this,
                        {layout->searchField(), layout->traceToggle(), layout->ignoreCaseToggle(),
                         layout->errorToggle(), layout->warnToggle(), layout->datePicker(),
                         layout->gearButton(), layout->countLabel()},
                        window->rect());
}

TEST_F(WindowFit, AWideWindowGivesTheOccurrenceListItsFullWidth) {
    load();
    // Comes after load(), whose window setup would otherwise replace this size, and leaves room
    // for the list at its full width beside the trace.
    window->resize(1400, 800);
    main()->logView()->toggleRow(0);
    QCoreApplication::processEvents();
    LineDetails* details = main()->logView()->builtRowFor(2067)->details();
    ASSERT_NE(details, nullptr);
    EXPECT_EQ(details->occurrenceList()->width(), LineDetails::LIST_WIDTH);
}

}  // namespace
