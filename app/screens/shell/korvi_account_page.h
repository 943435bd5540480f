#pragma once

#include "app/models/auth_session.h"

#include <QAbstractButton>
#include <QList>
#include <QString>
#include <QWidget>
#include <functional>

namespace korvi::design {
class KorviLabel;
}

// A card of the account page: a teal glyph, a bold title over a subtitle
// and a chevron; a click runs its action.
class KorviAccountAction final : public QAbstractButton
{
    Q_OBJECT

public:
    static constexpr int cardWidth = 320;
    static constexpr int cardHeight = 84;

    KorviAccountAction(const QString &title, const QString &subtitle, const QString &icon,
                       QWidget *parent = nullptr);

    QString title() const { return text(); }
    QString subtitle() const { return m_subtitle; }
    QString iconName() const { return m_icon; }

    QSize sizeHint() const override { return {cardWidth, cardHeight}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    QString m_subtitle;
    QString m_icon;
};

// The page of the module "account": who is signed in and for which
// pharmacy, signing out, and cards for switching the pharmacy (with several
// approved pharmacies) and for the profile, printing, printer and team
// modules the session may open.
class KorviAccountPage final : public QWidget
{
    Q_OBJECT

public:
    struct Callbacks
    {
        std::function<void()> signOut;
        // Opens a module through the shell (and its access check).
        std::function<void(const QString &moduleId)> openModule;
        std::function<void()> switchPharmacy;
    };

    KorviAccountPage(const AuthSession &session, Callbacks callbacks, QWidget *parent = nullptr);

    static QString signOutText();

    QString userName() const;
    QString pharmacyName() const;
    QAbstractButton *signOutButton() const { return m_signOut; }
    // The cards shown, in order.
    const QList<KorviAccountAction *> &actions() const { return m_actions; }

private:
    // key: names the card for automation ("korvi-account-action-" + key).
    void addAction(const QString &key, const QString &title, const QString &subtitle, const QString &icon,
                   std::function<void()> tap, const QString &failure);
    void run(const std::function<void()> &action, const QString &failure);

    Callbacks m_callbacks;
    korvi::design::KorviLabel *m_name = nullptr;
    korvi::design::KorviLabel *m_pharmacy = nullptr;
    QAbstractButton *m_signOut = nullptr;
    QWidget *m_cards = nullptr;
    QList<KorviAccountAction *> m_actions;
};
