#pragma once

#include <QString>
#include <QWidget>

class QAction;
class QLineEdit;

namespace korvi::design {
class KorviLabel;
}

// One password field of the account page: its label above, the hidden text
// field (optionally with an eye button at its end that asks for the text to
// be shown or hidden), and under it either the help line or the check's
// failure.
class AccountPasswordField final : public QWidget
{
    Q_OBJECT

public:
    AccountPasswordField(const QString &label, const QString &objectName, const QString &help,
                         bool withVisibilityButton, QWidget *parent = nullptr);

    QLineEdit *edit() const { return m_edit; }
    // Null without an eye button.
    QAction *visibilityAction() const { return m_visibility; }

    bool isTextHidden() const { return m_textHidden; }
    void setTextHidden(bool hidden);

    // The failure under the field; empty clears it and brings the help back.
    void setError(const QString &text);
    QString error() const;

    // Empties the field and forgets what it held (no undo brings it back).
    void clearText();

Q_SIGNALS:
    void visibilityToggled();

private:
    QLineEdit *m_edit;
    QAction *m_visibility = nullptr;
    korvi::design::KorviLabel *m_help = nullptr;
    korvi::design::KorviLabel *m_error;
    bool m_textHidden = true;
};
