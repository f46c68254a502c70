// The log view under the list: the file's own lines, driven through the real window parts.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QSplitter>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <memory>

#include "LogFixtures.h"
#include "ViewTestSupport.h"
#include "core/document/Data.h"
#include "core/input/File.h"
#include "views/list/FileLinesView.h"
#include "views/list/LineDetails.h"
#include "views/list/LineView.h"
#include "views/list/LogView.h"
#include "views/list/RowActions.h"
#include "views/style/Appearance.h"
#include "views/style/Palette.h"
#include "views/window/GoToDialog.h"
#include "views/window/LogPaneLink.h"
#include "views/window/MainLayout.h"
#include "views/window/RecentFiles.h"
#include "views/window/WindowMenu.h"

namespace {

// Each ERROR is followed by a trace line, each minute by INFO and DEBUG lines, and there is an
// undated line at the start; "Storage item x" recurs every ten minutes as one record.
QByteArray sampleText() {
    QByteArray text = "undated preamble\n";
    for (int i = 0; i < 200; ++i) {
        text += logLine(utcDay(0), i * 60, "INFO", "Web", "served page " + letters(i));
        text += logLine(utcDay(0), i * 60 + 1, "DEBUG", "Web", "cache " + letters(i));
        if (i % 10 == 0) {
            text += logLine(utcDay(0), i * 60 + 2, "ERROR", "Storage", "disk failed");
            text += "\tat Storage.write(Storage.java:42)\n";
        }
        if (i % 25 == 0) {
            text += logLine(utcDay(0), i * 60 + 3, "WARN", "Web", "slow answer " + letters(i));
        }
    }
    return text;
}

class LogPaneTest : public PipelineFixtureBase, public ::testing::Test {
  protected:
    void SetUp() override {
        QSettings().remove(LogPaneLink::SHOWN_KEY);
        QSettings().remove(LogPaneLink::HEIGHT_KEY);
        path = writeFile(dir, "pane.log", fileText());
        data->loadFile(path);
        ASSERT_TRUE(waitUntilSettled());
        ASSERT_EQ(data->status(), Data::Status::loaded);
        open();
    }

    virtual QByteArray fileText() const { return sampleText(); }

    void open() {
        layout = std::make_unique<MainLayout>(*bridge, nullptr);
        layout->resize(1200, 800);
        layout->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(layout.get()));
    }

    void showPane() {
        if (!layout->logViewAction()->isChecked()) {
            QTest::keyClick(layout.get(), Qt::Key_F6);
        }
        ASSERT_TRUE(layout->logPane()->isVisible());
    }

    FileLinesView* lines() const { return layout->logPane()->lines(); }
    LogView* list() const { return layout->logView(); }

    // The list's row of the record "disk failed".
    size_t diskRow() const {
        for (size_t row = 0; row < list()->rowCount(); ++row) {
            if (list()->recordAt(row).text == "disk failed") {
                return row;
            }
        }
        ADD_FAILURE() << "no disk record";
        return 0;
    }

    std::string lineText(int64_t line) const {
        return std::string(data->file()->lines()[static_cast<size_t>(line)]);
    }

    std::string path;
    std::unique_ptr<MainLayout> layout;
};

