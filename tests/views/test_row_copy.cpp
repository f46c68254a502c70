/*
 * Tests what goes to the clipboard when a row of the log list is copied. The copied line is
 * compared with what the text report writer prints for the same record, so the two formats cannot
 * drift apart. Escaping and the length limit are checked on plain strings, and the last test
 * copies through a real LogView, by key and by menu.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QTest>
#include <memory>

#include "LogFixtures.h"
#include "ViewTestSupport.h"
#include "app/ReportWriter.h"
#include "views/list/LogView.h"
#include "views/list/RowCopy.h"

namespace {

// Runs the report writer on a single record and gathers its bytes in a string. The text is read
// only after finish(), and the closing newline is removed because a copied row has none.
std::string reportLine(const Log& log) {
    std::string text;
    ReportOut out([&](std::string_view bytes) {
        text += bytes;
        return 0;
    });
    writeTextReport(out, {log}, {0});
    out.finish();
    if (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text;
}

QString clipboard() {
    return QGuiApplication::clipboard()->text();
}

TEST(RowCopy, ARowCopiesAsTheReportPrintsIt) {
    LogMaker maker;
    const Log records[] = {
        maker.make(Log::Title::ERROR, "Storage", "Disk 3 full on /var",
                   {{0, 1614852000, "main", ""}, {9, 1614859200, "io", ""}}),
        maker.make(Log::Title::WARN, "Gateway", "Slow call", {{4, 1614852000, "main", ""}}),
        maker.make(Log::Title::FATAL, "Caf\xc3\xa9", "tab\tkept", {{5, 1614852000, "m", ""}}),
    };
    for (const Log& log : records) {
        EXPECT_EQ(RowCopy::rowLine(log).toStdString(), reportLine(log));
    }
    // The record has two occurrences, which gives the "2x" prefix.
    EXPECT_EQ(RowCopy::rowLine(records[0]).left(24), "2x ERROR Storage Disk 3 ");
}

TEST(RowCopy, ControlsAreEscapedAndALongTextIsCutWithANote) {
    struct Case {
        std::string bytes;
        const char* copied;
    };
    // Control characters and the invisible direction mark U+202E come out as visible escapes. The
    // lone byte e9 is read as Latin-1 and becomes é.
    const Case cases[] = {
        {"plain", "plain"},
        {"\x1b[2Jclear\x07", "\\x1b[2Jclear\\x07"},
        {"user \xe2\x80\xae"
         "evil",
         "user \\u202eevil"},
        {"c1 \xc2\x9b", "c1 \\u009b"},
        {"caf\xe9", "caf\xc3\xa9"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RowCopy::escapedText(c.bytes).toStdString(), c.copied) << c.bytes;
    }
    // Cut at a character, never inside one.
    const std::string longText = std::string(10, 'a') + "\xc3\xa9" + std::string(20, 'b');
    // The text has 10 + 2 + 20 = 32 bytes. A limit of 11 falls inside the two-byte é, so the cut
    // moves back to 10 and 22 bytes are left out.
    EXPECT_EQ(RowCopy::escapedText(longText, 11).toStdString(),
              std::string(10, 'a') + " [cut: 22 bytes more]");
    const std::string huge(RowCopy::COPY_LIMIT + 5000, 'x');
    const QString copied = RowCopy::escapedText(huge);
    EXPECT_LT(static_cast<size_t>(copied.size()), RowCopy::COPY_LIMIT + 100);
    EXPECT_TRUE(copied.endsWith(" [cut: 5000 bytes more]"));
}

TEST(RowCopy, CtrlCAndTheRowMenuCopyTheCurrentRow) {
    LogMaker maker;
    VectorSource source;
    source.logs = {
        maker.make(Log::Title::ERROR, "Storage", "Disk full", {{0, 1614852000, "main", "t"}}),
        maker.make(Log::Title::WARN, "Gateway", "Slow call", {{1, 1614852001, "main", "t"}}),
    };
    LogView view(source);
    view.resize(900, 400);
    view.show();
    view.setPositions(source.allPositions());
    QGuiApplication::clipboard()->setText("before");
    view.setCurrentRow(1);
    QTest::keySequence(&view, QKeySequence::Copy);
    EXPECT_EQ(clipboard(), RowCopy::rowLine(source.logs[1]));

    // The caller owns the menu. It copies the record it was made for, here the first, although the
    // second row is current.
    std::unique_ptr<QMenu> menu(view.rowMenu(source.logs[0], nullptr));
    QStringList texts;
    for (QAction* action : menu->actions()) {
        texts << action->text();
        if (action->text() == "Copy message") {
            action->trigger();
            EXPECT_EQ(clipboard(), "Disk full");
        } else if (action->text() == "Copy row") {
            action->trigger();
            EXPECT_EQ(clipboard(), RowCopy::rowLine(source.logs[0]));
        }
    }
    // The loop would pass without either entry, so their presence is checked separately.
    EXPECT_TRUE(texts.contains("Copy message") && texts.contains("Copy row"))
        << texts.join(", ").toStdString();
}

}  // namespace
