#pragma once

#include <QColor>
#include <QPushButton>
#include <QTimer>

namespace korvi::design {

// A button that stands for a running request: while busy it is disabled and
// shows a turning arc and the busy label in place of its icon and label.
// It draws its icon and label itself, as one group centred in the button:
// the style sheet's own drawing puts the icon of a wide right-to-left
// button far from its label.
class KorviBusyButton final : public QPushButton
{
    Q_OBJECT

public:
    // icon: a Material icon name; colour: that of the button's text.
    KorviBusyButton(const QString &label, const QString &icon, const QString &busyLabel, const QColor &color,
                    QWidget *parent = nullptr);

    bool isBusy() const { return m_busy; }
    void setBusy(bool busy);
    // Enabled while idle unless set otherwise here; busy always disables.
    void setIdleEnabled(bool enabled);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void showFrame();

    QString m_label;
    QIcon m_icon;
    QString m_busyLabel;
    QColor m_color;
    bool m_busy = false;
    bool m_idleEnabled = true;
    int m_angle = 0;
    QTimer m_timer;
};

} // namespace korvi::design
