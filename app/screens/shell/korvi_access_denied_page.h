#pragma once

#include "app/desktop/korvi_desktop_module.h"

#include <QWidget>
#include <functional>

class QFrame;
class QPushButton;

// What the module stage shows in place of a module the session may not
// open: the module's page is never built and nothing is requested for it.
// A centred card with a lock glyph, the module's title, the role that lacks
// the permission and a button to the account.
class KorviAccessDeniedPage final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int maximumCardWidth = 560;

    KorviAccessDeniedPage(const KorviDesktopModule &module, const QString &roleLabel,
                          std::function<void()> openAccount, QWidget *parent = nullptr);

    QString moduleId() const { return m_moduleId; }
    QString title() const;
    QString message() const;
    QPushButton *accountButton() const { return m_accountButton; }
    QFrame *card() const { return m_card; }

    static QString titleFor(const QString &moduleLabel);
    static QString messageFor(const QString &roleLabel);

private:
    QString m_moduleId;
    QString m_title;
    QString m_message;
    std::function<void()> m_openAccount;
    QFrame *m_card;
    QPushButton *m_accountButton;
};