TEST_F(LogPaneTest, TheKeyAndTheMenuToggleThePaneWhoseShownStateAndHeightAreRemembered) {
    EXPECT_FALSE(layout->logPane()->isVisible());
    EXPECT_FALSE(layout->logViewAction()->isChecked());
    QTest::keyClick(layout.get(), Qt::Key_F6);
    EXPECT_TRUE(layout->logPane()->isVisible());
    EXPECT_TRUE(QSettings().value(LogPaneLink::SHOWN_KEY).toBool());

    // The user drags the splitter's handle 150 px up.
    QSplitter* splitter = layout->listSplitter();
    QWidget* handle = splitter->handle(1);
    const QPoint grip = handle->rect().center();
    // Laid out first, as a user finds it.
    QCoreApplication::processEvents();
    const int first = layout->logPane()->height();
    const QPoint origin = handle->mapToGlobal(QPoint());
    const auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButton button,
                          Qt::MouseButtons held) {
        QMouseEvent mouse(type, QPointF(at), QPointF(origin + at), button, held, Qt::NoModifier);
        QApplication::sendEvent(handle, &mouse);
    };
    send(QEvent::MouseButtonPress, grip, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, grip - QPoint(0, 75), Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseMove, grip - QPoint(0, 150), Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, grip - QPoint(0, 150), Qt::LeftButton, Qt::NoButton);
    const int dragged = layout->logPane()->height();
    EXPECT_GT(first, 100);
    EXPECT_GT(list()->height(), 100);
    EXPECT_NEAR(dragged, first + 150, 4);
    EXPECT_EQ(QSettings().value(LogPaneLink::HEIGHT_KEY).toInt(), dragged);

    // The close button hides it; Ctrl+Shift+L brings it back at the height it had.
    QTest::mouseClick(layout->logPane()->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(layout->logPane()->isVisible());
    EXPECT_FALSE(QSettings().value(LogPaneLink::SHOWN_KEY).toBool());
    QTest::keyClick(layout.get(), Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(layout->logPane()->isVisible());
    QCoreApplication::processEvents();
    EXPECT_NEAR(layout->logPane()->height(), dragged, 2);

    // A new window opens with it shown, as high as it was left.
    layout.reset();
    open();
    EXPECT_TRUE(layout->logPane()->isVisible());
    QCoreApplication::processEvents();
    EXPECT_NEAR(layout->logPane()->height(), dragged, 2);

    // The window's menu holds the command and shows its state.
    RecentFiles recent;
    AppearanceController appearance;
    QAction open("Open"), reload("Reload"), close("Close"), quit("Quit");
    WindowMenu menu({.open = &open,
                     .reload = &reload,
                     .close = &close,
                     .quit = &quit,
                     .logView = layout->logViewAction()},
                    recent, appearance);
    QAction* inMenu = nullptr;
    for (QAction* action : menu.menu()->actions()) {
        if (action->text() == "Log View") {
            inMenu = action;
        }
    }
    ASSERT_NE(inMenu, nullptr);
    EXPECT_TRUE(inMenu->isCheckable());
    inMenu->trigger();
    EXPECT_FALSE(layout->logPane()->isVisible());
}

TEST_F(LogPaneTest, EveryLineIsShownWithItsNumberAndEachEntryLinesLevelInItsColour) {
    showPane();
    ASSERT_EQ(lines()->lineCount(), data->fileLineCount());
    // The undated line, an INFO, a DEBUG, an ERROR with its trace: all of them, numbered from 0.
    EXPECT_EQ(lines()->topLine(), 0);
    const auto undated = lines()->shownLine(0);
    EXPECT_EQ(undated.number, "0");
    EXPECT_EQ(undated.text(), "undated preamble");
    EXPECT_FALSE(undated.level.has_value());
    const struct {
        int64_t line;
        Log::Title title;
        const char* word;
    } expected[] = {{1, Log::Title::INFO, "INFO"},
                    {2, Log::Title::DEBUG, "DEBUG"},
                    {3, Log::Title::ERROR, "ERROR"},
                    {5, Log::Title::WARN, "WARN"}};
    for (const auto& want : expected) {
        const auto shown = lines()->shownLine(want.line);
        EXPECT_EQ(shown.number, QString::number(want.line));
        EXPECT_EQ(shown.text().toStdString(), lineText(want.line));
        ASSERT_TRUE(shown.level.has_value()) << want.line;
        EXPECT_EQ(*shown.level, want.title);
        // The level word alone takes the level's colour; the rest is plain.
        int coloured = 0;
        for (const auto& piece : shown.pieces) {
            if (piece.color == colorTitle(want.title) && piece.text == want.word) {
                ++coloured;
            }
        }
        EXPECT_EQ(coloured, 1) << want.line;
    }
    const auto trace = lines()->shownLine(4);
    EXPECT_EQ(trace.text(), "    at Storage.write(Storage.java:42)");
    EXPECT_FALSE(trace.level.has_value());

    // The colours follow the scheme.
    Palette::setScheme(ColorScheme::light);
    const auto light = lines()->shownLine(3);
    bool found = false;
    for (const auto& piece : light.pieces) {
        found = found || (piece.text == "ERROR" &&
                          piece.color == Palette::schemeColor(ColorScheme::light, 6));
    }
    Palette::setScheme(ColorScheme::dark);
    EXPECT_EQ(colorTitle(Log::Title::ERROR), Palette::uiOrange());
    EXPECT_TRUE(found);

    // Scrolled to the end, the last lines are drawn.
    QTest::keyClick(lines(), Qt::Key_End);
    EXPECT_EQ(*lines()->currentLine(), lines()->lineCount() - 1);
    EXPECT_GE(lines()->lineCount() - 1, lines()->topLine());
    EXPECT_LT(lines()->lineCount() - 1, lines()->topLine() + lines()->pageLines());
}

TEST_F(LogPaneTest, ChoosingAnOccurrenceScrollsThereMarksTheRecordAndTheKeysWalkItsLines) {
    showPane();
    const size_t row = diskRow();
    list()->toggleRow(row);
    const Log& disk = list()->recordAt(row);
    ASSERT_EQ(disk.occurrenceCount(), 20u);
    LineView* view = list()->builtRowFor(disk.id());
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->details(), nullptr);
    QListView* occurrences = view->details()->occurrenceList();
    // The fifteenth occurrence, far below the top of the file.
    const int64_t chosen = disk.lineNum[14];
    occurrences->setCurrentIndex(occurrences->model()->index(14, 0));
    ASSERT_EQ(view->details()->selectedLine(), chosen);
    ASSERT_TRUE(lines()->currentLine().has_value());
    EXPECT_EQ(*lines()->currentLine(), chosen);
    EXPECT_GT(lines()->topLine(), 0);
    EXPECT_LE(lines()->topLine(), chosen);
    EXPECT_LT(chosen, lines()->topLine() + lines()->pageLines());
    EXPECT_TRUE(lines()->shownLine(chosen).selected);
    EXPECT_TRUE(lines()->shownLine(chosen).marked);
    EXPECT_TRUE(lines()->shownLine(disk.lineNum[13]).marked);
    // Its trace line is the occurrence's too; the lines around them are not the record's.
    EXPECT_TRUE(lines()->shownLine(chosen + 1).marked);
    EXPECT_FALSE(lines()->shownLine(chosen + 2).marked);
    EXPECT_FALSE(lines()->shownLine(chosen - 1).marked);

    // F8 and Shift+F8, and the pane's buttons, walk the record's lines.
    QTest::keyClick(layout.get(), Qt::Key_F8);
    EXPECT_EQ(*lines()->currentLine(), disk.lineNum[15]);
    QTest::keyClick(layout.get(), Qt::Key_F8, Qt::ShiftModifier);
    QTest::keyClick(layout.get(), Qt::Key_F8, Qt::ShiftModifier);
    EXPECT_EQ(*lines()->currentLine(), disk.lineNum[13]);
    QTest::mouseClick(layout->logPane()->nextButton(), Qt::LeftButton);
    EXPECT_EQ(*lines()->currentLine(), chosen);
    for (int i = 0; i < 10; ++i) {
        layout->logPane()->nextButton()->click();
    }
    EXPECT_EQ(*lines()->currentLine(), disk.lineNum[19]);
    EXPECT_EQ(layout->logPane()->noteLabel()->text(), "No later line of this record");
    // From a line of its own choosing, the walk goes to the record's next line after it.
    lines()->showLine(disk.lineNum[2] + 3);
    QTest::keyClick(layout.get(), Qt::Key_F8);
    EXPECT_EQ(*lines()->currentLine(), disk.lineNum[3]);

    // "Show in log" from the row's menu, with the pane hidden, shows it at the occurrence.
    QTest::keyClick(layout.get(), Qt::Key_F6);
    ASSERT_FALSE(layout->logPane()->isVisible());
    // The menu the row's header opens, with the seventh occurrence selected in its details.
    occurrences->setCurrentIndex(occurrences->model()->index(7, 0));
    emit view->menuRequested(list()->mapToGlobal(QPoint(20, 20)));
    QList<QMenu*> menus = list()->findChildren<QMenu*>();
    ASSERT_FALSE(menus.isEmpty());
    QMenu* menu = menus.back();
    QAction* show = nullptr;
    for (QAction* action : menu->actions()) {
        if (action->text() == "Show in log") {
            show = action;
        }
    }
    ASSERT_NE(show, nullptr);
    lines()->showLine(0);
    show->trigger();
    menu->close();
    EXPECT_TRUE(layout->logPane()->isVisible());
    EXPECT_EQ(*lines()->currentLine(), disk.lineNum[7]);

    // A double click on an occurrence shows the pane too.
    QTest::keyClick(layout.get(), Qt::Key_F6);
    ASSERT_FALSE(layout->logPane()->isVisible());
    lines()->showLine(0);
    view = list()->builtRowFor(disk.id());
    ASSERT_NE(view, nullptr);
    occurrences = view->details()->occurrenceList();
    QSignalSpy activated(view->details(), &LineDetails::lineActivated);
    const QRect third = occurrences->visualRect(occurrences->model()->index(2, 0));
    QTest::mouseDClick(occurrences->viewport(), Qt::LeftButton, {}, third.center());
    EXPECT_EQ(activated.count(), 1);
    EXPECT_TRUE(layout->logPane()->isVisible());
    EXPECT_EQ(*lines()->currentLine(), disk.lineNum[2]);
}

