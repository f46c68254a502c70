// The window's side of archives and of files that change after they were read: the
// loading screen shows the decoding stage, and the list, the details and the copied trace
// stay as the file was when it was read.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractItemModel>
#include <QClipboard>
#include <QGuiApplication>
#include <QListView>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <QVBoxLayout>
#include <filesystem>
#include <fstream>
#include <map>

#include "tests/core/Archives.h"
#include "views/window/ContentView.h"
#include "views/list/LineDetails.h"
#include "views/list/LineView.h"
#include "views/window/LoadingView.h"
#include "views/list/LogView.h"
#include "views/window/MainLayout.h"
#include "views/window/MainWindow.h"
#include "views/style/TextStyle.h"
#include "ViewTestSupport.h"

namespace {

std::string readAll(const std::string& path) {
    // Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
    // string and no error.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string bytesOf(const QTemporaryDir& dir, const QString& name, const std::string& bytes) {
    // The size is passed along with the pointer because encoded data can hold zero bytes, as
    // UTF-16 text does. Without it the data would be cut off at the first one.
    return writeFile(dir, name, QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

// A complete window with its own pipeline and directory, made as a plain object and not as a test
// fixture. One test can therefore hold several side by side, such as a reference and the window
// under test.
class Window : public PipelineFixtureBase {
  public:
    Window() : window(std::make_unique<MainWindow>()) {
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        content = new ContentView(*bridge, window.get(), window.get());
        layout->addWidget(content);
        window->resize(1400, 900);
        window->show();
    }
    ~Window() {
        // Background work is finished while the window still exists, and the window goes before
        // the base class, whose bridge the content view uses.
        drainBackground();
        window.reset();
    }

    // Loads the way a user does, by dropping a file on the loading screen. The result is false
    // when that screen is not there, when the drop is refused or when the loading does not settle
    // in time.
    bool load(const std::string& path) {
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(QFile::decodeName(path.c_str()))});
        if (content->loadingView() == nullptr || !content->loadingView()->performDrop(&mime)) {
            return false;
        }
        // The result is kept first, so that the background work is drained in either case before
        // the caller goes on.
        const bool settled = waitUntilSettled();
        drainBackground();
        return settled;
    }

    std::unique_ptr<MainWindow> window;
    // Belongs to the window's widget tree, so it is not deleted here and must not be used after
    // the window is reset.
    ContentView* content = nullptr;
};

// The loading screen, at every published change while the status is loading_file.
TEST(ArchiveWindow, TheLoadingScreenShowsTheStageAndItsPercentage) {
    struct Case {
        const char* name;
        std::function<std::string(const std::string&)> encode;
        QString lastStage;
    };
    const Case cases[] = {
        {"app.log.1.gz", [](const std::string& t) { return archive::gzip(t); },
         "Decompressing file..."},
        {"app.log.bz2", [](const std::string& t) { return archive::bzip2(t); },
         "Decompressing file..."},
        {"windows.log", [](const std::string& t) { return archive::utf16(t, false); },
         "Decoding file..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window w;
        // The sample is written and read back as plain text, then encoded into a second file, so
        // the three cases carry the same log.
        const std::string plain = readAll(writeSampleLog(w.dir, "plain.log", 3, 400));
        const std::string path = bytesOf(w.dir, c.name, c.encode(plain));
        std::vector<QStringList> seen;
        auto record = [&] {
            // The texts are noted during loading_file alone, since the loading screen may be gone
            // or show something else in another state.
            if (w.data->status() == Data::Status::loading_file && w.content->loadingView()) {
                seen.push_back(visibleTexts(w.content->loadingView()->messageArea()));
            }
        };
        QObject::connect(w.bridge.get(), &DataBridge::statusChanged, record);
        QObject::connect(w.bridge.get(), &DataBridge::progressChanged, record);
        ASSERT_TRUE(w.load(path));
        ASSERT_EQ(w.data->status(), Data::Status::loaded);
        // At least the opening message and one stage with a percentage are needed, or the loop
        // below would check nothing.
        ASSERT_GE(seen.size(), 2u);
        EXPECT_EQ(seen.front(), (QStringList{"", "Opening file..."}));
        for (size_t k = 1; k < seen.size(); ++k) {
            // An ASSERT, because the lines after it index both texts and would read past the end
            // of a shorter list.
            ASSERT_EQ(seen[k].size(), 2);
            EXPECT_TRUE(seen[k][0] == "Decompressing file..." || seen[k][0] == "Decoding file...")
                << seen[k][0].toStdString();
            EXPECT_TRUE(seen[k][1].startsWith("%") && seen[k][1].contains('.'))
                << seen[k][1].toStdString();
        }
        EXPECT_EQ(seen.back(), (QStringList{c.lastStage, "%100.00"}));
    }
}

// What the user sees of a record: its row, its details and the selected line's trace.
struct Seen {
    QStringList texts;
    QStringList occurrences;
    QString trace;
    QString copied;
};

Seen look(Window& w) {
    Seen seen;
    // Grabbing the window makes it lay out and paint first, so the texts and rows read next are up
    // to date.
    w.window->grab();
    seen.texts = visibleTexts(w.content->mainLayout());
    for (LineView* row : w.content->mainLayout()->logView()->builtRows()) {
        // Just the opened rows have details. With several open, the occurrences add up while the
        // trace and the copied text are those of the last one.
        if (LineDetails* details = row->details()) {
            QAbstractItemModel* model = details->occurrenceList()->model();
            for (int r = 0; r < model->rowCount(); ++r) {
                seen.occurrences << model->data(model->index(r, 0)).toString();
            }
            seen.trace = details->traceText()->styled()->plainText();
            // Goes through the real clipboard, so a call to look() replaces what was there before.
            details->copySelectedTrace();
            seen.copied = QGuiApplication::clipboard()->text();
        }
    }
    return seen;
}

void expectSame(const Seen& got, const Seen& want) {
    EXPECT_EQ(got.texts, want.texts);
    EXPECT_EQ(got.occurrences, want.occurrences);
    EXPECT_EQ(got.trace, want.trace);
    EXPECT_EQ(got.copied, want.copied);
}

// Title, process, text and lines of every record, and each line's trace.
std::vector<std::string> summary(const std::vector<Log>& logs) {
    std::vector<std::string> rows;
    for (const Log& log : logs) {
        std::string row = std::string(Log::rawValue(log.title)) + " " + std::string(log.process) +
                          " " + std::string(log.text);
        for (size_t o = 0; o < log.lineNum.size(); ++o) {
            row += " @" + std::to_string(log.lineNum[o]) + " " + std::string(log.traceAtLine[o]);
        }
        rows.push_back(row);
    }
    return rows;
}

void reloadFromTheFirstDay(Window& w) {
    // Starting from the first listed day makes the reference and the changed window parse the same
    // range, so their summaries can be compared.
    w.data->setStartingDate(w.data->loadingDatesData().shortDatesList.front());
    w.data->loadLogs();
    ASSERT_TRUE(pumpUntil([&] { return w.data->status() == Data::Status::loaded; }));
    drainBackground();
}

TEST(ArchiveWindow, WhatIsOnViewStaysAsReadWhateverHappensToTheFile) {
    Window reference;
    ASSERT_TRUE(reference.load(writeSampleLog(reference.dir, "app.log", 3, 400)));
    // The reference is reloaded too, from a file nobody touches, so both sides of the last
    // comparison have been through the same steps.
    reloadFromTheFirstDay(reference);
    const std::vector<std::string> reloaded = summary(reference.data->logArray());
    ASSERT_FALSE(reloaded.empty());

    const std::function<void(const std::string&)> changes[] = {
        [](const std::string& path) {
            // Opening for both reading and writing does not truncate the file, so the first bytes
            // are overwritten in place and the rest stays.
            std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
            f << "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX";
        },
        [](const std::string& path) { ASSERT_EQ(::truncate(path.c_str(), 0), 0); },
        [](const std::string& path) { std::filesystem::remove(path); },
    };
    for (const auto& change : changes) {
        // A new window and a new file for each change, so that one kind of damage does not carry
        // over into the next.
        Window w;
        const std::string path = writeSampleLog(w.dir, "app.log", 3, 400);
        ASSERT_TRUE(w.load(path));
        ASSERT_NE(w.content->mainLayout(), nullptr);
        LogView* list = w.content->mainLayout()->logView();
        ASSERT_FALSE(list->builtRows().empty());
        LineView* first = list->builtRows().front();
        // A click on the first row's text opens its details, which may take a few turns of the
        // event loop, hence the wait that follows.
        QTest::mouseClick(first, Qt::LeftButton, {}, first->textGroupRect().center());
        ASSERT_TRUE(pumpUntil([&] { return first->details() != nullptr; }));
        const Seen before = look(w);
        // Empty values would compare equal later and prove nothing, so the trace and the
        // occurrences must hold something before the file is changed.
        ASSERT_FALSE(before.trace.isEmpty());
        ASSERT_FALSE(before.occurrences.isEmpty());

        change(path);
        expectSame(look(w), before);
        // Parsed again, from the text as it was read.
        reloadFromTheFirstDay(w);
        EXPECT_EQ(summary(w.data->logArray()), reloaded);
    }
}

}  // namespace
