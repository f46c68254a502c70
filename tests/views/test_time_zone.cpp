// The window's time zone: chosen in the Appearance menu, kept in the settings, applied to the
// rows' times at once, and refused with a message when the tz database does not know it.

#include <gtest/gtest.h>

#include <QAction>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "LogFixtures.h"
#include "core/text/Formatters.h"
#include "views/list/RowText.h"
#include "views/settings/TimeZoneMenu.h"

namespace {

#define NNBSP "\u202F"

constexpr double MARCH_4_2021_10H = 1614852000;  // 2021-03-04 10:00 UTC

struct ZoneGuard {
    ~ZoneGuard() { setDisplayTimeZone("UTC"); }
};

std::unique_ptr<QSettings> settingsIn(const QTemporaryDir& dir) {
    return std::make_unique<QSettings>(dir.filePath("settings.ini"), QSettings::IniFormat);
}

QStringList entries(const QMenu& menu) {
    QStringList texts;
    for (const QAction* action : menu.actions()) {
        if (!action->isSeparator()) {
            texts << action->text() + (action->isChecked() ? " *" : "");
        }
    }
    return texts;
}

}  // namespace

TEST(TimeZone, AChoiceReachesTheRowsAtOnceAndIsKept) {
    ZoneGuard guard;
    QTemporaryDir dir;
    LogMaker maker;
    const Log log = maker.make(Log::Title::ERROR, "P", "m",
                               {{1, MARCH_4_2021_10H, "a", ""}, {4, MARCH_4_2021_10H + 90, "a", ""}});
    QSignalSpy changed(&TimeZoneNotifier::instance(), &TimeZoneNotifier::zoneChanged);

    TimeZoneMenu menu(settingsIn(dir));
    const QString local = QString::fromStdString(localTimeZoneName());
    EXPECT_EQ(entries(menu), QStringList({"UTC *", "Local (" + local + ")", "Other..."}));

    ASSERT_TRUE(menu.choose("Asia/Tokyo"));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(RowText::dateRangeText(log),
              "March 4, 2021 at 7:00" NNBSP "PM - March 4, 2021 at 7:01" NNBSP "PM");
    menu.aboutToShow();
    EXPECT_EQ(entries(menu), QStringList({"UTC", "Local (" + local + ")", "Asia/Tokyo *", "Other..."}));

    // A later start finds it saved.
    setDisplayTimeZone("UTC");
    auto again = settingsIn(dir);
    TimeZoneSetting::applySaved(*again);
    EXPECT_EQ(displayTimeZoneName(), "Asia/Tokyo");

    // A saved zone this machine does not know starts in UTC.
    again->setValue(TimeZoneSetting::KEY, "Mars/Olympus");
    TimeZoneSetting::applySaved(*again);
    EXPECT_EQ(displayTimeZoneName(), "UTC");
}

TEST(TimeZone, AnUnknownZoneIsRefusedAndChangesNothing) {
    ZoneGuard guard;
    QTemporaryDir dir;
    auto settings = settingsIn(dir);
    ASSERT_TRUE(TimeZoneSetting::choose(*settings, "Europe/Berlin"));
    EXPECT_FALSE(TimeZoneSetting::choose(*settings, "Europe/Atlantis"));
    EXPECT_EQ(displayTimeZoneName(), "Europe/Berlin");
    EXPECT_EQ(TimeZoneSetting::saved(*settings), "Europe/Berlin");
}

// Stamps that go back in the file: the range runs from the earliest to the latest.
TEST(TimeZone, ARangeNeverEndsBeforeItStarts) {
    LogMaker maker;
    const Log back = maker.make(Log::Title::WARN, "P", "m",
                                {{1, MARCH_4_2021_10H + 3600, "a", ""},
                                 {2, MARCH_4_2021_10H + 7200, "a", ""},
                                 {3, MARCH_4_2021_10H, "a", ""}});
    EXPECT_EQ(RowText::dateRangeText(back),
              "March 4, 2021 at 10:00" NNBSP "AM - March 4, 2021 at 12:00" NNBSP "PM");
}
