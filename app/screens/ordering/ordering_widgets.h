#pragma once

#include <QString>

class QLineEdit;
class QPushButton;
class QWidget;

// Controls the ordering pages share.
namespace korvi::ordering {

// A search field with the search icon in front and the hint.
QLineEdit *searchField(const QString &hint, QWidget *parent);
// A square icon button with a tooltip.
QPushButton *iconButton(const QString &icon, const QString &tooltip, QWidget *parent);
// A button with an icon in front of its text: filled or outlined.
QPushButton *labelledButton(const QString &text, const QString &icon, bool filled, QWidget *parent);
// "تحديث": reloads the page (what pulling a touch list down does).
QPushButton *refreshButton(QWidget *parent);

} // namespace korvi::ordering
