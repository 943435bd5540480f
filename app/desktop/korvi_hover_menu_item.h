#pragma once

#include "app/desktop/korvi_desktop_module.h"

#include <QAbstractButton>

// One module in a header group's menu: its icon in a small square, its
// label in bold, its description under it and its shortcut text at the far
// end. The active module's entry is tinted and its square highlighted; any
// other entry is tinted while the pointer is over it.
class KorviHoverMenuItem final : public QAbstractButton
{
    Q_OBJECT

public:
    KorviHoverMenuItem(const KorviDesktopModule &module, bool active, QWidget *parent = nullptr);

    const KorviDesktopModule &module() const { return m_module; }
    bool isActive() const { return m_active; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    KorviDesktopModule m_module;
    bool m_active;
};