TEST_F(LogPaneTest, SearchHitsAreHighlightedAndInvisibleCharactersMarked) {
    showPane();
    QTest::keyClicks(layout->searchField(), "page");
    const auto shown = lines()->shownLine(1);
    std::vector<QString> hits;
    for (const auto& piece : shown.pieces) {
        if (piece.hit) {
            hits.push_back(piece.text);
            EXPECT_EQ(piece.color, Palette::uiYellow());
        }
    }
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0], "page");
    EXPECT_EQ(shown.text().toStdString(), lineText(1));
    // A line without the word has no hit, whatever the list shows.
    for (const auto& piece : lines()->shownLine(2).pieces) {
        EXPECT_FALSE(piece.hit);
    }
    // Drawn: the hit's tint lies behind the word.
    const QImage image = lines()->viewport()->grab().toImage();
    QColor tint = Palette::uiYellow();
    tint.setAlpha(45);
    int tinted = 0;
    const int y = lines()->lineHeight() * 1 + 1;
    for (int x = 0; x < image.width(); ++x) {
        const QColor pixel = image.pixelColor(x, y);
        if (pixel.red() > Palette::primaryColor().red() + 8 &&
            pixel.green() > Palette::primaryColor().green() + 8 &&
            pixel.blue() <= Palette::primaryColor().blue() + 8) {
            ++tinted;
        }
    }
    EXPECT_GT(tinted, 10);
}

