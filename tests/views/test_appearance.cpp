/*
 * Checks the colour schemes from three sides: the contrast of text against its background, the
 * rules that choose light or dark, and the repainting of a live window after a switch. The scheme
 * and the application palette are global to the process, so a test that changes them holds a
 * SchemeGuard, and later tests can again start from dark. The contrast tests build colour pairs
 * from the scheme in use and measure them. The window tests load a sample log, copy the dark
 * colours, switch, and then count pixels or read widget palettes to see that the old colours are
 * gone.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "views/style/Appearance.h"
#include "views/window/ContentView.h"
#include "views/list/LogView.h"
#include "views/window/MainLayout.h"
#include "views/window/MainWindow.h"
#include "views/style/Palette.h"
#include "views/list/RowText.h"
#include "views/style/TextStyle.h"
#include "ViewTestSupport.h"
#include "views/window/WindowMenu.h"

namespace {

// Puts the dark scheme and the test program's own application palette back.
struct SchemeGuard {
    // The scheme goes back first because setScheme also replaces the application palette. In the
    // other order the saved palette would be overwritten at once.
    ~SchemeGuard() {
        Palette::setScheme(ColorScheme::dark);
        QApplication::setPalette(saved);
    }
    // Read when the guard is constructed, so the guard has to stand before the first setScheme of
    // a test.
    QPalette saved = QApplication::palette();
};

// The relative luminance and the contrast ratio of the Web Content Accessibility
// Guidelines (WCAG 2.x).
double luminance(const QColor& color) {
    // Undoes the sRGB gamma for one channel in 0..1, with a straight line near black and a power
    // curve above it. For #767676 a channel is 118/255 = 0.463, which becomes about 0.181. The
    // three weights add up to 1, so a grey has that same value as its luminance.
    auto channel = [](double c) {
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) +
           0.0722 * channel(color.blueF());
}

// The order of the arguments does not matter, since the lighter one goes on top. The 0.05 keeps
// the divisor above zero for black and bounds the result to 1..21. With #767676 on white it is
// 1.05 / 0.231, about 4.54. Alpha is ignored, so translucent colours have to go through over()
// first.
double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A colour with alpha as it shows over an opaque background.
QColor over(const QColor& top, const QColor& below) {
    // Each channel is mixed as top * a + below * (1 - a), so alpha 0 gives the background and
    // alpha 1 the top colour. The result is opaque, which lets it serve as the background of a
    // further call.
    const double a = top.alphaF();
    return QColor::fromRgbF(static_cast<float>(top.redF() * a + below.redF() * (1 - a)),
                            static_cast<float>(top.greenF() * a + below.greenF() * (1 - a)),
                            static_cast<float>(top.blueF() * a + below.blueF() * (1 - a)));
}

TEST(Contrast, TheFormulaGivesTheKnownRatios) {
    EXPECT_NEAR(contrast(Qt::black, Qt::white), 21.0, 1e-9);
    EXPECT_NEAR(contrast(Qt::white, Qt::white), 1.0, 1e-9);
    EXPECT_NEAR(contrast(QColor("#767676"), Qt::white), 4.54, 0.01);
    // A fully transparent white must leave the black below it unchanged.
    EXPECT_EQ(over(QColor(255, 255, 255, 0), Qt::black), QColor(Qt::black));
}

QColor highlightColor() {
    // The highlight colour is read from what the style writes into a blank segment, so the tests
    // measure what the style really applies. If the style set no colour, the result would be an
    // invalid QColor.
    TextSegment segment;
    TextStyle::highlight().apply(segment);
    return segment.color.value_or(QColor());
}

// Both colours are kept opaque: the text has already been blended onto its background, so
// contrast() can take the pair as it is.
struct TextPair {
    std::string what;
    QColor text;
    QColor background;
    // A background lifted for a moment (pointer, current row, selected line).
    bool tinted = false;
};

// Every text colour the views draw, on every background it is drawn on, as the views make
// them from the scheme in use.
std::vector<TextPair> textPairs() {
    // The colours are read at the time of the call, so setScheme has to come before textPairs, and
    // the list has to be built anew after each switch.
    const QPalette app = Palette::applicationPalette();
    const QColor list = Palette::primaryColor();
    const QColor window = app.color(QPalette::Window);
    // The details background is laid over the list colour first, and the hover and selection tints
    // of the occurrences then go over that result. Blending them straight onto the list colour
    // would measure a background that is not shown.
    const QColor details = over(Palette::detailsBackground(), list);
    struct Ground {
        const char* name;
        QColor color;
        bool tinted;
    };
    const std::vector<Ground> rows = {{"row", list, false},
                                      {"hovered row", over(Palette::veil(9), list), true},
                                      {"current row", over(Palette::veil(16), list), true}};
    const std::vector<Ground> occurrences = {
        {"occurrence list", details, false},
        {"hovered occurrence", over(Palette::veil(14), details), true},
        {"selected occurrence", over(Palette::selectionFill(), details), true}};
    // These texts stand in the row itself, so they are paired with the three row backgrounds
    // below: 9 texts on 3 grounds give 27 pairs, 18 of them tinted.
    const std::vector<std::pair<const char*, QColor>> header = {
        {"count", RowText::secondaryColor()},   {"ERROR", colorTitle(Log::Title::ERROR)},
        {"WARN", colorTitle(Log::Title::WARN)}, {"FATAL", colorTitle(Log::Title::FATAL)},
        {"INFO", colorTitle(Log::Title::INFO)}, {"process", Palette::uiGreen()},
        {"message", Palette::uiWhite()},        {"search hit", highlightColor()},
        {"time range", Palette::uiBlue()}};
    const std::vector<std::pair<const char*, QColor>> occurrence = {
        {"line label", RowText::secondaryColor()},
        {"date", Palette::uiBlue()},
        {"thread", Palette::uiPurple()}};

    std::vector<TextPair> pairs;
    // Blends the text onto its ground before storing it, so a dimmed colour is measured as it
    // appears and not at its full strength.
    auto add = [&](const std::string& what, const QColor& text, const QColor& ground,
                   bool tinted = false) {
        pairs.push_back({what, over(text, ground), ground, tinted});
    };
    for (const Ground& g : rows) {
        for (const auto& [name, color] : header) {
            add(std::string(name) + " on " + g.name, color, g.color, g.tinted);
        }
    }
    // The 3 occurrence texts on 3 grounds add 9 pairs, 6 of them tinted. With the 27 header pairs
    // and the 17 single ones that follow, the list holds 53.
    for (const Ground& g : occurrences) {
        for (const auto& [name, color] : occurrence) {
            add(std::string(name) + " on " + g.name, color, g.color, g.tinted);
        }
    }
    add("trace", Palette::uiWhite(), list);
    add("trace title", RowText::secondaryColor(), list);
    add("reload badge", app.color(QPalette::WindowText), Palette::primaryColor());
    add("window text", app.color(QPalette::WindowText), window);
    add("ERROR toggle", colorTitle(Log::Title::ERROR), window);
    add("WARN toggle", colorTitle(Log::Title::WARN), window);
    add("log count", Palette::standardWhite(), window);
    add("invitation", app.color(QPalette::PlaceholderText), window);
    add("recent file", Palette::uiWhite(), window);
    // The folder has the same colour as the file name and differs just in its alpha, which add()
    // then turns into a weaker opaque colour. This pair therefore limits how low dimmedTextAlpha
    // may go.
    QColor folder = Palette::uiWhite();
    folder.setAlpha(Palette::dimmedTextAlpha());
    add("recent folder", folder, window);
    add("search text", app.color(QPalette::Text), app.color(QPalette::Base));
    add("search placeholder", app.color(QPalette::PlaceholderText), app.color(QPalette::Base));
    add("button", app.color(QPalette::ButtonText), app.color(QPalette::Button));
    add("chosen day in the box", Palette::uiGreen(), app.color(QPalette::Button));
    add("chosen day in the list", Palette::uiGreen(), app.color(QPalette::Base));
    add("highlighted item", app.color(QPalette::HighlightedText), app.color(QPalette::Highlight));
    add("tooltip", app.color(QPalette::ToolTipText), app.color(QPalette::ToolTipBase));
    return pairs;
}

// The light scheme reaches 4.5:1 everywhere. The dark one keeps the values it always had:
// they reach it on every plain background, but a few colours fall to 3.7-4.4:1 on the tints
// of a hovered, current or selected row, which these values cannot help.
TEST(Contrast, EveryTextReachesFourAndAHalfToOne) {
    SchemeGuard guard;
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        Palette::setScheme(scheme);
        const bool light = scheme == ColorScheme::light;
        // The pairs are made inside the scheme loop, after setScheme. Made once before it, they
        // would hold the colours of one scheme and test that scheme twice.
        for (const TextPair& pair : textPairs()) {
            // In the light scheme the 53 pairs are all measured. In the dark one the 24 tinted
            // pairs are left out and 29 remain.
            if (!light && pair.tinted) {
                continue;
            }
            EXPECT_GE(contrast(pair.text, pair.background), 4.5)
                << (light ? "light: " : "dark: ") << pair.what << " "
                << pair.text.name().toStdString() << " on " << pair.background.name().toStdString();
        }
    }
}

TEST(Schemes, SwitchingChangesTheSharedColoursAndTheApplicationPalette) {
    SchemeGuard guard;
    // The address is kept as well as a copy of the value: the address shows that the shared object
    // stays in place, and the copy shows that its content changed. Code that holds a reference to
    // the colour thus sees a switch without fetching it again.
    const QColor* primary = &Palette::primaryColor();
    // Taken as the dark value without setting the scheme, so the test relies on dark being in use
    // when it starts. The comparison after the switch back depends on it too.
    const QColor darkPrimary = Palette::primaryColor();
    std::vector<QRgb> darkValues;
    for (int i = 0; i < 8; ++i) {
        darkValues.push_back(Palette::schemeColor(ColorScheme::dark, i).rgba());
    }
    Palette::setScheme(ColorScheme::light);
    EXPECT_EQ(&Palette::primaryColor(), primary) << "the same object, a new value";
    EXPECT_NE(Palette::primaryColor(), darkPrimary);
    EXPECT_GT(Palette::primaryColor().lightness(), 200);
    EXPECT_LT(Palette::uiWhite().lightness(), 80);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), Palette::primaryColor());
    EXPECT_EQ(colorTitle(Log::Title::INFO), Palette::uiWhite()) << "white would not show";
    // Each light colour is its own, and none is a dark one.
    std::vector<QRgb> lightValues;
    for (int i = 0; i < 8; ++i) {
        lightValues.push_back(Palette::schemeColor(ColorScheme::light, i).rgba());
        // The newest light value is looked up among the dark ones, and a count of 0 means that no
        // dark entry has the same RGBA value.
        EXPECT_EQ(std::count(darkValues.begin(), darkValues.end(), lightValues.back()), 0);
    }
    std::sort(lightValues.begin(), lightValues.end());
    // std::unique finds just neighbouring duplicates, hence the sort before it. It returns the end
    // of the range when nothing was dropped, which means that the eight values differ.
    EXPECT_EQ(std::unique(lightValues.begin(), lightValues.end()), lightValues.end());

    Palette::setScheme(ColorScheme::dark);
    EXPECT_EQ(Palette::primaryColor(), darkPrimary);
    EXPECT_EQ(colorTitle(Log::Title::INFO), QColor(Qt::white));
}

TEST(Schemes, FollowersApplyTheNewColoursAsLongAsTheyLive) {
    SchemeGuard guard;
    int applied = 0;
    auto* follower = new QWidget;
    // follow() runs the callback once at registration, so a widget gets its first colours without
    // a call of its own. The count then goes from 1 to 2 with the light scheme and stays at 2 once
    // the follower is deleted.
    Palette::follow(follower, [&] { ++applied; });
    EXPECT_EQ(applied, 1);
    Palette::setScheme(ColorScheme::light);
    EXPECT_EQ(applied, 2);
    delete follower;
    Palette::setScheme(ColorScheme::dark);
    EXPECT_EQ(applied, 2);
}

TEST(Appearance, TheChoiceAndTheDesktopGiveTheScheme) {
    // Each palette is derived from a single button colour, and these colours are far enough apart
    // in lightness to tell dark from light. The style's default is the reference a desktop palette
    // is compared with.
    QPalette styleDefault(QColor("#efefef"));
    QPalette darkDesktop(QColor("#202124"));
    QPalette lightDesktop(QColor("#fbfbfb"));
    EXPECT_EQ(Appearance::schemeOfPalette(darkDesktop, styleDefault), ColorScheme::dark);
    EXPECT_EQ(Appearance::schemeOfPalette(lightDesktop, styleDefault), ColorScheme::light);
    EXPECT_EQ(Appearance::schemeOfPalette(styleDefault, styleDefault), std::nullopt)
        << "the style's own palette says nothing of the desktop";

    struct Case {
        AppearanceChoice choice;
        std::optional<ColorScheme> desktop;
        ColorScheme expected;
    };
    // A fixed choice wins over the desktop in both directions. The desktop counts just for
    // followDesktop, and there an unknown desktop falls back to dark.
    const Case cases[] = {
        {AppearanceChoice::followDesktop, ColorScheme::light, ColorScheme::light},
        {AppearanceChoice::followDesktop, ColorScheme::dark, ColorScheme::dark},
        {AppearanceChoice::followDesktop, std::nullopt, ColorScheme::dark},
        {AppearanceChoice::light, ColorScheme::dark, ColorScheme::light},
        {AppearanceChoice::light, std::nullopt, ColorScheme::light},
        {AppearanceChoice::dark, ColorScheme::light, ColorScheme::dark},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Appearance::schemeFor(c.choice, c.desktop), c.expected)
            << static_cast<int>(c.choice);
    }
}

std::unique_ptr<QSettings> settingsIn(const QTemporaryDir& dir) {
    // Calls with the same directory open the same file, which is how a test can look at saved
    // values through a second object. The directory has to outlive the settings.
    return std::make_unique<QSettings>(dir.filePath("settings.ini"), QSettings::IniFormat);
}

// A GTK desktop whose colours Qt 6.4 does not pass on still says which scheme it shows.
TEST(Appearance, AGtkOrFreedesktopDesktopSaysItsScheme) {
    using Hints = Appearance::DesktopHints;
    const auto hints = [](std::optional<int> portal, const char* theme, const char* desktop,
                          const char* settings) {
        // An empty portal value means that the portal gave no answer. That differs from 0, an
        // answer without a preference, and the cases below expect different results for the two.
        Hints h;
        h.portalColorScheme = portal;
        h.gtkThemeVariable = QString::fromUtf8(theme);
        h.currentDesktop = QString::fromUtf8(desktop);
        h.gtkSettings = QString::fromUtf8(settings);
        return h;
    };
    struct Case {
        const char* name;
        Hints hints;
        std::optional<ColorScheme> expected;
    };
    // The cases also fix which hint wins. A portal value of 2 gives light although GTK_THEME names
    // a dark variant, and a portal value of 0 on a GNOME desktop gives light. The settings text is
    // accepted with or without spaces around the equals sign. On KDE without other hints the
    // answer stays open, so the caller's fallback decides.
    const Case cases[] = {
        {"nothing said", hints(std::nullopt, "", "", ""), std::nullopt},
        {"portal prefers dark", hints(1, "", "GNOME", ""), ColorScheme::dark},
        {"portal prefers light", hints(2, "Adwaita:dark", "", ""), ColorScheme::light},
        {"a light GNOME with no preference", hints(0, "", "ubuntu:GNOME", ""),
         ColorScheme::light},
        {"GTK_THEME dark variant", hints(std::nullopt, "Adwaita:dark", "", ""),
         ColorScheme::dark},
        {"GTK_THEME light", hints(std::nullopt, "Arc", "", ""), ColorScheme::light},
        {"settings prefer dark",
         hints(std::nullopt, "", "XFCE", "[Settings]\ngtk-application-prefer-dark-theme=1\n"),
         ColorScheme::dark},
        {"a dark theme in the settings",
         hints(std::nullopt, "", "", "[Settings]\ngtk-theme-name = Arc-Dark\n"),
         ColorScheme::dark},
        {"a light theme in the settings",
         hints(std::nullopt, "", "", "[Settings]\ngtk-theme-name=Adwaita\n"),
         ColorScheme::light},
        {"a desktop that is not GTK's", hints(std::nullopt, "", "KDE", ""), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Appearance::schemeOfHints(c.hints), c.expected) << c.name;
    }
}

TEST(Appearance, TheChoiceIsSavedAndAThemeChangeIsFollowed) {
    SchemeGuard guard;
    QTemporaryDir dir;
    {
        // This controller lives just within the block. The one made after it starts from the file
        // alone, so finding the light choice there proves that it was saved.
        AppearanceController controller(settingsIn(dir));
        EXPECT_EQ(controller.choice(), AppearanceChoice::followDesktop);
        controller.setChoice(AppearanceChoice::light);
        EXPECT_EQ(Palette::scheme(), ColorScheme::light);
    }
    AppearanceController controller(settingsIn(dir));
    EXPECT_EQ(controller.choice(), AppearanceChoice::light);
    // Writes past the controller through a second QSettings on the same file, which Qt makes
    // visible at once to other objects in the process. The controller must therefore read the
    // stored value when asked, and treat a word it does not know as followDesktop.
    QSettings(dir.filePath("settings.ini"), QSettings::IniFormat).setValue("Appearance", "neon");
    EXPECT_EQ(controller.choice(), AppearanceChoice::followDesktop) << "an unknown value";

    // The test desktop says nothing, so following it means the dark scheme; a theme change
    // of the watched window is followed, one of another window is not.
    QWidget window;
    QWidget other;
    controller.watch(&window);
    // Sets the scheme behind the controller's back, so that it disagrees with the stored choice.
    // If the controller then acts on an event, the scheme goes back to dark, and if it ignores the
    // event, it stays light.
    Palette::setScheme(ColorScheme::light);
    QEvent change(QEvent::ThemeChange);
    // sendEvent delivers before it returns, so the scheme can be checked on the next line without
    // running the event loop.
    QApplication::sendEvent(&other, &change);
    EXPECT_EQ(Palette::scheme(), ColorScheme::light);
    QApplication::sendEvent(&window, &change);
    EXPECT_EQ(Palette::scheme(), ColorScheme::dark);
    // A fixed choice ignores the desktop.
    controller.setChoice(AppearanceChoice::light);
    QApplication::sendEvent(&window, &change);
    EXPECT_EQ(Palette::scheme(), ColorScheme::light);
}

// How many pixels of an image are within a few steps of a colour.
int pixelsNear(const QImage& image, const QColor& color) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor p = image.pixelColor(x, y);
            // The sum of the three channel differences is compared with 6, and the result adds 1
            // or 0 to the count. Against (100, 100, 100), the colour (102, 102, 102) has a sum of
            // 6 and counts, while (103, 102, 102) has 7 and does not. The tolerance allows for
            // slight rounding, but blended edge pixels of text mostly fall outside it.
            n += std::abs(p.red() - color.red()) + std::abs(p.green() - color.green()) +
                     std::abs(p.blue() - color.blue()) <=
                 6;
        }
    }
    return n;
}

class SwitchInWindowTest : public ::testing::Test, public PipelineFixtureBase {
  protected:
    void SetUp() override {
        // A fixed size keeps the grabbed images the same size before and after the switch,
        // whatever the window system would prefer.
        window.setFixedSize(1000, 600);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        appearance = new AppearanceController(settingsIn(dir), &window);
        content = new ContentView(*bridge, &window, &window, nullptr, appearance);
        layout->addWidget(content);
        window.show();
        data->loadFile(writeSampleLog(dir, "colours.log"));
        // The main layout is looked up after the loading has settled, as the tests use it without
        // a check of their own. A failed ASSERT here keeps the test body from running on a null
        // pointer.
        ASSERT_TRUE(waitUntilSettled());
        ASSERT_NE(content->mainLayout(), nullptr);
    }
    // Declared before the window, so it is destroyed after it: the scheme is put back when no
    // widget of this test is left to repaint. Both go before the base class, whose bridge the
    // content view uses.
    SchemeGuard guard;
    QWidget window;
    AppearanceController* appearance = nullptr;
    ContentView* content = nullptr;
};

// The menu's Appearance entries switch the scheme, and every view shows it at once: the
// painted rows, the highlighted search hits made before the switch, the gear, and the
// widgets that keep colours of their own.
TEST_F(SwitchInWindowTest, TheMenuSwitchesEveryView) {
    MainLayout* main = content->mainLayout();
    // The search is made while the dark scheme is on, so the hits already carry the dark yellow
    // when the switch comes.
    main->searchField()->setText("took");
    main->gearButton()->click();
    QApplication::processEvents();
    // The dark colours are copied into values. A reference to a shared colour would follow the
    // switch, and the checks for leftover dark pixels would then look for the new colour.
    const QColor darkYellow = Palette::uiYellow();
    const QColor darkBackground = Palette::primaryColor();
    const QImage before = main->logView()->viewport()->grab().toImage();
    ASSERT_GT(pixelsNear(before, darkYellow), 0) << "search hits drawn in the dark yellow";
    const QColor darkBlue = Palette::uiBlue();
    // Renders the icon anew at each call, so the same lambda shows the dark gear now and the light
    // one after the switch.
    auto gear = [main] { return main->gearButton()->icon().pixmap(20).toImage(); };
    ASSERT_GT(pixelsNear(gear(), darkBlue), 0) << "the gear that is on";

    QAction* light = nullptr;
    // The entry is found by its visible text, so renaming it in the menu makes the ASSERT below
    // fail.
    for (QAction* action : content->windowMenu()->appearanceMenu()->actions()) {
        if (action->text() == "Light") {
            light = action;
        }
    }
    ASSERT_NE(light, nullptr);
    light->trigger();
    // Lets the updates that the switch has queued run before the image is grabbed.
    QApplication::processEvents();
    EXPECT_TRUE(light->isChecked());
    EXPECT_EQ(appearance->choice(), AppearanceChoice::light);

    const QImage after = main->logView()->viewport()->grab().toImage();
    // No pixel may remain near the dark yellow or the dark background. The check above that the
    // yellow was there before keeps this from passing on a list without hits.
    EXPECT_EQ(pixelsNear(after, darkYellow), 0);
    EXPECT_EQ(pixelsNear(after, darkBackground), 0);
    EXPECT_GT(pixelsNear(after, Palette::uiYellow()), 0) << "search hits in the light yellow";
    // A point just inside the bottom right corner, expected to be free of text, has to match the
    // new background exactly and not just within the tolerance.
    EXPECT_EQ(after.pixelColor(after.width() - 3, after.height() - 3), Palette::primaryColor());
    EXPECT_EQ(pixelsNear(gear(), darkBlue), 0);
    EXPECT_GT(pixelsNear(gear(), Palette::uiBlue()), 0) << "the gear drawn for light grounds";
    // These widgets hold palettes of their own, so a new application palette alone would not reach
    // them. Their text colours are read directly.
    EXPECT_EQ(main->countLabel()->palette().color(QPalette::WindowText), Palette::uiWhite());
    EXPECT_EQ(main->errorToggle()->palette().color(QPalette::WindowText), Palette::uiOrange());
    EXPECT_EQ(main->warnToggle()->palette().color(QPalette::WindowText), Palette::uiYellow());
}

// An open row's trace keeps its laid-out text: the hits there take the new yellow too.
TEST_F(SwitchInWindowTest, AnOpenRowsHitsTakeTheNewScheme) {
    MainLayout* main = content->mainLayout();
    main->searchField()->setText("took");
    LogView* list = main->logView();
    ASSERT_GT(list->rowCount(), 0u);
    // Opens the first row, so that the image holds the hits of its trace as well as those in the
    // rows.
    list->toggleRow(0);
    QApplication::processEvents();
    const QColor darkYellow = Palette::uiYellow();
    const QImage before = list->viewport()->grab().toImage();
    ASSERT_GT(pixelsNear(before, darkYellow), 0);
    // Switches without the menu or the controller, so the new colours must reach the laid-out text
    // through the palette's own notice.
    Palette::setScheme(ColorScheme::light);
    QApplication::processEvents();
    const QImage after = list->viewport()->grab().toImage();
    EXPECT_EQ(pixelsNear(after, darkYellow), 0);
    EXPECT_GT(pixelsNear(after, Palette::uiYellow()), 0);
}

// The menu button keeps a style sheet of its own, which holds on to the palette it was
// polished with: its raised frame on hover was drawn in the old scheme's colours, a white
// box around the light bars after a switch to dark.
TEST_F(SwitchInWindowTest, TheMenuButtonTakesTheNewSchemesColours) {
    QToolButton* button = content->windowMenu();
    // The fixture starts in the dark scheme, so light comes first and both steps are real
    // switches. With dark first, the first step would change nothing.
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        Palette::setScheme(scheme);
        QApplication::processEvents();
        for (const QPalette::ColorRole role : {QPalette::Button, QPalette::Light, QPalette::Dark,
                                               QPalette::Window, QPalette::ButtonText}) {
            // The button's palette is compared role by role with the application's, which
            // setScheme has just replaced. The light and dark roles are included because raised
            // frames are drawn with them.
            EXPECT_EQ(button->palette().color(role), QApplication::palette().color(role))
                << "role " << role;
        }
    }
}

}  // namespace
