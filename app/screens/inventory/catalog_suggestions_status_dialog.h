#pragma once

#include <QDialog>
#include <QJsonObject>
#include <QList>

class QFrame;
class QPushButton;

// The pharmacy's catalogue suggestions as the server listed them, read only:
// one card each (status icon, name, barcode, date and the reviewer's note in
// place of the pharmacy's, and the status chip), or a bold line when there
// are none.
class CatalogSuggestionsStatusDialog final : public QDialog
{
    Q_OBJECT

public:
    static constexpr int contentWidth = 860;

    // The status a suggestion counts as: its text, or "pending" when empty.
    static QString statusOf(const QJsonObject &suggestion);
    // "باركود: …", "التاريخ: …" and "ملاحظة: …" (the reviewer's note, else
    // the pharmacy's), the present ones joined by " • ".
    static QString detailsOf(const QJsonObject &suggestion);
    // The name, or "بدون اسم".
    static QString nameOf(const QJsonObject &suggestion);

    explicit CatalogSuggestionsStatusDialog(const QList<QJsonObject> &suggestions, QWidget *parent = nullptr);

    const QList<QFrame *> &cards() const { return m_cards; }
    QPushButton *closeButton() const { return m_close; }

private:
    QList<QFrame *> m_cards;
    QPushButton *m_close = nullptr;
};