TEST_F(LogPaneTest, ControlCharactersLongLinesAndDecodedTextAreShownSafely) {
    QByteArray text = logLine(utcDay(0), 5, "ERROR", "Web",
                              "evil \xe2\x80\xae"
                              "evil\x07");
    text += QByteArray(10000, 'x') + "\n";
    text += "last\r\n";
    const std::string other = writeFile(dir, "odd.log", text);
    data->reopen(other);
    ASSERT_TRUE(waitUntilSettled());
    ASSERT_TRUE(pumpUntil([&] { return lines()->lineCount() == data->fileLineCount(); }));
    showPane();
    const QString first = lines()->shownLine(0).text();
    EXPECT_FALSE(first.contains(QChar(0x202E)));
    EXPECT_FALSE(first.contains(QChar(0x07)));
    EXPECT_TRUE(first.contains(QChar(0x21C4)));
    EXPECT_TRUE(first.contains(QChar(0x2407)));
    const auto longLine = lines()->shownLine(1);
    EXPECT_TRUE(longLine.cut);
    EXPECT_LE(longLine.text().size(), static_cast<qsizetype>(FileLinesView::SHOWN_BYTES + 2));
    EXPECT_EQ(lines()->shownLine(2).text(), "last");

    // UTF-16 text: its decoded lines.
    const QString first16 = QString::fromUtf8(logLine(utcDay(0), 7, "ERROR", "Web", "première"));
    const QString words = first16 + QStringLiteral("zweite Zeile ü\n");
    QByteArray utf16("\xFF\xFE", 2);
    utf16.append(reinterpret_cast<const char*>(words.utf16()), words.size() * 2);
    const std::string wide = writeFile(dir, "wide.log", utf16);
    data->reopen(wide);
    ASSERT_TRUE(waitUntilSettled());
    ASSERT_TRUE(pumpUntil(
        [&] { return lines()->file() != nullptr && lines()->file()->getPath() == wide; }));
    EXPECT_EQ(lines()->shownLine(0).text(), first16.chopped(1));
    EXPECT_EQ(lines()->shownLine(1).text(), "zweite Zeile ü");
}

