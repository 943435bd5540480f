#pragma once

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QString>

class QPushButton;

// A question with two answers: a title, a sentence, the "no" button and
// the "yes" button (the default one), trailing in that order. Anything but
// "yes", closing the window included, answers no.
class KorviQuestionDialog final : public QDialog
{
    Q_OBJECT

public:
    static constexpr int contentWidth = 440;

    KorviQuestionDialog(const QString &title, const QString &text, const QString &noText,
                        const QString &yesText, QWidget *parent);

    // Opens the question over `parent` (window-modal) and ends with true
    // only for "yes".
    static QCoro::Task<bool> ask(QWidget *parent, QString title, QString text, QString noText,
                                 QString yesText);

    QPushButton *noButton() const { return m_no; }
    QPushButton *yesButton() const { return m_yes; }
    QString text() const { return m_text; }

private:
    QString m_text;
    QPushButton *m_no;
    QPushButton *m_yes;
};
