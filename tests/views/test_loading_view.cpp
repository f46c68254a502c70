/*
 * Drives the loading screen and the reload badge over a live load pipeline and checks the texts,
 * titles and pixels a user would see. Drops, clicks and keys enter through the widgets, the
 * pipeline fixture's data does the load, and its bridge publishes each change as a signal. The
 * tests hook those signals after the widget under test is built, so each snapshot shows the widget
 * already updated. Loads run in the background, so a test has to wait for them to settle before it
 * reads a result, and drains leftover work before it claims that nothing happened.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLocale>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <map>

#include "LogFixtures.h"
#include "views/window/LoadingView.h"
#include "views/style/Palette.h"
#include "ViewTestSupport.h"

namespace {

TEST(ProgressLine, ExactForm) {
    struct Case {
        ProgressKind kind;
        double percent;
        int64_t count;
        const char* expected;
    };
    const Case cases[] = {
        {ProgressKind::dates, 7.5, 3, "%7.50 | dates: 3"},
        {ProgressKind::dates, 42.5, 12, "%42.50 | dates: 12"},
        {ProgressKind::logs, 100, 1234567, "%100.00 | logs: 1234567"},
        {ProgressKind::logs, 0, 0, "%0.00 | logs: 0"},
        {ProgressKind::logs, 33.333333, 5, "%33.33 | logs: 5"},
    };
    // A comma-decimal locale must not leak into the line.
    const QLocale before;
    // The default locale is shared by the whole process, so it is put back after the loop. The
    // loop uses EXPECT, not ASSERT, so a failing case cannot return early and leave German set for
    // the tests that follow.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    for (const Case& c : cases) {
        EXPECT_EQ(progressLine(c.kind, c.percent, c.count), QString::fromLatin1(c.expected));
    }
    QLocale::setDefault(before);
}

// The caller owns the result; drop() takes that ownership over.
QMimeData* urls(const QList<QUrl>& list) {
    auto* mime = new QMimeData;
    mime->setUrls(list);
    return mime;
}

// Decodes the bytes the way QFile does for file names, so that the path read back from the URL can
// equal the std::string the tests compare with.
QUrl fileUrl(const std::string& path) {
    return QUrl::fromLocalFile(QFile::decodeName(path.c_str()));
}

// The window is a member, so it and its child view are destroyed before the bridge in the fixture
// base they were built on.
class LoadingViewTest : public ::testing::Test, public PipelineFixtureBase {
  protected:
    void SetUp() override {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        view = new LoadingView(*bridge, &window, &window);
        layout->addWidget(view);
        window.resize(400, 400);
        window.show();
        // What the message area shows at every published change, seen as a user would
        // see it right after the change.
        auto record = [this] { seen[data->status()].push_back(visibleTexts(view->messageArea())); };
        // Connected only after the view exists: Qt calls slots in the order they were connected,
        // so a recorder hooked up earlier would read the texts from before the change.
        QObject::connect(bridge.get(), &DataBridge::statusChanged, record);
        QObject::connect(bridge.get(), &DataBridge::progressChanged, record);
    }

    // Sends a drag and a drop of `mime` to the central column, as Qt would; returns
    // whether the drop was accepted.
    bool drop(QMimeData* mime) {
        // The events only borrow the data, so it is held here until both have been delivered and
        // is freed on return.
        std::unique_ptr<QMimeData> owned(mime);
        QWidget* column = view->dropColumn();
        const QPointF at(column->width() / 2.0, column->height() / 2.0);
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(column, &enter);
        QDropEvent dropEvent(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(column, &dropEvent);
        // The answer given while dragging must match the answer to the drop itself, or the cursor
        // would promise something else than what happens.
        EXPECT_EQ(enter.isAccepted(), dropEvent.isAccepted());
        return dropEvent.isAccepted();
    }

    QStringList message() const { return visibleTexts(view->messageArea()); }

    QWidget window;
    LoadingView* view = nullptr;
    // Snapshots of the message area by status, in the order they were published. Looking up a
    // status with [] inserts an empty entry, so a test that expects the map to be empty must not
    // index it first.
    std::map<Data::Status, std::vector<QStringList>> seen;
};

const QStringList WAITING = {"Drag and drop a file, or", "Select File..."};

TEST_F(LoadingViewTest, WaitingScreenLayout) {
    EXPECT_EQ(message(), WAITING);
    EXPECT_EQ(visibleTexts(view).front(), "Quorvane");
    // Checks both directions: the title label is bold and no other label is.
    for (QLabel* label : view->findChildren<QLabel*>()) {
        EXPECT_EQ(label->font().bold(), label->text() == "Quorvane") << label->text().toStdString();
    }
    auto* button = view->findChild<QPushButton*>();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->cursor().shape(), Qt::PointingHandCursor);

    // The message area keeps its size, and only the central column takes drops.
    window.resize(900, 700);
    // The new size reaches the view through the layout, so events are pumped until it has arrived.
    pumpUntil([&] { return view->width() == 900; });
    EXPECT_EQ(view->messageArea()->size(), QSize(400, 50));
    EXPECT_TRUE(view->dropColumn()->acceptDrops());
    // A column 400 wide in the middle of 900 starts at x = 250, so x = 30 lies well beside it.
    // childAt() gives null where no child lies, and then the view itself is the first widget to
    // check.
    QWidget* beside = view->childAt(30, view->height() / 2);
    // Walks up through the parents because Qt offers a drag to the nearest ancestor that accepts
    // drops; one accepting parent would turn the side area into a target.
    for (QWidget* w = beside != nullptr ? beside : view; w != nullptr; w = w->parentWidget()) {
        EXPECT_FALSE(w->acceptDrops()) << "a drop target beside the central column";
    }
}

TEST_F(LoadingViewTest, DropLoadsTheFileThroughEveryStatusAndSetsTheTitle) {
    const std::string path = writeSampleLog(dir, "app.log", 3, 400);
    ASSERT_TRUE(drop(urls({fileUrl(path)})));
    ASSERT_TRUE(waitUntilSettled());
    EXPECT_EQ(data->status(), Data::Status::loaded);
    EXPECT_EQ(data->getFilePath(), path);
    EXPECT_EQ(window.windowTitle().toStdString(), path);
    EXPECT_TRUE(alerts->empty());

    // front() and back() on an empty vector are undefined, hence the ASSERT before each use of
    // them.
    ASSERT_FALSE(seen[Data::Status::loading_file].empty());
    // While the file is being opened the message is the second text and the first is empty. In the
    // later statuses the first text is the status and the second the progress line.
    EXPECT_EQ(seen[Data::Status::loading_file].front(), (QStringList{"", "Opening file..."}));

    // Each step of the day scan and of the parser shows its status text and progress line.
    ASSERT_FALSE(seen[Data::Status::loading_dates].empty());
    for (const QStringList& texts : seen[Data::Status::loading_dates]) {
        ASSERT_EQ(texts.size(), 2);
        EXPECT_EQ(texts[0], "Checking for available dates...");
        EXPECT_TRUE(texts[1].startsWith("%") && texts[1].contains(" | dates: "))
            << texts[1].toStdString();
    }
    // The sample was written with three days, so the scan has to end at 100 percent with a count
    // of 3.
    EXPECT_EQ(seen[Data::Status::loading_dates].back()[1], "%100.00 | dates: 3");
    ASSERT_FALSE(seen[Data::Status::loading_logs].empty());
    for (const QStringList& texts : seen[Data::Status::loading_logs]) {
        ASSERT_EQ(texts.size(), 2);
        // The sample's days are 3/2, 3/3 and 3/4/26; the first load parses from the last one.
        EXPECT_EQ(texts[0], "Parsing logs starting at 3/4/26...");
        EXPECT_TRUE(texts[1].startsWith("%") && texts[1].contains(" | logs: "))
            << texts[1].toStdString();
    }
    // Built from the final counters of the data, so it fails if the last published progress lags
    // behind what was really loaded.
    EXPECT_EQ(seen[Data::Status::loading_logs].back()[1],
              progressLine(ProgressKind::logs, data->percentLogsLoaded(), data->numLogsLoaded()));
}

TEST_F(LoadingViewTest, AMultiFileDropOpensTheFilesAsOneListAndOneFileTwiceAsThatFile) {
    const std::string first = writeSampleLog(dir, "first.log");
    const std::string second = writeSampleLog(dir, "second.log");
    ASSERT_TRUE(drop(urls({fileUrl(first), fileUrl(second)})));
    ASSERT_TRUE(waitUntilSettled());
    ASSERT_EQ(data->status(), Data::Status::loaded);
    EXPECT_EQ(data->setPaths(), (std::vector<std::string>{first, second}));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("2 files"));

    // Two names of one file are that file.
    PipelineFixtureBase other;
    QWidget otherWindow;
    // A second view on a pipeline of its own, as the fixture's already holds the two files. The
    // name hides the fixture's member for the rest of this test.
    LoadingView view(*other.bridge, &otherWindow);
    auto* twice = new QMimeData;
    twice->setUrls({fileUrl(first), fileUrl(first)});
    ASSERT_TRUE(view.performDrop(twice));
    // performDrop() leaves the data with its caller, unlike the fixture's drop().
    delete twice;
    ASSERT_TRUE(other.waitUntilSettled());
    // The set of paths is filled only for several files; a single file is found through
    // getFilePath().
    EXPECT_TRUE(other.data->setPaths().empty());
    EXPECT_EQ(other.data->getFilePath(), first);
    EXPECT_EQ(otherWindow.windowTitle().toStdString(), first);
}

TEST_F(LoadingViewTest, ADropWithoutALocalFileIsRefused) {
    EXPECT_FALSE(drop(urls({QUrl("https://example.com/app.log")})));
    auto* text = new QMimeData;
    // Text that looks like a path is still not a file URL, and is refused.
    text->setText("/tmp/app.log");
    EXPECT_FALSE(drop(text));
    EXPECT_FALSE(drop(new QMimeData));
    // Gives a load that was started by mistake the time to show itself before the checks below.
    drainBackground();
    EXPECT_EQ(data->status(), Data::Status::waiting);
    EXPECT_TRUE(window.windowTitle().isEmpty());
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(message(), WAITING);
}

TEST_F(LoadingViewTest, ADropDuringALoadChangesNothing) {
    const std::string first = writeSampleLog(dir, "first.log");
    const std::string second = writeSampleLog(dir, "second.log");
    ASSERT_TRUE(drop(urls({fileUrl(first)})));
    // The second drop has to arrive while the first load is under way, so the test waits for the
    // status to leave waiting.
    ASSERT_TRUE(pumpUntil([&] { return data->status() != Data::Status::waiting; }));
    // The drop event is accepted although its file is not loaded; the checks below tell the two
    // apart.
    EXPECT_TRUE(drop(urls({fileUrl(second)})));
    ASSERT_TRUE(waitUntilSettled());
    drainBackground();
    EXPECT_EQ(data->getFilePath(), first);
    EXPECT_EQ(window.windowTitle().toStdString(), first);
    // One load: the file was opened once.
    EXPECT_EQ(seen[Data::Status::loading_file].size(), 1u);
}

TEST_F(LoadingViewTest, AnUnreadableFileShowsTheAlertAndTheWaitingMessageAgain) {
    // Only a name: nothing is written there, so opening it must fail.
    const std::string missing = QFile::encodeName(dir.filePath("missing.log")).toStdString();
    ASSERT_TRUE(drop(urls({fileUrl(missing)})));
    ASSERT_TRUE(waitUntilSettled());
    drainBackground();
    EXPECT_EQ(*alerts, std::vector<std::string>{"Failed to open file:\n" + missing});
    EXPECT_EQ(data->status(), Data::Status::waiting);
    EXPECT_EQ(message(), WAITING);
    // The title follows the drop, not the success of the load, so it keeps the path that failed.
    EXPECT_EQ(window.windowTitle().toStdString(), missing);

    // The user can go on with another file.
    const std::string good = writeSampleLog(dir, "good.log");
    ASSERT_TRUE(drop(urls({fileUrl(good)})));
    ASSERT_TRUE(pumpUntil([&] { return data->status() == Data::Status::loaded; }));
    EXPECT_EQ(window.windowTitle().toStdString(), good);
}

TEST_F(LoadingViewTest, AFileWithoutDatesShowsItsAlert) {
    const std::string path = writeFile(dir, "notes.txt", "hello\nworld\n");
    ASSERT_TRUE(drop(urls({fileUrl(path)})));
    ASSERT_TRUE(waitUntilSettled());
    drainBackground();
    EXPECT_EQ(*alerts, std::vector<std::string>{"Unrecognized file contents:\n" + path});
    EXPECT_EQ(message(), WAITING);
}

// Accepts or cancels the open dialog once it is up. Polls from a timer, which keeps firing
// inside the dialog's own event loop.
TEST_F(LoadingViewTest, SelectFileLoadsTheChosenFileAndKeepsTheTitle) {
    const std::string path = writeSampleLog(dir, "chosen.log");
    auto* button = view->findChild<QPushButton*>();
    ASSERT_NE(button, nullptr);
    button->click();
    // The dialog is not run inside the button's action.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    answerFileDialog(QFile::decodeName(path.c_str()));
    ASSERT_TRUE(waitUntilSettled());
    EXPECT_EQ(data->getFilePath(), path);
    // Choosing through the dialog leaves the title alone, whereas a drop sets it.
    EXPECT_TRUE(window.windowTitle().isEmpty());
}

TEST_F(LoadingViewTest, CancellingTheDialogChangesNothing) {
    view->findChild<QPushButton*>()->click();
    answerFileDialog({});
    ASSERT_TRUE(pumpUntil([] { return QApplication::activeModalWidget() == nullptr; }));
    // One more turn of the event loop lets whatever follows the closing of the dialog run before
    // the state is checked.
    QCoreApplication::processEvents();
    drainBackground();
    EXPECT_EQ(data->status(), Data::Status::waiting);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(message(), WAITING);
}

TEST_F(LoadingViewTest, CtrlOOpensTheDialogWhileNoFileIsLoaded) {
    const std::string path = writeSampleLog(dir, "keyed.log");
    // Qt matches shortcuts against the active window, so the key press would be lost if the window
    // were not active yet.
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key_O, Qt::ControlModifier);
    answerFileDialog(QFile::decodeName(path.c_str()));
    ASSERT_TRUE(waitUntilSettled());
    EXPECT_EQ(data->getFilePath(), path);
}

// SetUp finishes a first load before a test connects its own slots, so those slots see nothing of
// it.
class ReloadBadgeTest : public ::testing::Test, public PipelineFixtureBase {
  protected:
    void SetUp() override {
        list.resize(600, 300);
        badge = new HLoadingView(*bridge, &list);
        list.show();
        data->loadFile(writeSampleLog(dir, "days.log", 3, 300));
        ASSERT_TRUE(waitUntilSettled());
        ASSERT_EQ(data->status(), Data::Status::loaded);
    }

    // Parses again from the first day of the file, as the day picker does.
    void reload() {
        data->setStartingDate(data->loadingDatesData().shortDatesList.front());
        data->loadLogs(false);
        // Two changes are one into reloading and one out of it. The status is already loaded
        // before the reload, so waiting for a settled state alone could return too soon.
        ASSERT_TRUE(pumpUntil([&] { return statusChanges >= 2; }));
        ASSERT_TRUE(waitUntilSettled());
    }

    QWidget list;
    HLoadingView* badge = nullptr;
    int statusChanges = 0;
};

TEST_F(ReloadBadgeTest, ShowsTheParserProgressOnlyDuringAReload) {
    EXPECT_TRUE(badge->statusText().isEmpty());
    // The badge is connected first, so it has caught up when these run.
    std::vector<std::pair<QString, QString>> duringReload;
    std::vector<QString> otherwise;
    auto record = [&] {
        if (data->status() == Data::Status::reloading) {
            duringReload.emplace_back(badge->statusText(), badge->progressText());
        } else {
            // Joined, the two texts are empty only if both are.
            otherwise.push_back(badge->statusText() + badge->progressText());
        }
    };
    QObject::connect(bridge.get(), &DataBridge::progressChanged, record);
    QObject::connect(bridge.get(), &DataBridge::statusChanged, [&] {
        ++statusChanges;
        record();
    });
    reload();

    ASSERT_FALSE(duringReload.empty());
    for (const auto& [status, progress] : duringReload) {
        // The reload starts at the first of the file's three days, 3/2/26, not at the last one as
        // the first load does.
        EXPECT_EQ(status, "Parsing logs starting at 3/2/26...");
        EXPECT_TRUE(progress.startsWith("%") && progress.contains(" | logs: "))
            << progress.toStdString();
    }
    // At least the change back to loaded must have been recorded, or the loop below would check
    // nothing.
    ASSERT_FALSE(otherwise.empty());
    for (const QString& text : otherwise) {
        EXPECT_TRUE(text.isEmpty()) << text.toStdString();
    }
}

TEST_F(ReloadBadgeTest, DrawsOnPrimaryColourInsideTransparentPaddingAtTheTopRight) {
    QImage image;
    QRect geometry;
    QObject::connect(bridge.get(), &DataBridge::statusChanged, [&] {
        ++statusChanges;
        if (data->status() != Data::Status::reloading) {
            return;
        }
        // A changed text only posts a layout request. Delivering it now gives the badge its new
        // size before the geometry is read.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        geometry = badge->geometry();
        image = QImage(badge->size(), QImage::Format_ARGB32);
        // A new QImage holds undefined pixels, so it is cleared first; otherwise the alpha check
        // on the padding would mean nothing.
        image.fill(Qt::transparent);
        // DrawChildren alone leaves out the window background, which would otherwise fill the
        // padding.
        badge->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    });
    badge->move(600 - badge->width(), 0);
    reload();

    ASSERT_FALSE(image.isNull());
    EXPECT_GT(geometry.width(), 100);
    // The list is 600 wide and QRect's right() is x + width - 1: a badge 150 wide at x = 450 ends
    // at 599. The badge has to move left as it widens to keep this edge.
    EXPECT_EQ(geometry.right(), 599);
    EXPECT_EQ(geometry.top(), 0);
    EXPECT_EQ(qAlpha(image.pixel(2, 2)), 0);
    // Below the baseline of the first letter, inside the badge.
    EXPECT_EQ(QColor(image.pixel(6, image.height() - 6)), Palette::primaryColor());
}

TEST_F(ReloadBadgeTest, FitsItsTextAsTheTextGrows) {
    // Long enough for the percentage to gain digits on the way.
    QByteArray text;
    // Oldest day first, 20000 lines a day, 60000 in all.
    for (int day = 2; day >= 0; --day) {
        for (int i = 0; i < 20000; ++i) {
            text += logLine(utcDay(day), i % 80000, "ERROR", "Batch", "failed " + letters(i));
        }
    }
    // Replaces the short file from SetUp. It settles before the slots are connected, so its status
    // changes are not counted as part of the reload.
    data->reopen(writeFile(dir, "long.log", text));
    ASSERT_TRUE(waitUntilSettled());
    // Each step of a reload, as the user sees it: the badge's texts are never cut.
    int steps = 0;
    // Posted layout requests are not delivered here, unlike in the drawing test: the labels must
    // already fit when the signal reaches this slot.
    auto check = [&] {
        if (data->status() != Data::Status::reloading) {
            return;
        }
        ++steps;
        for (QLabel* label : badge->findChildren<QLabel*>()) {
            const int needed = label->fontMetrics().horizontalAdvance(label->text());
            // contentsRect() leaves out the label's margins, so this compares the room that is
            // really there for the text.
            EXPECT_GE(label->contentsRect().width(), needed) << label->text().toStdString();
            // mapTo() brings the label's corner into the badge's coordinates, which also holds for
            // a label nested in another widget.
            EXPECT_TRUE(badge->rect().contains(QRect(label->mapTo(badge, QPoint()), label->size())))
                << label->text().toStdString();
        }
    };
    QObject::connect(bridge.get(), &DataBridge::progressChanged, check);
    QObject::connect(bridge.get(), &DataBridge::statusChanged, [&] {
        ++statusChanges;
        check();
    });
    badge->move(600 - badge->width(), 0);
    reload();
    // Without a single step during the reload, the checks above would have passed without running.
    EXPECT_GT(steps, 0);
}

}  // namespace