TEST_F(LogPaneTest, ASelectionOfLinesByMouseOrKeysCopiesTheirText) {
    showPane();
    FileLinesView* view = lines();
    const int h = view->lineHeight();
    // Drag from line 2 to line 5.
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, QPoint(200, 2 * h + h / 2));
    QMouseEvent move(QEvent::MouseMove, QPointF(200, 5 * h + h / 2),
                     view->viewport()->mapToGlobal(QPointF(200, 5 * h + h / 2)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &move);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, QPoint(200, 5 * h + h / 2));
    ASSERT_TRUE(view->selection().has_value());
    EXPECT_EQ(view->selection()->first, 2);
    EXPECT_EQ(view->selection()->second, 5);
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    std::string expected;
    for (int64_t line = 2; line <= 5; ++line) {
        expected += lineText(line) + (line < 5 ? "\n" : "");
    }
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), expected);

    // Shift+Up from line 5 after a click there: lines 3 to 5, upward.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(200, 5 * h + h / 2));
    QTest::keyClick(view, Qt::Key_Up, Qt::ShiftModifier);
    QTest::keyClick(view, Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(view->selection()->first, 3);
    EXPECT_EQ(view->selection()->second, 5);
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(),
              lineText(3) + "\n" + lineText(4) + "\n" + lineText(5));
    // Down without Shift: one line again.
    QTest::keyClick(view, Qt::Key_Down);
    EXPECT_EQ(view->selection()->first, view->selection()->second);

    // A copy is bounded, cut at a line's character, and says so.
    view->selectLines(0, view->lineCount() - 1);
    bool cut = false;
    const QString part = view->selectedText(100, &cut);
    EXPECT_TRUE(cut);
    EXPECT_EQ(part.toStdString(), std::string(data->file()->fileContent().substr(0, 100)));
    const QString whole = view->selectedText(RowActions::COPY_LIMIT, &cut);
    EXPECT_FALSE(cut);
    EXPECT_EQ(whole.size() + 1, static_cast<qsizetype>(data->file()->fileContent().size()));
}

