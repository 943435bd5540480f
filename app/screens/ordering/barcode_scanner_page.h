#pragma once

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QString>
#include <QWidget>

#include <optional>

class QLineEdit;
class QPushButton;

// The entry of a USB barcode scanner, which types like a keyboard: the
// code field keeps the focus, and its Enter (the scanner's last key) or
// "استخدام الباركود" hands over the trimmed text. A blank field is not a
// code: nothing happens and the field stays. No timing, length or character
// checks: whatever the field holds when submitted is the code.
class DesktopBarcodeEntry final : public QWidget
{
    Q_OBJECT

public:
    explicit DesktopBarcodeEntry(QWidget *parent = nullptr);

    QLineEdit *field() const { return m_field; }
    QPushButton *useButton() const { return m_use; }

Q_SIGNALS:
    void submitted(const QString &code);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void submit();

    QLineEdit *m_field;
    QPushButton *m_use;
};

// The barcode scanner screen, opened over the whole window by the
// catalogue and by the management page's inventory tab alike; its result is
// the scanned code.
class BarcodeScannerPage final : public QDialog
{
    Q_OBJECT

public:
    explicit BarcodeScannerPage(QWidget *parent = nullptr);

    static QString title();

    // Opens the scanner over the opener's window and waits: the trimmed
    // code, or nothing when it was closed without one.
    static QCoro::Task<std::optional<QString>> scan(QWidget *opener);

    DesktopBarcodeEntry *entry() const { return m_entry; }
    QPushButton *closeButton() const { return m_close; }
    // The code handed over; empty until then.
    QString code() const { return m_code; }

private:
    DesktopBarcodeEntry *m_entry;
    QPushButton *m_close;
    QString m_code;
};
