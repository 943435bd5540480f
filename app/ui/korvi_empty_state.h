#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QPushButton;

// What a list or page shows when it has nothing to show: an icon on a pale
// teal tile, a title, a message and, when both a label and an action are
// given, a button that runs the action.
class KorviEmptyState final : public QWidget
{
    Q_OBJECT

public:
    KorviEmptyState(const QString &icon, const QString &title, const QString &message,
                    const QString &actionLabel = {}, std::function<void()> action = {},
                    QWidget *parent = nullptr);

    // Null unless both an action label and an action were given.
    QPushButton *actionButton() const { return m_button; }

private:
    QPushButton *m_button = nullptr;
    std::function<void()> m_action;
};
