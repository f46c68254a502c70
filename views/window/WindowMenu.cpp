/*
 * Puts a popup menu behind a tool button, assembled once in the constructor from actions the
 * caller owns plus two submenus made here. The recent files submenu is emptied and refilled each
 * time it is about to open, and a pick there leaves as recentChosen(). The appearance submenu
 * hands a pick to the controller, whose change signal then sets the check marks, so the marks
 * follow the controller's state.
 */
#include "views/window/WindowMenu.h"

#include <QActionGroup>
#include <QFile>
#include <QMenu>
#include <QPainter>
#include <QStyle>

#include "views/settings/TimeZoneMenu.h"
#include "views/style/Appearance.h"
#include "views/style/Palette.h"
#include "views/window/RecentFiles.h"

namespace {

const int ICON_SIZE = 18;
const int PATH_WIDTH = 520;

// Three bars in the text colour, drawn rather than loaded so that they follow the scheme.
QIcon menuIcon(qreal ratio) {
    // The pixmap has ICON_SIZE times the ratio in real pixels, 36 by 36 at ratio 2. With the ratio
    // set on it, the painter still works in 18 by 18 logical units, so the bar coordinates below
    // hold for any screen.
    QPixmap pixmap(QSize(ICON_SIZE, ICON_SIZE) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Palette::uiWhite());
    for (int i = 0; i < 3; ++i) {
        // The bars start at y 4, 8.5 and 13 and are 2 high, so the last ends at 15, inside the 18
        // units.
        painter.drawRoundedRect(QRectF(2, 4 + i * 4.5, ICON_SIZE - 4, 2), 1, 1);
    }
    return QIcon(pixmap);
}

// "&" marks a shortcut letter in a menu text; a path shows it as written.
QString menuText(QString text) {
    return text.replace(QLatin1Char('&'), QLatin1String("&&"));
}

}  // namespace

WindowMenu::WindowMenu(const Commands& commands, RecentFiles& recent,
                       AppearanceController& appearance, QWidget* parent)
    : QToolButton(parent), recent_(recent), appearance_(appearance) {
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("Menu"));
    setPopupMode(QToolButton::InstantPopup);
    // The popup arrow would make the button look like a drop-down of the search field.
    setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    setIconSize(QSize(ICON_SIZE, ICON_SIZE));
    Palette::follow(this, [this] {
        setIcon(menuIcon(devicePixelRatioF()));
        // A style sheet keeps the palette it was polished with, and the raised frame on hover
        // would show the old scheme's colours around the new icon.
        style()->unpolish(this);
        style()->polish(this);
    });

    auto* menu = new QMenu(this);
    // Open, reload, close and quit are added without a null check, so the caller must supply them;
    // the other commands may be left out.
    menu->addAction(commands.open);
    if (commands.add != nullptr) {
        menu->addAction(commands.add);
    }
    recentMenu_ = menu->addMenu(QStringLiteral("Recent files"));
    connect(recentMenu_, &QMenu::aboutToShow, this, &WindowMenu::fillRecentMenu);
    if (commands.rotated != nullptr) {
        menu->addAction(commands.rotated);
    }
    menu->addAction(commands.reload);
    if (commands.follow != nullptr) {
        menu->addAction(commands.follow);
    }
    if (commands.logView != nullptr) {
        menu->addAction(commands.logView);
    }
    if (commands.goTo != nullptr) {
        menu->addAction(commands.goTo);
    }
    if (!commands.sort.isEmpty()) {
        QMenu* sortMenu = menu->addMenu(QStringLiteral("Sort by"));
        sortMenu->addActions(commands.sort);
    }
    menu->addSeparator();

    appearanceMenu_ = menu->addMenu(QStringLiteral("Appearance"));
    appearanceGroup_ = new QActionGroup(this);
    const std::pair<const char*, AppearanceChoice> choices[] = {
        {"Follow desktop", AppearanceChoice::followDesktop},
        {"Light", AppearanceChoice::light},
        {"Dark", AppearanceChoice::dark}};
    for (const auto& [text, choice] : choices) {
        QAction* action = appearanceMenu_->addAction(QString::fromLatin1(text));
        action->setCheckable(true);
        // The stored number is what updateAppearanceChecks() compares with the controller's
        // choice.
        action->setData(static_cast<int>(choice));
        appearanceGroup_->addAction(action);
        // The choice is copied into the lambda because the array ends with the constructor.
        // Setting a check mark from code does not emit triggered, so updating the marks cannot
        // call setChoice() again.
        connect(action, &QAction::triggered, this,
                [this, choice = choice] { appearance_.setChoice(choice); });
    }
    connect(&appearance_, &AppearanceController::choiceChanged, this,
            &WindowMenu::updateAppearanceChecks);
    updateAppearanceChecks();
    appearanceMenu_->addSeparator();
    appearanceMenu_->addMenu(new TimeZoneMenu(nullptr, appearanceMenu_));

    menu->addSeparator();
    menu->addAction(commands.close);
    menu->addAction(commands.quit);
    setMenu(menu);
    // The submenu needs entries before it first opens, or it would show as empty.
    fillRecentMenu();
}

void WindowMenu::fillRecentMenu() {
    // Clearing also deletes the entries this menu created, and their connections go with them, so
    // repeated fills do not pile up.
    recentMenu_->clear();
    const std::vector<std::string> paths = recent_.paths();
    const QFontMetrics metrics(recentMenu_->font());
    for (const std::string& path : paths) {
        const QString shown = QFile::decodeName(QByteArray::fromStdString(path));
        // The path is shortened first and its "&" doubled afterwards: the width is then measured
        // on the text as seen, and the cut cannot split a doubled "&&".
        QAction* action = recentMenu_->addAction(
            menuText(metrics.elidedText(shown, Qt::ElideMiddle, PATH_WIDTH)));
        action->setToolTip(shown);
        action->setEnabled(RecentFiles::isAvailable(path));
        // The signal carries the stored path, not the decoded or shortened text, so the file
        // name's bytes arrive unchanged. The lambda needs its own copy, as the vector is gone once
        // this method returns.
        connect(action, &QAction::triggered, this, [this, path] { emit recentChosen(path); });
    }
    // An empty list gets a disabled placeholder and no clear entry.
    if (paths.empty()) {
        recentMenu_->addAction(QStringLiteral("No recent files"))->setEnabled(false);
        return;
    }
    recentMenu_->addSeparator();
    // Clearing goes straight to the list; the submenu catches up at its next opening.
    connect(recentMenu_->addAction(QStringLiteral("Clear recent files")), &QAction::triggered,
            &recent_, &RecentFiles::clear);
}

void WindowMenu::updateAppearanceChecks() {
    // Every action is set, not just the chosen one, so the marks are right whether the change came
    // from this menu or elsewhere.
    for (QAction* action : appearanceGroup_->actions()) {
        action->setChecked(action->data().toInt() == static_cast<int>(appearance_.choice()));
    }
}
