#pragma once

#include <QFrame>
#include <QString>

#include <functional>

namespace korvi::design {
class KorviLabel;
}
class QLabel;

// One step of a daily follow-up strip (the procurement workspace's and the
// statement's): the step number on its icon, a title, a subtitle and a
// value written left to right. A step with an action runs it when clicked.
class ProcurementStepCard final : public QFrame
{
    Q_OBJECT

public:
    ProcurementStepCard(const QString &step, const QString &icon, const QString &title,
                        QWidget *parent = nullptr);

    void setSubtitle(const QString &subtitle);
    void setValue(const QString &value);
    // The accent of the icon and the frame: amber when highlighted, else teal.
    void setHighlighted(bool highlighted);
    void setAction(std::function<void()> action);
    // The stacked form: smaller margins and the value beside the title.
    void setCompact(bool compact);

    QString title() const;
    QString subtitle() const;
    QString value() const;
    bool isHighlighted() const { return m_highlighted; }
    bool hasAction() const { return static_cast<bool>(m_action); }
    // Runs the action, as a click does.
    void trigger();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void paintIcon();

    QString m_step;
    QString m_icon;
    bool m_highlighted = false;
    std::function<void()> m_action;
    QLabel *m_badge = nullptr;
    korvi::design::KorviLabel *m_title = nullptr;
    korvi::design::KorviLabel *m_subtitle = nullptr;
    korvi::design::KorviLabel *m_value = nullptr;
};
