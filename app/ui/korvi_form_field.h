#pragma once

#include <QString>
#include <QWidget>

class QLineEdit;

namespace korvi::design {
class KorviLabel;
}

// One text field of a form: its label above, the field (with an optional
// leading icon) and the check's message under it, shown only when set.
// Typing in the field takes the message away until the next check.
class KorviFormField final : public QWidget
{
    Q_OBJECT

public:
    KorviFormField(const QString &label, const QString &icon = {}, QWidget *parent = nullptr);

    QLineEdit *edit() const { return m_edit; }
    QString text() const;

    // The message under the field; empty clears it.
    void setError(const QString &text);
    // The message shown; empty when there is none.
    QString error() const;

private:
    QLineEdit *m_edit;
    korvi::design::KorviLabel *m_error;
};