TEST_F(LogPaneTest, GoToLineMovesTheLogViewEvenToALineNoRecordOccursAt) {
    showPane();
    // Line 2 is a DEBUG line: the list goes to the next record, the log view to the line.
    EXPECT_EQ(layout->goTo(GoToTarget{.line = 2, .instant = {}}), QString());
    EXPECT_EQ(*lines()->currentLine(), 2);
    ASSERT_TRUE(list()->currentRow().has_value());
    EXPECT_EQ(list()->recordAt(*list()->currentRow()).text, "disk failed");
    // After the last record's last line, no record occurs, but the log view has the line.
    const int64_t far = lines()->lineCount() - 2;
    EXPECT_EQ(layout->goTo(GoToTarget{.line = far, .instant = {}}), QString());
    EXPECT_EQ(*lines()->currentLine(), far);
    EXPECT_LE(lines()->topLine(), far);
    EXPECT_LT(far, lines()->topLine() + lines()->pageLines());
    // Hidden, the list answers as it always did.
    QTest::keyClick(layout.get(), Qt::Key_F6);
    EXPECT_FALSE(layout->goTo(GoToTarget{.line = far, .instant = {}}).isEmpty());
}

class FollowedPane : public LogPaneTest {
  protected:
    void SetUp() override {
        data->setFollowing(true);
        LogPaneTest::SetUp();
    }
};

TEST_F(FollowedPane, AppendedLinesComeIntoTheLogViewWhichStaysAtTheEndWhenItWasThere) {
    showPane();
    const int64_t before = lines()->lineCount();
    QTest::keyClick(lines(), Qt::Key_End);
    const uint64_t version = data->logArrayVersion();
    {
        QFile file(QString::fromStdString(path));
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(logLine(utcDay(0), 50000, "INFO", "Web", "appended one") + "plain added\n" +
                   logLine(utcDay(0), 50001, "ERROR", "Storage", "appended error"));
    }
    ASSERT_TRUE(pumpUntil([&] { return data->logArrayVersion() != version; }));
    ASSERT_TRUE(pumpUntil([&] { return lines()->lineCount() == before + 3; }));
    EXPECT_TRUE(lines()->shownLine(before).text().endsWith("appended one"));
    EXPECT_EQ(lines()->shownLine(before + 1).text(), "plain added");
    EXPECT_EQ(*lines()->shownLine(before + 2).level, Log::Title::ERROR);
    EXPECT_EQ(lines()->topLine(), lines()->verticalScrollBar()->maximum());
    EXPECT_LT(before + 2, lines()->topLine() + lines()->pageLines());
}

// A followed file that grew is read into a text of its own, while the record's occurrences
// from before view into the text they were parsed from: their trace lines stay marked.
TEST_F(FollowedPane, AnAppendKeepsTheTraceLinesOfTheOccurrencesFromBeforeMarked) {
    showPane();
    list()->setCurrentRow(diskRow());
    const auto marked = [&] {
        std::vector<int64_t> out;
        for (int64_t line = 0; line < lines()->lineCount(); ++line) {
            if (lines()->shownLine(line).marked) {
                out.push_back(line);
            }
        }
        return out;
    };
    // Each occurrence's line and its trace's, the line under it.
    const auto expected = [&] {
        std::vector<int64_t> out;
        for (const int64_t line : list()->recordAt(diskRow()).lineNum) {
            out.push_back(line);
            out.push_back(line + 1);
        }
        return out;
    };
    ASSERT_EQ(marked(), expected());
    const uint64_t version = data->logArrayVersion();
    {
        QFile file(QString::fromStdString(path));
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(logLine(utcDay(0), 50000, "ERROR", "Storage", "disk failed") +
                   "\tat Storage.write(Storage.java:42)\n");
    }
    ASSERT_TRUE(pumpUntil([&] { return data->logArrayVersion() != version; }));
    ASSERT_TRUE(pumpUntil([&] { return list()->recordAt(diskRow()).occurrenceCount() == 21; }));
    EXPECT_EQ(marked(), expected());
}

