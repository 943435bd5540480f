#pragma once

#include <QWidget>

namespace korvi::design {
class KorviLabel;
}

// The head of a point-of-sale panel: an icon in a tinted square, the title
// in bold over a one-line subtitle (cut with an ellipsis) and, at the far
// end, a small badge. An empty badge text hides the badge.
class DesktopPosPanelHeader final : public QWidget
{
    Q_OBJECT

public:
    DesktopPosPanelHeader(const QString &icon, const QString &title, const QString &subtitle,
                          const QString &badge, QWidget *parent = nullptr);

    QString title() const;
    QString subtitle() const { return m_subtitleText; }
    QString badge() const;
    void setSubtitle(const QString &subtitle);
    void setBadge(const QString &badge);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void elide();

    korvi::design::KorviLabel *m_title;
    korvi::design::KorviLabel *m_subtitle;
    korvi::design::KorviLabel *m_badge;
    QString m_subtitleText;
};
