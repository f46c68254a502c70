/*
 * Checks the palette's colours, the lookup of one colour by name in a JSON file, and that the font
 * database can draw East Asian text. The lookup tests write a small file in a temporary folder and
 * pass its path to requireColor. Failing lookups end the process with code 1, so they run as death
 * tests in a child process, and the message on stderr is matched there.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QTemporaryDir>

#include "core/records/Log.h"
#include "views/style/Palette.h"

namespace {

TEST(Palette, LevelColours) {
    EXPECT_EQ(colorTitle(Log::Title::ERROR), Palette::uiOrange());
    EXPECT_EQ(colorTitle(Log::Title::WARN), Palette::uiYellow());
    EXPECT_EQ(colorTitle(Log::Title::FATAL), Palette::uiRed());
    EXPECT_EQ(colorTitle(Log::Title::INFO), QColor(Qt::white));
    EXPECT_EQ(colorTitle(Log::Title::MISSING), QColor(Qt::white));
}

TEST(Palette, EachNamedColourIsOneSharedObjectWithItsOwnValue) {
    const std::vector<const QColor* (*)()> getters = {
        [] { return &Palette::primaryColor(); }, [] { return &Palette::uiRed(); },
        [] { return &Palette::uiBlue(); },       [] { return &Palette::uiGreen(); },
        [] { return &Palette::uiPurple(); },     [] { return &Palette::uiYellow(); },
        [] { return &Palette::uiOrange(); },     [] { return &Palette::uiWhite(); }};
    std::vector<QRgb> values;
    for (auto getter : getters) {
        // Compares addresses, not colours: a getter that built a new object on each call would
        // fail here.
        EXPECT_EQ(getter(), getter());
        ASSERT_TRUE(getter()->isValid());
        values.push_back(getter()->rgba());
    }
    // std::unique only joins neighbours, so the values are sorted first. Two equal colours would
    // make it return an iterator before end().
    std::sort(values.begin(), values.end());
    EXPECT_EQ(std::unique(values.begin(), values.end()), values.end());
    // The list text must stand out from the background it is drawn on.
    EXPECT_LT(Palette::primaryColor().lightness(), 80);
    EXPECT_GT(Palette::uiWhite().lightness(), 180);
}

TEST(Palette, ReadsAColourByExactName) {
    QTemporaryDir dir;
    QFile file(dir.filePath("colors.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The two keys differ only in case, so a lookup that ignored case could return white instead.
    file.write(R"({"UIRed": "#102030", "uired": "#ffffff"})");
    file.close();
    EXPECT_EQ(Palette::requireColor(file.fileName(), "UIRed"), QColor(0x10, 0x20, 0x30));
}

class PaletteDeathTest : public ::testing::Test {
  protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

    // Called inside EXPECT_EXIT, so it runs in the child. The QFile closes on return, which
    // flushes the JSON before requireColor reads it.
    QString colours(const QByteArray& json) {
        QFile file(dir().filePath("colors.json"));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(json);
        return file.fileName();
    }
    // The death test's child leaves through std::exit, which skips the fixture's members
    // but runs static destructors: a member folder would be left in the temp folder.
    static QTemporaryDir& dir() {
        static QTemporaryDir folder;
        return folder;
    }
};

TEST_F(PaletteDeathTest, AMissingOrBrokenColourStopsWithItsName) {
    EXPECT_EXIT(Palette::requireColor(colours(R"({"UIBlue": "#000000"})"), "UIPurple"),
                ::testing::ExitedWithCode(1), "UIPurple.*missing");
    // The key is present here, but its value does not parse as a colour.
    EXPECT_EXIT(Palette::requireColor(colours(R"({"UIBlue": "blue-ish"})"), "UIBlue"),
                ::testing::ExitedWithCode(1), "UIBlue");
    EXPECT_EXIT(Palette::requireColor(colours("not json"), "UIGreen"), ::testing::ExitedWithCode(1),
                "UIGreen");
    EXPECT_EXIT(Palette::requireColor(dir().filePath("absent.json"), "PrimaryColor"),
                ::testing::ExitedWithCode(1), "PrimaryColor");
}

}  // namespace

namespace {

// Without a font for them, Japanese and Chinese log texts draw as boxes.
TEST(Fonts, JapaneseAndChineseTextHaveAFontToDrawWith) {
    for (const auto system : {QFontDatabase::Japanese, QFontDatabase::SimplifiedChinese,
                              QFontDatabase::TraditionalChinese}) {
        // Fonts come from the machine running the test, so an empty list means that no installed
        // font covers the system.
        const QStringList families = QFontDatabase::families(system);
        ASSERT_FALSE(families.isEmpty()) << "writing system " << system;
        const QFont font(families.front());
        EXPECT_TRUE(QFontMetrics(font).inFontUcs4(0x65E5)) << families.front().toStdString();
    }
}

}  // namespace