// Yesterday's lines are in the file but not parsed: the first load parses the last day.
class GoToTimePane : public LogPaneTest {
  protected:
    QByteArray fileText() const override {
        const QByteArray y = utcDay(1);
        const QByteArray t = utcDay(0);
        return "started by cron\n" +                                      // 0
               logLine(y, 8 * 3600, "INFO", "Web", "up") +                // 1
               logLine(y, 9 * 3600, "ERROR", "Storage", "disk failed") +  // 2
               "\tat Storage.write(Storage.java:42)\n" +                  // 3
               logLine(y, 10 * 3600, "DEBUG", "Web", "cache warm") +      // 4
               logLine(t, 1 * 3600, "INFO", "Web", "served") +            // 5
               logLine(t, 2 * 3600, "ERROR", "Storage", "disk failed") +  // 6
               "\tat Storage.write(Storage.java:42)\n" +                  // 7
               "a wrapped tail\n" +                                       // 8
               logLine(t, 3 * 3600, "WARN", "Web", "slow answer") +       // 9
               logLine(t, 4 * 3600, "INFO", "Web", "closing");            // 10
    }

    // Ctrl+L, the text typed, Return: the dialog's complaint, empty when it went.
    QString goToByKeys(const QByteArray& text) {
        QString complaint;
        bool answered = false;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<GoToDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            QTest::keyClicks(dialog->field(), QString::fromLatin1(text));
            QTest::keyClick(dialog->field(), Qt::Key_Return);
            if (dialog->isVisible()) {
                complaint = dialog->errorLabel()->text();
                dialog->reject();
            }
            answered = true;
        });
        layout->activateWindow();
        QApplication::setActiveWindow(layout.get());
        QWidget* focused = QApplication::focusWidget();
        QTest::keyClick(focused != nullptr ? focused : layout.get(), Qt::Key_L,
                        Qt::ControlModifier);
        EXPECT_TRUE(answered) << text.toStdString();
        return complaint;
    }

    // The line the list opened its current record at.
    int64_t listLine() const {
        const std::optional<size_t> row = list()->currentRow();
        return row ? list()->selectedLineOf(list()->recordAt(*row)) : -1;
    }
};

TEST_F(GoToTimePane, GoToTimeTakesTheLogViewToTheFilesFirstLineAtThatTime) {
    ASSERT_EQ(list()->recordAt(diskRow()).lineNum.size(), 1U);  // yesterday is not parsed
    showPane();
    const QByteArray y = utcDay(1) + " ";
    const QByteArray t = utcDay(0) + " ";
    const struct {
        QByteArray time;
        int64_t logLine;
        int64_t listLine;  // -1: no record at or after it
    } cases[] = {
        {y + "08:30", 2, 6},           // an ERROR of a day not parsed; the list has today's
        {y + "09:00:01", 4, 6},        // past the trace, onto a DEBUG line
        {y + "23:00", 5, 6},           // past the day's last line: the next day's first
        {utcDay(2) + " 12:00", 1, 6},  // before the file: its first dated line
        {t + "02:00:00,000", 6, 6},    // exactly the record's time, as logs write it
        {t + "02:30", 9, 9},           // past a trace and an undated line
        {t + "03:30", 10, -1},         // an INFO line after the last record
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time.toStdString());
        EXPECT_EQ(goToByKeys(c.time), QString());
        ASSERT_TRUE(lines()->currentLine().has_value());
        EXPECT_EQ(*lines()->currentLine(), c.logLine);
        EXPECT_LE(lines()->topLine(), c.logLine);
        EXPECT_LT(c.logLine, lines()->topLine() + lines()->pageLines());
        if (c.listLine >= 0) {
            EXPECT_EQ(listLine(), c.listLine);
            EXPECT_EQ(layout->focusWidget(), list());
        } else {
            EXPECT_EQ(layout->focusWidget(), lines());
        }
    }
    // Past every line the dialog says so and stays; the log view stays where it was.
    EXPECT_EQ(goToByKeys(t + "05:00"), "No line of the file is at or after that time");
    EXPECT_EQ(*lines()->currentLine(), 10);
    // With the log view hidden, the list answers alone, as it always did.
    layout->logViewAction()->trigger();
    ASSERT_FALSE(layout->logPane()->isVisible());
    EXPECT_EQ(goToByKeys(t + "03:30"), "No record on view occurs at or after that time");
    EXPECT_EQ(goToByKeys(y + "08:30"), QString());
    EXPECT_EQ(listLine(), 6);
}

}  // namespace
