#pragma once

#include <QAbstractButton>

// The buttons of the desktop header, painted in one place: an icon with an
// optional label and a drop-down arrow, a filled call to action, or a round
// avatar with a letter. A highlighted button marks the active module or the
// group holding it. A badge count above zero stands on the icon's corner.
class KorviHeaderButton final : public QAbstractButton
{
    Q_OBJECT

public:
    enum class Variant {
        Plain,
        Filled,
        Avatar,
    };

    static constexpr int buttonHeight = 40;
    // Width of a button without a label.
    static constexpr int iconButtonWidth = 38;

    explicit KorviHeaderButton(Variant variant, const QString &icon, const QString &text = {},
                               QWidget *parent = nullptr);

    Variant variant() const { return m_variant; }
    QString iconName() const { return m_icon; }
    void setIconName(const QString &icon);

    bool hasArrow() const { return m_arrow; }
    void setArrow(bool arrow);

    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted);

    int badgeCount() const { return m_badge; }
    void setBadgeCount(int count);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    QFont labelFont() const;

    Variant m_variant;
    QString m_icon;
    bool m_arrow = false;
    bool m_highlighted = false;
    int m_badge = 0;
};
