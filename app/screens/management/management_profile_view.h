#pragma once

#include <QJsonObject>
#include <QList>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QPushButton;

namespace management_ui {
class ManagementInfoCard;
}

// Tab 4 of the management page: the pharmacy's name and licence, phone,
// manager and address on four cards, and the button that opens the edit
// dialog. Values are shown as the profile holds them, as plain text.
class ManagementProfileView final : public QWidget
{
    Q_OBJECT

public:
    ManagementProfileView(const QJsonObject &profile, std::function<void()> edit, QWidget *parent = nullptr);

    const QList<management_ui::ManagementInfoCard *> &cards() const { return m_cards; }
    QPushButton *editButton() const { return m_edit; }
    QHBoxLayout *printSlot() const { return m_printSlot; }

private:
    QList<management_ui::ManagementInfoCard *> m_cards;
    QPushButton *m_edit = nullptr;
    QHBoxLayout *m_printSlot = nullptr;
    std::function<void()> m_onEdit;
};
