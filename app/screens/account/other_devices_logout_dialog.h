#pragma once

#include <QDialog>

class QPushButton;

// Asks before the sessions of the user's other devices are ended. Accepted
// only through its "متابعة" button; every other way out counts as no.
class OtherDevicesLogoutDialog final : public QDialog
{
    Q_OBJECT

public:
    explicit OtherDevicesLogoutDialog(QWidget *parent = nullptr);

    static QString titleText();
    static QString bodyText();

    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *continueButton() const { return m_continue; }

private:
    QPushButton *m_cancel;
    QPushButton *m_continue;
};
