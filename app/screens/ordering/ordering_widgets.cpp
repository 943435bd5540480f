/*
 * Builds the ordering pages' shared inputs and buttons with their theme icons and roles already
 * set. No click or text signal is connected here: the caller does that, and the parent passed in
 * owns the widget.
 */
#include "ordering_widgets.h"

#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"

#include <QLineEdit>
#include <QPushButton>

using korvi::design::KorviIcons;
using korvi::design::KorviTheme;

namespace korvi::ordering {

QLineEdit *searchField(const QString &hint, QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    field->setPlaceholderText(hint);
    field->setClearButtonEnabled(true);
    field->addAction(KorviIcons::icon(u"search", QColor::fromRgba(KorviTheme::onSurfaceVariant), 20),
                     QLineEdit::LeadingPosition);
    return field;
}

QPushButton *iconButton(const QString &icon, const QString &tooltip, QWidget *parent)
{
    auto *button = new QPushButton(parent);
    KorviTheme::setRole(button, KorviTheme::Role::IconButton);
    button->setIcon(KorviIcons::icon(icon, QColor::fromRgba(KorviTheme::primary), 22));
    button->setIconSize(QSize(22, 22));
    button->setToolTip(tooltip);
    // The button has no caption, so the tooltip's text also serves as the name that screen readers
    // announce.
    button->setAccessibleName(tooltip);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QPushButton *labelledButton(const QString &text, const QString &icon, bool filled, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    // A filled button keeps the role it is created with; only the outlined one is given another.
    // The icon colour below follows the same choice, to match the fill or the outline.
    if (!filled)
        KorviTheme::setRole(button, KorviTheme::Role::OutlinedButton);
    button->setIcon(KorviIcons::icon(
        icon, filled ? QColor::fromRgba(KorviTheme::onPrimary) : QColor::fromRgba(KorviTheme::primary), 20));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QPushButton *refreshButton(QWidget *parent)
{
    return labelledButton(QStringLiteral("تحديث"), QStringLiteral("refresh"), false, parent);
}

} // namespace korvi::ordering
