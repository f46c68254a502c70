#pragma once

#include <QComboBox>
#include <QStyleOptionComboBox>
#include <QStylePainter>

#include "views/controls/LayoutPicker.h"

// Shows a prefix ("Layout: ") before the current choice, in the box itself, so the settings row
// needs no label of its own. A narrow window may squeeze the box down to a letter and an ellipsis:
// the settings row then keeps to the window's width, the prefix goes first and the name is
// cut after it.
class PrefixedComboBox : public QComboBox {
  public:
    PrefixedComboBox(const QString& prefix, QWidget* parent) : QComboBox(parent), prefix_(prefix) {}

    QSize sizeHint() const override { return widened(QComboBox::sizeHint()); }
    QSize minimumSizeHint() const override {
        QStyleOptionComboBox option;
        initStyleOption(&option);
        const QSize text(fontMetrics().horizontalAdvance(QStringLiteral("d") + QChar(0x2026)),
                         QComboBox::minimumSizeHint().height());
        return style()
            ->sizeFromContents(QStyle::CT_ComboBox, &option, text, this)
            .boundedTo(QComboBox::minimumSizeHint())
            .expandedTo(QSize(0, QComboBox::minimumSizeHint().height()));
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        QStyleOptionComboBox option;
        initStyleOption(&option);
        const int room =
            style()
                ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this)
                .width() -
            2;
        option.currentText =
            LayoutPicker::fittedText(fontMetrics(), prefix_, option.currentText, room);
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        painter.drawControl(QStyle::CE_ComboBoxLabel, option);
    }

  private:
    QSize widened(QSize size) const {
        size.rwidth() += fontMetrics().horizontalAdvance(prefix_);
        return size;
    }

    QString prefix_;
};
