#pragma once

#include "app/models/auth_session.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

class PharmacyChoiceTile;
class QPushButton;
class QVBoxLayout;
class SelectionNotice;

// The choice of the pharmacy to work in, after a sign-in with several
// approved pharmacies and none chosen. While one choice runs, its tile spins
// and nothing else can be pressed; a failed choice is told in a red notice
// and the user may choose again.
class PharmacySelectionPage final : public QWidget
{
    Q_OBJECT

public:
    using SelectPharmacy = std::function<QCoro::Task<>(qint64 pharmacyId)>;
    using Logout = std::function<QCoro::Task<>()>;

    PharmacySelectionPage(AuthSession session, SelectPharmacy selectPharmacy, Logout logout,
                          QWidget *parent = nullptr);

    static QString noPharmacyText();
    // The notice for a failure that carries no text of its own.
    static QString choiceFailedText();
    static QString logoutFailedText();

    const std::optional<qint64> &choosingId() const { return m_choosingId; }
    const std::optional<QString> &errorText() const { return m_error; }
    const QList<PharmacyChoiceTile *> &tiles() const { return m_tiles; }
    QPushButton *logoutButton() const { return m_logoutButton; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QCoro::Task<> select(qint64 pharmacyId);
    QCoro::Task<> logout();
    void refresh();

    AuthSession m_session;
    SelectPharmacy m_selectPharmacy;
    Logout m_logout;
    std::optional<qint64> m_choosingId;
    std::optional<QString> m_error;
    bool m_loggingOut = false;
    bool m_focusedOnce = false;
    QList<PharmacyChoiceTile *> m_tiles;
    QVBoxLayout *m_errorSlot = nullptr;
    SelectionNotice *m_errorNotice = nullptr;
    QPushButton *m_logoutButton = nullptr;
};
