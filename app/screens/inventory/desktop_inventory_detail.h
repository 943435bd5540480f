#pragma once

#include <QFrame>
#include <QJsonObject>
#include <QList>

#include <optional>

class QPushButton;
class QStackedWidget;
namespace korvi::design {
class KorviLabel;
}

// The detail panel beside the inventory table: the focused item's name,
// its scientific name and one line per figure (label at the start, value in
// bold at the end), then its notes when it has any; without a focused item
// it asks the user to choose one. One panel, refilled, never rebuilt.
class DesktopInventoryDetail final : public QFrame
{
    Q_OBJECT

public:
    static constexpr int panelWidth = 330;

    explicit DesktopInventoryDetail(QWidget *parent = nullptr);

    void setItem(const std::optional<QJsonObject> &item);
    const std::optional<QJsonObject> &item() const { return m_item; }

    // Label and value of each line, in order; empty while no item is shown.
    QList<std::pair<QString, QString>> lines() const;
    QString title() const;
    // The label that shows the name as paper does.
    korvi::design::KorviLabel *nameLabel() const { return m_name; }
    // Empty when the notes section is hidden.
    QString notes() const;

    // Both stay enabled for an item that awaits its set-up: the page's
    // openers refuse the movement and send the edit to the set-up.
    QPushButton *stockMovementButton() const { return m_movement; }
    QPushButton *editButton() const { return m_edit; }

Q_SIGNALS:
    void stockMovementRequested();
    void editRequested();

private:
    std::optional<QJsonObject> m_item;
    QStackedWidget *m_pages;
    korvi::design::KorviLabel *m_name;
    // The name and notes as the item holds them (the name label shows it
    // cleaned and fitted, the notes label with break opportunities).
    QString m_title;
    QString m_notesText;
    korvi::design::KorviLabel *m_scientific;
    QList<std::pair<korvi::design::KorviLabel *, korvi::design::KorviLabel *>> m_lines;
    QWidget *m_notesSection;
    korvi::design::KorviLabel *m_notes;
    QPushButton *m_movement;
    QPushButton *m_edit;
};
