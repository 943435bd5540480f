#pragma once

#include "app/models/auth_session.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <optional>

// The choice of another approved pharmacy from inside the signed-in
// application. With changes still waiting to be synchronised it warns that
// they stay with the current pharmacy, and it can then only be left through
// its buttons.
class PharmacySwitchDialog final : public QDialog
{
    Q_OBJECT

public:
    // The content's width limit.
    static constexpr int contentMaxWidth = 560;

    PharmacySwitchDialog(const AuthSession &session, qint64 unsyncedOperations, QWidget *parent = nullptr);

    // Opens the dialog and ends with the chosen pharmacy, or none when the
    // user cancelled.
    static QCoro::Task<std::optional<qint64>> choose(QWidget *parent, AuthSession session,
                                                     qint64 unsyncedOperations);

    std::optional<qint64> chosenId() const { return m_chosen; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool m_dismissible;
    std::optional<qint64> m_chosen;
};
