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

    // A description longer than its room wraps onto a second line, and
    // the entry is that much taller.
    static constexpr int maxDescriptionLines = 2;

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    // How many lines the description takes in an entry this wide.
    int descriptionLinesFor(int width) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    int textWidthFor(int width) const;

    KorviDesktopModule m_module;
    bool m_active;
};
