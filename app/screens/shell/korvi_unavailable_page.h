#pragma once

#include <QWidget>

class QFrame;

// What the module stage shows where a module has no page to show: a
// centred card with an information glyph, a title and a message.
class KorviUnavailablePage final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int maximumCardWidth = 520;

    KorviUnavailablePage(const QString &title, const QString &message, QWidget *parent = nullptr);

    QString title() const { return m_title; }
    QString message() const { return m_message; }
    QFrame *card() const { return m_card; }

    // A module id outside the catalogue.
    static QString unknownModuleTitle();
    static QString unknownModuleMessage();
    // inventory, catalogue, cart and team for a session without an approved pharmacy.
    static QString noPharmacyMessage();
    // A module whose page is not part of this version yet.
    static QString notAvailableYetMessage();

private:
    QString m_title;
    QString m_message;
    QFrame *m_card;
};
