#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <cstdio>
#include <deque>
#include <fstream>
#include <memory>

#include "LogFixtures.h"
#include "ViewTestSupport.h"
#include "views/list/LineDetails.h"
#include "views/list/LineView.h"
#include "views/list/LogView.h"
#include "views/list/RowActions.h"
#include "views/list/RowText.h"

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif

constexpr size_t HUGE_BYTES = size_t{200} << 20;

int64_t addressSpaceInUse() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmSize:", 0) == 0) {
            return std::stoll(line.substr(7)) * 1024;
        }
    }
    return -1;
}

void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::fflush(stderr);
    std::_Exit(1);
}

// In a child process: a record whose message and trace are one line of 200 MB is listed,
// the address space is capped a little above what that takes (less than one UTF-16 copy of
// the message), and then every action on the row runs. Exits 0 when all of them ended
// within the cap, each with what it should give.
[[noreturn]] void actOnHugeEntryUnderTightAddressSpace() {
    auto text = std::make_shared<std::string>(HUGE_BYTES, 'A');
    text->replace(0, 11, "Disk full: ");
    // A character across the copy limit, which the cut must not split.
    (*text)[RowActions::COPY_LIMIT - 1] = '\xc3';
    (*text)[RowActions::COPY_LIMIT] = '\xa9';
    Log log;
    log.title = Log::Title::ERROR;
    log.process = "Db";
    log.text = *text;
    log.lineNum = {7};
    log.dateAtLine = {1614852000};
    log.threadAtLine = {"main"};
    log.traceAtLine = {*text};
    log.storage = text;
    VectorSource source;
    source.logs.push_back(log);
    LogView view(source);
    view.resize(1400, 700);
    view.show();
    view.setPositions(source.allPositions());
    QTest::qWait(50);

    // A hang under the cap ends the child as a failure instead of holding the suite.
    alarm(120);
    mallopt(M_ARENA_MAX, 1);
    const auto limit = static_cast<rlim_t>(addressSpaceInUse() + (int64_t{320} << 20));
    const rlimit capped{limit, RLIM_INFINITY};
    if (::setrlimit(RLIMIT_AS, &capped) != 0) {
        fail("setrlimit failed");
    }

    // Details.
    view.toggleRow(0);
    QTest::qWait(50);
    LineDetails* details = view.builtRowFor(7) ? view.builtRowFor(7)->details() : nullptr;
    if (details == nullptr || details->selectedLine() != 7) {
        fail("the details did not open on line 7");
    }
    // Copy: cut at the limit, at a character, and the panel says so.
    details->copyButton()->click();
    {
        // Scoped: the copy's 128 MB must not stay held through the steps below, whose
        // margin it would take.
        const QString copied = QGuiApplication::clipboard()->text();
        if (copied.size() != static_cast<qsizetype>(RowActions::COPY_LIMIT) - 1 ||
            !copied.startsWith("Disk full: AAA") || !copied.endsWith("AAA")) {
            fail("the copy was not cut at the limit");
        }
    }
    if (!details->copyNote()->isVisibleTo(details) ||
        !details->copyNote()->text().startsWith("Copied the first 64 MB of 200 MB")) {
        fail("the cut copy has no visible note");
    }
    QGuiApplication::clipboard()->clear();

    // The row's menu, and hiding entries like this.
    std::unique_ptr<QMenu> menu(view.rowMenu(source.logs[0], &view));
    QString hidden;
    QObject::connect(&view, &LogView::excludeRequested,
                     [&](const QString& term) { hidden = term; });
    menu->popup(QPoint(100, 100));
    QTest::qWait(50);
    const QList<QAction*> actions = menu->actions();
    // Hide like this, hide the process, then the copies (made only when chosen).
    if (actions.size() < 2) {
        fail("the menu does not have its hide actions");
    }
    actions[0]->trigger();
    if (hidden.isEmpty() || hidden.size() > 4096 || !hidden.startsWith("Disk full: ")) {
        fail("the term that hides the entry is not a bounded prefix of its message");
    }
    menu->hide();
    actions[1]->trigger();
    if (hidden != "process:Db") {
        fail("the process is not hidden by its name");
    }
    // The row's copies take a bounded prefix of the message and say that it was cut.
    for (QAction* action : actions) {
        if (action->text() == "Copy message" || action->text() == "Copy row") {
            action->trigger();
            const QString copy = QGuiApplication::clipboard()->text();
            if (copy.size() > (2 << 20) || !copy.contains(" [cut: ")) {
                fail("a row copy is not cut to a bounded size");
            }
            QGuiApplication::clipboard()->clear();
        }
    }
    QTest::qWait(50);
    std::fprintf(stderr, "all actions done\n");
    std::fflush(stderr);
    std::_Exit(0);
}

TEST(HugeEntryDeathTest, EveryRowActionStaysWithinBoundedMemory) {
    if (SANITIZED) {
        GTEST_SKIP() << "a sanitizer's allocator needs terabytes of address space";
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(actOnHugeEntryUnderTightAddressSpace(), ::testing::ExitedWithCode(0),
                "all actions done");
}

// Without a cap: a trace within the limit is copied whole, one past it is cut at the limit.
TEST(HugeEntry, ACopyIsCutAtTheLimitOnlyWhenTheTraceIsLonger) {
    LogMaker maker;
    for (const size_t size : {RowActions::COPY_LIMIT, RowActions::COPY_LIMIT + 1}) {
        const Log log =
            maker.make(Log::Title::ERROR, "P", "m", {{3, 0, "t", std::string(size, 'x')}});
        const RowActions::Copied copied = RowActions::copyTrace(log, 3);
        EXPECT_EQ(copied.total, size);
        EXPECT_EQ(copied.bytes, RowActions::COPY_LIMIT);
        EXPECT_EQ(copied.cut(), size > RowActions::COPY_LIMIT);
        EXPECT_EQ(QGuiApplication::clipboard()->text().size(),
                  static_cast<qsizetype>(RowActions::COPY_LIMIT));
    }
    QGuiApplication::clipboard()->clear();
}

}  // namespace
