#pragma once

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QString>

#include <optional>

class QLineEdit;
class QPushButton;

// The quantity and price dialogs of an invoice line: one digits-only field,
// focused and filled with the current figure, "إلغاء" and "تطبيق"; Enter in
// the field applies.
class DesktopPosNumberDialog final : public QDialog
{
    Q_OBJECT

public:
    DesktopPosNumberDialog(const QString &title, const QString &caption, const QString &helper, qint64 value,
                           QWidget *parent = nullptr);

    // The trimmed text read as an integer; none for an empty text or one
    // past the 64-bit range.
    std::optional<qint64> value() const;
    static std::optional<qint64> readInteger(const QString &text);

    QLineEdit *field() const { return m_field; }
    QPushButton *applyButton() const { return m_apply; }
    QPushButton *cancelButton() const { return m_cancel; }

    // Ends with the integer applied, or none when cancelled, dismissed or
    // given text that is no integer.
    static QCoro::Task<std::optional<qint64>> ask(QWidget *parent, QString title, QString caption,
                                                  QString helper, qint64 value);

private:
    QLineEdit *m_field;
    QPushButton *m_cancel;
    QPushButton *m_apply;
};

// Asked before the session ends (sign-out, another pharmacy) while the
// invoice has lines: hold it and go on, go on without it, or stay.
class DesktopPosLeaveDialog final : public QDialog
{
    Q_OBJECT

public:
    enum class Choice {
        Stay,
        Hold,
        Drop,
    };

    static QString title();
    static QString text();

    explicit DesktopPosLeaveDialog(QWidget *parent = nullptr);

    QPushButton *holdButton() const { return m_hold; }
    QPushButton *dropButton() const { return m_drop; }
    QPushButton *stayButton() const { return m_stay; }

    // Dismissing the dialog stays.
    static QCoro::Task<Choice> ask(QWidget *parent);

private:
    QPushButton *m_stay;
    QPushButton *m_drop;
    QPushButton *m_hold;
};
