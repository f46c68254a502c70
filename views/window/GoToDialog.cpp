/*
 * Turns typed text into a line or an instant, and runs the dialog that asks for it. Pressing Go
 * leads to tryToGo(), which passes a parsed target to the caller's callback. Text that does not
 * parse and a refusal by the callback end alike: the reason appears under the field and the dialog
 * stays open until an empty reason accepts it or the user cancels.
 */
#include "views/window/GoToDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/query/TimeRange.h"
#include "views/style/Palette.h"

std::optional<GoToTarget> parseGoTo(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    bool isNumber = false;
    const qlonglong line = trimmed.toLongLong(&isNumber);
    if (isNumber) {
        if (line < 0) {
            return std::nullopt;
        }
        return GoToTarget{line, std::nullopt};
    }
    // A blank between the day and the time, as logs write them, reads as the "T".
    QString iso = trimmed;
    const qsizetype blank = iso.indexOf(u' ');
    if (blank == 10) {
        iso[blank] = u'T';
    }
    // Logs write a comma before the milliseconds.
    if (iso.size() > 19 && iso[19] == u',') {
        iso[19] = u'.';
    }
    const std::optional<int64_t> ms = readInstant(iso.toStdString());
    if (!ms) {
        return std::nullopt;
    }
    // Milliseconds become seconds with their fraction: 1500 gives 1.5.
    return GoToTarget{std::nullopt, static_cast<double>(*ms) / 1000.0};
}

GoToDialog::GoToDialog(Go go, QWidget* parent) : QDialog(parent), go_(std::move(go)) {
    setWindowTitle(QStringLiteral("Go to"));
    auto* column = new QVBoxLayout(this);
    auto* prompt = new QLabel(QStringLiteral("Go to line or time (UTC):"), this);
    column->addWidget(prompt);
    field_ = new QLineEdit(this);
    field_->setPlaceholderText(QStringLiteral("12345 or 2026-12-20 14:03"));
    field_->setMinimumWidth(320);
    prompt->setBuddy(field_);
    column->addWidget(field_);
    error_ = new QLabel(this);
    error_->setTextFormat(Qt::PlainText);
    QPalette red = error_->palette();
    red.setColor(QPalette::WindowText, Palette::uiRed());
    error_->setPalette(red);
    error_->hide();
    column->addWidget(error_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Go"));
    column->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &GoToDialog::tryToGo);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void GoToDialog::tryToGo() {
    const std::optional<GoToTarget> target = parseGoTo(field_->text());
    QString why;
    if (!target) {
        why = QStringLiteral("Not a line number or a time: ") + field_->text().trimmed();
    } else {
        why = go_(*target);
    }
    if (why.isEmpty()) {
        accept();
        return;
    }
    error_->setText(why);
    error_->show();
    // Selected, so that typing replaces the rejected text.
    field_->selectAll();
    field_->setFocus();
}
