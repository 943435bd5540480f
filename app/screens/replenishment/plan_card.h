#pragma once

#include <QFrame>
#include <QJsonObject>
#include <QList>

class PlanLineModel;
class QPushButton;

// The card of one purchase plan: its title, status and number of lines, the
// estimated total and savings, the actions its status allows, and its lines.
// The card only reports which action was pressed; the page runs it.
class ReplenishmentPlanCard final : public QFrame
{
    Q_OBJECT

public:
    explicit ReplenishmentPlanCard(const QJsonObject &plan, bool busy, QWidget *parent = nullptr);

    // Disables every action while the page runs one.
    void setBusy(bool busy);

    const QJsonObject &plan() const { return m_plan; }
    // Null when the plan's status does not offer the action.
    QPushButton *approveButton() const { return m_approve; }
    QPushButton *calculateButton() const { return m_calculate; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *addToCartButton() const { return m_addToCart; }
    // The buttons shown, in their order.
    QList<QPushButton *> actionButtons() const;
    PlanLineModel *lines() const { return m_lines; }

Q_SIGNALS:
    void approveRequested(const QString &publicId);
    void calculateRequested();
    void cancelRequested(const QString &publicId);
    void addToCartRequested(const QString &publicId);

private:
    QJsonObject m_plan;
    QPushButton *m_approve = nullptr;
    QPushButton *m_calculate = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_addToCart = nullptr;
    PlanLineModel *m_lines = nullptr;
};
