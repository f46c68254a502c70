// The log view past 2^31 lines: the scroll bar counts in int, the view's top line does not.

#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <array>
#include <climits>
#include <string>

#include "views/list/FileLinesView.h"
#include "views/list/LineScroll.h"

namespace {

TEST(LineScroll, EveryTopLineHasAPlaceOnTheBarAndTheEndsAreExact) {
    for (const int64_t lastTop :
         {int64_t{0}, int64_t{1}, int64_t{5000}, int64_t{LineScroll::SCROLL_UNITS},
          int64_t{LineScroll::SCROLL_UNITS} + 1, int64_t{INT_MAX} + 10, int64_t{5'000'000'000},
          int64_t{1} << 40}) {
        SCOPED_TRACE(lastTop);
        const LineScroll scroll{lastTop};
        EXPECT_LE(scroll.barMaximum(), LineScroll::SCROLL_UNITS);
        EXPECT_EQ(scroll.barValue(0), 0);
        EXPECT_EQ(scroll.topAt(0), 0);
        EXPECT_EQ(scroll.barValue(lastTop), scroll.barMaximum());
        EXPECT_EQ(scroll.topAt(scroll.barMaximum()), lastTop);
        // Lines a unit of the bar stands for, at least one.
        const int64_t unit = std::max<int64_t>(
            1, (lastTop + scroll.barMaximum() - 1) / std::max(1, scroll.barMaximum()));
        int previous = -1;
        for (int k = 0; k <= 64; ++k) {
            const int64_t top = lastTop / 64 * k + (k == 64 ? lastTop % 64 : 0);
            const int value = scroll.barValue(top);
            EXPECT_GE(value, previous) << top;
            previous = value;
            EXPECT_LE(std::abs(scroll.topAt(value) - top), unit) << top;
        }
        // A bar past its ends stands for the ends.
        EXPECT_EQ(scroll.topAt(-5), 0);
        EXPECT_EQ(scroll.topAt(INT_MAX), lastTop);
        EXPECT_EQ(scroll.barValue(lastTop + 100), scroll.barMaximum());
    }
    // Up to SCROLL_UNITS lines the bar counts lines, as it always did.
    const LineScroll small{123456};
    EXPECT_FALSE(small.scaled());
    EXPECT_EQ(small.barValue(1000), 1000);
    EXPECT_EQ(small.barStep(40), 40);
}

// Five thousand million lines with no file behind them: line N reads "line N".
class ManyLines : public FileLinesView {
  public:
    static constexpr int64_t COUNT = 5'000'000'000;
    ManyLines() { linesChanged(); }

  protected:
    int64_t sourceLineCount() const override { return COUNT; }
    std::string_view sourceLine(int64_t line) const override {
        std::string& text = texts_[next_++ % texts_.size()];
        text = "line " + std::to_string(line);
        return text;
    }

  private:
    mutable std::array<std::string, 512> texts_;
    mutable size_t next_ = 0;
};

TEST(LineScroll, TheLogViewReachesEveryLineOfAFileOfBillionsAndStepsExactly) {
    ManyLines view;
    view.resize(900, 400);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const int page = view.pageLines();
    const int64_t last = ManyLines::COUNT - 1;
    QScrollBar* bar = view.verticalScrollBar();
    ASSERT_TRUE(view.scroll().scaled());
    EXPECT_EQ(view.scroll().lastTop, ManyLines::COUNT - page);

    // The keys: to the end, then a page and a line at a time, exactly.
    view.setFocus();
    QTest::keyClick(&view, Qt::Key_End);
    EXPECT_EQ(*view.currentLine(), last);
    EXPECT_EQ(view.topLine(), ManyLines::COUNT - page);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(view.shownLine(last).number, "4999999999");
    EXPECT_EQ(view.shownLine(last).text(), "line 4999999999");
    QTest::keyClick(&view, Qt::Key_PageUp);
    EXPECT_EQ(view.topLine(), ManyLines::COUNT - 2 * page);
    EXPECT_EQ(*view.currentLine(), last - page);
    for (int k = 0; k < page + 3; ++k) {
        QTest::keyClick(&view, Qt::Key_Up);
    }
    EXPECT_EQ(*view.currentLine(), last - 2 * page - 3);
    EXPECT_EQ(view.topLine(), last - 2 * page - 3);

    // The bar's own arrows and page clicks step as the keys do, though a unit of it is worth
    // several lines.
    const int64_t before = view.topLine();
    bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
    EXPECT_EQ(view.topLine(), before - 1);
    bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    EXPECT_EQ(view.topLine(), before - 1 - page);
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(view.topLine(), before);

    // A wheel's notch scrolls its lines exactly.
    const QPoint at = view.viewport()->rect().center();
    QWheelEvent wheel(at, view.viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.viewport(), &wheel);
    EXPECT_EQ(view.topLine(),
              std::min(view.scroll().lastTop, before + QApplication::wheelScrollLines()));

    // Dragging the thumb to the middle lands in the middle of the file.
    bar->setValue(bar->maximum() / 2);
    EXPECT_NEAR(static_cast<double>(view.topLine()), view.scroll().lastTop / 2.0, 8.0);
    // Showing a line past 2^32 brings it into view, and it is drawn as itself.
    const int64_t far = (int64_t{1} << 32) + 12345;
    view.showLine(far);
    EXPECT_LE(view.topLine(), far);
    EXPECT_LT(far, view.topLine() + page);
    EXPECT_EQ(*view.currentLine(), far);
    EXPECT_EQ(view.shownLine(far).text().toStdString(), "line " + std::to_string(far));
    // The thumb stands where the view is.
    EXPECT_LE(std::abs(view.scroll().topAt(bar->value()) - view.topLine()), 8);
    view.viewport()->repaint();
    QTest::keyClick(&view, Qt::Key_Home);
    EXPECT_EQ(view.topLine(), 0);
    EXPECT_EQ(bar->value(), 0);
}

}  // namespace
