#pragma once

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QString>

#include <optional>

class QPushButton;
class QRadioButton;

// The offline centre's two questions before an issue is settled: whether to
// give up the local operation for the server's version, and which payment
// method a refused sale is sent again with. Closing a question any other way
// than by its confirming button counts as "no".
class OfflineIssueDialog final : public QDialog
{
    Q_OBJECT

public:
    enum class Question {
        AcceptServerVersion,
        RepairPaymentMethod,
    };

    // suggestedMethod: "cash" or "credit", marked at first (repair only).
    OfflineIssueDialog(Question question, const QString &suggestedMethod, QWidget *parent);

    // Opens the question over `parent` and ends with the answer; false when
    // it was dismissed or its parent went away.
    static QCoro::Task<bool> confirmAcceptServerVersion(QWidget *parent);
    // The chosen method, none when the question was not confirmed.
    static QCoro::Task<std::optional<QString>> choosePaymentMethod(QWidget *parent, QString suggestedMethod);

    Question question() const { return m_question; }
    // "cash" or "credit" as marked now.
    QString chosenMethod() const;

    QPushButton *confirmButton() const { return m_confirm; }
    QPushButton *cancelButton() const { return m_cancel; }
    // Null in the question that offers no choice.
    QRadioButton *cashChoice() const { return m_cash; }
    QRadioButton *creditChoice() const { return m_credit; }

private:
    Question m_question;
    QPushButton *m_confirm = nullptr;
    QPushButton *m_cancel = nullptr;
    QRadioButton *m_cash = nullptr;
    QRadioButton *m_credit = nullptr;
};
