#pragma once

#include <QDialog>
#include <QJsonObject>

class QPushButton;

// One sale of the customers page: its customer, payment and time, its
// total, paid and outstanding amounts, and its item lines. Accepted when
// the user chose to open the point of sale, rejected when closed.
class DesktopFinanceSaleDialog final : public QDialog
{
    Q_OBJECT

public:
    static constexpr int contentWidth = 720;
    // Inside the content width, on each side.
    static constexpr int contentMargin = 16;

    explicit DesktopFinanceSaleDialog(const QJsonObject &sale, QWidget *parent = nullptr);

    // The title without its icon: the sale number, or "تفاصيل الفاتورة".
    static QString titleOf(const QJsonObject &sale);

    QString title() const { return m_title; }
    // The texts the dialog shows, in reading order (for tests).
    QStringList texts() const;
    QPushButton *closeButton() const { return m_close; }
    QPushButton *openPosButton() const { return m_openPos; }

private:
    QString m_title;
    QPushButton *m_close;
    QPushButton *m_openPos;
};
